// The call pop-up on a real copy of record.db: the lookup, the texts, the
// repeat rule, the placement and the save from the pop-up.
#include <gtest/gtest.h>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <ctime>

#include "CustomerFixture.h"
#include "customers/UCallHint.h"
#include "customers/UEditCustomer.h"
#include "customers/UCustomerPage.h"
#include "mainwindow/UMainFrm.h"
#include "platform/UTreeCombo.h"

using custtest::G;

namespace {

// Puts a scripted runner in place of the edit dialog's usual one for one scope.
// SetEditDetailRunner hands back the runner it replaces, and the destructor reinstalls that one.
// The test lambdas capture locals by reference, so they must not stay installed after the scope,
// even when an ASSERT leaves the test early.
struct RunnerScope {
  explicit RunnerScope(TEditDetailRunner r) : previous(SetEditDetailRunner(std::move(r))) {}
  ~RunnerScope() { SetEditDetailRunner(std::move(previous)); }
  TEditDetailRunner previous;
};

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

}  // namespace

class CallHintTest : public custtest::CustomerDbTest {
 protected:
  void SetUp() override {
    CustomerDbTest::SetUp();
    if (HasFatalFailure()) return;
    globals_.MakeMainWindow();
    UseTestFolders();
  }
  void TearDown() override {
    delete frmCallHint;
    EXPECT_EQ(frmCallHint, nullptr);
    globals_.FreeMainWindow();
    CustomerDbTest::TearDown();
  }
  // The call area of the main window's dial box.
  QLabel* MainLabel(const char* name) {
    const std::string n(name);
    QLabel* l = n == "lblName" ? frmMain->lblName : n == "lblNo" ? frmMain->lblNo : nullptr;
    EXPECT_NE(l, nullptr) << name;
    return l;
  }
  QString CallPicture() { return frmMain->pnlPhoneStat->property("picture").toString(); }

  struct Row {
    std::string name, company, phone1, phone2, ctime, mtime;
    int64_t type = 0;
    int sex = 0;
  };
  std::vector<Row> Customers() {
    std::vector<Row> out;
    // The column order has to match the field order of Row, which is filled by position. Sorting
    // by ID makes rows[0] the customer added first.
    sql::Statement st(Db(),
                      "select cname, company, cphone1, cphone2, create_time, modify_time, customer_type, Sex "
                      "from Customer order by ID");
    while (st.Step())
      out.push_back({st.Text(0), st.Text(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5), st.Int64(6), st.Int(7)});
    return out;
  }
};

TEST_F(CallHintTest, FieldsForKnownUnknownAndEmptyNumbers) {
  const int64_t vip = AddType("VIP");
  const int64_t alice = AddCustomer("Alice", "13800000001", "", "Acme", vip);
  AddCustomer("", "13600000003", "", "NoName Co");
  AddCustomer("Bob", "", "13700000002", "Bob Ltd", 999);  // his type is gone

  // Kinds 1 and 2 are incoming calls, 3 is outgoing. The button text follows the name, not the
  // record: the NoName Co row exists and has an ID, yet it offers to add a contact. An empty
  // number gets ID 0 and no button, while an unknown one gets -1. The IDs alice + 1 and alice + 2
  // rely on the customers being added in sequence.
  const struct {
    uint8_t kind;
    const char* number;
    const char* title;
    bool income;
    const char* name;
    const char* company;
    const char* callNo;
    const char* button;
    bool buttonVisible;
    int32_t id;  // -1: a new caller
  } cases[] = {
      {1, "13800000001", "来电提醒", true, "Alice", "Acme", "13800000001", "编辑/查看联系人", true, int32_t(alice)},
      {3, "13700000002", "去电提醒", false, "Bob", "Bob Ltd", "13700000002", "编辑/查看联系人", true, int32_t(alice + 2)},
      {2, "13600000003", "来电提醒", true, "未知", "NoName Co", "13600000003", "添加联系人", true, int32_t(alice + 1)},
      {2, "13999999999", "来电提醒", true, "未知", "", "13999999999", "添加联系人", true, -1},
      {1, "", "来电提醒", true, "未知", "", "未知号码", "添加联系人", false, 0},
  };
  int key = 100;
  for (const auto& c : cases) {
    ShowCallHint(c.kind, c.number, ++key);
    ASSERT_NE(frmCallHint, nullptr);
    TfrmCallHint& f = *frmCallHint;
    SCOPED_TRACE(c.number);
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(f.windowTitle(), U(c.title));
    // isVisibleTo tests the image's own hidden state relative to the form, so it would hold even
    // if the form itself were not on screen.
    EXPECT_EQ(f.ImageIncome->isVisibleTo(&f), c.income);
    EXPECT_EQ(f.ImageOutCall->isVisibleTo(&f), !c.income);
    EXPECT_EQ(f.lbName->text(), U(c.name));
    EXPECT_EQ(f.lbCompany->text(), U(c.company));
    EXPECT_EQ(f.lbCallNo->text(), U(c.callNo));
    EXPECT_EQ(f.btnEdit->text(), U(c.button));
    EXPECT_EQ(f.btnEdit->isVisibleTo(&f), c.buttonVisible);
    EXPECT_EQ(f.lbDateTime->text().size(), 19);
    EXPECT_EQ(f.FCustomer.ID, c.id);
    EXPECT_EQ(f.FNumber, c.number);
    EXPECT_EQ(f.FKind, c.kind);
    EXPECT_EQ(f.FCallKey, key);
    // This label of the main window receives the number, not the caller's name: for Alice it reads
    // 13800000001.
    EXPECT_EQ(MainLabel("lblName")->text(), U(c.callNo));
    EXPECT_EQ(CallPicture(), c.income ? "CallIn" : "CallOut");
  }

  // The stored customer comes with all its fields and its type's name.
  ShowCallHint(1, "13800000001", 1);
  const TCustomerInfo& a = frmCallHint->FCustomer;
  EXPECT_EQ(a.Name.str(), "Alice");
  EXPECT_EQ(a.Sex, 1);
  EXPECT_EQ(a.QQ.str(), "qq");
  EXPECT_EQ(a.SID.str(), "sid");
  EXPECT_EQ(a.Address.str(), "addr");
  EXPECT_EQ(a.Remark.str(), "remark");
  EXPECT_EQ(a.TypeID, vip);
  EXPECT_EQ(a.TypeName.str(), "VIP");
  ShowCallHint(1, "13700000002", 2);
  EXPECT_EQ(frmCallHint->FCustomer.TypeID, 999);
  EXPECT_EQ(frmCallHint->FCustomer.TypeName.str(), "");
  // A new caller carries the number as the first contact number.
  ShowCallHint(1, "13999999999", 3);
  EXPECT_EQ(frmCallHint->FCustomer.Phone1.str(), "13999999999");
  EXPECT_EQ(frmCallHint->FCustomer.Name.str(), "");

  // The call end closes the pop-up and clears the call area.
  MainLabel("lblNo")->setText("8001");
  // Closing hides the form but keeps the object, so its fields can still be read. Key and number
  // are reset, and the next notice then counts as a new call.
  CloseCallHint();
  EXPECT_FALSE(frmCallHint->isVisible());
  EXPECT_EQ(frmCallHint->FCallKey, 0);
  EXPECT_EQ(frmCallHint->FNumber, "");
  EXPECT_EQ(MainLabel("lblName")->text(), "");
  EXPECT_EQ(MainLabel("lblNo")->text(), "");
  EXPECT_EQ(CallPicture(), "");
}

TEST_F(CallHintTest, RepeatRule) {
  AddCustomer("Alice", "13800000001", "", "Acme");
  const QString sentinel = "unchanged";
  auto mark = [&] { frmCallHint->lbDateTime->setText(sentinel); };
  auto refilled = [&] { return frmCallHint->lbDateTime->text() != sentinel; };

  ShowCallHint(1, "13800000001", 7);
  mark();
  ShowCallHint(1, "13800000001", 7);
  EXPECT_FALSE(refilled()) << "same key and number";
  ShowCallHint(3, "13800000001", 7);
  EXPECT_FALSE(refilled()) << "same key and number, other kind";
  EXPECT_EQ(frmCallHint->FKind, 1);

  ShowCallHint(1, "13800000001", 8);
  EXPECT_TRUE(refilled()) << "new key";
  mark();
  ShowCallHint(1, "13900000000", 8);
  EXPECT_TRUE(refilled()) << "new number";
  EXPECT_EQ(frmCallHint->lbName->text(), U("未知"));

  // Closed by hand: the call area stays as the notice filled it, and the same notice
  // shows the pop-up again.
  const QString nameBefore = MainLabel("lblName")->text();
  const QString numberBefore = MainLabel("lblNo")->text();
  ASSERT_FALSE(nameBefore.isEmpty());
  frmCallHint->close();
  EXPECT_FALSE(frmCallHint->isVisible());
  EXPECT_EQ(MainLabel("lblName")->text(), nameBefore);
  EXPECT_EQ(MainLabel("lblNo")->text(), numberBefore);
  mark();
  ShowCallHint(1, "13900000000", 8);
  EXPECT_TRUE(frmCallHint->isVisible());
  EXPECT_TRUE(refilled());

  // Kind 0: remembered, nothing shown, old texts kept; its repeat changes nothing.
  mark();
  MainLabel("lblName")->setText("call area");
  ShowCallHint(0, "13800000001", 9);
  EXPECT_EQ(frmCallHint->FCallKey, 9);
  EXPECT_EQ(frmCallHint->FNumber, "13800000001");
  EXPECT_FALSE(refilled());
  EXPECT_EQ(frmCallHint->lbName->text(), U("未知"));
  EXPECT_EQ(MainLabel("lblName")->text(), "call area");
  ShowCallHint(0, "13800000001", 9);
  EXPECT_FALSE(refilled());
  // A kind-4 notice for a new call does not show a hidden pop-up.
  frmCallHint->close();
  ShowCallHint(4, "13800000001", 10);
  EXPECT_FALSE(frmCallHint->isVisible());
}

// Placement is plain arithmetic, so it is tested without a window. The right edge stays 2 pixels
// inside the screen and the bottom edge rests on the taskbar: 1920 - 389 - 2 = 1529 and 1080 - 254
// - 40 = 786. The last row has a screen that starts at x = 1920, which shows that the screen's
// origin is added.
TEST(CallHintPlacement, BottomRightAboveTheTaskbar) {
  const struct {
    QRect screen;
    int taskbar;
    QSize window;
    QPoint at;
  } cases[] = {
      {QRect(0, 0, 1920, 1080), 40, QSize(381, 223), QPoint(1920 - 381 - 2, 1080 - 223 - 40)},
      {QRect(0, 0, 1920, 1080), 40, QSize(389, 254), QPoint(1529, 786)},
      {QRect(0, 0, 1920, 1080), 0, QSize(381, 223), QPoint(1537, 857)},
      {QRect(1920, 0, 1280, 1024), 30, QSize(381, 223), QPoint(1920 + 1280 - 383, 1024 - 253)},
  };
  for (const auto& c : cases) EXPECT_EQ(CallHintPlacement(c.screen, c.taskbar, c.window), c.at);
}

TEST_F(CallHintTest, PopUpSitsAtTheBottomRightOfItsScreen) {
  ShowCallHint(1, "13800000001", 1);
  QScreen* s = frmCallHint->screen();
  ASSERT_NE(s, nullptr);
  const QRect g = s->geometry();
  const QRect fr = frmCallHint->frameGeometry();
  EXPECT_EQ(frmCallHint->size(), QSize(381, 223));
  EXPECT_EQ(fr.x() + fr.width() + 2, g.x() + g.width());
  // The height is measured against the available area, which leaves out the taskbar, but the width
  // against the full screen. Adding x and width avoids QRect::right, which is one less.
  EXPECT_EQ(fr.y() + fr.height(), s->availableGeometry().y() + s->availableGeometry().height());
  EXPECT_TRUE(frmCallHint->windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(CallHintTest, AddingANewCallerFromThePopUp) {
  const int64_t vip = AddType("VIP");
  ShowCallHint(1, "13999999999", 5);
  {
    RunnerScope r([&](TfrmEditDetail& d) {
      EXPECT_FALSE(frmCallHint->isVisible());  // the pop-up closes first
      EXPECT_EQ(d.lbDisplayNo->text(), "13999999999");
      EXPECT_EQ(d.edtPhone1->text(), "13999999999");
      d.edtName->setText(U(" 王五 "));
      d.edtCompany->setText("Wang Co");
      d.treecbbCType->Tag = static_cast<int>(vip);
      d.btnSaveClick();
      return d.result();
    });
    frmCallHint->btnEditClick();
  }
  for (auto& b : Boxes()) ADD_FAILURE() << b.title.toStdString() << " / " << b.text.toStdString();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(frmMain->CustomerPage->CustomerListReloads, 1);
  auto rows = Customers();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, G("王五"));
  EXPECT_EQ(rows[0].company, "Wang Co");
  EXPECT_EQ(rows[0].phone1, "13999999999");
  EXPECT_EQ(rows[0].type, vip);
  EXPECT_EQ(rows[0].ctime.size(), 19u);
  EXPECT_EQ(rows[0].ctime, rows[0].mtime);

  // The next call from that number shows the saved name.
  ShowCallHint(1, "13999999999", 6);
  EXPECT_EQ(frmCallHint->lbName->text(), U("王五"));
  EXPECT_EQ(frmCallHint->btnEdit->text(), U("编辑/查看联系人"));
}

TEST_F(CallHintTest, UpdatingAKnownCustomerKeepsTypeAndCreationTime) {
  const int64_t vip = AddType("VIP");
  AddCustomer("", "13800000001", "", "Acme", vip);  // known, but without a name
  ShowCallHint(2, "13800000001", 5);
  EXPECT_EQ(frmCallHint->btnEdit->text(), U("添加联系人"));
  {
    RunnerScope r([&](TfrmEditDetail& d) {
      d.edtName->setText("Alice");
      d.btnSaveClick();
      return d.result();
    });
    frmCallHint->btnEditClick();
  }
  EXPECT_TRUE(Boxes().empty());
  auto rows = Customers();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].name, "Alice");
  EXPECT_EQ(rows[0].type, vip);
  EXPECT_EQ(rows[0].ctime, "2020-05-06 07:08:09");
  EXPECT_NE(rows[0].mtime, "2020-05-06 07:08:09");
  EXPECT_EQ(frmMain->CustomerPage->CustomerListReloads, 1);
}

TEST_F(CallHintTest, CancelStoresNothingAndDoesNotReload) {
  AddCustomer("Alice", "13800000001", "", "Acme");
  const auto before = Customers();
  ShowCallHint(1, "13800000001", 5);
  RunnerScope r([&](TfrmEditDetail& d) {
    d.edtName->setText("Changed");
    d.reject();
    return d.result();
  });
  frmCallHint->btnEditClick();
  EXPECT_FALSE(frmCallHint->isVisible());
  EXPECT_EQ(frmCallHint->FNumber, "");  // the call is forgotten
  EXPECT_EQ(Customers()[0].name, before[0].name);
  EXPECT_EQ(frmMain->CustomerPage->CustomerListReloads, 0);
}

TEST_F(CallHintTest, ANoticeDuringTheDialogDoesNotRedirectTheSave) {
  const int64_t alice = AddCustomer("Alice", "13800000001", "", "Acme");
  AddCustomer("Bob", "13700000002", "", "Bob Ltd");
  ShowCallHint(1, "13800000001", 5);
  RunnerScope r([&](TfrmEditDetail& d) {
    // This refills the pop-up's FCustomer with Bob while Alice's dialog is still open. The save
    // must use the customer taken at the click; reading FCustomer afterwards would write Acme 2
    // into Bob's row.
    ShowCallHint(1, "13700000002", 6);  // another call arrives meanwhile
    d.edtCompany->setText("Acme 2");
    d.btnSaveClick();
    return d.result();
  });
  frmCallHint->btnEditClick();
  sql::Statement st(Db(), "select company from Customer where ID = ?1");
  st.Bind(1, alice);
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Text(0), "Acme 2");
  const auto rows = Customers();
  EXPECT_EQ(rows[1].company, "Bob Ltd");
}

TEST_F(CallHintTest, FailedSavesAreReported) {
  // An update that finds no row: the customer was deleted while the pop-up showed.
  const int64_t alice = AddCustomer("Alice", "13800000001", "", "Acme");
  ShowCallHint(1, "13800000001", 5);
  {
    sql::Statement del(Db(), "delete from Customer where ID = ?1");
    del.Bind(1, alice);
    del.Run();
  }
  {
    RunnerScope r([&](TfrmEditDetail& d) {
      d.btnSaveClick();
      return d.result();
    });
    frmCallHint->btnEditClick();
  }
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, U("修改客户信息失败!"));
  EXPECT_EQ(Boxes()[0].icon, mbkError);
  EXPECT_EQ(frmMain->CustomerPage->CustomerListReloads, 1);

  // An insert that fails: the table is gone.
  ShowCallHint(1, "13999999999", 6);
  Db().Exec("alter table Customer rename to CustomerGone");
  {
    RunnerScope r([&](TfrmEditDetail& d) {
      d.btnSaveClick();
      return d.result();
    });
    frmCallHint->btnEditClick();
  }
  // The list's reload then reports its own failure on the missing table.
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[1].text, U("添加客户失败!"));
  EXPECT_EQ(Boxes()[2].text, U("获取客户资料失败！"));
  EXPECT_EQ(frmMain->CustomerPage->CustomerListReloads, 2);

  // A lookup that fails offers the number as a new caller.
  ShowCallHint(1, "13800000001", 7);
  EXPECT_EQ(frmCallHint->FCustomer.ID, -1);
  EXPECT_EQ(frmCallHint->FCustomer.Phone1.str(), "13800000001");
  EXPECT_EQ(frmCallHint->lbName->text(), U("未知"));
}
