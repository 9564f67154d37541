// What screen readers get from the grid footer and the page bar, read through the
// accessibility interface as an assistive tool reads it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QHeaderView>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/UGridFooter.h"
#include "platform/UPageBar.h"

TEST(Accessibility, GridFooterExposesItsTextsPerCell) {
  QWidget host;
  auto* lay = new QVBoxLayout(&host);
  auto* view = new QTableView(&host);
  view->setObjectName("grid");
  QStandardItemModel model(2, 4);
  view->setModel(&model);
  auto* footer = new TGridFooter(view, &host);
  lay->addWidget(view);
  lay->addWidget(footer);
  const QStringList texts = {"合计", "", "00:45:00", "hidden"};
  footer->SetFooterCalc([&](int c, QString& v) { v = texts[c]; });
  view->setColumnHidden(3, true);
  footer->Recalc();
  host.resize(600, 300);
  host.show();

  QAccessibleInterface* strip = QAccessible::queryAccessibleInterface(footer);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->childCount(), 4);
  EXPECT_EQ(strip->text(QAccessible::Name), QStringLiteral("合计 00:45:00"));  // shown texts only
  for (int c = 0; c < 4; ++c) {
    SCOPED_TRACE(c);
    QAccessibleInterface* cell = strip->child(c);
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell, strip->child(c)) << "one interface per cell";
    EXPECT_EQ(cell->text(QAccessible::Name), texts[c]);
    EXPECT_EQ(cell->parent(), strip);
    EXPECT_EQ(strip->indexOfChild(cell), c);
    EXPECT_EQ(cell->state().invisible, c == 3);
    if (c != 3) {
      EXPECT_TRUE(strip->rect().contains(cell->rect().center()));
    }
  }
  // New texts are read as they are.
  const QStringList later = {"合计", "", "01:00:00", ""};
  footer->SetFooterCalc([&](int c, QString& v) { v = later[c]; });
  footer->Recalc();
  EXPECT_EQ(strip->child(2)->text(QAccessible::Name), QStringLiteral("01:00:00"));
}

TEST(Accessibility, PageButtonsPageWhenPressedThroughTheInterface) {
  TPageBar bar;
  bar.SetPageCount(5);
  bar.show();
  QSignalSpy changed(&bar, &TPageBar::NumChanged);
  QToolButton* page3 = nullptr;
  for (auto* b : bar.findChildren<QToolButton*>("btnPage"))
    if (b->text() == "3") page3 = b;
  ASSERT_NE(page3, nullptr);
  QAccessibleInterface* button = QAccessible::queryAccessibleInterface(page3);
  ASSERT_NE(button, nullptr);
  EXPECT_NE(button->role(), QAccessible::CheckBox);
  EXPECT_EQ(button->text(QAccessible::Name), QStringLiteral("3"));
  QAccessibleActionInterface* actions = button->actionInterface();
  ASSERT_NE(actions, nullptr);
  ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
  actions->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(changed.count() > 0 || changed.wait(5000));
  EXPECT_EQ(bar.CurrentPage(), 3);
  EXPECT_FALSE(page3->isCheckable());
}
