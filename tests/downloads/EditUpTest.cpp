// The download progress dialog: texts, closing rules, abort.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtTest/qtestspontaneevent.h>

#include "downloads/UEditUp.h"

namespace {

// Drives the global FormEditUp dialog through TFormEditUp::Start and SetCurrent and checks its
// labels, when it may close and how it shows errors. Start brings the dialog up with a caption, a
// name and a number of parts, and the tests then call it as a download thread would. The dialog
// lives in a global pointer, so TearDown deletes it to let the next test begin without one.
class EditUpTest : public ::testing::Test {
 protected:
  void TearDown() override { delete FormEditUp; }
};

TEST_F(EditUpTest, TotalAndCurrentTexts) {
  TFormEditUp::Start("c", "first", 0);
  EXPECT_EQ(FormEditUp->lbTotal->text(), QString::fromUtf8("总进度：0.0%"));
  // A batch of no parts counts "0/0", a plain bar, also once finished (full).
  EXPECT_EQ(FormEditUp->pbTotal->text(), "0/0");
  EXPECT_LT(FormEditUp->pbTotal->minimum(), FormEditUp->pbTotal->maximum());
  FormEditUp->ShowError("e", true, 1);  // keeps it open
  FormEditUp->Finish();
  EXPECT_EQ(FormEditUp->pbTotal->text(), "0/0");
  EXPECT_EQ(FormEditUp->pbTotal->value(), FormEditUp->pbTotal->maximum());
  EXPECT_EQ(FormEditUp->windowTitle(), "c");
  EXPECT_EQ(FormEditUp->LabelName->text(), "first");
  TFormEditUp::Start("c", "", 3);
  EXPECT_EQ(FormEditUp->pbTotal->text(), "0/3");
  const char* const totals[] = {"总进度：33.33%", "总进度：66.67%", "总进度：100.00%", "总进度：133.33%"};
  for (const char* t : totals) {
    FormEditUp->StepTotal();
    EXPECT_EQ(FormEditUp->lbTotal->text(), QString::fromUtf8(t));
  }
  EXPECT_EQ(FormEditUp->pbTotal->value(), FormEditUp->pbTotal->maximum());  // full, not beyond
  const std::pair<int, const char*> percents[] = {{5, "当前进度：05%"}, {0, "当前进度：00%"}, {100, "当前进度：100%"}};
  for (auto [p, text] : percents) {
    FormEditUp->SetCurrentPercent(p);
    EXPECT_EQ(FormEditUp->lbCur->text(), QString::fromUtf8(text));
  }
}

TEST_F(EditUpTest, TheUserCannotCloseWhileABatchRunsTheProgramCan) {
  TFormEditUp::Start("c", "", 2);
  ASSERT_TRUE(FormEditUp->isVisible());
  QCloseEvent ev;  // what the window system sends for the close box and Alt+F4
  QSpontaneKeyEvent::setSpontaneous(&ev);
  QCoreApplication::instance()->notify(FormEditUp, &ev);  // sendEvent would make it the program's own
  EXPECT_FALSE(ev.isAccepted());
  EXPECT_TRUE(FormEditUp->isVisible());
  QTest::keyClick(FormEditUp, Qt::Key_Escape);
  EXPECT_TRUE(FormEditUp->isVisible());
  EXPECT_FALSE(FormEditUp->btnClose->isEnabled());

  QTest::mouseClick(FormEditUp->BtnAbort, Qt::LeftButton);
  EXPECT_TRUE(TFormEditUp::FAbort.load());
  TFormEditUp::FAbort = false;

  // The program's own close goes through (hidden, kept for the next batch).
  FormEditUp->close();
  EXPECT_FALSE(FormEditUp->isVisible());
  ASSERT_NE(FormEditUp, nullptr);
}

// Quitting the application while a batch runs ends its event loop.
TEST_F(EditUpTest, QuitEndsTheProgramWhileABatchRuns) {
  TFormEditUp::Start("c", "", 2);
  ASSERT_TRUE(FormEditUp->isVisible());
  bool rescued = false;
  QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  // Only when the quit was refused: finish the batch so the loop can end.
  QTimer rescue;
  rescue.setSingleShot(true);
  QObject::connect(&rescue, &QTimer::timeout, [&] {
    rescued = true;
    FormEditUp->btnClose->setEnabled(true);
    QCoreApplication::quit();
  });
  rescue.start(10000);
  QCoreApplication::exec();
  EXPECT_FALSE(rescued);
  EXPECT_FALSE(FormEditUp && FormEditUp->isVisible());
}

TEST_F(EditUpTest, FinishClosesUnlessAnErrorIsShown) {
  // Seeded with 3 so that the 0 expected below proves a reset.
  FailedFileCount = 3;
  TFormEditUp::Start("c", "", 1);
  FormEditUp->Finish();
  EXPECT_EQ(FailedFileCount.load(), 0);
  EXPECT_FALSE(FormEditUp->isVisible());

  TFormEditUp::Start("c", "", 1);
  FormEditUp->ShowError(QString::fromUtf8("下载错误文件数：1"), true, 1);
  EXPECT_FALSE(FormEditUp->imgErr->isHidden());
  FormEditUp->Finish();
  EXPECT_TRUE(FormEditUp->isVisible());
  EXPECT_TRUE(FormEditUp->btnClose->isEnabled());
  QTest::keyClick(FormEditUp, Qt::Key_Escape);
  EXPECT_FALSE(FormEditUp->isVisible());

  // The next batch starts with the error line hidden.
  TFormEditUp::Start("c", "", 1);
  EXPECT_FALSE(FormEditUp->ErrorLineShown());
  EXPECT_TRUE(FormEditUp->lbErrInfo->isHidden());
  EXPECT_FALSE(FormEditUp->btnClose->isEnabled());
}

// The current-file line shows the whole file name: a name wider than the line
// gives way in the middle, its start and its extension stay.
TEST_F(EditUpTest, LongFileNameKeepsItsEnd) {
  TFormEditUp::Start("c", "", 1);
  const QString name = QString::fromUtf8("正在下载8003_13900001111_20261222040000_0000.wav");
  TFormEditUp::SetCurrent(name, 0);
  QLabel* l = FormEditUp->LabelName;
  const QString shown = l->text();
  EXPECT_LE(l->fontMetrics().horizontalAdvance(shown), l->width()) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(".wav")) << shown.toStdString();
  EXPECT_TRUE(shown.startsWith(QString::fromUtf8("正在下载"))) << shown.toStdString();
  EXPECT_EQ(l->toolTip(), name);
  EXPECT_EQ(FormEditUp->CurrentName(), name);
  // Where the line is wide enough nothing changes, and the layout is the form's.
  TFormEditUp::SetCurrent(QString::fromUtf8("正在下载x.wav"), 0);
  EXPECT_EQ(l->text(), QString::fromUtf8("正在下载x.wav"));
  EXPECT_EQ(l->geometry(), QRect(111, 48, 319, 14));
}

TEST_F(EditUpTest, SetCurrentRecreatesADestroyedDialog) {
  TFormEditUp::Start("c", "", 1);
  delete FormEditUp;
  EXPECT_EQ(FormEditUp, nullptr);
  TFormEditUp::SetCurrent(QString::fromUtf8("正在下载x.wav"), 0);
  ASSERT_NE(FormEditUp, nullptr);
  EXPECT_TRUE(FormEditUp->isVisible());
  EXPECT_EQ(FormEditUp->LabelName->toolTip(), QString::fromUtf8("正在下载x.wav"));
}

}  // namespace
