// Shared main of every test program: a QApplication on the offscreen platform,
// so widget and event-loop tests run headless, a fixed time zone (UTC+8, no
// daylight saving) for the tests of local times, unless the caller set one,
// and a presenter that fails the running test on any box or dialog it did not
// script, instead of opening one that nobody closes. A private sound server
// that the tests started is stopped before the exit handlers run.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <ctime>

#include "support/PulseServer.h"
#include "support/ScriptedPresenter.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  if (qEnvironmentVariableIsEmpty("TZ")) setenv("TZ", "Asia/Shanghai", 1);
  tzset();
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  SetMessagePresenter(std::make_unique<StrictPresenter>());
  const int failed = RUN_ALL_TESTS();
  PulseServer::EndBeforeExit();
  return failed;
}
