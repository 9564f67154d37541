// The tree combo's drop-down closes as any pop-up does, on Esc and on a click
// outside it, and keeps the chosen node.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidget>

#include "platform/UTreeCombo.h"

namespace {

class TreeComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(300, 300);
    combo_ = new TTreeCombo(&window_);
    combo_->setGeometry(10, 10, 150, 24);
    auto* root = new QTreeWidgetItem(combo_->Tree(), QStringList{QStringLiteral("root")});
    first_ = new QTreeWidgetItem(root, QStringList{QStringLiteral("first")});
    second_ = new QTreeWidgetItem(root, QStringList{QStringLiteral("second")});
    combo_->Tree()->expandAll();
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
    combo_->SelectNode(first_);
  }
  void Open() {
    combo_->ShowDropDown();
    ASSERT_TRUE(combo_->IsDroppedDown());
    ASSERT_EQ(QApplication::activePopupWidget(), combo_->Tree()->window());
    // Moving about the list does not choose.
    combo_->Tree()->setCurrentItem(second_);
  }
  void ExpectKept() {
    EXPECT_FALSE(combo_->IsDroppedDown());
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(combo_->SelectedNode(), first_);
    EXPECT_EQ(combo_->text(), QStringLiteral("first"));
  }

  QWidget window_;
  TTreeCombo* combo_ = nullptr;
  QTreeWidgetItem* first_ = nullptr;
  QTreeWidgetItem* second_ = nullptr;
};

TEST_F(TreeComboTest, EscClosesAndKeepsTheValue) {
  Open();
  QTest::keyClick(combo_->Tree(), Qt::Key_Escape);
  ExpectKept();
}

TEST_F(TreeComboTest, ClickOutsideClosesAndKeepsTheValue) {
  Open();
  QWidget* popup = combo_->Tree()->window();
  // A press beyond the pop-up's edge, as the window system hands it to the pop-up.
  QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(popup->width() + 20, popup->height() + 20));
  ExpectKept();
}

TEST_F(TreeComboTest, PickingANodeChoosesIt) {
  Open();
  QTest::mouseClick(combo_->Tree()->viewport(), Qt::LeftButton, {},
                    combo_->Tree()->visualItemRect(second_).center());
  EXPECT_FALSE(combo_->IsDroppedDown());
  EXPECT_EQ(combo_->SelectedNode(), second_);
  EXPECT_EQ(combo_->text(), QStringLiteral("second"));
}

}  // namespace
