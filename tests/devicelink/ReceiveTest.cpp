// Receiving off the user-interface thread: bursts of call records while that
// thread is blocked, with the receive buffer at the stock kernel cap; bursts
// larger than the queue; a local port that is taken; the buffer size in the log.
#include <QUdpSocket>

#include <optional>
#include <thread>

#include "LinkFixture.h"
#include "support/DeviceFrames.h"
#include "support/WholeFile.h"

using namespace linktest;

namespace {

// The cap of a socket's receive buffer on a stock Linux system (net.core.rmem_max).
constexpr int StockReceiveCap = 212992;

// Holds this thread without taking events, as a long query or a busy handler
// does, until done() holds (checked at most every millisecond) and at least
// minMs have passed, or maxMs have passed. True when done() held.
bool BlockUserInterface(int minMs, int maxMs, const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  QElapsedTimer sinceCheck;
  sinceCheck.start();
  bool held = false;
  for (;;) {
    if (sinceCheck.elapsed() >= 1) {
      held = done();
      sinceCheck.restart();
    }
    if ((held && t.elapsed() >= minMs) || t.elapsed() >= maxMs) return held;
  }
}

}  // namespace

// Every record of a burst is stored while the user-interface thread is blocked
// and takes no event: the socket is read and the records are stored without
// it. A pop-up handed to that thread first holds the worker for one short
// hand-over only: the records behind it are stored meanwhile, and the pop-up
// shows once the thread takes events again.
TEST_F(RecordStoreTest, CallRecordBurstWhileTheUserInterfaceIsBlockedLosesNothing) {
  TCommPorts small;
  small.Local = 0;
  small.ReceiveBufferBytes = StockReceiveCap;
  ReopenLink(small);
  ASSERT_NE(comm_->BoundPort(), 0);
  // The kernel counts its bookkeeping in: twice the bytes asked for, at most.
  ASSERT_LE(comm_->ReceiveBufferBytes(), 2 * StockReceiveCap);
  // The buffer the link got is in the log.
  EXPECT_NE(ReadWholeFile(home_ / "Log.log")
                .find("UDP receive buffer: asked for 212992 bytes, the kernel grants " +
                      std::to_string(comm_->ReceiveBufferBytes()) + " bytes"),
            std::string::npos);
  SetLoggedIn();
  int shown = 0;
  NoticeHooks.ShowCallHint = [&](uint8_t, const std::string&, int32_t) { ++shown; };
  NoticeHooks.CallHintShows = {};

  struct Case {
    const char* name;
    bool popupFirst;  // a call notice first: the worker hands it to this thread
    int records;
  };
  const Case cases[] = {
      {"a burst of as many records as the queue holds", false, RxQueueCapacity},
      // Far more than the queue and the kernel's buffer hold together.
      {"a pop-up first, then three times as many records as the queue holds", true, 3 * RxQueueCapacity},
  };
  int sentRecords = 0;
  uint64_t queued = comm_->QueuedDatagrams.load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = Rows();
    const int shownBefore = shown;
    const int first = sentRecords;
    // Sent in steps of 32 a millisecond apart, all within the block: a
    // sanitizer build under load may not read an unpaced blast as fast as it
    // comes (the benchmark measures that), while the old link read nothing at
    // all during the block.
    std::thread sender([&] {
      if (c.popupFirst) sim_->SendCallInfo("8003", "10086", 7, 1);
      for (int i = first; i < first + c.records; ++i) {
        sim_->SendCallRecord(devframes::SampleCallRecord(i));
        if (i % 32 == 31) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    const bool storedWhileBlocked = BlockUserInterface(500, 20000, [&] {
      return Rows() == before + c.records;
    });
    sender.join();
    sentRecords += c.records;
    EXPECT_TRUE(storedWhileBlocked) << Rows() - before << " of " << c.records << " kernel "
                                    << comm_->KernelDroppedDatagrams() << " dropped "
                                    << comm_->DroppedDatagrams.load() << " queued "
                                    << comm_->QueuedDatagrams.load() << " foreign "
                                    << comm_->ForeignDatagrams.load();
    EXPECT_EQ(shown, shownBefore);  // nothing ran on the blocked thread
    if (c.popupFirst) {
      EXPECT_TRUE(WaitUntil([&] { return shown == shownBefore + 1; }, 10000));
    }
    EXPECT_EQ(Rows(), before + c.records) << "queued " << comm_->QueuedDatagrams.load();
    EXPECT_EQ(comm_->KernelDroppedDatagrams(), 0u);
    EXPECT_EQ(comm_->DroppedDatagrams.load(), 0u);
    queued += static_cast<uint64_t>(c.records + (c.popupFirst ? 1 : 0));
    EXPECT_EQ(comm_->QueuedDatagrams.load(), queued);
  }
}

// Bursts over the queue's size, then one more record, which must land: the
// link never stops reading. Every record sent is stored or counted as dropped
// by the kernel, none lost in between.
TEST_F(RecordStoreTest, BurstsOverTheQueueSizeThenOneMoreRecordLands) {
  TCommPorts small;
  small.Local = 0;
  small.ReceiveBufferBytes = StockReceiveCap;
  ReopenLink(small);
  SetLoggedIn();
  const int before = Rows();
  int sent = 0;
  auto accounted = [&] {
    return Rows() - before + static_cast<int>(comm_->KernelDroppedDatagrams()) +
           static_cast<int>(comm_->DroppedDatagrams.load());
  };
  for (int burst = 0; burst < 3; ++burst) {
    SCOPED_TRACE(burst);
    const int from = sent;
    std::thread sender([&] {
      for (int i = from; i < from + 2 * RxQueueCapacity; ++i) sim_->SendCallRecord(devframes::SampleCallRecord(i));
    });
    sender.join();
    sent += 2 * RxQueueCapacity;
    ASSERT_TRUE(WaitUntil([&] { return accounted() == sent; }, 30000)) << accounted() << " of " << sent;
  }
  const int stored = Rows() - before;
  TCallRecord last = devframes::SampleCallRecord(999999);
  last.CallingNumber = "the-last-one";
  ASSERT_TRUE(sim_->SendCallRecord(last));
  ASSERT_TRUE(WaitUntil([&] { return Rows() - before == stored + 1; }, 10000));
  sql::Statement st(dmRec->Conn, "select I8_CallingNumber from RecordCall order by I32_Id desc limit 1");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Text(0), "the-last-one");
  EXPECT_EQ(accounted(), sent + 1);
}

// A burst far larger than the queue while the worker is held back (each call
// notice in front of it waits one hand-over for the blocked user-interface
// thread, and in the second case another connection holds the database's
// write lock), then a stop at once: every record sent is stored, or counted
// by the kernel, by the link, or as left at stop; and the counts are logged.
TEST_F(RecordStoreTest, BurstBehindAHeldBackWorkerThenAStopStoresOrCountsEveryRecord) {
  struct Case {
    const char* name;
    bool holdDatabase;  // a write transaction of another connection, through the stop
  };
  const Case cases[] = {{"the database free", false}, {"the database held through the stop", true}};
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TCommPorts ports;
    ports.Local = 0;
    ports.ReceiveBufferBytes = StockReceiveCap;
    ReopenLink(ports);
    SetLoggedIn();
    NoticeHooks.ShowCallHint = [](uint8_t, const std::string&, int32_t) {};
    NoticeHooks.CallHintShows = {};
    const int before = Rows();
    std::optional<sql::Transaction> held;
    if (c.holdDatabase) held.emplace(dmRec->Conn, "BEGIN IMMEDIATE");
    constexpr int Notices = 20;
    constexpr int Records = 3 * RxQueueCapacity;
    for (int i = 0; i < Notices; ++i) sim_->SendCallInfo("8003", "10086", static_cast<uint32_t>(i), 1);
    // The notices are queued first: the records come behind them.
    ASSERT_TRUE(BlockUserInterface(0, 10000, [&] { return comm_->QueuedDatagrams.load() >= Notices; }));
    std::thread sender([&] {
      for (int i = 0; i < Records; ++i) {
        sim_->SendCallRecord(devframes::SampleCallRecord(serial + i));
        if (i % 32 == 31) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    sender.join();
    serial += Records;
    const int storedBeforeStop = Rows() - before;
    EXPECT_LT(storedBeforeStop, Records) << "the worker was not held back";
    comm_->Shutdown();
    if (held) held->Rollback();
    const int stored = Rows() - before;
    const uint64_t kernel = comm_->KernelDroppedDatagrams();
    const uint64_t dropped = comm_->DroppedDatagrams.load();
    const uint64_t left = comm_->LeftAtStop.load();
    EXPECT_EQ(stored + kernel + dropped + left, static_cast<uint64_t>(Records))
        << "stored " << stored << " kernel " << kernel << " link " << dropped << " left at stop " << left;
    if (c.holdDatabase) {
      EXPECT_EQ(stored, 0);
      EXPECT_GT(left, 0u);
    }
    const std::string log = ReadWholeFile(home_ / "Log.log");
    if (left > 0) {
      EXPECT_NE(log.find("UDP link stopped with " + std::to_string(left) + " datagrams or call records not handled"),
                std::string::npos)
          << log;
    }
    if (kernel > 0) {
      EXPECT_NE(log.find(" in all, buffer "), std::string::npos) << log;
    }
  }
}

// A local port held by another program: the login says so, sends nothing from
// a port of chance, and succeeds once the port is free again.
TEST_F(LinkTest, TakenLocalPortFailsTheLoginAndSaysSo) {
  auto blocker = std::make_unique<QUdpSocket>();
  ASSERT_TRUE(blocker->bind(QHostAddress::AnyIPv4, 0, QAbstractSocket::DontShareAddress));
  const uint16_t taken = blocker->localPort();
  TCommPorts ports;
  ports.Local = taken;
  ReopenLink(ports);
  EXPECT_EQ(comm_->BoundPort(), 0);
  sim_->SetClientPort(taken);

  ScopedScriptedPresenter presenter;
  QString firstError;
  LoginDialogScript script({LoginDialogScript::Fill("127.0.0.1", "8003", "123456"),
                            [&](TfrmLogin* d) {
                              firstError = d->lblECErrorMsg->text();
                              blocker.reset();  // the other program ends
                              d->btnConnect->click();
                            }});
  ASSERT_TRUE(frmMain->Login());
  EXPECT_EQ(script.Shown(), 2);
  EXPECT_EQ(firstError, QString::fromUtf8("连接设备失败！"));
  ASSERT_EQ(presenter.boxes().size(), 1u);
  EXPECT_EQ(presenter.boxes()[0].icon, mbkError);
  EXPECT_TRUE(presenter.boxes()[0].text.startsWith(
      QString::fromUtf8("本地端口 %1 被占用").arg(taken)))
      << presenter.boxes()[0].text.toStdString();
  EXPECT_EQ(comm_->BoundPort(), taken);
  // Only the second attempt went out, from the link's own port.
  std::vector<SimDatagram> logins;
  for (const SimDatagram& d : sim_->Received())
    if (!d.bytes.empty() && d.bytes[0] == cmdLogin) logins.push_back(d);
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].fromPort, taken);
}
