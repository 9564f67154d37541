// The device page: the statement by download right, the per-device download
// click against a real record.db (range ends, segments, device number, the
// dialog's count, errors), the download dialog, and editing a device row.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTcpServer>
#include <QTest>
#include <QTemporaryDir>

#include <filesystem>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "data/URecdm.h"
#include "devicelink/UStateSync.h"
#include "downloads/UDeviceDownload.h"
#include "downloads/UDeviceTable.h"
#include "downloads/UDevicesFrm.h"
#include "downloads/UDownloadRecFileThread.h"
#include "downloads/UEditDownloadFrm.h"
#include "downloads/UEditUp.h"
#include "mainwindow/UDevicesWiring.h"
#include "platform/Credentials.h"
#include "platform/UDateTimeConv.h"
#include "support/DeviceDbFixture.h"
#include "support/ScriptedPresenter.h"

namespace fs = std::filesystem;

namespace {

// Every record start and every expected item name below is an offset from this moment; the
// fixture's dialog asks for T to T + 3600, so the records can sit on either end or one second
// outside it.
const int64_t T = 1626969600;  // 2021-07-23 00:00:00 in Asia/Shanghai

// Checks the statement builder as a pure function: right, range, own channel, line count and group
// table go in and text comes out, so neither the fixture nor a database is needed.
TEST(DeviceDownloadSql, WhereTextPerRight) {
  std::array<uint8_t, LineTableSize> g{};
  g.fill(9);
  g[0] = 5; g[2] = 5; g[3] = 5; g[4] = 5; g[1] = 1;
  g[LineTableSize - 1] = 5;
  const std::string range = "select * from RecordCall where I64_StartingTime >= 100 and I64_StartingTime<= 200";
  struct Case {
    const char* what;
    int level;
    uint16_t channel, lines;
    std::string sql;
  } cases[] = {
      {"right 0 has no statement", 0, 2, 4, ""},
      {"right 1: own channel", 1, 2, 4, range + " and (U16_ChannelID=2)"},
      {"right 2: lines of the own group below LineCount, own line included", 2, 2, 4,
       range + " and ((U16_ChannelID=0) or (U16_ChannelID=2) or (U16_ChannelID=3))"},
      {"right 2: no line of the group below LineCount gives all", 2, 7, 4, range},
      {"right 2: LineCount beyond the table stops at the table", 2, 1, 60000, range + " and ((U16_ChannelID=1))"},
      {"right 2: a channel outside the table takes the own channel", 2, 1280, 16,
       range + " and (U16_ChannelID=1280)"},
      {"right 3: all channels", 3, 2, 4, range},
      {"another right has none", 4, 2, 4, ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DeviceDownloadSql(c.level, 100, 200, c.channel, c.lines, g), c.sql) << c.what;
}

TEST(DeviceDownload, QuestionsAndDefaultRange) {
  EXPECT_EQ(DownloadQuestion(1, 3), QString("确定下载设备号[3] 本席录音？"));
  EXPECT_EQ(DownloadQuestion(2, 3), QString("确定下载设备号[3] 本组录音？"));
  EXPECT_EQ(DownloadQuestion(3, 12), QString("确定下载设备号[12] 所有录音？"));
  // A right without a question gives an empty optional rather than an empty text.
  EXPECT_FALSE(DownloadQuestion(5, 3).has_value());
  TDateTime s = 0, e = 0;
  // The fraction .75 is dropped, so the range ends at the midnight that began the current day
  // (44400) and starts one day earlier (44399).
  DefaultDownloadRange(44400.75, s, e);  // some day at 18:00
  EXPECT_DOUBLE_EQ(s, 44399.0);
  EXPECT_DOUBLE_EQ(e, 44400.0);
}

// Runs the real page against a temporary database. The page works through globals (paths, Paras,
// hooks, queue, StateSync), so SetUp saves them, puts its own in place and TearDown gives them
// back; a test may therefore change them freely.
class DevicesPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // The globals are saved before the first of them is changed; a value saved later would be the
    // fixture's own and would leak into the next test.
    saved_ = {AppPath, DataPath, RecordsPath};
    savedParas_ = Paras;
    savedHooks_ = DevicePageHooks;
    savedQueue_ = RecFileQueue;
    savedSync_ = StateSyncSnapshot();
    // The folder names keep their trailing slash because file names are appended to them directly.
    AppPath = tmp_.path().toStdString() + "/";
    DataPath = AppPath + "Data/";
    RecordsPath = DataPath + "Records/";
    fs::create_directories(DataPath);
    cred::SetCredentialDir(AppPath + "config/tolvek");
    WriteLocalRecordDb(DataPath + "record.db", 0);
    dmRec = new TdmRec();
    ASSERT_TRUE(dmRec->OpenDatabase());
    // The rows the database came with are removed, so row counts and queue contents follow from
    // the inserts below alone.
    dmRec->Conn.Exec("DELETE FROM RecordCall");
    dmRec->Conn.Exec("DELETE FROM RecDevices");
    // The device numbers 1 and 3 leave a gap on purpose of the checks: grid row 2 is device 3, so
    // a mix-up of row and device number shows. Device 1 has no passwords, device 3 has both.
    dmRec->Conn.Exec("INSERT INTO RecDevices VALUES (1, '127.0.0.1', '', NULL, 'ftp1', NULL, 0, 0)");
    dmRec->Conn.Exec("INSERT INTO RecDevices VALUES (3, '127.0.0.3', 'web', 'webpw', 'ftp3', 'pw3', 0, 0)");
    // The last number in a file name is the index of the last segment, not a count: "_2" stands
    // for the three segments 0000, 0001 and 0002, while "_0" is a single file queued under its own
    // name.
    struct Rec {
      int id, channel;
      int64_t start;
      std::string file;
    } recs[] = {
        {1, 12, T - 1, "12_" + std::to_string(T - 1) + "_0.wav"},      // before the range
        {2, 12, T, "12_" + std::to_string(T) + "_2.wav"},              // at its start, three segments
        {3, 5, T + 100, "5_" + std::to_string(T + 100) + "_0.wav"},    // inside
        {4, 12, T + 3600, "bad.wav"},                                  // does not parse
        {5, 7, T + 3600, "7_" + std::to_string(T + 3600) + "_0.wav"},  // at its end
        {6, 12, T + 3601, "12_" + std::to_string(T + 3601) + "_0.wav"},  // behind it
    };
    for (const Rec& r : recs) {
      // The fixed numbers 8001 and 10086 are the caller and the called party, which Item() expects
      // at the front of each local file name.
      sql::Statement q(dmRec->Conn,
                       "INSERT INTO RecordCall VALUES (?, ?, '8001', '10086', ?, 5, 0, 0, 2, ?, 1, '', 0)");
      q.Bind(1, r.id).Bind(2, r.channel).Bind(3, r.start).Bind(4, r.file).Run();
    }
    Paras = TParas{};
    // Channel 12 is the own channel, and a line count of 16 keeps channels 5, 7 and 12 all within
    // reach of the group right.
    Paras.ChannelNo = 12;
    Paras.LineCount = 16;
    Paras.DownloadLevel = 3;
    // Clicks fill the fixture's own queue, which the tests then read directly.
    RecFileQueue = &queue_;
    WireDevicePageHooks();
    // The dialog: the range T .. T + 3600 and OK, unless a test says otherwise.
    SetEditDownloadRunner([this](TfrmEditDownload& d) {
      // The values are noted before they are overwritten, so the shown fields hold what the page
      // offered and not what the script chose.
      ++dialogs_;
      shownDir_ = d.Directory->text();
      shownStart_ = d.dtpStat->dateTime();
      shownEnd_ = d.dtpEnd->dateTime();
      // A cancelled dialog still counts as shown, which lets a test tell a cancel here from a
      // cancel at the question before it.
      if (!dialogOk_) return int(QDialog::Rejected);
      d.dtpStat->setDateTime(DateTimeToQ(UnixTimeToLocal(T)));
      d.dtpEnd->setDateTime(DateTimeToQ(UnixTimeToLocal(T + 3600)));
      return int(QDialog::Accepted);
    });
    host_ = std::make_unique<QWidget>();
    host_->resize(900, 600);
    ShowDevicesPage(host_.get());
    ASSERT_NE(frmDevices, nullptr);
    // A page that is only constructed leaves its table closed, so the host is really shown to get
    // an open one.
    host_->show();
  }
  void TearDown() override {
    SetEditDownloadRunner({});
    // The page goes before the data module, since its table works on that module's database.
    host_.reset();  // frees the page
    delete FormEditUp;
    // Set to null so that a non-null FormEditUp in the next test proves that the click there
    // created it.
    FormEditUp = nullptr;
    delete dmRec;
    dmRec = nullptr;
    // The queue is a member and dies with the fixture, so the global must stop pointing at it
    // here.
    RecFileQueue = savedQueue_;
    DevicePageHooks = savedHooks_;
    Paras = savedParas_;
    {
      // StateSync is shared state and is touched only under its lock, also when it is put back.
      std::lock_guard g(StateSyncLock);
      StateSync = savedSync_;
    }
    AppPath = saved_[0];
    DataPath = saved_[1];
    RecordsPath = saved_[2];
    cred::SetCredentialDir({});
  }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& b : presenter_.boxes()) out.push_back(b.text.toStdString());
    return out;
  }
  // Builds the expected queue entry as number, remote name and local name. Item(3,
  // "12_1626969600_0001.wav", T, 1) gives
  // "3,12_1626969600_0001.wav,8001_10086_20210723000000_0001.wav". The stamp is the start of the
  // record, so segments of one record differ only in the last four digits.
  static std::string Item(int nid, const std::string& remote, int64_t start, int segment) {
    // local name: calling_called_yyyymmddhhnnss_<segment>.wav (Asia/Shanghai)
    const std::string stamp = FormatDateTime("yyyymmddhhnnss", UnixTimeToLocal(start));
    return std::to_string(nid) + "," + remote + ",8001_10086_" + stamp + "_" + IntToStrZero(segment, 4) + ".wav";
  }

  // Declared first and therefore destroyed last, after the other members of the fixture.
  QTemporaryDir tmp_;
  std::array<std::string, 3> saved_;
  TParas savedParas_;
  TDevicePageHooks savedHooks_;
  TRecFileQueue* savedQueue_ = nullptr;
  TStateSyncInfo savedSync_;
  TRecFileQueue queue_;
  // Mutable so that the const Texts() can read the boxes through the same accessor the tests use
  // to clear them.
  mutable ScopedScriptedPresenter presenter_;
  std::unique_ptr<QWidget> host_;
  int dialogs_ = 0;
  bool dialogOk_ = true;
  QString shownDir_;
  QDateTime shownStart_, shownEnd_;
};

TEST_F(DevicesPageTest, PageOpensTheTableWhenShownAndPutsOneButtonPerRow) {
  TfrmDevices* page = frmDevices;
  ShowDevicesPage(host_.get());
  EXPECT_EQ(frmDevices, page) << "created once";
  EXPECT_EQ(page->parentWidget(), host_.get());
  EXPECT_TRUE(page->tbDevice.Active());
  ASSERT_EQ(page->DeviceModel->rowCount(), 2);
  for (int r = 0; r < 2; ++r) {
    // The button is a widget laid over the cell, so it is fetched from the view and not from the
    // model.
    auto* b = qobject_cast<QPushButton*>(page->dbGridDevice->indexWidget(page->DeviceModel->index(r, dcDownload)));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->text(), "下载");
  }
  // The mask has six stars though the password has three characters, so it does not give the
  // length away; a row without a password stays empty.
  EXPECT_EQ(page->DeviceModel->data(page->DeviceModel->index(1, dcFtpPassword)).toString(), "******");
  EXPECT_EQ(page->DeviceModel->data(page->DeviceModel->index(0, dcFtpPassword)).toString(), "");
  EXPECT_TRUE(page->chkBatch->isHidden());
  EXPECT_TRUE(page->btnDownload->isHidden());
  EXPECT_TRUE(page->dbGridDevice->isColumnHidden(dcCheckbox));
  EXPECT_TRUE(page->dbGridDevice->isColumnHidden(dcWebPassword));
  EXPECT_FALSE(page->edtIP->isEnabled());
  EXPECT_TRUE(page->edtDeviceID->isReadOnly());

  // Clicks on the header row or another column do nothing.
  page->dbGridDeviceButtonClick(dcDownload, 0);
  // The click handler counts the header as row 0, so device rows start at 1, one more than the
  // model's row.
  page->dbGridDeviceButtonClick(dcIP, 1);
  EXPECT_TRUE(presenter_.boxes().empty());
  EXPECT_EQ(dialogs_, 0);
}

TEST_F(DevicesPageTest, ConstructedPageLeavesTheTableClosed) {
  TfrmDevices page(nullptr);  // never shown
  EXPECT_FALSE(page.tbDevice.Active());
}

// Each right widens the result over the same records. Right 1 takes channel 12 only; its
// unparsable "bad.wav" adds nothing, which leaves three segments. Right 2 adds channel 7, whose
// record starts exactly at the range end. Right 3 adds channel 5. The records at T - 1 and T +
// 3601 never appear.
TEST_F(DevicesPageTest, DownloadByRightQueuesTheRangeWithBothEndsAndTheRowsDevice) {
  {
    std::lock_guard g(StateSyncLock);
    // Channels 12 and 7 share group 3 and channel 5 is in group 4; zero keeps the remaining lines
    // out of both groups.
    StateSync.LineGroups.fill(0);
    StateSync.LineGroups[12] = 3;
    StateSync.LineGroups[7] = 3;
    StateSync.LineGroups[5] = 4;
  }
  const std::string seg2 = "12_" + std::to_string(T);
  const std::vector<std::string> three = {Item(3, seg2 + "_0000.wav", T, 0), Item(3, seg2 + "_0001.wav", T, 1),
                                          Item(3, seg2 + "_0002.wav", T, 2)};
  const std::string rec3 = Item(3, "5_" + std::to_string(T + 100) + "_0.wav", T + 100, 0);
  const std::string rec5 = Item(3, "7_" + std::to_string(T + 3600) + "_0.wav", T + 3600, 0);
  struct Case {
    int level;
    std::string question;
    std::vector<std::string> items;
  } cases[] = {
      {1, "确定下载设备号[3] 本席录音？", three},
      {2, "确定下载设备号[3] 本组录音？", {three[0], three[1], three[2], rec5}},
      {3, "确定下载设备号[3] 所有录音？", {three[0], three[1], three[2], rec3, rec5}},
  };
  for (const Case& c : cases) {
    // A click appends to the queue and the dialog counts the whole list, so leftovers of the
    // previous right would spoil both checks.
    queue_.Clear();
    presenter_.boxes().clear();
    Paras.DownloadLevel = c.level;
    frmDevices->dbGridDeviceButtonClick(dcDownload, 2);  // the row of device 3
    EXPECT_EQ(Texts(), std::vector<std::string>{c.question}) << c.level;
    EXPECT_EQ(queue_.Items(), c.items) << c.level;
    ASSERT_NE(FormEditUp, nullptr);
    EXPECT_EQ(FormEditUp->TotalParts(), static_cast<int>(c.items.size()));
  }
  // The dialog showed the default range and the recordings folder.
  EXPECT_EQ(shownDir_.toStdString(), RecordsPath);
  // These fields hold the dialog of the last pass; the offered range is the whole of yesterday,
  // ending at today's midnight.
  EXPECT_EQ(shownEnd_.time(), QTime(0, 0));
  EXPECT_EQ(shownEnd_.date(), QDate::currentDate());
  EXPECT_EQ(shownStart_, shownEnd_.addDays(-1));
}

TEST_F(DevicesPageTest, SecondClickAppendsBehindTheBatchAndCountsTheWholeList) {
  // Stands for an entry of an earlier batch; it must stay in front, and the total is this one plus
  // three new segments.
  queue_.Append("1,running,item");
  Paras.DownloadLevel = 1;
  frmDevices->dbGridDeviceButtonClick(dcDownload, 1);  // device 1
  ASSERT_EQ(queue_.Count(), 4);
  EXPECT_EQ(queue_.Items()[0], "1,running,item");
  EXPECT_EQ(queue_.Items()[1].substr(0, 2), "1,");
  EXPECT_EQ(FormEditUp->TotalParts(), 4);
}

TEST_F(DevicesPageTest, RefusalsAndEmptyRange) {
  Paras.DownloadLevel = 0;
  // Without the right, the refusal is the only box: neither the question nor the dialog comes up.
  frmDevices->dbGridDeviceButtonClick(dcDownload, 1);
  EXPECT_EQ(Texts(), std::vector<std::string>{"没有本功能的操作权限！"});
  EXPECT_EQ(dialogs_, 0);

  Paras.DownloadLevel = 3;
  presenter_.boxes().clear();
  // The answer serves one question only; the next click gets past the question again and reaches
  // the dialog.
  presenter_.Answer(false);  // Cancel at the question
  frmDevices->dbGridDeviceButtonClick(dcDownload, 1);
  EXPECT_EQ(dialogs_, 0);
  dialogOk_ = false;  // Cancel in the dialog
  frmDevices->dbGridDeviceButtonClick(dcDownload, 1);
  EXPECT_EQ(dialogs_, 1);
  EXPECT_TRUE(queue_.Empty());
  // The progress dialog is created only after the download dialog was accepted, so both cancels
  // leave none behind.
  EXPECT_EQ(FormEditUp, nullptr);

  // A range without records still opens the progress dialog, with 0 parts.
  dialogOk_ = true;
  dmRec->Conn.Exec("DELETE FROM RecordCall");
  frmDevices->dbGridDeviceButtonClick(dcDownload, 1);
  ASSERT_NE(FormEditUp, nullptr);
  EXPECT_EQ(FormEditUp->TotalParts(), 0);
  EXPECT_TRUE(FormEditUp->isVisible());
}

// The device page queues through the same routine: a record naming more than 9,999
// segments is skipped like one whose name does not parse, the others are queued.
TEST_F(DevicesPageTest, RecordWithTooManySegmentsIsSkipped) {
  dmRec->Conn.Exec("DELETE FROM RecordCall");
  // A last index of 3000000 would mean 3,000,001 queue entries, and 2147483647 is the largest
  // 32-bit int, where adding one to get the count would overflow. Only the third name gives an
  // entry.
  const std::string names[] = {"12_" + std::to_string(T) + "_3000000.wav", "12_" + std::to_string(T) + "_2147483647.wav",
                               "5_" + std::to_string(T + 100) + "_0.wav"};
  for (int i = 0; i < 3; ++i) {
    sql::Statement q(dmRec->Conn,
                     "INSERT INTO RecordCall VALUES (?, 12, '8001', '10086', ?, 5, 0, 0, 2, ?, 1, '', 0)");
    q.Bind(1, i + 1).Bind(2, i == 2 ? T + 100 : T).Bind(3, names[i]).Run();
  }
  Paras.DownloadLevel = 3;
  frmDevices->dbGridDeviceButtonClick(dcDownload, 2);
  EXPECT_EQ(queue_.Items(), std::vector<std::string>{Item(3, names[2], T + 100, 0)});
  ASSERT_NE(FormEditUp, nullptr);
  EXPECT_EQ(FormEditUp->TotalParts(), 1);
}

TEST_F(DevicesPageTest, ErrorWhileQueueingIsShownAndKeepsTheItemsBeforeIt) {
  // The real hook is kept so that the replacement can pass calls on to it.
  auto real = DevicePageHooks.QueueItems;
  int calls = 0;
  DevicePageHooks.QueueItems = [&](int64_t nid, const std::string& f, const std::string& a, const std::string& b,
                                   int64_t s) {
    // The hook is called once per record, not per segment: the first call queues three items, and
    // the second throws before it adds one.
    if (++calls == 2) throw std::runtime_error("disk gone");
    return real(nid, f, a, b, s);
  };
  frmDevices->dbGridDeviceButtonClick(dcDownload, 2);
  // The first box is the question, the second the error.
  ASSERT_EQ(presenter_.boxes().size(), 2u);
  EXPECT_EQ(presenter_.boxes()[1].text, "disk gone");
  EXPECT_EQ(presenter_.boxes()[1].icon, mbkError);
  EXPECT_EQ(queue_.Count(), 3) << "the first record's three segments stay";
  ASSERT_NE(FormEditUp, nullptr);
  // The total is brought up to date after the error too, so it matches what is really in the
  // queue.
  EXPECT_EQ(FormEditUp->TotalParts(), 3);

  // A statement that fails (no table) is reported the same way.
  presenter_.boxes().clear();
  queue_.Clear();
  // With the real hook back, the failure below can come only from the missing table.
  DevicePageHooks.QueueItems = real;
  dmRec->Conn.Exec("DROP TABLE RecordCall");
  frmDevices->dbGridDeviceButtonClick(dcDownload, 2);
  ASSERT_EQ(presenter_.boxes().size(), 2u);
  EXPECT_EQ(presenter_.boxes()[1].icon, mbkError);
  EXPECT_TRUE(queue_.Empty());
}

TEST_F(DevicesPageTest, EditDownloadTaskCopiesBackOnOkOnly) {
  SetEditDownloadRunner([](TfrmEditDownload& d) {
    EXPECT_EQ(d.size(), QSize(408, 216));
    EXPECT_EQ(d.windowTitle(), "录音下载");
    EXPECT_FALSE(d.Directory->isEnabled());
    // 300 characters of two bytes each need 600 bytes. The field holds 255, so 127 characters (254
    // bytes) are kept and the last byte is left unused rather than filled with half a character.
    d.Directory->setText(QString(300, u'录'));
    d.dtpStat->setDateTime(QDateTime(QDate(2021, 7, 2), QTime(8, 0)));
    d.dtpEnd->setDateTime(QDateTime(QDate(2021, 7, 1), QTime(9, 30)));  // before the start: taken as is
    return int(QDialog::Accepted);
  });
  TDownloadTask t;
  t.SaveDir = std::string_view("/keep/");
  t.StartTime = 1;
  t.EndTime = 2;
  ASSERT_TRUE(EditDownloadTask(t));
  EXPECT_EQ(gbk::ToQ(t.SaveDir.str()), QString(127, u'录')) << "255 bytes hold 127 double-byte characters";
  EXPECT_EQ(DateTimeToQ(t.StartTime), QDateTime(QDate(2021, 7, 2), QTime(8, 0)));
  EXPECT_EQ(DateTimeToQ(t.EndTime), QDateTime(QDate(2021, 7, 1), QTime(9, 30)));

  SetEditDownloadRunner([](TfrmEditDownload& d) {
    d.dtpStat->setDateTime(QDateTime(QDate(2000, 1, 1), QTime(0, 0)));
    return int(QDialog::Rejected);
  });
  // The copy shows that a cancelled dialog leaves the caller's task alone, although the script did
  // change the start date.
  const TDownloadTask before = t;
  EXPECT_FALSE(EditDownloadTask(t));
  EXPECT_EQ(t.SaveDir, before.SaveDir);
  EXPECT_EQ(t.StartTime, before.StartTime);
}

// Walks one row through refused post, cancel and accepted post, reading the database after each
// post to see what was really written.
TEST_F(DevicesPageTest, EditPostCancelWithTheAddressChecked) {
  TfrmDevices* page = frmDevices;
  page->dbGridDevice->selectRow(1);  // device 3
  // RecNo counts from 0, like the rows of the model.
  ASSERT_EQ(page->tbDevice.RecNo(), 1);
  EXPECT_EQ(page->edtFtpPw->text(), "******") << "browsing never shows the stored text";

  page->nbEdit->click();
  ASSERT_TRUE(page->tbDevice.Editing());
  EXPECT_TRUE(page->edtIP->isEnabled());
  EXPECT_TRUE(page->edtFtpPw->isEnabled());
  EXPECT_EQ(page->edtFtpPw->text(), "pw3") << "the edit shows the password, not its stored form";

  // A bad address is refused at "提交"; the row stays in edit.
  page->edtIP->setText("10.0.0.300");
  // setText() does not emit textEdited, which Qt reserves for typing, so the test emits it to have
  // the change treated as user input.
  emit page->edtIP->textEdited(page->edtIP->text());
  page->nbPost->click();
  ASSERT_EQ(presenter_.boxes().size(), 1u);
  EXPECT_EQ(presenter_.boxes()[0].icon, mbkError);
  EXPECT_TRUE(page->tbDevice.Editing());
  EXPECT_EQ(dmRec->ReadDevice(3)->cip_address, "127.0.0.3");

  // "取消" drops the edit.
  page->nbCancel->click();
  EXPECT_FALSE(page->tbDevice.Editing());
  EXPECT_FALSE(page->edtIP->isEnabled());
  EXPECT_EQ(page->edtIP->text(), "127.0.0.3");

  // A good address posts; both passwords are stored protected.
  page->nbEdit->click();
  page->edtIP->setText("10.0.0.5");
  emit page->edtIP->textEdited(page->edtIP->text());
  page->edtFtpPw->setText("new-secret");
  emit page->edtFtpPw->textEdited(page->edtFtpPw->text());
  page->nbPost->click();
  // The one box is still that of the refused address; the accepted post adds none.
  EXPECT_EQ(presenter_.boxes().size(), 1u);
  EXPECT_FALSE(page->tbDevice.Editing());
  const TDeviceRow stored = *dmRec->ReadDevice(3);
  EXPECT_EQ(stored.cip_address, "10.0.0.5");
  EXPECT_TRUE(cred::IsProtected(stored.cftp_password));
  // The web password was not edited and was inserted as plain text, yet posting the row protects
  // it as well.
  EXPECT_TRUE(cred::IsProtected(stored.cweb_password));
  std::string clear;
  // The protected text cannot be compared directly, so it is turned back into the password first.
  ASSERT_TRUE(TdmRec::RevealPassword(stored.cftp_password, clear));
  EXPECT_EQ(clear, "new-secret");
  EXPECT_EQ(page->DeviceModel->data(page->DeviceModel->index(1, dcIP)).toString(), "10.0.0.5");

  // Editing again shows the password, never the protected text.
  page->nbEdit->click();
  EXPECT_EQ(page->edtFtpPw->text(), "new-secret");
  page->nbCancel->click();
  EXPECT_EQ(dmRec->LoadDevices().size(), 2u);
}

// The table is used without the page's controls: Insert() opens an empty buffer, the fields are
// filled in, and Post() writes the row and reports a failure through its argument.
TEST_F(DevicesPageTest, InsertedRowGetsTheNextKey) {
  TDeviceTable& t = frmDevices->tbDevice;
  ASSERT_TRUE(t.Insert());
  t.Buffer().cip_address = "127.0.0.9";
  t.FtpPassword() = "pw9";
  QString error;
  ASSERT_TRUE(t.Post(error)) << error.toStdString();
  const auto rows = dmRec->LoadDevices();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].cip_address, "127.0.0.9");
  // The test sets no number, so the key comes from the insert and must lie above the highest
  // existing one, 3.
  EXPECT_GT(*rows[2].nid, 3);
  EXPECT_TRUE(cred::IsProtected(rows[2].cftp_password));
}

}  // namespace

namespace {

// A loopback port where nothing listens: the device refuses every connection.
quint16 ClosedLoopbackPort() {
  QTcpServer probe;
  // Listening without a port number lets the system pick a free one; 0 reports failure, which the
  // caller asserts against.
  if (!probe.listen(QHostAddress::LocalHost)) return 0;
  // Read before close(), because a server that no longer listens reports port 0.
  const quint16 port = probe.serverPort();
  probe.close();
  return port;
}

}  // namespace

TEST_F(DevicesPageTest, QueueingWakesTheDownloadThread) {
  const quint16 port = ClosedLoopbackPort();
  ASSERT_NE(port, 0);
  TDownloadRecFileThread thread(queue_);
  thread.SetFtpPort(port);
  TDownloadRecFileThread* const saved = DownloadRecFileThread;
  // The page finds the thread to wake through this global, so it is set before the click.
  DownloadRecFileThread = &thread;
  Paras.DownloadLevel = 1;
  // The thread must be asleep here, or the emptied queue below would not prove that the click woke
  // it.
  ASSERT_TRUE(thread.Suspended());
  frmDevices->dbGridDeviceButtonClick(dcDownload, 1);  // device 1: three segments of the own channel
  ASSERT_EQ(FormEditUp->TotalParts(), 3);
  // Woken, the thread works the batch off (each segment given up, as the device
  // refuses the connection), says so in the dialog and waits again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return queue_.Count() == 0 && thread.Suspended(); }, 30000));
  // Waited for separately, since the text may reach the dialog after the thread has gone back to
  // waiting; qWaitFor handles events meanwhile, so the update can arrive. All three segments count
  // as failed.
  EXPECT_TRUE(QTest::qWaitFor([&] { return FormEditUp->lbErrInfo->text() == FailedFilesText(3); }, 5000))
      << FormEditUp->lbErrInfo->text().toStdString();
  // The thread is a local object, so the global is put back before it is destroyed.
  DownloadRecFileThread = saved;
}
