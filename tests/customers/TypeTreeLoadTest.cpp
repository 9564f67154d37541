// The customer-type tree rebuilt from CustomerType by the main window and saved
// to the tree file, on a real copy of record.db: nesting, sibling order, trimmed
// captions, a type whose parent is gone, and a failing query.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

#include "CustomerFixture.h"
#include "customers/UEditCustomer.h"
#include "customers/UTypeTreeLoad.h"
#include "customers/UCustomerPage.h"
#include "mainwindow/UMainFrm.h"
#include "platform/UTreeCombo.h"

using custtest::G;

namespace {

TTypeTreeNode Type(const char* utf8Caption, const char* id, const char* level,
                   std::vector<TTypeTreeNode> children = {}) {
  TTypeTreeNode n;
  n.Caption = G(utf8Caption);
  n.IDText = id;
  n.LevelText = level;
  n.Children = std::move(children);
  return n;
}

struct RunnerScope {
  explicit RunnerScope(TEditDetailRunner r) : previous(SetEditDetailRunner(std::move(r))) {}
  ~RunnerScope() { SetEditDetailRunner(std::move(previous)); }
  TEditDetailRunner previous;
};

}  // namespace

class TypeTreeLoadTest : public custtest::CustomerDbTest {
 protected:
  void SetUp() override {
    CustomerDbTest::SetUp();
    if (HasFatalFailure()) return;
    frm_ = std::make_unique<TfrmMain>();
    UseTestFolders();
    // As on a fresh install: no tree file yet.
    ASSERT_TRUE(QFile::remove(Path()));
  }
  void TearDown() override {
    frm_.reset();
    CustomerDbTest::TearDown();
  }

  QString Path() const { return QString::fromStdString(TypeTreeFilePath()); }

  // A row with its key, parent and seq given; clevel holds a value the loader
  // must not use.
  void AddRow(int64_t id, const char* utf8Name, int64_t parent, int64_t seq) {
    sql::Statement st(Db(),
                      "insert into CustomerType(ID, ctypename, clevel, parent_id, seq, create_time, modify_time) "
                      "values(?1, ?2, 'stale.', ?3, ?4, '2024-01-01 00:00:00', '2024-01-01 00:00:00')");
    st.Bind(1, id).Bind(2, G(utf8Name)).Bind(3, parent).Bind(4, seq);
    st.Run();
  }

  std::unique_ptr<TfrmMain> frm_;
};

TEST_F(TypeTreeLoadTest, RowsBecomeTheTreeAndTheFileTheCustomerDialogReads) {
  AddRow(3, "VIP", 0, 0);
  AddRow(1, "  普通 ", 0, 1);   // trimmed; after VIP by seq whatever its ID
  AddRow(7, "金卡", 3, 1);
  AddRow(8, "银卡", 3, 0);      // first child of VIP by seq
  AddRow(9, "钻石", 7, 0);      // third level
  AddRow(12, "孤儿", 42, 0);    // parent gone: under the root, level "42."
  AddRow(13, "负父", -1, 0);    // parent_id below zero: top level

  frm_->CustomerPage->LoadCustomerTypes();

  TTypeTreeNode expected = TypeTreeRoot();
  TTypeTreeNode vip = Type("VIP", "3", "0.", {Type("银卡", "8", "0.3."),
                                              Type("金卡", "7", "0.3.", {Type("钻石", "9", "0.3.7.")})});
  expected.Children = {Type("负父", "13", "0."), vip, Type("普通", "1", "0."), Type("孤儿", "12", "42.")};

  ASSERT_TRUE(frm_->CustomerPage->TypeTree);
  EXPECT_EQ(*frm_->CustomerPage->TypeTree, expected);
  const auto back = LoadTypeTreeFile(TypeTreeFilePath());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], expected);
  EXPECT_TRUE(Boxes().empty());

  // The customer dialog now opens with the types in its chooser.
  bool ran = false;
  RunnerScope r([&](TfrmEditDetail& d) {
    ran = true;
    const auto found =
        d.treecbbCType->Tree()->findItems(QString::fromUtf8("钻石"), Qt::MatchExactly | Qt::MatchRecursive);
    EXPECT_EQ(found.size(), 1);
    if (!found.isEmpty()) {
      d.treecbbCType->SelectNode(found.first());
      EXPECT_EQ(d.treecbbCType->Tag, 9);
    }
    d.reject();
    return d.result();
  });
  TCustomerInfo info;
  EXPECT_FALSE(EditCustomer(1, info, "13800000001"));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(Boxes().empty());

  // A second load rebuilds from the table instead of adding to the old tree.
  sql::Statement(Db(), "delete from CustomerType where ID <> 3").Run();
  frm_->CustomerPage->LoadCustomerTypes();
  EXPECT_EQ(LoadTypeTreeFile(TypeTreeFilePath())[0].Children, std::vector<TTypeTreeNode>{Type("VIP", "3", "0.")});
}

TEST_F(TypeTreeLoadTest, FailingQueryStillWritesTheRootAndAnUnwritableFileIsSilent) {
  AddRow(3, "VIP", 0, 0);
  Db().Exec("drop table CustomerType");

  frm_->CustomerPage->LoadCustomerTypes();

  EXPECT_EQ(QFileInfo(Path()).size(), 56);
  const auto back = LoadTypeTreeFile(TypeTreeFilePath());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0], TypeTreeRoot());
  EXPECT_EQ(*frm_->CustomerPage->TypeTree, TypeTreeRoot());
  EXPECT_TRUE(Boxes().empty());

  // The tree file's folder is gone: saving fails without a message.
  const std::string saved = DataPath;
  DataPath = saved + "missing/";
  EXPECT_FALSE(frm_->CustomerPage->SaveTypeTree());
  DataPath = saved;
  EXPECT_TRUE(frm_->CustomerPage->SaveTypeTree());
  EXPECT_TRUE(Boxes().empty());
}
