// The simulated device's file side as the program meets it: the record sync
// fetches its record databases, then the recording-file download thread
// fetches each record's segments, named as the record browser names them, and
// every file that lands is a WAV file the player reads.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <filesystem>
#include <memory>

#include "common/UGlobals.h"
#include "common/URecFileNames.h"
#include "common/UtilBoxes.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "downloads/UDownloadDBThread.h"
#include "downloads/UDownloadRecFileThread.h"
#include "downloads/UEditUp.h"
#include "downloads/URecDownloadDm.h"
#include "platform/Credentials.h"
#include "platform/WavFile.h"
#include "support/DeviceDbFixture.h"
#include "support/GlobalStateGuard.h"
#include "support/ScriptedPresenter.h"
#include "support/SimFileSide.h"

namespace fs = std::filesystem;

namespace {

class BoxRecorder : public StrictPresenter {
 public:
  explicit BoxRecorder(std::vector<QString>* texts) : texts_(texts) {}
  bool Show(const MsgBoxRequest& r) override {
    texts_->push_back(r.text);
    return true;
  }
  bool Input(const InputBoxRequest&, QString&) override { return false; }

 private:
  std::vector<QString>* texts_;
};

class SimDeviceFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    AppPath = tmp_.path().toStdString() + "/";
    DataPath = AppPath + "Data/";
    RecordsPath = DataPath + "Records/";
    fs::create_directories(DataPath);
    cred::SetCredentialDir(AppPath + "cred");
    previous_ = SetMessagePresenter(std::make_unique<BoxRecorder>(&boxes_));
    ASSERT_TRUE(files_.Start(&error_)) << error_;
    WriteLocalRecordDb(DataPath + "record.db", 1);
    globals_.MakeRecordDb();
    ASSERT_TRUE(globals_.RecordDbOpened());
    // Device 1 as the user leaves it: the login's address and the printed account.
    dmRec->Conn.Exec("DELETE FROM RecDevices");
    TDeviceRow row;
    row.nid = 1;
    row.cip_address = "127.0.0.1";
    row.cftp_user = files_.Options().user;
    row.cftp_password = files_.Options().password;
    row.cftp_password_null = false;
    dmRec->PostDevice(row);
    dmRecDownload = new TdmRecDownload();
    SyncRetryCount = 0;
    DBSyncRunning = false;
    TFormEditUp::FAbort = false;
    GivenUpFileCount = 0;
    FileFailCount = 0;
    FailedFileCount = 0;
    DownloadDBThread = new TDownloadDBThread();
    DownloadDBThread->FtpPort = files_.Port();
    thread_ = std::make_unique<TDownloadRecFileThread>(queue_);
    thread_->SetFtpPort(files_.Port());
  }
  void TearDown() override {
    thread_.reset();
    delete DownloadDBThread;
    DownloadDBThread = nullptr;
    delete dmRecDownload;
    dmRecDownload = nullptr;
    delete FormEditUp;
    FormEditUp = nullptr;
    files_.Stop();
    cred::SetCredentialDir("");
    SetMessagePresenter(std::move(previous_));
  }

  GlobalStateGuard globals_;  // first: put back after everything else
  QTemporaryDir tmp_;
  std::string error_;
  SimFileSide files_{{.user = "rec", .password = "123456", .port = 0}};
  std::unique_ptr<IMessagePresenter> previous_;
  std::vector<QString> boxes_;
  TRecFileQueue queue_;
  std::unique_ptr<TDownloadRecFileThread> thread_;
};

TEST_F(SimDeviceFiles, RecordsSyncThenTheirRecordingsDownloadAndPlay) {
  struct Case {
    uint16_t channel;
    int32_t start;
    int32_t seconds;
    const char* tail;  // the last part of the device file name
    int segments;
  };
  // One segment, as the simulator's calls have, and three (the third part names the last).
  const Case cases[] = {{3, 1626969600, 4, "_0.wav", 1}, {5, 1626973200, 6, "_2.wav", 3}};
  for (const Case& c : cases) {
    TCallRecord r;
    r.ChannelID = c.channel;
    r.CallingNumber = "13800138000";
    r.CalledNumber = "8003";
    r.StartingTime = c.start;
    r.RecordTime = c.seconds;
    r.CallType = 2;
    r.LevelSetUp = 1;
    r.FileName = std::to_string(c.channel) + "_" + std::to_string(c.start) + c.tail;
    ASSERT_TRUE(files_.AddCallRecord(r, &error_)) << error_;
  }

  StartRecordSync();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes_.empty() && DownloadDBThread->Idle(); }, 60000));
  ASSERT_EQ(boxes_.back(), QString::fromUtf8("通话记录同步完成！"));
  const std::vector<LocalCallRow> rows = ReadRecordCall(DataPath + "record.db");
  ASSERT_EQ(rows.size(), std::size(cases));

  // The items as the record browser queues them, device 1.
  std::vector<std::string> items;
  for (const LocalCallRow& row : rows) {
    TRecFile rec;
    ASSERT_TRUE(ParseRecordFileName(row.fileName, rec)) << row.fileName;
    const std::string ext = RecordFileExtension(row.fileName);
    const std::string base = RecordBaseName(row.calling, "8003", row.start);
    for (int64_t i = 0; i <= LastSegment(rec); ++i)
      items.push_back("1," + RemoteSegmentName(row.fileName, rec, i, ext) + "," + SegmentFileName(base, i, ext));
  }
  queue_.Append(items);
  TFormEditUp::Start("t", "", queue_.Count());
  thread_->Resume();
  ASSERT_TRUE(QTest::qWaitFor([&] { return queue_.Empty() && thread_->Suspended(); }, 60000));
  EXPECT_FALSE(FormEditUp->ErrorLineShown()) << FormEditUp->lbErrInfo->text().toStdString();

  for (size_t k = 0; k < rows.size(); ++k) {
    const LocalCallRow& row = rows[k];
    // The file whose presence shows the record as downloaded.
    EXPECT_TRUE(fs::exists(LastSegmentPath("127.0.0.1", row.fileName, row.calling, "8003", row.start))) << row.fileName;
    TRecFile rec;
    ASSERT_TRUE(ParseRecordFileName(row.fileName, rec));
    const std::string base = RecordBaseName(row.calling, "8003", row.start);
    int64_t totalMs = 0;
    for (int64_t i = 0; i <= LastSegment(rec); ++i) {
      const std::string path =
          RecordingFolder("127.0.0.1", rec) + SegmentFileName(base, i, RecordFileExtension(row.fileName));
      TWavAudio audio;
      std::string why;
      ASSERT_EQ(ReadWavFile(path, audio, &why), TWavRead::Ok) << path << ": " << why;
      EXPECT_EQ(audio.formatTag, 6);
      EXPECT_EQ(audio.sampleRate, 8000);
      EXPECT_EQ(audio.channels, 1);
      int16_t peak = 0;
      for (int16_t s : audio.samples) peak = std::max<int16_t>(peak, static_cast<int16_t>(std::abs(s)));
      EXPECT_GT(peak, 4000) << path << " is silent";
      totalMs += audio.DurationMs();
    }
    EXPECT_EQ(LastSegment(rec) + 1, cases[k].segments);
    EXPECT_EQ(totalMs, cases[k].seconds * 1000) << row.fileName;
  }
}

}  // namespace
