/*
 * Keeps one process-wide alert presenter behind a mutex and sends every runAlert through it. The
 * slot starts as a headless presenter that logs a warning and answers the first button. install
 * swaps in another presenter and returns the old one, which ScopedAlertPresenter uses to restore
 * it on destruction. RecordingAlertPresenter stores each alert it is shown and answers from a
 * queue.
 */
#include "platform/core/Alert.h"

#include "platform/core/Log.h"

namespace velto {

namespace {
std::mutex gPresenterMutex;
std::shared_ptr<AlertPresenter>& presenterSlot() {
  // Function-local static, created on first use, so the slot exists before any presenter is
  // installed.
  static std::shared_ptr<AlertPresenter> slot = std::make_shared<HeadlessAlertPresenter>();
  return slot;
}
}  // namespace

Alert Alert::ok(std::string title, std::string text, AlertStyle style) {
  return Alert{std::move(title), std::move(text), {}, style};
}

AlertPresenter& AlertPresenter::current() {
  std::lock_guard lock(gPresenterMutex);
  return *presenterSlot();
}

std::shared_ptr<AlertPresenter> AlertPresenter::install(std::shared_ptr<AlertPresenter> presenter) {
  std::lock_guard lock(gPresenterMutex);
  // A null presenter falls back to headless, so the slot is never empty.
  if (!presenter) presenter = std::make_shared<HeadlessAlertPresenter>();
  auto previous = presenterSlot();
  presenterSlot() = std::move(presenter);
  return previous;
}

int runAlert(const Alert& alert) {
  std::shared_ptr<AlertPresenter> presenter;
  {
    std::lock_guard lock(gPresenterMutex);
    // Copying the pointer under the lock lets present run unlocked, while a concurrent install
    // cannot destroy this presenter.
    presenter = presenterSlot();  // keep it alive while it shows
  }
  return presenter->present(alert);
}

int runAlert(std::string title, std::string text, std::vector<std::string> buttons, AlertStyle style) {
  return runAlert(Alert{std::move(title), std::move(text), std::move(buttons), style});
}

int HeadlessAlertPresenter::present(const Alert& alert) {
  log::warning("Alert: " + alert.messageText +
               (alert.informativeText.empty() ? std::string() : " - " + alert.informativeText));
  return AlertFirstButtonReturn;
}

int RecordingAlertPresenter::present(const Alert& alert) {
  std::lock_guard lock(mutex_);
  shown_.push_back(alert);
  // With no queued answer it answers the first button.
  if (answers_.empty()) return AlertFirstButtonReturn;
  int answer = answers_.front();
  answers_.pop_front();
  return answer;
}

void RecordingAlertPresenter::queueAnswer(int answer) {
  std::lock_guard lock(mutex_);
  answers_.push_back(answer);
}

std::vector<Alert> RecordingAlertPresenter::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::size_t RecordingAlertPresenter::count() const {
  std::lock_guard lock(mutex_);
  return shown_.size();
}

std::vector<std::string> RecordingAlertPresenter::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  out.reserve(shown_.size());
  for (const auto& a : shown_) out.push_back(a.messageText + " | " + a.informativeText);
  return out;
}

void RecordingAlertPresenter::clear() {
  std::lock_guard lock(mutex_);
  shown_.clear();
  answers_.clear();
}

ScopedAlertPresenter::ScopedAlertPresenter(std::shared_ptr<AlertPresenter> presenter)
    : previous_(AlertPresenter::install(std::move(presenter))) {}

// Reinstates whatever was current at construction, so nested scopes must end in reverse order.
ScopedAlertPresenter::~ScopedAlertPresenter() { AlertPresenter::install(std::move(previous_)); }

}  // namespace velto
