/*
 * Presents an Alert as a modal QMessageBox. Its buttons are added in the given order and the index
 * of the clicked one maps to 1000, 1001 and so on. A call on the GUI thread shows the box
 * directly. A call from another thread is queued to the application object with a blocking
 * connection and waits for the answer. Without a QCoreApplication it uses the headless presenter.
 */
#include "platform/desktop/QtAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QPushButton>
#include <QThread>

#include <vector>

namespace velto {

namespace {

QMessageBox::Icon iconFor(AlertStyle style) {
  switch (style) {
    case AlertStyle::Informational: return QMessageBox::Information;
    case AlertStyle::Critical: return QMessageBox::Critical;
    // Warning, and any value outside the listed cases, gets the warning icon.
    case AlertStyle::Warning: break;
  }
  return QMessageBox::Warning;
}

int showBox(const Alert& alert) {
  QMessageBox box(iconFor(alert.style), QCoreApplication::applicationName(), QString::fromStdString(alert.messageText),
                  QMessageBox::NoButton, QApplication::activeWindow());
  box.setInformativeText(QString::fromStdString(alert.informativeText));
  // An alert without buttons gets the single "OK" described in Alert.h.
  std::vector<std::string> titles = alert.buttons.empty() ? std::vector<std::string>{"OK"} : alert.buttons;
  std::vector<QAbstractButton*> buttons;
  QAbstractButton* escape = nullptr;
  for (const auto& title : titles) {
    // One role for all keeps them in the given order.
    auto* button = box.addButton(QString::fromStdString(title), QMessageBox::ActionRole);
    buttons.push_back(button);
    // The first button titled "Cancel", in any letter case, becomes the Escape button.
    if (!escape && button->text().compare("Cancel", Qt::CaseInsensitive) == 0) escape = button;
  }
  // The first button is the default. The cast relies on addButton with a text having created a
  // push button.
  box.setDefaultButton(static_cast<QPushButton*>(buttons.front()));
  // A lone button also answers Escape, so the box can always be dismissed with the key.
  if (!escape && buttons.size() == 1) escape = buttons.front();
  if (escape) box.setEscapeButton(escape);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  // With no clicked button, the escape button is assumed, or else the first, and the answer is
  // mapped from it.
  if (!clicked) clicked = escape ? escape : buttons.front();  // closed by the window manager
  for (std::size_t i = 0; i < buttons.size(); ++i)
    if (buttons[i] == clicked) return AlertFirstButtonReturn + static_cast<int>(i);
  return AlertFirstButtonReturn;
}

}  // namespace

int QtAlertPresenter::present(const Alert& alert) {
  auto* app = QCoreApplication::instance();
  // Without an application instance no box can be shown, so the alert is logged and answered with
  // the first button.
  if (!app) return HeadlessAlertPresenter().present(alert);
  if (QThread::currentThread() == app->thread()) return showBox(alert);
  int answer = AlertFirstButtonReturn;
  // The lambda writes answer by reference, and that reference stays valid because a blocking
  // queued call returns only after the lambda has run. The GUI thread must not be waiting on this
  // caller.
  QMetaObject::invokeMethod(app, [&] { answer = showBox(alert); }, Qt::BlockingQueuedConnection);
  return answer;
}

}  // namespace velto
