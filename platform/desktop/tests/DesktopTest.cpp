/*
 * Tests the Qt main queue backend and the Qt alert presenter inside a real QApplication. Each
 * fixture installs a fresh QtMainQueueBackend, then drains it and restores the previous backend
 * afterwards. Worker threads post tasks while the test thread pumps Qt through
 * MainQueue::runUntil. Alert tests arm a polling timer before calling runAlert, because runAlert
 * blocks in a modal loop. That timer reads the box it finds and answers it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop/QtAlertPresenter.h"
#include "platform/desktop/QtApplication.h"
#include "platform/desktop/QtMainQueueBackend.h"
#include "platform/foundation/MainQueue.h"

using namespace velto;
using namespace std::chrono_literals;

namespace {

struct QtMainQueueTest : ::testing::Test {
  // The backend needs the QApplication, which main() builds before RUN_ALL_TESTS.
  void SetUp() override { previous = MainQueue::installBackend(std::make_shared<QtMainQueueBackend>()); }
  void TearDown() override {
    // Runs ready tasks under the Qt backend before it is swapped out. Armed timers stay with Qt
    // and can fire in later tests.
    MainQueue::drain();
    MainQueue::installBackend(previous);
  }
  std::shared_ptr<MainQueueBackend> previous;
};

// Three threads each post 50 tasks. Only the order within one poster is checked, since posters
// interleave freely.
TEST_F(QtMainQueueTest, TasksFromAnyThreadRunOnTheGuiThreadInOrder) {
  std::vector<int> order;
  std::atomic<bool> offGuiThread{false};
  std::vector<std::thread> posters;
  for (int t = 0; t < 3; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i)
        MainQueue::async([&, t, i] {
          if (QThread::currentThread() != qApp->thread()) offGuiThread = true;
          // Encodes poster and index in one value, e.g. t=2, i=7 gives 2007. order needs no lock
          // because every task runs on the GUI thread.
          order.push_back(t * 1000 + i);
        });
    });
  }
  for (auto& p : posters) p.join();
  ASSERT_TRUE(MainQueue::runUntil([&] { return order.size() == 150; }, 10s));
  EXPECT_FALSE(offGuiThread);
  for (int t = 0; t < 3; ++t) {
    std::vector<int> mine;
    for (int v : order)
      if (v / 1000 == t) mine.push_back(v % 1000);
    ASSERT_EQ(mine.size(), 50u);
    EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << "thread " << t;
  }
}

// The 60 ms task is posted first and the 20 ms task from a worker, yet they must run by due time:
// 0 at once, then 1, then 2.
TEST_F(QtMainQueueTest, TimedTasksRunByDueTimeAndNotBefore) {
  std::vector<int> order;
  auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration firstRanAfter{};
  MainQueue::asyncAfter(60ms, [&] { order.push_back(2); });
  std::thread([&] {
    MainQueue::asyncAfter(20ms, [&] {
      firstRanAfter = std::chrono::steady_clock::now() - start;
      order.push_back(1);
    });
  }).join();
  MainQueue::async([&] { order.push_back(0); });
  ASSERT_TRUE(MainQueue::runUntil([&] { return order.size() == 3; }, 10s));
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  // The due time is fixed when asyncAfter is called, so the 20 ms cannot run short even though the
  // timer is armed later on the GUI thread.
  EXPECT_GE(firstRanAfter, 20ms);
}

TEST_F(QtMainQueueTest, RunUntilNestsAndGivesUpAtItsTimeOut) {
  bool inner = false;
  bool innerResult = false;
  bool outerDone = false;
  MainQueue::async([&] {
    MainQueue::asyncAfter(10ms, [&] { inner = true; });
    // Works only because runUntil spins its own QEventLoop, which fires the 10 ms timer while the
    // outer task is still running.
    innerResult = MainQueue::runUntil([&] { return inner; }, 10s);  // a nested loop inside a task
    outerDone = true;
  });
  ASSERT_TRUE(MainQueue::runUntil([&] { return outerDone; }, 10s));
  EXPECT_TRUE(innerResult);
  // Nothing can make this true, so it returns false once the 30 ms deadline passes.
  EXPECT_FALSE(MainQueue::runUntil([] { return false; }, 30ms));
}

TEST_F(QtMainQueueTest, AFlagSetByAnotherThreadEndsTheWait) {
  std::atomic<bool> flag{false};
  std::thread setter([&] {
    std::this_thread::sleep_for(20ms);
    // Only the backend's 10 ms poll timer lets runUntil see this, since no event arrives.
    flag = true;  // nothing is posted
  });
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(MainQueue::runUntil([&] { return flag.load(); }, 10s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  setter.join();
}

TEST_F(QtMainQueueTest, DrainRunsWhatIsReadyAndWhatThatPosts) {
  std::vector<int> order;
  MainQueue::async([&] {
    order.push_back(1);
    MainQueue::async([&] { order.push_back(3); });
  });
  MainQueue::async([&] { order.push_back(2); });
  // postAfter counts only its arming step as pending, so drain arms this timer but never waits for
  // it.
  MainQueue::asyncAfter(10s, [&] { order.push_back(99); });  // not due: stays queued
  // Task 1 posts 3 while the past-deadline rounds continue, which keeps pending above zero, so 3
  // runs before drain returns.
  MainQueue::drain();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(QtMainQueueTest, AFarDelayNeitherOverflowsNorFiresEarly) {
  // Shared so the uncancelled timers can still touch the counter after the test's stack is gone.
  auto fired = std::make_shared<int>(0);  // the task outlives the test
  // Saturates to the clock's end; Qt then holds INT_MAX ms and re-arms instead of firing.
  MainQueue::asyncAfter(std::chrono::milliseconds::max(), [fired] { ++*fired; });
  // About 400 days is over the 25-day limit of one Qt timer, so this also takes the re-arm path.
  MainQueue::asyncAfter(std::chrono::hours(24 * 400), [fired] { ++*fired; });
  MainQueue::runFor(30ms);
  EXPECT_EQ(*fired, 0);
}

TEST_F(QtMainQueueTest, SyncFromAWorkerWaitsForTheGuiThread) {
  std::atomic<bool> finished{false};
  bool ranOnGui = false;
  std::thread worker([&] {
    MainQueue::sync([&] { ranOnGui = QThread::currentThread() == qApp->thread(); });
    finished = true;
    // Posts once more after finished is set, so the waiting loop on the test thread gets an event
    // as well as its poll.
    MainQueue::async([] {});
  });
  ASSERT_TRUE(MainQueue::runUntil([&] { return finished.load(); }, 10s));
  worker.join();
  EXPECT_TRUE(ranOnGui);
}

// Waits for the next modal message box, notes what it shows and presses a key or a button.
struct BoxSeen {
  // Main line of the box as shown.
  QString text;
  QString informativeText;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  std::vector<QString> buttons;
  // True only when both the timer callback and the box ran on the GUI thread.
  bool onGuiThread = false;
};

// Polls every 5 ms for the active modal widget. Ticks before a QMessageBox is up do nothing, and
// the first box found stops and frees the timer. Call it before the blocking runAlert.
void answerNextBox(BoxSeen& seen, int buttonIndex, bool pressEscape = false) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, [timer, &seen, buttonIndex, pressEscape] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    timer->stop();
    timer->deleteLater();
    seen.text = box->text();
    seen.informativeText = box->informativeText();
    seen.icon = box->icon();
    seen.onGuiThread = QThread::currentThread() == qApp->thread() && box->thread() == qApp->thread();
    // Left to right on screen, as the user reads them.
    auto shown = box->buttons();
    // Sorts by screen x so the recorded names match what a user sees from left to right.
    std::sort(shown.begin(), shown.end(), [](QAbstractButton* a, QAbstractButton* b) {
      return a->mapToGlobal(QPoint(0, 0)).x() < b->mapToGlobal(QPoint(0, 0)).x();
    });
    for (auto* b : shown) seen.buttons.push_back(b->text());
    if (pressEscape) {
      QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
      QCoreApplication::sendEvent(box, &escape);
    } else {
      // Indexes box->buttons() as Qt lists them, not the left-to-right order recorded above.
      box->buttons().at(buttonIndex)->click();
    }
  });
  timer->start(5);
}

// The presenter is installed over the Qt queue and removed before the queue is restored, in
// reverse order of setup.
struct QtAlertTest : QtMainQueueTest {
  void SetUp() override {
    QtMainQueueTest::SetUp();
    scoped = std::make_unique<ScopedAlertPresenter>(std::make_shared<QtAlertPresenter>());
  }
  void TearDown() override {
    scoped.reset();
    QtMainQueueTest::TearDown();
  }
  std::unique_ptr<ScopedAlertPresenter> scoped;
};

// Each answer is 1000 plus the index of the pressed button, e.g. pressing index 2 of three gives
// 1002. An empty list is expected to show one OK button.
TEST_F(QtAlertTest, ButtonsInOrderAnswerFromOneThousand) {
  struct Case {
    std::vector<std::string> buttons;
    int press;
    int answer;
  };
  const Case cases[] = {
      {{}, 0, 1000},
      {{"Save", "Don't Save", "Cancel"}, 0, 1000},
      {{"Save", "Don't Save", "Cancel"}, 1, 1001},
      {{"Save", "Don't Save", "Cancel"}, 2, 1002},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    BoxSeen seen;
    answerNextBox(seen, c.press);
    int answer = runAlert("Quit now?", "Unsaved changes are lost.", c.buttons, AlertStyle::Critical);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(seen.text, "Quit now?");
    EXPECT_EQ(seen.informativeText, "Unsaved changes are lost.");
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    std::vector<QString> expected;
    for (const auto& b : c.buttons.empty() ? std::vector<std::string>{"OK"} : c.buttons)
      expected.push_back(QString::fromStdString(b));
    EXPECT_EQ(seen.buttons, expected);
  }
}

TEST_F(QtAlertTest, EscapeAnswersWithTheCancelButton) {
  BoxSeen seen;
  answerNextBox(seen, 0, true);
  // No style is passed here, so a Warning icon is expected.
  EXPECT_EQ(runAlert("Application is Launching", "", {"OK", "Cancel"}), AlertSecondButtonReturn);
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
}

TEST_F(QtAlertTest, AnAlertFromAWorkerIsShownOnTheGuiThread) {
  BoxSeen seen;
  answerNextBox(seen, 2);
  std::atomic<int> answer{0};
  std::thread worker([&] {
    answer = runAlert(Alert{"Download failed", "Could not connect to the server.", {"Retry", "Skip", "Stop"},
                            AlertStyle::Informational});
    // Gives the test thread's loop an event once the answer is stored.
    MainQueue::async([] {});
  });
  ASSERT_TRUE(MainQueue::runUntil([&] { return answer.load() != 0; }, 10s));
  worker.join();
  // Index 2 of Retry, Skip, Stop is the third button.
  EXPECT_EQ(answer.load(), AlertThirdButtonReturn);
  EXPECT_TRUE(seen.onGuiThread);
  EXPECT_EQ(seen.icon, QMessageBox::Information);
  EXPECT_EQ(seen.text, "Download failed");
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // gtest has already removed its own flags from argc/argv. Building the QtApplication here marks
  // this thread as main for every test.
  QtApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
