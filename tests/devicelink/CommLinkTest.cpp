// The UDP link against the simulated device: requests on the wire, waits,
// the sender check, a burst larger than the queue, logout and stop.
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <cstring>

#include "LinkFixture.h"
#include "devicelink/UUDPDataDealwith.h"

using namespace linktest;

namespace {

TBytes Field(const TBytes& b, size_t off, size_t n) { return TBytes(b.begin() + off, b.begin() + off + n); }
TBytes Text(std::string_view s, size_t width) {
  TBytes t(width, 0);
  std::memcpy(t.data(), s.data(), std::min(s.size(), width));
  return t;
}

}  // namespace

TEST_F(LinkTest, KeepAliveLogoutAndLineRequestBytesOnTheWire) {
  SetLoggedIn();
  {
    std::lock_guard g(ParasLock);
    Paras.ChannelNo = 0x0102;
  }
  comm_->tmOnlineTimer();  // keep-alive: a login request carrying the code
  ASSERT_TRUE(comm_->SendLogout());
  sim_->SetLineStatus(0x0305, 1);
  const uint8_t seq = NextSeqNo();
  const TBytes lp = BuildLineParamRequest(Paras.LoginCode.str(), seq, Paras.ChannelNo, 0x0305);
  ASSERT_TRUE(comm_->SendAndWait(lp.data(), lp.size(), seq, 3000));

  auto logins = ReceivedWith(cmdLogin);
  ASSERT_EQ(logins.size(), 1u);
  const TBytes& ka = logins[0];
  ASSERT_EQ(ka.size(), 84u);
  EXPECT_EQ(Field(ka, 1, 16), Text(sim_->LoginCode(), 16));
  EXPECT_EQ(Field(ka, 18, 2), TBytes({0, 0}));
  EXPECT_EQ(Field(ka, 20, 32), Text("8003", 32));
  EXPECT_EQ(Field(ka, 52, 16), Text("123456", 16));
  EXPECT_EQ(Field(ka, 68, 16), Text("1.0.0.1", 16));

  auto logouts = ReceivedWith(cmdLogout);
  ASSERT_EQ(logouts.size(), 1u);
  const TBytes& lo = logouts[0];
  ASSERT_EQ(lo.size(), 68u);
  EXPECT_EQ(lo[17], static_cast<uint8_t>(ka[17] + 1));  // every request takes the next number
  EXPECT_EQ(Field(lo, 1, 16), Text(sim_->LoginCode(), 16));
  EXPECT_EQ(Field(lo, 20, 32), Text("8003", 32));
  EXPECT_EQ(Field(lo, 52, 16), Text("123456", 16));

  auto lines = ReceivedWith(cmdLineParam);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], TBytes({0x04, 'L', 'C', '2', '0', '2', '4', '0', '6', '1', '1', 'A', 0, 0, 0, 0, 0,
                              seq, 0x02, 0x01, 0x05, 0x03}));
  // The line-parameter answer reaches the caller whole, not cut at 64 bytes.
  EXPECT_EQ(comm_->ReplyLength, LineParamAnswerSize);
}

TEST_F(LinkTest, DatagramFromAnotherAddressIsIgnored) {
  QUdpSocket foreign;
  ASSERT_TRUE(foreign.bind(QHostAddress("127.0.0.2"), 0));
  sim_->SetSilent(true);
  const uint8_t seq = NextSeqNo();
  const TBytes req = BuildLineParamRequest("", seq, 0, 1);
  // An answer with the right sequence comes from 127.0.0.2. It is sent before
  // the wait starts, so it waits in the socket and is read while the wait
  // runs, however late this thread gets to run.
  const TBytes answer = devframes::Answer({}, seq, 2);
  ASSERT_EQ(foreign.writeDatagram(reinterpret_cast<const char*>(answer.data()), answer.size(),
                                  QHostAddress::LocalHost, comm_->BoundPort()),
            static_cast<qint64>(answer.size()));
  EXPECT_FALSE(comm_->SendAndWait(req.data(), req.size(), seq, 600));
  EXPECT_GE(comm_->ForeignDatagrams.load(), 1u);

  // The same datagram from the device's address ends the wait.
  const uint8_t seq2 = NextSeqNo();
  const TBytes req2 = BuildLineParamRequest("", seq2, 0, 1);
  const TBytes answer2 = devframes::Answer({}, seq2, 2);
  QTimer::singleShot(50, [&] { sim_->SendToClient(answer2); });
  EXPECT_TRUE(comm_->SendAndWait(req2.data(), req2.size(), seq2, 3000));
  EXPECT_EQ(comm_->ReplyBuffer[20], 2);
}

TEST_F(LinkTest, WaitTimesOutNearItsLimitAndRefusesANestedWait) {
  SetLoggedIn();
  // The device answers nothing; the late answer comes from the test, after the
  // wait has given up.
  sim_->SetSilent(true);
  const uint8_t seq = NextSeqNo();
  const TBytes req = BuildLineParamRequest(Paras.LoginCode.str(), seq, 3, 0);

  // While the wait runs: a nested wait is refused at once, and a timer due
  // shortly before the limit still finds the wait running. (Timers fire in the
  // order they are due, however late this thread gets to them.)
  bool nestedResult = true;
  bool nestedReturned = false;
  QTimer::singleShot(0, [&] {
    const uint8_t s2 = NextSeqNo();
    const TBytes r2 = BuildLineParamRequest(Paras.LoginCode.str(), s2, 3, 1);
    nestedResult = comm_->SendAndWait(r2.data(), r2.size(), s2, 3000);
    nestedReturned = true;
  });
  bool runningBeforeLimit = false;
  bool nestedReturnedBeforeLimit = false;
  QTimer early;
  early.setSingleShot(true);
  early.setTimerType(Qt::PreciseTimer);
  QObject::connect(&early, &QTimer::timeout, [&] {
    runningBeforeLimit = comm_->SendBusy.load();
    nestedReturnedBeforeLimit = nestedReturned;
  });
  early.start(250);
  EXPECT_FALSE(comm_->SendAndWait(req.data(), req.size(), seq, 300));
  EXPECT_FALSE(early.isActive()) << "the wait ended before its limit";
  EXPECT_TRUE(runningBeforeLimit);
  EXPECT_FALSE(nestedResult);
  EXPECT_TRUE(nestedReturnedBeforeLimit);

  // The late answer must not end a later wait for another sequence, nor
  // overwrite the buffer: it arrives just ahead of that wait's own answer.
  const uint8_t seq3 = NextSeqNo();
  const TBytes r3 = BuildLineParamRequest(Paras.LoginCode.str(), seq3, 3, 2);
  QTimer::singleShot(0, [&] {
    sim_->SendToClient(devframes::Answer(sim_->LoginCode(), seq, 3));
    sim_->SendToClient(devframes::Answer(sim_->LoginCode(), seq3, 2));
  });
  EXPECT_TRUE(comm_->SendAndWait(r3.data(), r3.size(), seq3, 10000));
  EXPECT_EQ(comm_->ReplyBuffer[17], seq3);
  EXPECT_EQ(comm_->ReplyBuffer[20], 2);

  // The nested request was not sent. The device thread takes requests when it
  // gets to them, so what it holds is looked at once the last request, sent
  // after the nested call and so behind it on the wire, has arrived.
  ASSERT_TRUE(sim_->WaitForReceived(2, std::chrono::seconds(10)));
  std::vector<uint16_t> lines;
  for (const TBytes& d : ReceivedWith(cmdLineParam)) lines.push_back(GetU16(&d[20]));
  EXPECT_EQ(lines, (std::vector<uint16_t>{0, 2}));
}

TEST_F(LinkTest, OnlyTheExpectedAnswerCommandEndsAWait) {
  SetLoggedIn();
  sim_->SetSilent(true);
  const uint8_t seq = NextSeqNo();
  const TBytes req = BuildLineParamRequest(Paras.LoginCode.str(), seq, 3, 0);
  // A call-end notice whose byte 17 happens to equal the awaited sequence, sent
  // once the wait has begun, so the wait is sure to see it.
  TBytes notice = devframes::CallEnd(sim_->LoginCode(), seq, "9999");
  bool sent = false;
  QTimer::singleShot(0, [&] { sent = sim_->SendToClient(notice); });
  EXPECT_FALSE(comm_->SendAndWait(req.data(), req.size(), seq, 400));
  EXPECT_TRUE(sent);
}

TEST_F(LinkTest, BurstLargerThanTheQueueKeepsTheUserInterfaceResponsive) {
  SetLoggedIn();
  // Each notice makes the worker hand a call to this thread and wait for it.
  std::atomic<int> shown{0};
  NoticeHooks.ShowCallHint = [&](uint8_t, const std::string&, int32_t) {
    ++shown;
    QThread::usleep(200);
  };
  NoticeHooks.CallHintShows = {};
  constexpr int Burst = 2000;
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    for (int i = 0; i < Burst; ++i)
      sim_->SendCallInfo("8003", "1380000" + std::to_string(i), static_cast<uint32_t>(i), 1);
    sent = true;
  });
  // A timer on this thread keeps firing while the burst is taken: it sees the
  // pop-ups part of the way through, not only before and after all of them.
  std::vector<int> seen;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { seen.push_back(shown.load()); });
  ticker.start(10);
  // This thread keeps taking events while the burst is sent: blocking it in
  // join() would itself be the stall measured below.
  EXPECT_TRUE(WaitUntil([&] { return sent.load(); }, 120000));
  sender.join();
  // Every notice sent was shown or counted as dropped by the kernel (its
  // buffer overflows while the worker waits for this thread on each pop-up);
  // none was read and then lost.
  auto accounted = [&] {
    return shown.load() + static_cast<int>(comm_->KernelDroppedDatagrams()) +
           static_cast<int>(comm_->DroppedDatagrams.load());
  };
  EXPECT_TRUE(WaitUntil([&] { return accounted() == Burst; }, 60000)) << accounted() << " of " << Burst;
  ticker.stop();
  const int total = shown.load();
  EXPECT_EQ(comm_->DroppedDatagrams.load(), 0u);
  EXPECT_EQ(comm_->QueuedDatagrams.load(), static_cast<uint64_t>(total));
  EXPECT_GE(total, RxQueueCapacity);  // at least a queue's worth got through
  int midway = 0;
  for (int v : seen) midway += v > 0 && v < total;
  EXPECT_GT(midway, 0) << "user-interface thread stalled for the whole burst";
  // Acks went back for what was shown.
  EXPECT_TRUE(WaitUntil([&] { return sim_->ReceivedCount() >= static_cast<size_t>(shown.load()); }, 10000));
}

TEST_F(LinkTest, ShutdownJoinsTheWorkerEvenWhileItWaitsForThisThread) {
  SetLoggedIn();
  std::atomic<bool> entered{false};
  NoticeHooks.ShowCallHint = [&](uint8_t, const std::string&, int32_t) { entered = true; };
  NoticeHooks.CallHintShows = {};
  ASSERT_TRUE(sim_->SendCallInfo("8003", "10086", 1, 1));
  // Without processing events: the receive thread takes the datagram and the
  // worker queues the pop-up, which it waits for.
  QElapsedTimer queued;
  queued.start();
  while (comm_->QueuedHandOvers() < 1 && queued.elapsed() < 30000) QThread::msleep(1);
  ASSERT_EQ(comm_->QueuedHandOvers(), 1u);
  QElapsedTimer t;
  t.start();
  comm_->Shutdown();
  EXPECT_LT(t.elapsed(), 3000);
  EXPECT_EQ(comm_->UDPWorker, nullptr);
  EXPECT_FALSE(entered.load());
  comm_->Shutdown();  // a second stop is harmless
}
