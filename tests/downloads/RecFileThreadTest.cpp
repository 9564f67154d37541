// The recording-file download thread against a real FTP server on 127.0.0.1,
// a real record.db and the real progress dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <thread>

#include "RecFileFixture.h"
#include "common/Gbk.h"
#include "common/URecordsPath.h"
#include "support/WholeFile.h"

namespace fs = std::filesystem;

namespace {

// 1626969600 is 2021-07-23 in Asia/Shanghai: the device folder /202107/channel12.
const char* const RemoteDir = "202107/channel12";

// Runs the recording-file thread on a queue of text items and checks the saved files, the server's
// command log, the dialog and Log.log. A batch is queued first, then TFormEditUp::Start shows the
// dialog with the item count, and Resume wakes the thread. WaitIdle keeps the Qt event loop
// running until the queue is empty, the thread is suspended and the close button is enabled.
// Remote names count up in seconds from one moment, so the 40 served files share one device
// folder.
std::string Remote(int i) { return "12_" + std::to_string(1626969600 + i) + "_0.wav"; }
std::string LocalName(int i) { return "rec" + std::to_string(i) + "_0000.wav"; }
// An item is device, remote name and local name: Item(1, 3) is
// "1,12_1626969603_0.wav,rec3_0000.wav".
std::string Item(int nid, int i) { return std::to_string(nid) + "," + Remote(i) + "," + LocalName(i); }

void WriteFile(const fs::path& p, size_t size, char seed = 'a') {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  for (size_t i = 0; i < size; ++i) f.put(static_cast<char>(seed + i % 23));
}

class RecFileThreadTest : public dltest::RecFileFixture {
 protected:
  // Both devices have the same address, so a change of device shows only as a new login. Other
  // numbers, such as 9, have no row.
  std::vector<int> DeviceIds() const override { return {1, 2}; }
  void WriteServedFiles() override {
    // Length and first letter vary with the index, so swapped files fail a comparison: file 6 has
    // 20006 bytes and starts with 'b'.
    for (int i = 0; i < 40; ++i) WriteFile(FtpRoot() / RemoteDir / Remote(i), 20000 + i, 'a' + i % 5);
  }

  // Queues the items as the record page does and waits for the batch to end.
  void RunBatch(const std::vector<std::string>& items, int timeoutMs = 30000) {
    // Must come before Start, which takes its total from queue_.Count(), and before Resume, so
    // that the woken thread finds work.
    queue_.Append(items);
    TFormEditUp::Start("t", "", queue_.Count());
    thread_->Resume();
    WaitIdle(timeoutMs);
  }
  void WaitIdle(int timeoutMs = 30000) {
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return queue_.Empty() && thread_->Suspended() && FormEditUp->btnClose->isEnabled(); },
        timeoutMs));
  }
};

TEST_F(RecFileThreadTest, TwoItemsOneLoginIntoTheRecordingFolder) {
  RunBatch({Item(1, 0), Item(1, 1)});
  for (int i : {0, 1}) EXPECT_EQ(ReadWholeFile(LocalDir() / LocalName(i)), ReadWholeFile(FtpRoot() / "202107/channel12" / Remote(i)));
  EXPECT_EQ(server_->LoginCount(), 1);
  // Per file SIZE, PORT and RETR, as Python's ftplib does: no "REST 0" from the start.
  const std::vector<std::string> expected = {"CWD /202107/channel12", "SIZE " + Remote(0), "PORT", "RETR " + Remote(0),
                                             "SIZE " + Remote(1), "PORT", "RETR " + Remote(1)};
  std::vector<std::string> seen = server_->Commands({"CWD", "SIZE", "REST", "PORT", "EPRT", "RETR"});
  for (auto& c : seen)
    if (c.rfind("PORT ", 0) == 0) c = "PORT";
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(FormEditUp->lbTotal->text(), QString::fromUtf8("总进度：100.00%"));
  EXPECT_FALSE(FormEditUp->ErrorLineShown());
  EXPECT_TRUE(QTest::qWaitFor([] { return !FormEditUp->isVisible(); }, 5000));
  EXPECT_EQ(thread_->CurrentNid(), 1);
}

TEST_F(RecFileThreadTest, FileAlreadyPresentIsNotFetched) {
  // The 5 bytes differ from the 20000 served, so an unchanged size proves that the file was left
  // alone. The item still counts as a completed part.
  WriteFile(LocalDir() / LocalName(0), 5, 'z');
  RunBatch({Item(1, 0)});
  EXPECT_EQ(fs::file_size(LocalDir() / LocalName(0)), 5u);
  EXPECT_EQ(server_->Commands({"CWD"}).size(), 1u);
  EXPECT_TRUE(server_->Commands({"RETR"}).empty());
  EXPECT_EQ(FormEditUp->CompletedParts(), 1);
}

TEST_F(RecFileThreadTest, RetriesOnceThenGivesUpWithLogLineAndCount) {
  struct Case {
    int failures;
    bool present;
  };
  // With one failure the retry succeeds and both items count. With two, the first try and the
  // retry both fail, and the item is given up.
  for (Case c : {Case{1, true}, Case{2, false}}) {
    SCOPED_TRACE(c.failures);
    // Without this the second round would find rec3 from the first one and skip the download. The
    // log goes too, so that its lines belong to one round.
    fs::remove_all(RecordsPath);
    fs::remove(AppPath + "Log.log");
    server_->ClearScripts();
    server_->FailRetr(Remote(3), c.failures);
    RunBatch({Item(1, 3), Item(1, 4)});
    EXPECT_EQ(fs::exists(LocalDir() / LocalName(3)), c.present);
    EXPECT_FALSE(fs::exists(LocalDir() / (LocalName(3) + ".part")));
    EXPECT_TRUE(fs::exists(LocalDir() / LocalName(4)));  // the next item still runs
    // Log.log is written in GBK and has to be converted before UTF-8 literals can be searched in
    // it.
    const std::string log = gbk::ToUtf8(ReadWholeFile(AppPath + "Log.log"));
    if (c.present) {
      EXPECT_FALSE(FormEditUp->ErrorLineShown());
      EXPECT_EQ(FormEditUp->CompletedParts(), 2);
      EXPECT_EQ(log.find("FTP下载失败"), std::string::npos);
    } else {
      EXPECT_EQ(ErrorLine(), QString::fromUtf8("下载错误文件数：1"));
      EXPECT_TRUE(FormEditUp->isVisible());  // stays open for the user to read
      EXPECT_EQ(FormEditUp->CompletedParts(), 1);  // a given-up item has no step
      EXPECT_NE(log.find("FTP下载失败, iDebug=3, sOrgFileName=" + Remote(3) + ", ftppath=/202107/channel12"),
                std::string::npos)
          << log;
      FormEditUp->btnCloseClick();
    }
  }
}

TEST_F(RecFileThreadTest, DeviceChangesReconnectAndUnknownDeviceFails) {
  // Devices 1, 2 and 1 again need a login each, which makes 3. Returning to device 1 does not
  // reuse its earlier session, and device 9 never reaches the server.
  RunBatch({Item(1, 5), Item(2, 6), Item(1, 7), Item(9, 8)});
  for (int i : {5, 6, 7}) EXPECT_TRUE(fs::exists(LocalDir() / LocalName(i))) << i;
  EXPECT_FALSE(fs::exists(LocalDir() / LocalName(8)));  // device 9 has no row: never fetched
  EXPECT_EQ(server_->LoginCount(), 3);
  EXPECT_EQ(server_->Commands({"RETR"}).size(), 3u);
  EXPECT_EQ(ErrorLine(), QString::fromUtf8("下载错误文件数：1"));
  // The failed lookup of device 9 leaves no current device, whereas a good batch keeps its number.
  EXPECT_EQ(thread_->CurrentNid(), 0);
}

TEST_F(RecFileThreadTest, AbortDuringThrottledTransferLeavesNoFile) {
  // Replaces the small served file with 3 MiB, which together with the throttle keeps the transfer
  // running until the click.
  WriteFile(FtpRoot() / "202107/channel12" / Remote(20), 3 * 1024 * 1024);
  server_->SetThrottle(200 * 1024);
  queue_.Append({Item(1, 20), Item(1, 21)});
  TFormEditUp::Start("t", "", 2);
  thread_->Resume();
  // The speed text shows that data is flowing, so the click below hits a running transfer.
  // RunBatch would not do here, as it waits for the end.
  ASSERT_TRUE(QTest::qWaitFor([&] { return FormEditUp->LabelTime->text().startsWith(QString::fromUtf8("下载速度：")); },
                              15000));
  QTest::mouseClick(FormEditUp->BtnAbort, Qt::LeftButton);
  WaitIdle();
  EXPECT_FALSE(fs::exists(LocalDir() / LocalName(20)));
  EXPECT_FALSE(fs::exists(LocalDir() / (LocalName(20) + ".part")));
  EXPECT_FALSE(fs::exists(LocalDir() / LocalName(21)));  // the rest of the list is dropped
  EXPECT_EQ(ErrorLine(), QString::fromUtf8("用户已中止！"));
  EXPECT_FALSE(TFormEditUp::FAbort.load());
  // The request is spent: the next batch runs normally.
  FormEditUp->btnCloseClick();
  server_->SetThrottle(0);
  RunBatch({Item(1, 21)});
  EXPECT_TRUE(fs::exists(LocalDir() / LocalName(21)));
  EXPECT_FALSE(FormEditUp->ErrorLineShown());
}

TEST_F(RecFileThreadTest, StallShowsTheWatchdogLine) {
  EXPECT_EQ(thread_->WatchdogPeriod(), TDownloadRecFileThread::DefaultWatchdogMs);
  thread_->SetWatchdogPeriod(200);
  server_->HoldRetr(Remote(9), 1000);
  queue_.Append(Item(1, 9));
  TFormEditUp::Start("t", "", 1);
  thread_->Resume();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_->Held(Remote(9)); }, 15000));
  EXPECT_TRUE(QTest::qWaitFor(
      [] { return FormEditUp->LabelTime->text() == QString::fromUtf8("下载速度：0.00 KB/s; 估计剩余时间：??:??:??"); },
      15000));
  server_->ReleaseRetr(Remote(9));
  WaitIdle();
  EXPECT_EQ(ReadWholeFile(LocalDir() / LocalName(9)), ReadWholeFile(FtpRoot() / "202107/channel12" / Remote(9)));
}

// A batch of no items (a query that matched nothing) after the thread has run
// once still finishes: the dialog closes and the next download runs.
TEST_F(RecFileThreadTest, BatchOfNoItemsAfterARunFinishes) {
  RunBatch({Item(1, 30)});
  ASSERT_TRUE(QTest::qWaitFor([] { return !FormEditUp->isVisible(); }, 5000));
  TFormEditUp::Start("t", "", 0);
  EXPECT_EQ(FormEditUp->pbTotal->text(), "0/0");
  thread_->Resume();
  EXPECT_TRUE(QTest::qWaitFor([] { return FormEditUp->btnClose->isEnabled() && !FormEditUp->isVisible(); }, 15000));
  EXPECT_EQ(FormEditUp->CompletedParts(), 0);
  RunBatch({Item(1, 31)});
  EXPECT_TRUE(fs::exists(LocalDir() / LocalName(31)));
}

// The thread never waits for the user-interface thread: with that thread busy
// (no event handled) the files of a batch still arrive; the dialog catches up after.
TEST_F(RecFileThreadTest, BusyUserInterfaceDoesNotHoldTheDownloads) {
  queue_.Append({Item(1, 32), Item(1, 33), Item(1, 34)});
  TFormEditUp::Start("t", "", 3);
  thread_->Resume();
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool all = false;
  while (!all && std::chrono::steady_clock::now() < until) {
    all = queue_.Empty() && thread_->Suspended();
    for (int i : {32, 33, 34}) all = all && fs::exists(LocalDir() / LocalName(i));
    if (!all) std::this_thread::sleep_for(std::chrono::milliseconds(5));  // no event is handled meanwhile
  }
  EXPECT_TRUE(all);
  WaitIdle();
  EXPECT_EQ(FormEditUp->CompletedParts(), 3);
  EXPECT_EQ(FormEditUp->lbTotal->text(), QString::fromUtf8("总进度：100.00%"));
}

TEST_F(RecFileThreadTest, ItemsAppendedWhileGoingIdleAreAllFetched) {
  RunBatch({Item(1, 10)});
  // Appends race with the thread finishing each tiny batch and going idle.
  for (int i = 11; i < 40; ++i) {
    queue_.Append(Item(1, i));
    // If the thread is just about to suspend, Suspended() is still false and no Resume follows.
    // The thread must then notice the new item by itself, or it would stay in the queue.
    if (thread_->Suspended()) thread_->Resume();  // as the page does: only an idle thread is woken
    // Pauses of 0, 1 or 2 ms shift the append against the moment the thread goes idle; i = 11
    // waits 2 ms, i = 12 not at all.
    QTest::qWait(i % 3);
  }
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        // Counts files on disk, starting with the one from the first batch, because an empty queue
        // does not show that the last item is saved.
        for (int i = 10; i < 40; ++i)
          if (!fs::exists(LocalDir() / LocalName(i))) return false;
        return queue_.Empty();
      },
      30000));
}

TEST_F(RecFileThreadTest, ARecordingKeepsItsFolderWhenTheFolderSettingChanges) {
  // One recording of three segments, then a one-segment recording; the folder
  // setting changes while segment 0 of the first is on its way.
  const std::string stem = "12_1626969700_";
  std::vector<std::string> items;
  for (int seg = 0; seg < 3; ++seg) {
    const std::string remote = stem + "000" + std::to_string(seg) + ".wav";
    WriteFile(FtpRoot() / RemoteDir / remote, 30000 + seg, 'k');
    items.push_back("1," + remote + ",long_000" + std::to_string(seg) + ".wav");
  }
  items.push_back(Item(1, 5));
  const fs::path oldDir = LocalDir();
  const std::string newRoot = AppPath + "Other/";
  server_->HoldRetr(stem + "0000.wav", 1000);
  queue_.Append(items);
  TFormEditUp::Start("t", "", queue_.Count());
  thread_->Resume();
  ASSERT_TRUE(QTest::qWaitFor([&] { return server_->Held(stem + "0000.wav"); }, 10000));
  SetRecordsPath(newRoot);  // as the settings page saves it
  server_->ReleaseRetr(stem + "0000.wav");
  WaitIdle();
  const fs::path newDir = fs::path(newRoot) / "127.0.0.1" / "202107" / "channel12";
  for (int seg = 0; seg < 3; ++seg) {
    const std::string local = "long_000" + std::to_string(seg) + ".wav";
    EXPECT_TRUE(fs::exists(oldDir / local)) << local;
    EXPECT_FALSE(fs::exists(newDir / local)) << local;
  }
  // The next recording is taken into the folder set now.
  EXPECT_TRUE(fs::exists(newDir / LocalName(5)));
  EXPECT_FALSE(fs::exists(oldDir / LocalName(5)));
  EXPECT_FALSE(FormEditUp->ErrorLineShown());
}

}  // namespace
