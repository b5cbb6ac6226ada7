/*
 * Qt main window for the shell. It builds one tab per module, the menu bar, the toolbar and a
 * status line from the shell's model data, and sends every user action to AppDelegate::perform.
 * Each tab widget's object name is its module identifier, which is how tab changes, selectedModule
 * and showModule map tabs back to modules. A tab the user picks is switched back at once and
 * handed to the delegate, and only showModule, setting programmatic_ around the switch, really
 * changes the current tab. An application-wide event filter reports text fields losing focus, and
 * closing the window asks the delegate whether to quit.
 */
#include "VeltoMarketScope/ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "VeltoMarketScope/Modules.h"
#include "platform/core/Format.h"

namespace velto::shell::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Maps a module identifier to the delegate action its welcome button sends; any identifier not
// listed falls through to the last action.
const char* welcomeAction(const std::string& id) {
  if (id == "stocks_profile") return "welcomeStockMarketProfileModule:";
  if (id == "portfolio_manager") return "welcomePortfolioManagerModule:";
  if (id == "news_feed") return "welcomeNewsFeedModule:";
  if (id == "segmentation") return "welcomeSegmentationModule:";
  return "welcomersssBigDataModule:";
}

}  // namespace

MainWindow::MainWindow(AppDelegate& delegate, std::filesystem::path images, QWidget* parent)
    : QMainWindow(parent), delegate_(delegate), images_(std::move(images)) {
  setObjectName("mainWindow");
  resize(1200, 760);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName("_mainTabView");
  for (const auto& m : modules()) {
    QWidget* panel = makeModulePanel(m);
    // The object name is the module identifier that onCurrentChanged, selectedModule and
    // showModule read back.
    panel->setObjectName(q(m.identifier));
    tabs_->addTab(panel, q(LocalisationTable::mainTable().lookup(m.tabLabel)));
  }
  setCentralWidget(tabs_);
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { onCurrentChanged(index); });

  statusText_ = new QLabel(statusBar());
  statusText_->setObjectName("msgTxtFieldObj");
  statusText_->setAutoFillBackground(true);
  statusText_->setMinimumWidth(360);
  spinner_ = new QProgressBar(statusBar());
  spinner_->setObjectName("progressInd");
  // A 0..0 range puts QProgressBar into its busy, indeterminate mode.
  spinner_->setRange(0, 0);
  spinner_->setMaximumWidth(80);
  spinner_->hide();
  statusBar()->addPermanentWidget(statusText_, 1);
  statusBar()->addPermanentWidget(spinner_);

  // Installed on the application rather than on this window, so focus changes in every widget pass
  // through eventFilter; the destructor removes it again.
  qApp->installEventFilter(this);
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive) delegate_.applicationDidBecomeActive();
    else delegate_.applicationDidResignActive();
  });
}

MainWindow::~MainWindow() { qApp->removeEventFilter(this); }

QWidget* MainWindow::makeModulePanel(const ModuleInfo& m) {
  auto* panel = new QWidget;
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(40, 32, 40, 32);
  auto* heading = new QLabel(q(LocalisationTable::mainTable().lookup(m.tabLabel)), panel);
  QFont f = heading->font();
  // The heading is 1.8 times the default font size, in bold.
  f.setPointSizeF(f.pointSizeF() * 1.8);
  f.setBold(true);
  heading->setFont(f);
  layout->addWidget(heading);
  if (m.identifier == "welcome") {
    auto* intro = new QLabel(
        q("Stock research and investment solutions: profile stocks, manage portfolios, follow the news, segment "
          "the market and analyse text. Choose a module to begin."),
        panel);
    intro->setWordWrap(true);
    layout->addWidget(intro);
    auto* buttons = new QHBoxLayout;
    for (const auto& other : modules()) {
      if (other.identifier == "welcome") continue;
      auto* b = new QPushButton(q(LocalisationTable::mainTable().lookup(other.tabLabel)), panel);
      // Buttons are named "open_" plus the module identifier, so each can be found by name.
      b->setObjectName(q("open_" + other.identifier));
      std::string action = welcomeAction(other.identifier);
      // The action string is captured by value because the lambda runs long after this loop ends.
      connect(b, &QPushButton::clicked, this, [this, action] { delegate_.perform(action); });
      buttons->addWidget(b);
    }
    layout->addLayout(buttons);
  } else {
    // Non-welcome panels show the module's gate text with surrounding whitespace trimmed.
    auto* intro = new QLabel(q(std::string(text::trim(m.gateInformativeText))), panel);
    intro->setObjectName("introduction");
    intro->setWordWrap(true);
    layout->addWidget(intro);
  }
  layout->addStretch(1);
  return panel;
}

void MainWindow::onCurrentChanged(int index) {
  // A switch made by showModule only records the new index.
  if (programmatic_) {
    currentIndex_ = index;
    return;
  }
  // A user's choice goes through the gate; until it agrees the old tab stays.
  std::string id = tabs_->widget(index)->objectName().toStdString();
  {
    // The blocker stops the revert from emitting currentChanged again and re-entering this method.
    // For example, on tab 0 a click on tab 2 takes tab 2's identifier, shows tab 0 again and asks
    // the delegate for tab 2.
    QSignalBlocker block(tabs_);
    tabs_->setCurrentIndex(currentIndex_);
  }
  delegate_.selectModuleTab(id);
}

void MainWindow::setTitle(const std::string& t) { setWindowTitle(q(t)); }

std::string MainWindow::title() const { return windowTitle().toStdString(); }

void MainWindow::setMinimumSize(int width, int height) { QMainWindow::setMinimumSize(width, height); }

std::string MainWindow::selectedModule() const { return tabs_->currentWidget()->objectName().toStdString(); }

void MainWindow::showModule(const std::string& identifier) {
  for (int i = 0; i < tabs_->count(); ++i)
    if (tabs_->widget(i)->objectName().toStdString() == identifier) {
      // Raising programmatic_ around setCurrentIndex sends the resulting signal down the
      // bookkeeping branch of onCurrentChanged instead of back to the delegate. An unknown
      // identifier leaves the tabs unchanged.
      programmatic_ = true;
      tabs_->setCurrentIndex(i);
      currentIndex_ = i;
      programmatic_ = false;
      tabs_->widget(i)->setVisible(true);
      return;
    }
}

void MainWindow::installMenus(const std::vector<MenuItem>& mainMenu) {
  // Clearing first means a repeated install replaces the old menus instead of adding to them.
  menuBar()->clear();
  // The filler must be a std::function so that it can call itself for nested submenus; it captures
  // by reference and is used only within this call.
  std::function<void(QMenu*, const std::vector<MenuItem>&)> fill = [&](QMenu* menu, const std::vector<MenuItem>& items) {
    for (const auto& item : items) {
      if (item.separator) {
        menu->addSeparator();
        continue;
      }
      // An item with a submenu becomes a submenu, and any action of its own is not connected.
      if (!item.submenu.empty()) {
        fill(menu->addMenu(q(item.title)), item.submenu);
        continue;
      }
      QAction* a = menu->addAction(q(item.title));
      a->setEnabled(item.enabled);
      if (!item.keyEquivalent.empty()) a->setShortcut(QKeySequence(q(item.keyEquivalent)));
      std::string action = item.action;
      // The toolbar toggle is handled here rather than by the delegate, and its object name lets
      // toggleToolbarShown find the action again to retitle it.
      if (action == "toggleToolbarShown:") {
        a->setObjectName("toggleToolbarShown");
        connect(a, &QAction::triggered, this, [this] { toggleToolbarShown(); });
      } else {
        connect(a, &QAction::triggered, this, [this, action] { delegate_.perform(action); });
      }
    }
  };
  // Only each top-level item's title and submenu are used.
  for (const auto& top : mainMenu) fill(menuBar()->addMenu(q(top.title)), top.submenu);
}

void MainWindow::setMenuItemEnabled(const std::string& t, bool enabled) {
  // Actions are matched by their displayed text, so the caller must pass the title as shown,
  // localised; every action with that text is changed.
  for (QAction* a : menuBar()->findChildren<QAction*>())
    if (a->text() == q(t)) a->setEnabled(enabled);
}

void MainWindow::toggleToolbarShown() {
  // The toggle does nothing until installToolbar has created the toolbar.
  if (!toolbar_) return;
  toolbar_->setVisible(!toolbar_->isVisible());
  if (auto* a = menuBar()->findChild<QAction*>("toggleToolbarShown"))
    if (auto t = toggleToolbarTitle(true, toolbar_->isVisible())) a->setText(q(*t));
}

void MainWindow::installToolbar(const std::vector<std::string>& ids) {
  // The toolbar is created once and cleared on each later install, so repeated installs reuse it.
  if (!toolbar_) {
    toolbar_ = addToolBar(q(MainToolbarIdentifier));
    toolbar_->setObjectName(q(MainToolbarIdentifier));
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    toolbar_->setIconSize(QSize(32, 32));
  }
  toolbar_->clear();
  // Both image files are optional: a missing file is skipped, which can leave an empty icon, and
  // the pressed image is used for the Active icon mode.
  auto icon = [this](const std::string& base) {
    QIcon i;
    auto names = buttonImageNames(base);
    auto normal = images_ / names[0], pressed = images_ / names[1];
    if (QFile::exists(q(normal.string()))) i.addFile(q(normal.string()), {}, QIcon::Normal);
    if (QFile::exists(q(pressed.string()))) i.addFile(q(pressed.string()), {}, QIcon::Active);
    return i;
  };
  for (const auto& id : ids) {
    if (id == ToolbarFlexibleSpaceItem) {
      auto* spacer = new QWidget(toolbar_);
      // The expanding size policy makes the spacer take up all free width, pushing later items to
      // the far edge.
      spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
      toolbar_->addWidget(spacer);
      continue;
    }
    // Fixed spaces are shown as separators as well.
    if (id == ToolbarSeparatorItem || id == ToolbarSpaceItem) {
      toolbar_->addSeparator();
      continue;
    }
    auto item = toolbarItem(id, true);
    // Identifiers that toolbarItem does not know are skipped.
    if (!item) continue;
    switch (item->kind) {
      case ToolbarItemInfo::Kind::Button: {
        QAction* a = toolbar_->addAction(icon(item->imageBase), q(item->label));
        a->setObjectName(q(id));
        a->setToolTip(q(item->toolTip));
        std::string action = item->action;
        connect(a, &QAction::triggered, this, [this, action] { delegate_.perform(action); });
        break;
      }
      case ToolbarItemInfo::Kind::Popup: {
        auto* b = new QToolButton(toolbar_);
        b->setObjectName(q(id));
        b->setIcon(icon(item->imageBase));
        b->setText(q(item->label));
        b->setToolTip(q(item->toolTip));
        b->setPopupMode(QToolButton::InstantPopup);
        // The popup gets an empty menu owned by the button; nothing in this method fills it.
        b->setMenu(new QMenu(q(item->label), b));
        toolbar_->addWidget(b);
        break;
      }
      case ToolbarItemInfo::Kind::SearchField: {
        // searchField_ always refers to the most recently added search item.
        searchField_ = new QLineEdit(toolbar_);
        searchField_->setObjectName(q(id));
        searchField_->setPlaceholderText(q(item->label));
        searchField_->setToolTip(q(item->toolTip));
        searchField_->setMaximumWidth(240);
        toolbar_->addWidget(searchField_);
        break;
      }
      case ToolbarItemInfo::Kind::Spinner: {
        auto* p = new QProgressBar(toolbar_);
        p->setObjectName(q(id));
        p->setRange(0, 0);
        p->setMaximumWidth(60);
        toolbar_->addWidget(p);
        break;
      }
    }
  }
}

void MainWindow::showMainWindow() {
  showNormal();
  raise();
  activateWindow();
}

bool MainWindow::isMiniaturized() const { return isMinimized(); }

void MainWindow::miniaturize() { showMinimized(); }

void MainWindow::deminiaturize() { showNormal(); }

void MainWindow::applyActiveColours(bool active) {
  // Status texts: black while active, grey 0.43 while not.
  QPalette p = statusText_->palette();
  p.setColor(QPalette::WindowText, active ? QColor(0, 0, 0) : QColor::fromRgbF(0.43f, 0.43f, 0.43f));
  statusText_->setPalette(p);
}

void MainWindow::show(const std::string& text, StatusColour colour) {
  statusText_->setText(q(text));
  QPalette p = statusText_->palette();
  // The background colour shows only because the constructor set autoFillBackground on the label.
  // Blue selects one fill, and every other colour selects the green one.
  p.setColor(QPalette::Window, colour == StatusColour::Blue ? QColor(0, 122, 255) : QColor(40, 205, 65));
  p.setColor(QPalette::WindowText, Qt::white);
  statusText_->setPalette(p);
  statusText_->update();
}

void MainWindow::stopSpinner() { spinner_->hide(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // Once a quit has been confirmed, later close events are accepted without asking the delegate
  // again.
  if (quitConfirmed_ || delegate_.applicationShouldTerminate() == TerminateReply::Now) {
    quitConfirmed_ = true;
    event->accept();
    return;
  }
  // Any reply other than Now keeps the window open.
  event->ignore();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The end of editing in any text field saves the stock context.
  if (event->type() == QEvent::FocusOut && (qobject_cast<QLineEdit*>(watched) || qobject_cast<QTextEdit*>(watched)))
    delegate_.textDidEndEditing();
  // The event is always passed on, so fields still handle their own focus changes.
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace velto::shell::ui
