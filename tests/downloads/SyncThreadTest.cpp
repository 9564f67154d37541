// The record synchronisation end to end: device files served by a real FTP
// server on 127.0.0.1, the thread, the progress dialog and the local record.db.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "SyncFixture.h"
#include "common/Util.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/UNotices.h"
#include "support/ScriptedPresenter.h"

namespace {

// Runs whole synchronisations from StartRecordSync to the closing message and compares the local
// records, the texts shown and the server log. The fixture hooks OnSyncCall to collect what the
// thread reports, and swaps the message presenter for one that stores each box, so no box waits
// for a user. Sync starts a run and returns once a new finish has been reported and the thread is
// idle. A test can set onCall to act at a chosen point in a run.
QString U(const char* s) { return QString::fromUtf8(s); }

struct Box {
  QString title, text;
  int icon;
};

class RecordingPresenter : public StrictPresenter {
 public:
  // The vector belongs to the fixture and has to outlive the presenter, so TearDown puts the
  // former presenter back.
  explicit RecordingPresenter(std::vector<Box>* boxes) : boxes_(boxes) {}
  bool Show(const MsgBoxRequest& r) override {
    boxes_->push_back({r.title, r.text, r.icon});
    return true;
  }
  bool Input(const InputBoxRequest&, QString&) override { return false; }

 private:
  std::vector<Box>* boxes_;
};

std::string ReadBytes(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class SyncWithDevice : public dltest::SyncFixture {
 protected:
  void SetUp() override {
    previous = SetMessagePresenter(std::make_unique<RecordingPresenter>(&boxes));
    SyncFixture::SetUp();
    if (HasFatalFailure()) return;
    SetUpObserver();
  }

  void SetUpObserver() {
    DownloadDBThread->OnSyncCall = [this](const char* call, const QString& text) {
      std::string c = call;
      if (c == "status") statuses.push_back(text);
      if (c == "step") totals.push_back(FormEditUp->lbTotal->text());
      if (c == "error") errors.push_back(text);
      if (c == "finish") ++finishes;
      if (onCall) onCall(c, text);
    };
  }

  void TearDown() override {
    // The thread is deleted first; after that nothing can report to a presenter that is gone.
    SyncFixture::TearDown();
    SetMessagePresenter(std::move(previous));
  }

  // Runs one synchronisation as the button does and waits until the thread sleeps again.
  void Sync() {
    // Compared with the earlier count, so a second Sync in one test waits for its own finish.
    // Finish can arrive while the thread is still busy, hence the added check for Idle.
    int before = finishes;
    StartRecordSync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finishes > before && DownloadDBThread->Idle(); }, 60000));
    QTest::qWait(50);
  }

  std::vector<LocalCallRow> Local() { return ReadRecordCall(DataPath + "record.db"); }
  int Retrievals(const std::string& name) {
    int n = 0;
    for (const auto& c : server_->Commands({"RETR"}))
      if (c == "RETR " + name) ++n;
    return n;
  }

  std::unique_ptr<IMessagePresenter> previous;
  std::vector<Box> boxes;
  std::vector<QString> statuses, totals, errors;
  std::function<void(const std::string&, const QString&)> onCall;
  bool syncFlagAtBox = false;  // DBSyncRunning while a transfer of the sync was held
  int finishes = 0;
};

TEST_F(SyncWithDevice, ReplacesLocalRecordsWithTheDevicesWithProgress) {
  // A record the device link announces while the sync runs is not stored.
  server_->HoldRetr(TodayDbName, 100);
  StartRecordSync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_->Held(TodayDbName); }, 30000));
  syncFlagAtBox = DBSyncRunning.load();
  TCallRecord r;
  r.ChannelID = 7;
  r.CallingNumber = "live";
  r.FileName = "7_1_0.wav";
  SyncStoreRecord(r);
  EXPECT_EQ(Local().size(), 1u);
  server_->ReleaseRetr(TodayDbName);
  ASSERT_TRUE(QTest::qWaitFor([&] { return finishes > 0 && DownloadDBThread->Idle() && !boxes.empty(); }, 60000));

  auto rows = Local();
  ASSERT_EQ(rows.size(), 5u);
  std::vector<DeviceRecord> all = history_;
  all.insert(all.end(), today_.begin(), today_.end());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].id, static_cast<int64_t>(i + 1));
    EXPECT_EQ(rows[i].fileName, all[i].fileName);
    EXPECT_EQ(rows[i].option, 0);
  }
  EXPECT_EQ(statuses, (std::vector<QString>{U("正在下载历史录音记录..."), U("正在下载历史录音记录...2"),
                                            U("正在下载今日录音记录..."), U("正在优化录音记录...")}));
  EXPECT_EQ(totals, (std::vector<QString>{U("总进度：33.33%"), U("总进度：66.67%"), U("总进度：100.00%")}));
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, U("提示"));
  EXPECT_EQ(boxes[0].text, U("通话记录同步完成！"));
  EXPECT_EQ(boxes[0].icon, mbkSuccess);
  EXPECT_TRUE(syncFlagAtBox);
  EXPECT_FALSE(DBSyncRunning.load());
  EXPECT_EQ(SyncRetryCount.load(), 0);
  EXPECT_EQ(ReadBytes(DataPath + TodayDbName), ReadBytes(ftpRoot_ + "/" + TodayDbName));
  EXPECT_TRUE(QTest::qWaitFor([] { return !FormEditUp->isVisible(); }, 3000));
}

TEST_F(SyncWithDevice, RefusedLoginShowsBoxAndErrorLineAndIsNotCounted) {
  server_->RefuseLogin(true);
  Sync();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, U("无法连接设备FTP！ "));
  EXPECT_EQ(boxes[0].icon, mbkInfo);
  EXPECT_EQ(errors, (std::vector<QString>{U("无法连接设备FTP！ ")}));
  EXPECT_TRUE(FormEditUp->isVisible());
  EXPECT_TRUE(FormEditUp->btnClose->isEnabled());
  // A refused login uses up no retry, unlike a file that cannot be fetched.
  EXPECT_EQ(SyncRetryCount.load(), 0);
  EXPECT_EQ(Local().size(), 1u);
  EXPECT_FALSE(DBSyncRunning.load());
}

TEST_F(SyncWithDevice, MissingDayFileIsRetriedOnceThenReported) {
  std::filesystem::remove(ftpRoot_ + "/" + TodayDbName);
  Sync();
  // The retry starts over with the history file, although only the day file is missing. Both
  // failures count, which gives 2 below.
  EXPECT_EQ(Retrievals(HistoryDbName), 2);
  EXPECT_EQ(errors, (std::vector<QString>{U("无法同步本地通话记录，获取数据失败！！")}));
  EXPECT_EQ(SyncRetryCount.load(), 2);
  EXPECT_TRUE(boxes.empty());
  EXPECT_TRUE(FormEditUp->isVisible());
  EXPECT_EQ(Local().size(), 1u);
  EXPECT_EQ(Local()[0].calling, "local0");

  // A later failure in the same run is reported at once, without a retry.
  server_->ClearLog();
  errors.clear();
  // SyncRetryCount still stands at 2, so this run has no retry left and fetches the history once.
  Sync();
  EXPECT_EQ(Retrievals(HistoryDbName), 1);
  EXPECT_EQ(errors.size(), 1u);
}

TEST_F(SyncWithDevice, CorruptDayFileKeepsRecordsAndTheNextSyncSucceeds) {
  WriteCorruptFile(ftpRoot_ + "/" + TodayDbName);
  Sync();
  EXPECT_EQ(errors.back(), U("无法同步本地通话记录, 优化失败！！"));
  EXPECT_EQ(Local().size(), 1u);
  // Option 1 marks the original local record; rebuilt rows have 0.
  EXPECT_EQ(Local()[0].option, 1);
  EXPECT_FALSE(DBSyncRunning.load());

  WriteDeviceDb(ftpRoot_ + "/" + TodayDbName, today_);
  errors.clear();
  // Works although the failed run came before it: nothing from that run blocks the next one.
  Sync();
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(Local().size(), 5u);
}

TEST_F(SyncWithDevice, AbortDuringTheFirstRetrievalEndsTheSync) {
  // 3000 records and the throttle make the transfer long enough to be interrupted.
  WriteDeviceDb(ftpRoot_ + "/" + HistoryDbName, MakeDeviceRecords(1, 3000));
  const std::string before = "previous copy";
  { std::ofstream(DataPath + HistoryDbName, std::ios::binary) << before; }
  server_->SetThrottle(32 * 1024);
  // The click is delayed by 600 ms from the second history status, so that it falls into the
  // transfer and not ahead of it.
  onCall = [](const std::string& c, const QString& text) {
    if (c == "status" && text == U("正在下载历史录音记录...2"))
      QTimer::singleShot(600, [] { FormEditUp->BtnAbort->click(); });
  };
  Sync();
  EXPECT_EQ(Retrievals(TodayDbName), 0);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back(), U("用户已中止！"));
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(SyncRetryCount.load(), 0);
  EXPECT_FALSE(TFormEditUp::FAbort.load());
  // The old copy must survive, so an unfinished download may not be written over it.
  EXPECT_EQ(ReadBytes(DataPath + HistoryDbName), before);
  EXPECT_EQ(Local().size(), 1u);
  EXPECT_TRUE(FormEditUp->btnClose->isEnabled());
}

// The thread never waits for the user-interface thread: with that thread busy
// (no event handled) a whole synchronisation runs; the dialog catches up after.
TEST_F(SyncWithDevice, BusyUserInterfaceDoesNotHoldTheSync) {
  StartRecordSync();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!(DownloadDBThread->Idle() && Local().size() == 5u) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no event is handled meanwhile
  EXPECT_EQ(Local().size(), 5u);
  EXPECT_TRUE(DownloadDBThread->Idle());
  EXPECT_TRUE(boxes.empty());  // the box is the user-interface thread's, shown once it runs again
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 1u && finishes == 1; }, 30000));
  EXPECT_EQ(boxes[0].text, U("通话记录同步完成！"));
  EXPECT_EQ(totals, (std::vector<QString>{U("总进度：33.33%"), U("总进度：66.67%"), U("总进度：100.00%")}));
}

// A stop (the program ending) is honoured in every phase: during a transfer,
// and between the transfers and the merge. The thread ends, nothing more is
// shown and RecordCall is left as it was.
TEST_F(SyncWithDevice, StopInEveryPhaseLeavesRecordCallAsItWas) {
  enum Phase { DuringHistoryTransfer, BeforeTheMerge };
  for (Phase phase : {DuringHistoryTransfer, BeforeTheMerge}) {
    SCOPED_TRACE(phase);
    if (!DownloadDBThread) {
      DownloadDBThread = new TDownloadDBThread();
      DownloadDBThread->FtpPort = server_->Port();
      SetUpObserver();
    }
    server_->ClearLog();
    server_->ClearScripts();
    statuses.clear();
    boxes.clear();
    errors.clear();
    std::unique_lock<std::recursive_mutex> mergeGate(dmRecDownload->ConnRecD.mutex(), std::defer_lock);
    const char* held = phase == DuringHistoryTransfer ? HistoryDbName : TodayDbName;
    server_->HoldRetr(held, 100);
    StartRecordSync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->Held(held); }, 30000));
    if (phase == BeforeTheMerge) {
      // The merge's first step waits for the history file's connection.
      mergeGate.lock();
      server_->ReleaseRetr(held);
      ASSERT_TRUE(QTest::qWaitFor([&] { return !statuses.empty() && statuses.back() == U("正在优化录音记录..."); }, 30000));
    }
    TDownloadDBThread* t = DownloadDBThread;
    t->Terminate();
    if (mergeGate.owns_lock()) mergeGate.unlock();
    const auto t0 = std::chrono::steady_clock::now();
    delete t;  // joins the thread
    DownloadDBThread = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    QTest::qWait(50);
    EXPECT_EQ(Local().size(), 1u);
    EXPECT_EQ(Local()[0].calling, "local0");
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(errors.empty());
    EXPECT_FALSE(DBSyncRunning.load());
    EXPECT_EQ(SyncRetryCount.load(), 0);
    if (phase == DuringHistoryTransfer) {
      EXPECT_EQ(Retrievals(TodayDbName), 0);
    }
    server_->ReleaseRetr(held);
    if (FormEditUp) FormEditUp->close();
  }
}

TEST_F(SyncWithDevice, MissingDeviceRowOpensNoDialog) {
  ExecOn(DataPath + "record.db", "DELETE FROM RecDevices");
  // Called directly: no finish is reported here, so Sync would wait until its timeout. The box is
  // there as soon as the call returns.
  StartRecordSync();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].title, U("异常"));
  EXPECT_EQ(boxes[0].text, U("未查找到设备，请确认设备信息是否正确！"));
  EXPECT_EQ(boxes[0].icon, mbkError);
  // Either no dialog was created or it is hidden; both are accepted.
  EXPECT_TRUE(!FormEditUp || !FormEditUp->isVisible());
  EXPECT_TRUE(DownloadDBThread->Idle());
  EXPECT_EQ(server_->ConnectCount(), 0);
}

}  // namespace
