// Playing and queueing recordings from the record grid, with a fake player
// engine (no audio device here) and a real record.db.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "downloads/UDownloadRecFileThread.h"
#include "downloads/UEditUp.h"
#include "records/UFrmPlayer.h"
#include "mainwindow/UMainFrm.h"
#include "records/URecordPage.h"
#include "common/URecFileNames.h"
#include "records/URecordingQueue.h"
#include "support/GlobalStateGuard.h"
#include "support/DeviceDbFixture.h"
#include "support/ScriptedPresenter.h"

namespace fs = std::filesystem;

namespace {

struct FakeBackend : IPlayerBackend {
  std::vector<std::string>* calls;
  explicit FakeBackend(std::vector<std::string>* c) : calls(c) {}
  void SetSource(const QString& p) override {
    if (!p.isEmpty()) calls->push_back("source " + p.toStdString());
  }
  void Play() override { calls->push_back("play"); }
  void Pause() override {}
  void Stop() override {}
  void SetPosition(qint64) override {}
  void SetVolume(float) override {}
};

const int64_t T = 1626969600;

class RecordingsTest : public ::testing::Test {
 protected:
  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;
  void SetUp() override {
    frm_ = std::make_unique<TfrmMain>();  // its creation sets the folders; the test's come after
    AppPath = tmp_.path().toStdString() + "/";
    DataPath = AppPath + "Data/";
    RecordsPath = DataPath + "Records/";
    fs::create_directories(DataPath);
    WriteLocalRecordDb(DataPath + "record.db", 0);
    dmRec = new TdmRec();
    ASSERT_TRUE(dmRec->OpenDatabase());
    dmRec->Conn.Exec("DELETE FROM RecordCall");
    // id 1: one segment; 2: three segments; 3: a name that does not parse; 4: empty name.
    const char* names[] = {"12_1626969600_0.wav", "12_1626969700_2.wav", "bad.wav", ""};
    for (int i = 0; i < 4; ++i) {
      sql::Statement q(dmRec->Conn,
                       "INSERT INTO RecordCall VALUES (?, 12, '8001', '*88#', ?, 5, 0, 0, 2, ?, 1, '', 0)");
      q.Bind(1, i + 1).Bind(2, T + 100 * i).Bind(3, names[i]).Run();
    }
    Paras = TParas{};
    Paras.HostIP = "127.0.0.1";
    Paras.DownloadLevel = 3;
    RecFileQueue = &queue_;
    TfrmPlayer::BackendFactory = [this] { return std::make_unique<FakeBackend>(&calls_); };
    Reopen();
  }
  void TearDown() override {
    delete frmPlayer;
    delete FormEditUp;
    frm_.reset();
    RecFileQueue = nullptr;
    TfrmPlayer::BackendFactory = &TfrmPlayer::MakeQtBackend;
    delete dmRec;
    dmRec = nullptr;
  }
  void Reopen() {
    frm_->RecordPage->qryCallLog->Open(dmRec->Conn, "select * from RecordCall order by I32_Id", {}, {}, "127.0.0.1");
  }
  std::string Base(int id) const { return RecordBaseName("8001", "*88#", T + 100 * (id - 1)); }
  fs::path Folder(int id) const {
    TRecFile r;
    const char* names[] = {"12_1626969600_0.wav", "12_1626969700_2.wav"};
    EXPECT_TRUE(ParseRecordFileName(names[id - 1], r));
    return RecordingFolder("127.0.0.1", r);
  }
  void PutOnDisk(int id, int last) {
    fs::create_directories(Folder(id));
    std::ofstream(Folder(id) / SegmentFileName(Base(id), last, ".wav")) << "x";
    frm_->RecordPage->qryCallLog->RefreshCalcFields();
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& b : presenter_.boxes()) out.push_back(b.text.toStdString());
    return out;
  }

  QTemporaryDir tmp_;
  TRecFileQueue queue_;
  std::vector<std::string> calls_;
  mutable ScopedScriptedPresenter presenter_;
  std::unique_ptr<TfrmMain> frm_;
};

TEST_F(RecordingsTest, ClicksThatDoNothing) {
  frm_->RecordPage->dbGridCallLogClickCell(0, clIsDown);   // title row
  frm_->RecordPage->dbGridCallLogClickCell(1, clFileName); // another column
  frm_->RecordPage->dbGridCallLogClickCell(1, -1);
  frm_->RecordPage->qryCallLog->Close();
  frm_->RecordPage->dbGridCallLogClickCell(1, clIsDown);   // query not open
  EXPECT_TRUE(presenter_.boxes().empty());
  EXPECT_TRUE(queue_.Empty());
}

TEST_F(RecordingsTest, NotOnDiskQueuesEverySegment) {
  struct Case {
    int row;
    bool ok;
    std::vector<std::string> boxes;
    std::vector<std::string> items;
  };
  const std::string b1 = Base(1), b2 = Base(2);
  const Case cases[] = {
      {1, false, {"是否确定下载录音？"}, {}},
      {1, true, {"是否确定下载录音？"}, {"1,12_1626969600_0.wav," + b1 + "_0000.wav"}},
      {2, true, {"是否确定下载录音？"},
       {"1,12_1626969700_0000.wav," + b2 + "_0000.wav", "1,12_1626969700_0001.wav," + b2 + "_0001.wav",
        "1,12_1626969700_0002.wav," + b2 + "_0002.wav"}},
      {3, true, {"是否确定下载录音？", "录音数据错误，无法下载！"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    presenter_.boxes().clear();
    queue_.Clear();
    if (FormEditUp) FormEditUp->hide();
    presenter_.Answer(c.ok);
    frm_->RecordPage->dbGridCallLogClickCell(c.row, clIsDown);
    EXPECT_EQ(Texts(), c.boxes);
    EXPECT_EQ(queue_.Items(), c.items);
    if (!c.items.empty()) {
      ASSERT_NE(FormEditUp, nullptr);
      EXPECT_TRUE(FormEditUp->isVisible());
      EXPECT_EQ(FormEditUp->windowTitle(), QString::fromUtf8("录音下载"));
      EXPECT_EQ(FormEditUp->TotalParts(), static_cast<int>(c.items.size()));
    }
  }
  EXPECT_EQ(presenter_.boxes().back().icon, mbkError);

  // While a download runs, queueing is refused after the question.
  TFormEditUp::Start("x", "", 0);
  presenter_.boxes().clear();
  queue_.Clear();
  frm_->RecordPage->dbGridCallLogClickCell(1, clIsDown);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"是否确定下载录音？", "正在下载其他录音，请稍后再试！"}));
  EXPECT_TRUE(queue_.Empty());

  // A seat without the download right queues nothing.
  FormEditUp->hide();
  presenter_.boxes().clear();
  Paras.DownloadLevel = 0;
  frm_->RecordPage->dbGridCallLogClickCell(1, clIsDown);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"是否确定下载录音？", "没有本功能的操作权限！"}));
  EXPECT_TRUE(queue_.Empty());
}

TEST_F(RecordingsTest, OnDiskPlaysInOrderInAFreshPlaylist) {
  PutOnDisk(1, 0);
  PutOnDisk(2, 2);
  TFormEditUp::Start("x", "", 0);  // a running download does not stop playing
  frm_->RecordPage->dbGridCallLogClickCell(1, clIsDown);
  ASSERT_NE(frmPlayer, nullptr);
  EXPECT_EQ(Texts(), std::vector<std::string>{"是否确定播放录音？"});
  EXPECT_EQ(frmPlayer->WindowsMediaPlayer1->URL().toStdString(),
            (Folder(1) / (Base(1) + "_0000.wav")).string());
  EXPECT_TRUE(frmPlayer->isVisible());
  EXPECT_EQ(frmPlayer->windowTitle(), QString::fromUtf8("播放器"));

  for (int round = 0; round < 2; ++round) {
    calls_.clear();
    frm_->RecordPage->dbGridCallLogClickCell(2, clIsDown);
    QStringList expected;
    for (int i = 0; i < 3; ++i)
      expected << QString::fromStdString((Folder(2) / SegmentFileName(Base(2), i, ".wav")).string());
    EXPECT_EQ(frmPlayer->WindowsMediaPlayer1->CurrentPlaylist(), expected);
    ASSERT_EQ(calls_.size(), 2u);
    EXPECT_EQ(calls_[0], "source " + expected[0].toStdString());  // the first segment plays first
    EXPECT_EQ(calls_[1], "play");
    // The end of each segment starts the next one.
    calls_.clear();
    frmPlayer->WindowsMediaPlayer1->Backend()->OnEndOfMedia();
    frmPlayer->WindowsMediaPlayer1->Backend()->OnEndOfMedia();
    EXPECT_EQ(calls_, (std::vector<std::string>{"source " + expected[1].toStdString(), "play",
                                                "source " + expected[2].toStdString(), "play"}));
  }
  for (const auto& t : Texts()) EXPECT_EQ(t, "是否确定播放录音？");

  // Closing stops and forgets the media; the window is kept.
  frmPlayer->close();
  EXPECT_TRUE(frmPlayer->WindowsMediaPlayer1->CurrentPlaylist().isEmpty());
  EXPECT_NE(frmPlayer, nullptr);
}

TEST_F(RecordingsTest, MissingFileOrPlayerAsks) {
  PutOnDisk(1, 0);
  fs::remove_all(RecordsPath);  // the grid still says on disk
  presenter_.Answer(true);
  presenter_.Answer(true);
  frm_->RecordPage->dbGridCallLogClickCell(1, clIsDown);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"是否确定播放录音？", "未找到录音文件, 是否立即重新下载?"}));
  EXPECT_EQ(queue_.Count(), 1);
  ASSERT_NE(frmPlayer, nullptr);  // made before the files were looked for

  delete frmPlayer;
  FormEditUp->hide();
  PutOnDisk(1, 0);
  presenter_.boxes().clear();
  TfrmPlayer::BackendFactory = [] { return std::unique_ptr<IPlayerBackend>(); };
  frm_->RecordPage->dbGridCallLogClickCell(1, clIsDown);
  EXPECT_EQ(Texts(), (std::vector<std::string>{"是否确定播放录音？", "无法找到Window Media Player, 请确认是否已经安装。"}));
  EXPECT_EQ(frmPlayer, nullptr);
}

TEST_F(RecordingsTest, DownloadButtonQueuesTheLastQuery) {
  frm_->RecordPage->btnDownLoadClick();  // no query has counted yet
  EXPECT_TRUE(queue_.Empty());
  EXPECT_TRUE(FormEditUp == nullptr || !FormEditUp->isVisible());

  frm_->RecordPage->FRecordFilter = "I32_Id >= ?";
  frm_->RecordPage->FRecordFilterValues = {"1"};
  frm_->RecordPage->btnDownLoadClick();
  EXPECT_EQ(queue_.Count(), 4);  // 1 + 3 segments; the bad and the empty names are skipped
  EXPECT_EQ(FormEditUp->windowTitle(), QString::fromUtf8("设备录音下载"));
  std::ifstream log(AppPath + "Log.log");
  std::string all((std::istreambuf_iterator<char>(log)), {});
  EXPECT_NE(gbk::ToUtf8(all).find("无效录音记录：" + Base(4)), std::string::npos);

  // A query that matched nothing still opens the dialog with zero parts.
  FormEditUp->hide();
  queue_.Clear();
  frm_->RecordPage->FRecordFilterValues = {"99"};
  frm_->RecordPage->btnDownLoadClick();
  EXPECT_TRUE(queue_.Empty());
  EXPECT_TRUE(FormEditUp->isVisible());
  EXPECT_EQ(FormEditUp->TotalParts(), 0);
}

// The number of segments comes from the device's file name; more than 9,999 is refused as
// bad data before anything is built (a 32-bit counter would never end at 2147483647).
TEST(RecordingQueueItemsTest, SegmentCountIsBounded) {
  struct Case {
    std::string index;
    size_t items;
  };
  const Case cases[] = {
      {"0", 1}, {"1", 2}, {"9998", 9999}, {"9999", 0}, {"3000000", 0}, {"2147483647", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const std::string name = "12_1626969600_" + c.index + ".wav";
    TRecFile rec;
    ASSERT_TRUE(ParseRecordFileName(name, rec));
    EXPECT_EQ(SegmentCountAllowed(rec), c.items > 0);
    const auto items = RecordingQueueItems(1, name, "b", ".wav", rec);
    ASSERT_EQ(items.size(), c.items);
    if (items.size() > 1) {  // (one segment: the device's name itself)
      const std::string last = IntToStrZero(static_cast<int32_t>(c.items - 1), 4);
      EXPECT_EQ(items.back(), "1,12_1626969600_" + last + ".wav,b_" + last + ".wav");
    }
  }
}

TEST_F(RecordingsTest, TooManySegmentsIsRefusedEverywhere) {
  for (int id : {5, 6}) {
    sql::Statement q(dmRec->Conn,
                     "INSERT INTO RecordCall VALUES (?, 12, '8001', '*88#', ?, 5, 0, 0, 2, ?, 1, '', 0)");
    q.Bind(1, id).Bind(2, T).Bind(3, id == 5 ? "12_1626969600_3000000.wav" : "12_1626969600_2147483647.wav").Run();
  }
  Reopen();
  for (int row : {5, 6}) {
    SCOPED_TRACE(row);
    presenter_.boxes().clear();
    frm_->RecordPage->dbGridCallLogClickCell(row, clIsDown);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"是否确定下载录音？", "录音数据错误，无法下载！"}));
    EXPECT_TRUE(queue_.Empty());
  }
  // The download button skips them and queues the others.
  frm_->RecordPage->FRecordFilter = "I32_Id >= ?";
  frm_->RecordPage->FRecordFilterValues = {"1"};
  frm_->RecordPage->btnDownLoadClick();
  EXPECT_EQ(queue_.Count(), 4);
}

// A recording whose extension is not ASCII: the queue's local name, the grid's download state
// and the player all name the same file.
TEST_F(RecordingsTest, NonAsciiExtensionIsOneNameEverywhere) {
  const std::string name = "12_1626969600_1" + gbk::FromUtf8(".录音");
  {
    sql::Statement q(dmRec->Conn,
                     "INSERT INTO RecordCall VALUES (5, 12, '8001', '*88#', ?, 5, 0, 0, 2, ?, 1, '', 0)");
    q.Bind(1, T).Bind(2, name).Run();
  }
  Reopen();
  frm_->RecordPage->dbGridCallLogClickCell(5, clIsDown);
  ASSERT_EQ(queue_.Count(), 2);
  std::string nid, remote, local;
  SplitThree(queue_.Items()[1], ",", nid, remote, local);
  EXPECT_EQ(remote, "12_1626969600_0001" + gbk::FromUtf8(".录音"));  // the device's bytes
  EXPECT_EQ(local, Base(1) + "_0001.录音");                          // the file system's
  const std::string last = LastSegmentPath("127.0.0.1", name, "8001", "*88#", T);
  EXPECT_EQ(fs::path(last).filename().string(), local);

  // Stored where the download thread puts it: the grid says on disk and the click plays.
  fs::create_directories(fs::path(last).parent_path());
  std::ofstream(last) << "x";
  FormEditUp->hide();
  frm_->RecordPage->qryCallLog->RefreshCalcFields();
  presenter_.boxes().clear();
  frm_->RecordPage->dbGridCallLogClickCell(5, clIsDown);
  EXPECT_EQ(Texts(), std::vector<std::string>{"是否确定播放录音？"});
  ASSERT_NE(frmPlayer, nullptr);
  ASSERT_EQ(frmPlayer->WindowsMediaPlayer1->CurrentPlaylist().size(), 2);
  EXPECT_EQ(frmPlayer->WindowsMediaPlayer1->CurrentPlaylist()[1].toStdString(), last);
}

// A comma in a number would shift the fields of a queue item ("nid,remote,local"):
// such a record is refused as a whole, every other one gives fields that split back.
TEST(RecordingQueueItemsTest, NoItemWhoseFieldsCanShift) {
  struct Case {
    std::string calling, fileName;
    size_t items;
  };
  const Case cases[] = {
      {"8001", "12_1626969700_2.wav", 3},
      {"80,01", "12_1626969700_2.wav", 0},
      {"8001", "12_16,26969700_0.wav", 0},
      {"8001", "12_1626969600_0.wav", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.calling + " " + c.fileName);
    TRecFile rec;
    ASSERT_TRUE(ParseRecordFileName(c.fileName, rec));
    const std::string base = RecordBaseName(c.calling, "*88#", T);
    const auto items = RecordingQueueItems(1, c.fileName, base, ".wav", rec);
    ASSERT_EQ(items.size(), c.items);
    for (size_t i = 0; i < items.size(); ++i) {
      std::string nid, remote, local;
      SplitThree(items[i], ",", nid, remote, local);
      EXPECT_EQ(nid, "1");
      EXPECT_EQ(remote, RemoteSegmentName(c.fileName, rec, static_cast<int32_t>(i), ".wav"));
      EXPECT_EQ(local, SegmentFileName(base, static_cast<int32_t>(i), ".wav"));
    }
  }
}

}  // namespace
