#pragma once
// The Qt application object of the process. Made first thing in main(); the
// thread that makes it is the main thread of the main queue.
#include <memory>

namespace velto {

class QtApplication {
 public:
  QtApplication(int& argc, char** argv);
  ~QtApplication();
  QtApplication(const QtApplication&) = delete;
  QtApplication& operator=(const QtApplication&) = delete;

  // Runs the event loop until the application quits; returns its exit code.
  int exec();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velto
