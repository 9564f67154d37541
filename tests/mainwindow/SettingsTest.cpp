// The settings file Data/Prop.ini and the pop-up options of the main window.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTabWidget>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "common/Gbk.h"
#include "common/IniFile.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "mainwindow/UFrameControls.h"
#include "mainwindow/UMainFrm.h"
#include "mainwindow/USysSetPage.h"
#include "mainwindow/UPropIni.h"
#include "support/GlobalStateGuard.h"
#include "support/WholeFile.h"

namespace {

class PropIniTest : public ::testing::Test {
 protected:
  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    file_ = dir_.path().toStdString() + "/Prop.ini";
  }
  // Loads into a fresh record with both flags preset to 9.
  void Load() {
    paras_ = TParas{};
    // 9 is neither 0 nor 1, the two values the tests expect, so a flag the loader fails to set
    // shows up as 9 and cannot match by chance.
    in_ = out_ = 9;
    LoadSettingsFile(file_, paras_, in_, out_);
  }
  QTemporaryDir dir_;
  std::string file_;
  TParas paras_;
  int32_t in_ = 9, out_ = 9;
};

TEST_F(PropIniTest, MissingFileGivesDefaults) {
  Load();
  EXPECT_EQ(paras_.HostIP.str(), "192.168.1.253");
  EXPECT_EQ(paras_.UserName.str(), "");
  EXPECT_EQ(paras_.Password.str(), "");
  EXPECT_EQ(paras_.SavePassword, 0);
  EXPECT_EQ(paras_.AutoDownload, 0);
  EXPECT_EQ(in_, 1);
  EXPECT_EQ(out_, 1);
  // The default time is the current local time passed through LocalToUnixTime. The clock runs on
  // between Load() and this line, hence the tolerance of two seconds.
  EXPECT_NEAR(static_cast<double>(paras_.AutoDownloadTime), static_cast<double>(LocalToUnixTime(NowLocal())), 2.0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(file_)));  // reading writes nothing
}

TEST_F(PropIniTest, ToleratesCaseBadValuesAndLongTexts) {
  // 11 Chinese characters are 22 bytes: the account keeps 10 of them (20 bytes).
  const std::string user = gbk::FromUtf8("张三李四王五赵六孙七周");
  // The rows are filled by position: the file's text, then the expected values in member order. A
  // new member has to be added to every row at the same place.
  struct Case {
    const char* name;
    std::string body;
    std::string host, user, password;
    int32_t popIn, popOut, save, autoDl;
    int64_t autoTime;
  } cases[] = {
      {"case-insensitive keys and section",
       "[system]\r\nhost=10.1.2.3\r\nUSER=801\r\nsavepassword=1\r\nPASSWORD=" + ScrambleText("secret", ScrambleKey) +
           "\r\npopupin=0\r\nPopupout=0\r\nautodownload=1\r\nAUTODOWNLOADTIME=-5\r\n",
       "10.1.2.3", "801", "secret", 0, 0, 1, 1, -5},
      {"bad integers read as defaults",
       "[System]\r\nPopupIn=abc\r\nPopupOut=1.5\r\nSavePassword=yes\r\nPassword=4142\r\nAutoDownload=\r\n"
       "AutoDownloadTime=1700000000\r\n",
       "192.168.1.253", "", "", 1, 1, 0, 0, 1700000000},
      {"bad password text: empty, loading goes on",
       "[System]\r\nSavePassword=1\r\nPassword=ZZ\r\nAutoDownload=1\r\nAutoDownloadTime=42\r\nUser=7\r\n",
       "192.168.1.253", "7", "", 1, 1, 1, 1, 42},
      {"long texts are cut",
       "[System]\r\nHost=192.168.100.200.250\r\nUser=" + user + "\r\nSavePassword=1\r\nPassword=" +
           ScrambleText(std::string(25, 'p'), ScrambleKey) + "\r\nAutoDownloadTime=0\r\n",
       "192.168.100.200.", user.substr(0, 20), std::string(20, 'p'), 1, 1, 1, 0, 0},
      {"password ignored without SavePassword 1",
       "[System]\r\nSavePassword=2\r\nPassword=" + ScrambleText("x", ScrambleKey) + "\r\nAutoDownloadTime=0\r\n",
       "192.168.1.253", "", "", 1, 1, 2, 0, 0},
  };
  // The rewritten file and the fresh record keep one case from leaking into the next. In the
  // long-text case the host has 19 characters and its first 16 are expected, dot included; the
  // password is scrambled with 25 characters and 20 come back. In the last case SavePassword stays
  // 2 as read, yet only the value 1 lets the password through.
  for (const auto& c : cases) {
    WriteWholeFile(file_, c.body);
    Load();
    EXPECT_EQ(paras_.HostIP.str(), c.host) << c.name;
    EXPECT_EQ(paras_.UserName.str(), c.user) << c.name;
    EXPECT_EQ(paras_.Password.str(), c.password) << c.name;
    EXPECT_EQ(in_, c.popIn) << c.name;
    EXPECT_EQ(out_, c.popOut) << c.name;
    EXPECT_EQ(paras_.SavePassword, c.save) << c.name;
    EXPECT_EQ(paras_.AutoDownload, c.autoDl) << c.name;
    EXPECT_EQ(paras_.AutoDownloadTime, c.autoTime) << c.name;
  }
  EXPECT_EQ(gbk::ToUtf8(paras_.UserName.str()), "");  // last case has no account
  WriteWholeFile(file_, "[System]\r\nUser=" + user + "\r\n");
  Load();
  // Converting back to UTF-8 shows that the cut fell between two characters; half of a two-byte
  // character would not give this text.
  EXPECT_EQ(gbk::ToUtf8(paras_.UserName.str()), "张三李四王五赵六孙七");
}

TEST_F(PropIniTest, SaveWritesEveryKeyAndKeepsOthers) {
  // PopupOut is spelled differently from the key that saving writes, and Colour and [Extra] are
  // unknown to the program. Together they show what saving does to lines that are already there.
  WriteWholeFile(file_, "[System]\r\nPopupOut=1\r\nColour=blue\r\n[Extra]\r\nK=v\r\n");
  TParas p;
  p.HostIP = "10.0.0.9";
  p.UserName = gbk::FromUtf8("坐席8");
  p.Password = "pw\xB0\xA1";
  p.SavePassword = 1;
  p.AutoDownload = 1;
  p.AutoDownloadTime = (int64_t(1) << 32) + 5;  // only the low 32 bits are stored
  ASSERT_TRUE(SaveSettingsFile(file_, p, 0, 0, "/srv/录音/"));
  const std::string text = ReadWholeFile(file_);
  // The old PopupOut line is replaced in place and takes the writer's spelling, Popupout. Missing
  // keys are appended to the end of [System] in a fixed order, ahead of [Extra]. Since the whole
  // text is compared, a change in key order, spelling or line ends fails here.
  EXPECT_EQ(text, "[System]\r\nPopupout=0\r\nColour=blue\r\nHost=10.0.0.9\r\nUser=" + gbk::FromUtf8("坐席8") +
                      "\r\nSavePassword=1\r\nPassword=" + ScrambleText("pw\xB0\xA1", ScrambleKey) +
                      "\r\nPopupIn=0\r\nRecordFileDir=" + gbk::FromUtf8("/srv/录音/") +
                      "\r\nAutoDownloadTime=5\r\nAutoDownload=1\r\n[Extra]\r\nK=v\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(file_.c_str(), &st), 0);
  // The file holds the scrambled password, so only its owner may read or write it. The mask drops
  // the file-type bits that st_mode also carries.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  Load();
  EXPECT_EQ(paras_.Password.str(), "pw\xB0\xA1");
  EXPECT_EQ(out_, 0);
  EXPECT_EQ(paras_.AutoDownloadTime, 5);

  // Without SavePassword the stored password is emptied.
  p.SavePassword = 0;
  ASSERT_TRUE(SaveSettingsFile(file_, p, 1, 1, "/r/"));
  // The fallback is "x", so an empty result means that the key is present with an empty value.
  EXPECT_EQ(TIniFile(file_).ReadString("System", "Password", "x"), "");
  // A write into a folder that cannot be made fails instead of reporting success.
  EXPECT_FALSE(SaveSettingsFile("/proc/none/Prop.ini", p, 1, 1, "/r/"));
}

// The pop-up option controls on the main window, over a temporary program folder.
class PopupOptionsTest : public ::testing::Test {
 protected:
  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;
  // The variable and the settings file must be in place before the window is built, because the
  // test expects the paths and check boxes to reflect them as soon as the window exists.
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    qputenv("TOLVEK_HOME", home_.path().toUtf8());
    ASSERT_TRUE(QDir(home_.path()).mkpath("Data"));
    // The two flags start out different, so a mix-up of the incoming and outgoing boxes would be
    // noticed.
    WriteWholeFile(home_.path().toStdString() + "/Data/Prop.ini", "[System]\r\nPopupIn=1\r\nPopupOut=0\r\nRecordFileDir=/x/\r\n");
    frm_ = std::make_unique<TfrmMain>();
  }
  void TearDown() override {
    // The window goes first, while its program folder and the variable still exist; home_ removes
    // the folder only when the fixture is destroyed.
    frm_.reset();
    qunsetenv("TOLVEK_HOME");
  }
  QTemporaryDir home_;
  std::unique_ptr<TfrmMain> frm_;
};

TEST_F(PopupOptionsTest, ClickEnablesSaveWhichStoresTheFlags) {
  EXPECT_EQ(AppPath, home_.path().toStdString() + "/");
  EXPECT_EQ(DataPath, AppPath + "Data/");
  EXPECT_EQ(RecordsPath, DataPath + "Records/");  // RecordFileDir is not read back
  auto* in = frm_->findChild<QCheckBox*>("chkPopIn");
  auto* out = frm_->findChild<QCheckBox*>("chkPopOut");
  auto* save = frm_->findChild<QPushButton*>("btnSaveSys");
  ASSERT_TRUE(in && out && save);
  EXPECT_EQ(in->text(), QStringLiteral("来电提醒"));
  EXPECT_EQ(out->text(), QStringLiteral("去电提醒"));
  EXPECT_EQ(save->text(), QStringLiteral("保存"));
  ASSERT_NE(frm_->SysSetPage->gbOption, nullptr);
  EXPECT_TRUE(frm_->SysSetPage->gbOption->isAncestorOf(save));  // in the group "系统设置"
  ASSERT_NE(frm_->SysSetPage->TabSheet1, nullptr);
  EXPECT_TRUE(frm_->SysSetPage->TabSheet1->isAncestorOf(in));
  EXPECT_TRUE(frm_->SysSetPage->TabSheet1->isAncestorOf(out));
  EXPECT_TRUE(in->isChecked());
  EXPECT_FALSE(out->isChecked());
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(PopupIn, 1);
  EXPECT_EQ(PopupOut, 0);
  EXPECT_EQ(QString::fromStdString(Paras.ClientVersion), TOLVEK_VERSION);
  EXPECT_EQ(frm_->nclbl1->text(), QStringLiteral("Tolvek V") + TOLVEK_VERSION);

  in->click();
  EXPECT_FALSE(in->isChecked());
  EXPECT_TRUE(save->isEnabled());
  out->click();
  save->click();
  EXPECT_FALSE(save->isEnabled());
  EXPECT_EQ(PopupIn, 0);
  EXPECT_EQ(PopupOut, 1);
  const TIniFile ini(DataPath + "Prop.ini");
  EXPECT_EQ(ini.ReadInteger("System", "PopupIn", -1), 0);
  EXPECT_EQ(ini.ReadInteger("System", "PopupOut", -1), 1);
  EXPECT_EQ(ini.ReadString("System", "Host", ""), "192.168.1.253");
  EXPECT_EQ(ini.ReadString("System", "RecordFileDir", ""), RecordsPath);
  EXPECT_EQ(ReadWholeFile(DataPath + "Prop.ini").find("PopupOut="), std::string::npos);
}

}  // namespace
