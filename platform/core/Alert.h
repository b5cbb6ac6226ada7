#pragma once
// Modal alerts: the error and progress channel of every module. Computations
// report through the installed presenter; the application installs the Qt one,
// tests install a RecordingAlertPresenter, and the default logs and answers
// with the first button.
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velto {

enum class AlertStyle { Warning, Informational, Critical };

// Button answers, first to third.
inline constexpr int AlertFirstButtonReturn = 1000;
inline constexpr int AlertSecondButtonReturn = 1001;
inline constexpr int AlertThirdButtonReturn = 1002;

struct Alert {
  std::string messageText;          // the title line
  std::string informativeText;      // the explanation below it
  std::vector<std::string> buttons; // left empty, the alert has one "OK" button
  AlertStyle style = AlertStyle::Warning;

  // Convenience for the common one-button alert.
  static Alert ok(std::string title, std::string text, AlertStyle style = AlertStyle::Warning);
};

class AlertPresenter {
 public:
  virtual ~AlertPresenter() = default;
  // Shows the alert modally and returns the pressed button (1000, 1001, ...).
  virtual int present(const Alert& alert) = 0;

  // The presenter every module reports through. Never null.
  static AlertPresenter& current();
  // Installs a presenter (null restores the headless default) and returns the previous one.
  static std::shared_ptr<AlertPresenter> install(std::shared_ptr<AlertPresenter> presenter);
};

// Shows an alert through the current presenter and returns the answer.
int runAlert(const Alert& alert);
int runAlert(std::string title, std::string text, std::vector<std::string> buttons = {},
             AlertStyle style = AlertStyle::Warning);

// Logs the alert and answers with its first button.
class HeadlessAlertPresenter final : public AlertPresenter {
 public:
  int present(const Alert& alert) override;
};

// Records what was shown and answers from a queue of scripted answers
// (the first button once the queue is empty). Safe from several threads.
class RecordingAlertPresenter final : public AlertPresenter {
 public:
  int present(const Alert& alert) override;

  void queueAnswer(int answer);
  std::vector<Alert> shown() const;
  std::size_t count() const;
  // Titles and informative texts, "title | text", in order: handy in assertions.
  std::vector<std::string> lines() const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Alert> shown_;
  std::deque<int> answers_;
};

// Installs a presenter for a scope and restores the previous one after it.
class ScopedAlertPresenter {
 public:
  explicit ScopedAlertPresenter(std::shared_ptr<AlertPresenter> presenter);
  ~ScopedAlertPresenter();
  ScopedAlertPresenter(const ScopedAlertPresenter&) = delete;
  ScopedAlertPresenter& operator=(const ScopedAlertPresenter&) = delete;

 private:
  std::shared_ptr<AlertPresenter> previous_;
};

}  // namespace velto
