#pragma once
// The main window: the six module tabs with their introductory panels, the
// toolbar "MA_Toolbar", the menus and the app-wide status line. It only
// presents; every decision is the application delegate's.
#include <QMainWindow>
#include <QPointer>

#include <filesystem>
#include <map>
#include <memory>

#include "VeltoMarketScope/AppDelegate.h"
#include "VeltoMarketScope/Modules.h"

class QLabel;
class QProgressBar;
class QTabWidget;
class QToolBar;
class QLineEdit;

namespace velto::shell::ui {

class MainWindow final : public QMainWindow, public MainWindowView, public StatusLine {
 public:
  // images: the folder of the toolbar images.
  MainWindow(AppDelegate& delegate, std::filesystem::path images, QWidget* parent = nullptr);
  ~MainWindow() override;

  // MainWindowView
  void setTitle(const std::string& title) override;
  std::string title() const override;
  void setMinimumSize(int width, int height) override;
  std::string selectedModule() const override;
  void showModule(const std::string& identifier) override;
  void installMenus(const std::vector<MenuItem>& mainMenu) override;
  void setMenuItemEnabled(const std::string& title, bool enabled) override;
  void installToolbar(const std::vector<std::string>& itemIdentifiers) override;
  StatusLine* statusLine() override { return this; }
  void showMainWindow() override;
  bool isMiniaturized() const override;
  void miniaturize() override;
  void deminiaturize() override;
  void applyActiveColours(bool active) override;

  // StatusLine
  void show(const std::string& text, StatusColour colour) override;
  void stopSpinner() override;

  QTabWidget* moduleTabs() const { return tabs_; }
  QToolBar* toolbar() const { return toolbar_; }
  QLabel* statusText() const { return statusText_; }
  QProgressBar* spinner() const { return spinner_; }
  // Set when the window may close without asking (the quit question was answered).
  void setQuitConfirmed(bool confirmed) { quitConfirmed_ = confirmed; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* makeModulePanel(const ModuleInfo& module);
  void onCurrentChanged(int index);
  void toggleToolbarShown();

  AppDelegate& delegate_;
  std::filesystem::path images_;
  QTabWidget* tabs_ = nullptr;
  QToolBar* toolbar_ = nullptr;
  QLabel* statusText_ = nullptr;
  QProgressBar* spinner_ = nullptr;
  QPointer<QLineEdit> searchField_;
  int currentIndex_ = 0;
  bool programmatic_ = false;
  bool quitConfirmed_ = false;
};

}  // namespace velto::shell::ui
