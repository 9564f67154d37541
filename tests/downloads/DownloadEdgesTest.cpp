// Edge cases of both download threads against a real FTP server on 127.0.0.1,
// a real record.db and the real progress dialog: failures counted per batch,
// abort requests that belong to no running work, and the device's record
// files fetched from the folder the FTP login starts in.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "RecFileFixture.h"
#include "SyncFixture.h"
#include "common/Util.h"
#include "devicelink/UCommFrm.h"
#include "support/Catalogue.h"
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

class FileThreadEdges : public dltest::RecFileFixture {
 protected:
  void WriteServedFiles() override {
    for (int i = 0; i < 12; ++i) WriteFile(FtpRoot() / "202107/channel12" / Remote(i), 4000 + i);
  }

  void Start(const std::vector<std::string>& items) {
    queue_.Append(items);
    TFormEditUp::Start("t", "", queue_.Count());
    thread_->Resume();
  }
  void WaitIdle() {
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return queue_.Empty() && thread_->Suspended() && FormEditUp->btnClose->isEnabled(); }, 60000));
  }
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
    // The file after them is held at a gate while the error line is looked at.
    const int slow = next++;
    server_->HoldRetr(Remote(slow), 1000);
    items.push_back(Item(slow));
    Start(items);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->Held(Remote(slow)); }, 30000));
    EXPECT_EQ(server_->Commands({"RETR"}).size(), 2u * c.givenUp + 1);
    EXPECT_EQ(ErrorLine(), c.accessError ? U("FTP存取异常！") : QString());
    server_->ReleaseRetr(Remote(slow));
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

class SyncEdges : public dltest::SyncFixture {
 protected:
  void SetUp() override {
    SyncFixture::SetUp();
    if (HasFatalFailure()) return;
    DownloadDBThread->OnSyncCall = [this](const char* call, const QString& text) {
      const std::string c = call;
      if (c == "error") errors_.push_back(text);
      if (c == "finish") ++finishes_;
    };
  }
  // Runs one synchronisation as the button does; with a file named, "中止" is
  // clicked while that file's transfer waits at the server's gate.
  void Sync(const char* abortDuring = nullptr) {
    const int before = finishes_;
    if (abortDuring) server_->HoldRetr(abortDuring, 100);
    StartRecordSync();
    if (abortDuring) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return server_->Held(abortDuring); }, 30000));
      FormEditUp->BtnAbort->click();
      server_->ReleaseRetr(abortDuring);
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return finishes_ > before && DownloadDBThread->Idle(); }, 60000));
  }

  ScopedScriptedPresenter presenter_;
  std::vector<QString> errors_;
  int finishes_ = 0;
};

// The device's record files are those of the FTP account's own folder: no CWD.
// A click on "中止" during the second file ends the synchronisation before the
// local table is touched; a click during the first stops it before the second.
TEST_F(SyncEdges, FilesComeFromTheLoginFolderAndAnAbortBetweenThemIsHonoured) {
  struct Case {
    const char* abortDuring;  // file whose transfer "中止" is clicked in; null for none
    int todayRetrievals;
  };
  const Case cases[] = {
      {nullptr, 1},
      {TodayDbName, 1},
      {HistoryDbName, 0},
  };
  bool first = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.abortDuring ? c.abortDuring : "none");
    if (!first) {
      // Back to the one local row, so that an untouched table shows.
      ExecOn(DataPath + "record.db", "DELETE FROM RecordCall WHERE I32_Id > 1");
    }
    first = false;
    errors_.clear();
    server_->ClearLog();
    server_->ClearScripts();
    if (FormEditUp) FormEditUp->hide();
    Sync(c.abortDuring);
    EXPECT_TRUE(server_->Commands({"CWD", "XCWD", "CDUP"}).empty());
    int today = 0;
    for (const auto& cmd : server_->Commands({"RETR"}))
      if (cmd == std::string("RETR ") + TodayDbName) ++today;
    EXPECT_EQ(today, c.todayRetrievals);
    if (!c.abortDuring) {
      EXPECT_TRUE(errors_.empty());
      EXPECT_EQ(ReadRecordCall(DataPath + "record.db").size(), 5u);
      continue;
    }
    ASSERT_FALSE(errors_.empty());
    EXPECT_EQ(errors_.back(), U("用户已中止！"));
    EXPECT_EQ(ReadRecordCall(DataPath + "record.db").size(), 1u);  // untouched
    EXPECT_EQ(SyncRetryCount.load(), 0);
    EXPECT_FALSE(TFormEditUp::FAbort.load());
    EXPECT_FALSE(DBSyncRunning.load());
  }
}

// The error line of a batch with given-up files is the translation of the
// whole format "下载错误文件数：%d", filled with the count.
TEST(FailedFilesTextTest, TheWholeFormatIsTranslatedThenFilled) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString();
  fs::create_directories(folder + "/xx/LC_MESSAGES");
  testcat::WriteCatalogue(folder + "/xx/LC_MESSAGES/default.mo", {{"下载错误文件数：%d", "failed files: %d of this batch"}});
  {
    testcat::ScopedCatalogue use(folder, "xx");
    EXPECT_EQ(FailedFilesText(3), QString("failed files: 3 of this batch"));
  }
  EXPECT_EQ(FailedFilesText(3), U("下载错误文件数：3"));  // no catalogue: the text itself
}

}  // namespace
