// The download progress dialog: texts, closing rules, abort.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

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
  // With 0 parts there is nothing to divide by, so the text is a fixed 0.0% with one decimal
  // instead of two.
  EXPECT_EQ(FormEditUp->lbTotal->text(), QString::fromUtf8("总进度：0.0%"));
  EXPECT_EQ(FormEditUp->windowTitle(), "c");
  EXPECT_EQ(FormEditUp->LabelName->text(), "first");
  TFormEditUp::Start("c", "", 3);
  // Three parts were announced, so a step adds a third. The fourth step gives 4/3: the label shows
  // 133.33% while the bar stays at its maximum.
  const char* const totals[] = {"总进度：33.33%", "总进度：66.67%", "总进度：100.00%", "总进度：133.33%"};
  for (const char* t : totals) {
    FormEditUp->StepTotal();
    EXPECT_EQ(FormEditUp->lbTotal->text(), QString::fromUtf8(t));
  }
  EXPECT_EQ(FormEditUp->pbTotal->value(), FormEditUp->pbTotal->maximum());  // full, not beyond
  // Percentages are padded to two digits, so 5 becomes 05; 100 keeps its three.
  const std::pair<int, const char*> percents[] = {{5, "当前进度：05%"}, {0, "当前进度：00%"}, {100, "当前进度：100%"}};
  for (auto [p, text] : percents) {
    FormEditUp->SetCurrentPercent(p);
    EXPECT_EQ(FormEditUp->lbCur->text(), QString::fromUtf8(text));
  }
}

TEST_F(EditUpTest, NoWayToCloseWhileABatchRuns) {
  TFormEditUp::Start("c", "", 2);
  ASSERT_TRUE(FormEditUp->isVisible());
  FormEditUp->close();  // close box and Alt+F4 arrive as a close event
  EXPECT_TRUE(FormEditUp->isVisible());
  QTest::keyClick(FormEditUp, Qt::Key_Escape);
  EXPECT_TRUE(FormEditUp->isVisible());
  QCloseEvent ev;  // what the window system sends for the close box and Alt+F4
  QCoreApplication::sendEvent(FormEditUp, &ev);
  EXPECT_FALSE(ev.isAccepted());
  EXPECT_TRUE(FormEditUp->isVisible());
  EXPECT_FALSE(FormEditUp->btnClose->isEnabled());

  QTest::mouseClick(FormEditUp->BtnAbort, Qt::LeftButton);
  EXPECT_TRUE(TFormEditUp::FAbort.load());
  // FAbort is static and outlives the dialog, so it is cleared by hand for later tests.
  TFormEditUp::FAbort = false;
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
