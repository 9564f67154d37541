#pragma once
// Waiting on the GUI thread for something a test expects to happen.
#include <QApplication>
#include <QElapsedTimer>
#include <functional>

namespace testwait {

// Processes events until pred holds or timeoutMs pass.
inline bool WaitUntil(const std::function<bool()>& pred, int timeoutMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!pred()) {
    if (t.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

}  // namespace testwait
