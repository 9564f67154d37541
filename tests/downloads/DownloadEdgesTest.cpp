// Edge cases of both download threads against a real FTP server on 127.0.0.1,
// a real record.db and the real progress dialog: failures counted per batch,
// abort requests that belong to no running work, and the device's record
// files fetched from the folder the FTP login starts in.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <fstream>

#include "common/UGlobals.h"
#include "common/Util.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "downloads/UDownloadDBThread.h"
#include "downloads/UDownloadRecFileThread.h"
#include "downloads/UEditUp.h"
#include "downloads/URecDownloadDm.h"
#include "platform/Credentials.h"
#include "support/DeviceDbFixture.h"
#include "support/FtpServer.h"
#include "support/ScriptedPresenter.h"

namespace fs = std::filesystem;

namespace {

QString U(const char* s) { return QString::fromUtf8(s); }

// 1626969600 is 2021-07-23 in Asia/Shanghai: the device folder /202107/channel12.
std::string Remote(int i) { return "12_" + std::to_string(1626969600 + i) + "_0.wav"; }
std::string LocalName(int i) { return "edge" + std::to_string(i) + "_0000.wav"; }
std::string Item(int i) { return "1," + Remote(i) + "," + LocalName(i); }

void WriteFile(const fs::path& p, size_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  for (size_t i = 0; i < size; ++i) f.put(static_cast<char>('a' + i % 19));
}

class FileThreadEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    AppPath = tmp_.path().toStdString() + "/";
    DataPath = AppPath + "Data/";
    RecordsPath = DataPath + "Records/";
    fs::create_directories(DataPath);
    cred::SetCredentialDir(AppPath + "cred");
    WriteLocalRecordDb(DataPath + "record.db", 0);
    dmRec = new TdmRec();
    ASSERT_TRUE(dmRec->OpenDatabase());
    dmRec->Conn.Exec("DELETE FROM RecDevices");
    TDeviceRow row;
    row.nid = 1;
    row.cip_address = "127.0.0.1";
    row.cftp_user = "rec";
    row.cftp_password = "pw";
    row.cftp_password_null = false;
    dmRec->PostDevice(row);
    for (int i = 0; i < 12; ++i) WriteFile(FtpRoot() / "202107/channel12" / Remote(i), 4000 + i);
    server_ = std::make_unique<FtpServer>(FtpServer::Options{"rec", "pw", FtpRoot().string(), 0});
    ASSERT_TRUE(server_->Start()) << server_->Error();
    GivenUpFileCount = 0;
    FileFailCount = 0;
    FailedFileCount = 0;
    TFormEditUp::FAbort = false;
    thread_ = std::make_unique<TDownloadRecFileThread>(queue_);
    thread_->SetFtpPort(server_->Port());
  }
  void TearDown() override {
    thread_.reset();
    server_.reset();
    delete FormEditUp;
    delete dmRec;
    dmRec = nullptr;
    cred::SetCredentialDir("");
  }

  fs::path FtpRoot() const { return fs::path(AppPath) / "ftp"; }
  fs::path LocalDir() const { return fs::path(RecordsPath) / "127.0.0.1" / "202107" / "channel12"; }
  void Start(const std::vector<std::string>& items) {
    queue_.Append(items);
    TFormEditUp::Start("t", "", queue_.Count());
    thread_->Resume();
  }
  void WaitIdle() {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return queue_.Empty() && thread_->Suspended() && FormEditUp->btnClose->isEnabled(); }, 60000));
  }
  QString ErrorLine() const { return FormEditUp->ErrorLineShown() ? FormEditUp->lbErrInfo->text() : QString(); }

  QTemporaryDir tmp_;
  TRecFileQueue queue_;
  std::unique_ptr<FtpServer> server_;
  std::unique_ptr<TDownloadRecFileThread> thread_;
};

// "FTP存取异常！" appears once five files of the running batch were given up,
// also after a later successful file, and a new batch counts from 0 again.
TEST_F(FileThreadEdges, AccessErrorLineCountsTheFilesGivenUpInTheBatch) {
  struct Case {
    int givenUp;
    bool accessError;
  };
  int next = 0;
  for (Case c : {Case{4, false}, Case{5, true}}) {
    SCOPED_TRACE(c.givenUp);
    server_->ClearScripts();
    std::vector<std::string> items;
    for (int i = 0; i < c.givenUp; ++i) {
      server_->AlwaysFailRetr(Remote(next));
      items.push_back(Item(next++));
    }
    // The file after them is held up long enough to look at the error line meanwhile.
    const int slow = next++;
    server_->StallRetr(Remote(slow), 1000, 5000);
    items.push_back(Item(slow));
    Start(items);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->Commands({"RETR"}).size() >= 2u * c.givenUp + 1; }, 30000));
    EXPECT_EQ(ErrorLine(), c.accessError ? U("FTP存取异常！") : QString());
    WaitIdle();
    EXPECT_TRUE(fs::exists(LocalDir() / LocalName(slow)));
    EXPECT_EQ(ErrorLine(), U("下载错误文件数：") + QString::number(c.givenUp));
    FormEditUp->btnCloseClick();
    server_->ClearLog();
  }
  // The next batch starts from 0: a good file shows no error line at all.
  server_->ClearScripts();
  Start({Item(next)});
  WaitIdle();
  EXPECT_TRUE(fs::exists(LocalDir() / LocalName(next)));
  EXPECT_FALSE(FormEditUp->ErrorLineShown());
}

// A click on "中止" in the dialog that stayed open after a batch ended aborts
// nothing of the next batch.
TEST_F(FileThreadEdges, AbortClickedAfterTheBatchEndedIsNotCarriedOver) {
  server_->AlwaysFailRetr(Remote(0));
  Start({Item(0)});
  WaitIdle();
  ASSERT_EQ(ErrorLine(), U("下载错误文件数：1"));
  ASSERT_TRUE(FormEditUp->isVisible());
  QTest::mouseClick(FormEditUp->BtnAbort, Qt::LeftButton);
  FormEditUp->btnCloseClick();

  server_->ClearScripts();
  Start({Item(1), Item(2)});
  WaitIdle();
  EXPECT_TRUE(fs::exists(LocalDir() / LocalName(1)));
  EXPECT_TRUE(fs::exists(LocalDir() / LocalName(2)));
  EXPECT_FALSE(FormEditUp->ErrorLineShown());
  EXPECT_FALSE(TFormEditUp::FAbort.load());
}

// --- record-database synchronisation ---------------------------------------

class SyncEdges : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    AppPath = tmp_.path().toStdString() + "/";
    DataPath = AppPath + "Data/";
    ftpRoot_ = AppPath + "ftp";
    fs::create_directories(DataPath);
    fs::create_directories(ftpRoot_);
    WriteLocalRecordDb(DataPath + "record.db", 1);
    ExecOn(DataPath + "record.db",
           "INSERT INTO RecDevices(nid, cip_address, cftp_user, cftp_password) VALUES (1, '127.0.0.1', 'rec', 'secret')");
    WriteDeviceDb(ftpRoot_ + "/" + HistoryDbName, MakeDeviceRecords(1, 3));
    WriteDeviceDb(ftpRoot_ + "/" + TodayDbName, MakeDeviceRecords(4, 2));
    server_ = std::make_unique<FtpServer>(FtpServer::Options{.user = "rec", .password = "secret", .root = ftpRoot_});
    ASSERT_TRUE(server_->Start()) << server_->Error();
    dmRec = new TdmRec();
    ASSERT_TRUE(dmRec->OpenDatabase());
    dmRecDownload = new TdmRecDownload();
    SyncRetryCount = 0;
    DBSyncRunning = false;
    TFormEditUp::FAbort = false;
    DownloadDBThread = new TDownloadDBThread();
    DownloadDBThread->FtpPort = server_->Port();
    DownloadDBThread->OnSyncCall = [this](const char* call, const QString& text) {
      const std::string c = call;
      if (c == "error") errors_.push_back(text);
      if (c == "finish") ++finishes_;
      if (c == "status" && text == abortAt_) FormEditUp->BtnAbort->click();
    };
  }
  void TearDown() override {
    delete DownloadDBThread;
    DownloadDBThread = nullptr;
    delete dmRecDownload;
    dmRecDownload = nullptr;
    delete dmRec;
    dmRec = nullptr;
    delete FormEditUp;
    FormEditUp = nullptr;
  }
  void Sync() {
    const int before = finishes_;
    StartRecordSync();
    ASSERT_TRUE(QTest::qWaitFor([&] { return finishes_ > before && DownloadDBThread->Idle(); }, 60000));
  }

  QTemporaryDir tmp_;
  std::string ftpRoot_;
  std::unique_ptr<FtpServer> server_;
  ScopedScriptedPresenter presenter_;
  std::vector<QString> errors_;
  QString abortAt_;
  int finishes_ = 0;
};

// The device's record files are those of the FTP account's own folder: no CWD.
// A click on "中止" between the two files (here when the second is announced,
// before its transfer begins) ends the synchronisation before the local table
// is touched; a click before the first file stops it before the second.
TEST_F(SyncEdges, FilesComeFromTheLoginFolderAndAnAbortBetweenThemIsHonoured) {
  struct Case {
    const char* abortAt;  // status text at which "中止" is clicked; "" for none
    int maxTodayRetrievals;
  };
  const Case cases[] = {
      {"", 1},
      {"正在下载今日录音记录...", 1},
      {"正在下载历史录音记录...", 0},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abortAt);
    if (!first) {
      // Back to the one local row, so that an untouched table shows.
      ExecOn(DataPath + "record.db", "DELETE FROM RecordCall WHERE I32_Id > 1");
    }
    first = false;
    errors_.clear();
    server_->ClearLog();
    abortAt_ = U(c.abortAt);
    if (FormEditUp) FormEditUp->hide();
    Sync();
    EXPECT_TRUE(server_->Commands({"CWD", "XCWD", "CDUP"}).empty());
    int today = 0;
    for (const auto& cmd : server_->Commands({"RETR"}))
      if (cmd == std::string("RETR ") + TodayDbName) ++today;
    if (*c.abortAt == 0) {
      EXPECT_EQ(today, 1);
      EXPECT_TRUE(errors_.empty());
      EXPECT_EQ(ReadRecordCall(DataPath + "record.db").size(), 5u);
      continue;
    }
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back(), U("用户已中止！"));
    EXPECT_LE(today, c.maxTodayRetrievals);
    EXPECT_EQ(ReadRecordCall(DataPath + "record.db").size(), 1u);  // untouched
    EXPECT_EQ(SyncRetryCount.load(), 0);
    EXPECT_FALSE(TFormEditUp::FAbort.load());
    EXPECT_FALSE(DBSyncRunning.load());
  }
}

}  // namespace
