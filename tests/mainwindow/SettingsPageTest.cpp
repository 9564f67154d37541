// The settings page: the folder's separator rule, the change marks, the save
// button, the timed-download timer, and that nothing is written to Prop.ini.
#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>

#include "common/UGlobals.h"
#include "common/URecordsPath.h"
#include "mainwindow/USettings.h"
#include "platform/UDateTimeConv.h"
#include "support/ScriptedPresenter.h"

namespace {

TEST(SettingsRules, FolderSeparatorAndMarks) {
  struct Case {
    const char* what;
    TSettingsMarks marks;
    std::string folder;
    bool ok;
    std::string path;
  } cases[] = {
      {"no separator: one appended", {1, 0}, "/srv/rec", true, "/srv/rec/"},
      {"a separator already there", {1, 0}, "/srv/rec/", true, "/srv/rec/"},
      {"unmarked folder is not taken", {0, 0}, "/elsewhere", true, "/old/"},
      {"an empty folder is refused", {1, 1}, "", false, "/old/"},
  };
  for (const Case& c : cases) {
    TSettingsMarks m = c.marks;
    TParas p;
    p.AutoDownload = 7;
    std::string path = "/old/";
    QString error;
    TSettingsInput in{c.folder, true, 44400.5};
    EXPECT_EQ(ApplySettings(m, in, path, p, error), c.ok) << c.what;
    EXPECT_EQ(path, c.path) << c.what;
    if (!c.ok) {
      EXPECT_FALSE(error.isEmpty());
      EXPECT_EQ(p.AutoDownload, 7) << "a refusal changes nothing";
      EXPECT_EQ(m.Folder, 1);
    } else {
      EXPECT_EQ(m.Folder, 0);
    }
  }
  TSettingsMarks m{0, 1};
  TParas p;
  std::string path;
  QString error;
  ASSERT_TRUE(ApplySettings(m, TSettingsInput{"", false, 44400.5}, path, p, error));
  EXPECT_EQ(p.AutoDownload, 0);
  EXPECT_EQ(p.AutoDownloadTime, LocalToUnixTime(44400.5));
  EXPECT_EQ(m.Group, 0);
  EXPECT_EQ(FolderWithSeparator(""), "");
}

class SettingsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = {AppPath, DataPath, RecordsPath};
    savedParas_ = Paras;
    AppPath = tmp_.path().toStdString() + "/";
    DataPath = AppPath + "Data/";
    std::filesystem::create_directories(DataPath);
    SetRecordsPath(DataPath + "Records/");
    Paras = TParas{};
    host_ = std::make_unique<QWidget>();
    host_->resize(800, 500);
    ShowSettingsPage(host_.get(), &timer_);
    host_->show();
    ASSERT_NE(frmSettings, nullptr);
  }
  void TearDown() override {
    host_.reset();
    AppPath = saved_[0];
    DataPath = saved_[1];
    SetRecordsPath(saved_[2]);
    Paras = savedParas_;
  }
  QTemporaryDir tmp_;
  std::array<std::string, 3> saved_;
  TParas savedParas_;
  QTimer timer_;
  std::unique_ptr<QWidget> host_;
  ScopedScriptedPresenter presenter_;
};

TEST_F(SettingsPageTest, ShowLoadsAndSaveTakesTheMarkedValues) {
  TfrmSettings* page = frmSettings;
  ShowSettingsPage(host_.get(), &timer_);
  EXPECT_EQ(frmSettings, page) << "created once";
  EXPECT_EQ(page->AdvDirectoryEdit1->text().toStdString(), DataPath + "Records/");
  EXPECT_EQ(page->FolderMark(), 0);
  EXPECT_EQ(page->GroupMark(), 0);
  EXPECT_FALSE(page->btnSave->isEnabled());
  EXPECT_TRUE(page->MlSkinGroupBoxAutoDown->isHidden());

  page->AdvDirectoryEdit1->setText(QString::fromStdString(AppPath + "mine"));
  EXPECT_EQ(page->FolderMark(), 1);
  EXPECT_TRUE(page->btnSave->isEnabled());
  page->btnSave->click();
  EXPECT_EQ(RecordsPathCopy(), AppPath + "mine/");
  EXPECT_EQ(page->FolderMark(), 0);
  EXPECT_FALSE(page->btnSave->isEnabled());
  EXPECT_FALSE(timer_.isActive());
  EXPECT_FALSE(std::filesystem::exists(DataPath + "Prop.ini")) << "the settings file waits for the main window";

  // The group: checked and a time, then saved, switches the timer on.
  page->MlSkinGroupBoxAutoDown->setChecked(true);
  page->MlSkinDatetimePicker1->setDateTime(QDateTime(QDate(2021, 7, 23), QTime(2, 30)));
  EXPECT_EQ(page->GroupMark(), 1);
  page->btnSave->click();
  EXPECT_EQ(Paras.AutoDownload, 1);
  EXPECT_EQ(Paras.AutoDownloadTime, LocalToUnixTime(QToDateTime(QDateTime(QDate(2021, 7, 23), QTime(2, 30)))));
  EXPECT_TRUE(timer_.isActive());
  EXPECT_EQ(RecordsPathCopy(), AppPath + "mine/") << "an unchanged folder stays";

  page->MlSkinGroupBoxAutoDown->setChecked(false);
  page->MlSkinGroupBoxAutoDownClick();
  page->btnSave->click();
  EXPECT_EQ(Paras.AutoDownload, 0);
  EXPECT_FALSE(timer_.isActive());
  EXPECT_TRUE(presenter_.boxes().empty());

  // Showing again clears the marks and reloads.
  page->AdvDirectoryEdit1->setText("/x");
  page->hide();
  page->show();
  EXPECT_EQ(page->FolderMark(), 0);
  EXPECT_EQ(page->AdvDirectoryEdit1->text().toStdString(), AppPath + "mine/");
  EXPECT_FALSE(page->btnSave->isEnabled());
}

TEST_F(SettingsPageTest, EmptyFolderIsRefusedWithAMessage) {
  TfrmSettings* page = frmSettings;
  page->AdvDirectoryEdit1->clear();
  page->btnSave->click();
  ASSERT_EQ(presenter_.boxes().size(), 1u);
  EXPECT_EQ(RecordsPathCopy(), DataPath + "Records/");
  EXPECT_TRUE(page->btnSave->isEnabled());
  EXPECT_EQ(page->FolderMark(), 1);
}

TEST_F(SettingsPageTest, BrowseTakesTheChosenFolderAndDestroyClearsThePage) {
  auto saved = TfrmSettings::FolderChooser;
  TfrmSettings::FolderChooser = [](QWidget*, const QString&) { return QString("/chosen"); };
  frmSettings->BrowseFolder();
  TfrmSettings::FolderChooser = saved;
  EXPECT_EQ(frmSettings->AdvDirectoryEdit1->text(), "/chosen");
  EXPECT_TRUE(frmSettings->btnSave->isEnabled());
  host_.reset();
  EXPECT_EQ(frmSettings, nullptr);
}

}  // namespace
