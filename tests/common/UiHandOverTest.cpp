// The hand-over to the user-interface thread: order, waiting, and a stop that
// never leaves a worker waiting for a thread that is busy joining it.
#include <gtest/gtest.h>

#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

#include "common/UiHandOver.h"

namespace {

TEST(UiHandOver, WorkerHandOversRunInOrderAndAWaitSeesItsResult) {
  TUiHandOver ui;
  std::vector<int> order;
  std::atomic<bool> waited{false};
  bool ranInline = false;
  EXPECT_TRUE(ui.RunAndWait([&] { ranInline = true; }));  // on this thread: at once
  EXPECT_TRUE(ranInline);
  std::thread worker([&] {
    ui.Post([&] { order.push_back(1); });
    ui.Post([&] { order.push_back(2); });
    int seen = -1;
    EXPECT_TRUE(ui.RunAndWait([&] { seen = static_cast<int>(order.size()); order.push_back(3); }));
    EXPECT_EQ(seen, 2);  // the posts before it ran first
    waited = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return waited.load(); }, 10000));
  worker.join();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A bounded wait: while the user-interface thread takes no event the worker
// gives up after its bound and goes on; what it handed over stays queued and
// runs later, once, in order with what was queued after it.
TEST(UiHandOver, ABoundedWaitGoesOnAndTheHandOverStillRunsInOrder) {
  TUiHandOver ui;
  std::vector<int> order;
  std::atomic<bool> done{false};
  bool first = true, second = true;
  std::thread worker([&] {
    first = ui.RunAndWaitFor([&] { order.push_back(1); }, 50);
    ui.Post([&] { order.push_back(2); });
    done = true;
  });
  // This thread takes no event until the worker went on.
  while (!done.load()) std::this_thread::yield();
  worker.join();
  EXPECT_FALSE(first);
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(ui.Pending(), 2u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return order.size() == 2; }, 10000));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // Run in time, the bounded wait reports it.
  std::atomic<bool> finished{false};
  std::thread quick([&] {
    second = ui.RunAndWaitFor([&] { order.push_back(3); }, 10000);
    finished = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return finished.load(); }, 10000));
  quick.join();
  EXPECT_TRUE(second);
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// The user-interface thread stops the hand-over and joins the worker without
// taking a single event: the worker's wait gives up and what it handed over
// never runs, now or later.
TEST(UiHandOver, StopReleasesAWaitingWorkerAndDropsWhatWasQueued) {
  TUiHandOver ui;
  std::atomic<bool> queued{false};
  std::atomic<int> ran{0};
  bool result = true;
  std::thread worker([&] {
    ui.Post([&] { ++ran; });
    queued = true;
    result = ui.RunAndWait([&] { ++ran; });
  });
  while (ui.Pending() < 2) std::this_thread::yield();
  ui.Stop();
  worker.join();
  EXPECT_FALSE(result);
  EXPECT_EQ(ui.Pending(), 0u);
  QCoreApplication::processEvents();
  EXPECT_EQ(ran.load(), 0);
  // Stopped: refused at once, on any thread.
  std::thread late([&] {
    EXPECT_FALSE(ui.RunAndWait([&] { ++ran; }));
    ui.Post([&] { ++ran; });
  });
  late.join();
  EXPECT_FALSE(ui.RunAndWait([&] { ++ran; }));
  QCoreApplication::processEvents();
  EXPECT_EQ(ran.load(), 0);
  // Started again for a new worker.
  ui.Restart();
  std::thread again([&] { EXPECT_TRUE(ui.RunAndWait([&] { ++ran; })); });
  ASSERT_TRUE(QTest::qWaitFor([&] { return ran.load() == 1; }, 10000));
  again.join();
}

// A hand-over that is running when the program stops (say it opened a box and
// the user quits from there) releases its worker too.
TEST(UiHandOver, StopFromInsideARunningHandOverReleasesItsWorker) {
  TUiHandOver ui;
  std::atomic<bool> released{false};
  bool result = true;
  std::thread worker([&] {
    result = ui.RunAndWait([&] {
      ui.Stop();
      // The worker is free while this hand-over still runs.
      EXPECT_TRUE(QTest::qWaitFor([&] { return released.load(); }, 10000));
    });
    released = true;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return released.load(); }, 10000));
  worker.join();
  EXPECT_FALSE(result);
}

// The queued calls hold the hand-over's state, not the object: one that is
// gone leaves nothing behind that runs.
TEST(UiHandOver, QueuedCallsOutliveTheObjectHarmlessly) {
  std::atomic<int> ran{0};
  {
    TUiHandOver ui;
    std::thread worker([&] { ui.Post([&] { ++ran; }); });
    worker.join();
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(ran.load(), 0);
}

}  // namespace
