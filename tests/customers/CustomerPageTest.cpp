// The customer page on a real copy of record.db: the list with its search and
// paging, the type tree with its path codes and tree file, the editing handlers,
// the two initialisations, and import and export through the page (the workbook
// read back and written by openpyxl). Every box, input, file chooser and dialog
// is scripted.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QHeaderView>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "CustomerFixture.h"
#include "customers/UCustomerList.h"
#include "customers/UCustomerPage.h"
#include "customers/UEditCustomer.h"
#include "platform/UTreeCombo.h"
#include "customers/UImportOption.h"
#include "customers/UTypeTreeFile.h"
#include "data/ULongWork.h"
#include "mainwindow/UMainFrm.h"
#include "platform/UFrameIcons.h"
#include "platform/UPageBar.h"
#include "support/TypeChain.h"
#include "support/WholeFile.h"
#include "support/XlsxTool.h"

using custtest::G;

namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

struct RunnerScope {
  explicit RunnerScope(TEditDetailRunner r) : previous(SetEditDetailRunner(std::move(r))) {}
  ~RunnerScope() { SetEditDetailRunner(std::move(previous)); }
  TEditDetailRunner previous;
};

TTypeTreeNode Node(const char* utf8Caption, int64_t id, const std::string& level, bool expanded = false,
                   std::vector<TTypeTreeNode> children = {}) {
  TTypeTreeNode n;
  n.Caption = G(utf8Caption);
  n.IDText = std::to_string(id);
  n.LevelText = level;
  n.Expanded = expanded;
  n.Children = std::move(children);
  return n;
}

}  // namespace

class CustomerPageTest : public custtest::CustomerDbTest {
 protected:
  void SetUp() override {
    CustomerDbTest::SetUp();
    if (HasFatalFailure()) return;
    frm_ = std::make_unique<TfrmMain>();
    UseTestFolders();
    page_ = frm_->CustomerPage;
    // As the start-up does.
    page_->LoadCustomerTypes();
    page_->ExpandTypeRoot();
    page_->ResetCustomerFilter();
  }
  void TearDown() override {
    frm_.reset();
    CustomerDbTest::TearDown();
  }

  int Rows() const { return page_->dbGridCustomer->rowCount(); }
  // Grid cell text; data rows count from 1.
  QString Cell(int row, int col) const {
    const QTableWidgetItem* it = page_->dbGridCustomer->item(row - 1, col);
    return it ? it->text() : QString();
  }
  QStringList Names() const {
    QStringList l;
    for (int r = 1; r <= Rows(); ++r)
      if (!Cell(r, cgNumber).isEmpty()) l << Cell(r, cgName);
    return l;
  }
  QTreeWidgetItem* TypeNode(const char* utf8Caption) const {
    const auto found = page_->tvType->findItems(U(utf8Caption), Qt::MatchExactly | Qt::MatchRecursive);
    return found.isEmpty() ? nullptr : found.first();
  }
  void Select(QTreeWidgetItem* n) { page_->tvType->setCurrentItem(n); }
  QTreeWidgetItem* Root() const { return page_->TypeRoot(); }

  int64_t AddTypeRow(const char* utf8Name, int64_t parent, const std::string& level, int64_t seq, int64_t id = 0) {
    sql::Statement st(Db(),
                      "insert into CustomerType(ID, ctypename, clevel, parent_id, seq, create_time, modify_time) "
                      "values(?1, ?2, ?3, ?4, ?5, '2024-01-01 00:00:00', '2024-01-01 00:00:00')");
    if (id > 0)
      st.Bind(1, id);
    else
      st.BindNull(1);
    st.Bind(2, G(utf8Name)).Bind(3, level).Bind(4, parent).Bind(5, seq);
    return st.Insert();
  }
  int64_t Count(const char* table) {
    sql::Statement st(Db(), std::string("select count(*) from ") + table);
    st.Step();
    return st.Int64(0);
  }
  std::vector<int64_t> Ids(const char* table) {
    std::vector<int64_t> ids;
    sql::Statement st(Db(), std::string("select ID from ") + table + " order by ID");
    while (st.Step()) ids.push_back(st.Int64(0));
    return ids;
  }
  std::optional<int64_t> Sequence(const char* table) {
    sql::Statement st(Db(), "select seq from sqlite_sequence where name = ?1");
    st.Bind(1, table);
    if (!st.Step()) return std::nullopt;
    return st.Int64(0);
  }
  std::string TreeFile() const { return ReadWholeFile(TypeTreeFilePath()); }
  std::string TempPath(const char* name) const { return tmp_.filePath(name).toStdString(); }

  std::unique_ptr<TfrmMain> frm_;
  TCustomerPage* page_ = nullptr;
  QTemporaryDir tmp_;
};

// ------------------------------------------------------------------ plain rules

TEST(CustomerListRules, PathCodesFiltersPagesAndTheCheckedList) {
  EXPECT_EQ(TypeSubtreePrefix("0.3.", "7"), "0.3.7.");
  EXPECT_EQ(CustomerTypeCondition("0", ""), "(customer_type=0 or cLevel like '0.%')");
  EXPECT_EQ(CustomerTypeCondition("7", "0.3."), "(customer_type=7 or cLevel like '0.3.7.%')");
  for (auto [id, level] : std::vector<std::pair<const char*, const char*>>{
           {"7 or 1=1", "0."}, {"", "0."}, {"-3", "0."}, {"7", "0.' or '1'='1"}, {"7", "0.3.%"}})
    EXPECT_THROW(CustomerTypeCondition(id, level), TPathCodeError) << id << " / " << level;

  // A key is one group joined to the type part with "and"; an empty key leaves the type part alone.
  const TCustomerFilterParts typed = BuildCustomerSearch("(customer_type=7 or cLevel like '0.7.%')", " \tAb%c  ");
  EXPECT_EQ(typed.KeyPattern, "%Ab%c%");
  EXPECT_EQ(typed.Filter, "(customer_type=7 or cLevel like '0.7.%') and " + CustomerSearchCondition());
  EXPECT_EQ(BuildCustomerSearch("", "x").Filter, CustomerSearchCondition());
  const TCustomerFilterParts blank = BuildCustomerSearch("(t)", "   ");
  EXPECT_EQ(blank.Filter, "(t)");
  EXPECT_TRUE(blank.KeyPattern.empty());

  const struct {
    int64_t count;
    int32_t size, pages;
  } paging[] = {{0, 20, 1}, {1, 20, 1}, {20, 20, 1}, {21, 20, 2}, {45, 20, 3}, {45, 50, 1}, {45, 0, 3}};
  for (const auto& p : paging) EXPECT_EQ(CustomerPageCount(p.count, p.size), p.pages) << p.count << "/" << p.size;
  EXPECT_EQ(CustomerRunningNumber(3, 20, 5), 45);
  EXPECT_EQ(CustomerRunningNumber(INT32_MAX, 50, 50), (int64_t{INT32_MAX} - 1) * 50 + 50);
  const std::string pageSql = CustomerPageSql("", 20, 3);
  EXPECT_EQ(pageSql.substr(pageSql.size() - 30), "order by id limit 20 offset 40");

  EXPECT_EQ(CheckedIdList({"3", " 7", "x", "0", "-2", "12abc", "9", ""}), "3,7,9");
  EXPECT_EQ(CheckedIdList({"0", "abc"}), "");
}

// ------------------------------------------------------------------ the list

TEST_F(CustomerPageTest, FortyFiveCustomersAtTwentyPerPage) {
  for (int i = 1; i <= 45; ++i) {
    const std::string name = "c" + std::to_string(i);
    AddCustomer(name.c_str(), ("1380000" + std::to_string(1000 + i)).c_str(), "", "co");
  }
  page_->ResetCustomerFilter();
  EXPECT_EQ(page_->lbFooter->text(), U("记录总数：45 条"));
  EXPECT_EQ(page_->mlcb1->PageCount(), 3);
  EXPECT_EQ(page_->mlcb1->CurrentPage(), 1);
  ASSERT_EQ(Rows(), 20);
  EXPECT_EQ(Cell(1, cgNumber), "1");
  EXPECT_EQ(Cell(20, cgNumber), "20");

  page_->edtSkip->setText("3");
  page_->btnSkip->click();
  EXPECT_EQ(page_->mlcb1->CurrentPage(), 3);
  ASSERT_EQ(Rows(), 5);
  EXPECT_EQ(Cell(1, cgNumber), "41");
  EXPECT_EQ(Cell(5, cgNumber), "45");
  EXPECT_EQ(Cell(5, cgName), "c45");

  // A reload with the same page count stays on the page.
  page_->LoadCustomers(page_->FCustomerFilter);
  EXPECT_EQ(page_->mlcb1->CurrentPage(), 3);

  // GO with pages the bar does not have, or nothing, changes nothing.
  for (const char* t : {"0", "-1", "4", ""}) {
    page_->edtSkip->setText(t);
    page_->btnSkip->click();
    EXPECT_EQ(page_->mlcb1->CurrentPage(), 3) << t;
  }
  EXPECT_TRUE(Boxes().empty());
  // A text that is no number: the conversion's error, the page stays.
  page_->edtSkip->setText("abc");
  page_->btnSkip->click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, U("错误"));
  EXPECT_TRUE(Boxes()[0].text.contains("'abc' is not a valid integer value"));
  EXPECT_EQ(page_->mlcb1->CurrentPage(), 3);
  // Enter in the page edit jumps too.
  page_->edtSkip->setText("2");
  QTest::keyClick(page_->edtSkip, Qt::Key_Return);
  EXPECT_EQ(page_->mlcb1->CurrentPage(), 2);
  EXPECT_EQ(Cell(1, cgNumber), "21");

  // The grid's look.
  QTableWidget* g = page_->dbGridCustomer;
  EXPECT_EQ(g->font().family(), U("宋体"));
  EXPECT_EQ(g->font().pixelSize(), 12);
  EXPECT_EQ(g->horizontalHeader()->height(), 22);
  const int widths[cgColumnCount] = {28, 30, 0, 111, 120, 100, 101, 0, 0, 0, 0, 120, 120, 40, 40};
  for (int c = 0; c < cgColumnCount; ++c) {
    EXPECT_EQ(g->isColumnHidden(c), widths[c] == 0) << c;
    if (c == cgCreateTime || c == cgModifyTime) {
      // The given width, unless the font cuts a whole time there: then exactly
      // the width the view's delegate needs to show it.
      QStyleOptionViewItem o;
      o.initFrom(g);
      o.font = g->font();
      o.fontMetrics = QFontMetrics(g->font());
      const QModelIndex i = g->model()->index(0, c);
      ASSERT_EQ(i.data().toString().size(), 19);
      const int need = std::max(g->itemDelegateForIndex(i)->sizeHint(o, i).width() + (g->showGrid() ? 1 : 0),
                                g->horizontalHeader()->sectionSizeHint(c));
      EXPECT_EQ(g->columnWidth(c), std::max(widths[c], need)) << c;
    } else if (widths[c]) {
      EXPECT_EQ(g->columnWidth(c), widths[c]) << c;
    }
  }
  EXPECT_EQ(g->horizontalHeaderItem(cgEdit)->text(), U("查看"));
  EXPECT_EQ(g->horizontalHeaderItem(cgDelete)->text(), U("删除"));
  EXPECT_EQ(g->palette().color(QPalette::Highlight), QColor(182, 202, 234));
  EXPECT_EQ(g->item(1, cgName)->background().color(), QColor(230, 230, 230));  // row 2
  EXPECT_EQ(g->item(1, cgIndex)->background().style(), Qt::NoBrush);         // column 0 keeps its colour
  EXPECT_EQ(g->item(0, cgName)->background().style(), Qt::NoBrush);           // row 1
  EXPECT_TRUE(g->item(0, cgIndex)->flags() & Qt::ItemIsUserCheckable);
  EXPECT_EQ(g->item(0, cgIndex)->checkState(), Qt::Unchecked);
  EXPECT_TRUE(page_->dbGridCustomerHeader->BoxVisible());

  // Page size 50: one page, page 1.
  page_->cbbPageCnt->setCurrentIndex(3);
  EXPECT_EQ(page_->FCustomerPageSize, 50);
  EXPECT_EQ(page_->mlcb1->PageCount(), 1);
  EXPECT_EQ(page_->mlcb1->CurrentPage(), 1);
  EXPECT_EQ(Rows(), 45);
}

TEST_F(CustomerPageTest, EmptyListShowsOneBlankRowAndAFailedQueryIsReported) {
  EXPECT_EQ(page_->lbFooter->text(), U("记录总数：0 条"));
  EXPECT_EQ(page_->mlcb1->PageCount(), 1);
  ASSERT_EQ(Rows(), 1);
  EXPECT_TRUE(Cell(1, cgNumber).isEmpty());
  EXPECT_FALSE(page_->dbGridCustomer->item(0, cgIndex)->flags() & Qt::ItemIsUserCheckable);
  EXPECT_FALSE(page_->dbGridCustomerHeader->BoxVisible());

  // The edit and delete cells of the blank row, and a double click on the header, do nothing.
  RunnerScope r([](TfrmEditDetail&) {
    ADD_FAILURE() << "the dialog opened";
    return 0;
  });
  page_->dbGridCustomerClickCell(1, cgDelete);
  page_->dbGridCustomerClickCell(1, cgEdit);
  page_->dbGridCustomerDblClickCell(0, cgName);
  EXPECT_TRUE(Boxes().empty());
  page_->tbCustomerItems2Click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, U("请先点击选择需要删除的行"));
  // The blank row is the current one, as in a data-aware grid: "修改" finds no
  // customer's ID there and stops without a word.
  EXPECT_EQ(page_->dbGridCustomer->currentRow(), 0);
  page_->tbCustomerItems1Click();
  EXPECT_EQ(Boxes().size(), 1u);
  // With no row current at all, it asks for one.
  page_->dbGridCustomer->setCurrentCell(-1, -1);
  page_->tbCustomerItems1Click();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, U("请选中一个您需要修改的客户！"));

  // A count that fails shows nothing; the failing page query is reported.
  AddCustomer("a", "1", "", "");
  Db().Exec("alter table Customer rename to CustomerGone");
  page_->ResetCustomerFilter();
  EXPECT_EQ(page_->lbFooter->text(), U("记录总数：0 条"));
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[2].title, U("提示"));
  EXPECT_EQ(Boxes()[2].text, U("获取客户资料失败！"));
  EXPECT_EQ(Boxes()[2].icon, mbkError);
  EXPECT_TRUE(Cell(1, cgNumber).isEmpty());
}

TEST_F(CustomerPageTest, SearchTrimsIgnoresLatinCaseAndStaysInsideTheSelectedType) {
  const int64_t a = AddTypeRow("A", 0, "0.", 0);
  const int64_t a1 = AddTypeRow("A1", a, "0." + std::to_string(a) + ".", 0);
  const int64_t b = AddTypeRow("B", 0, "0.", 1);
  AddCustomer("Alice", "111", "", "Acme", a1);
  AddCustomer("alfred", "222", "", "O'Brien", a);
  const int64_t bob = AddCustomer("Bob", "333", "", "Bobco", b);
  AddCustomer("Gone", "444", "", "x", 99);  // its type row no longer exists
  AddCustomer("Plain", "555", "", "y", 0);
  {
    sql::Statement st(Db(), "update Customer set csid = 'XK-77' where ID = ?1");
    st.Bind(1, bob);
    st.Run();
  }
  page_->LoadCustomerTypes();
  page_->ResetCustomerFilter();
  EXPECT_EQ(Names().size(), 5);  // no node selected: every customer

  // Selecting a type: that type and every type below it; the search edit is emptied.
  page_->edtSearchKey->setText("left over");
  Select(TypeNode("A"));
  EXPECT_TRUE(page_->edtSearchKey->text().isEmpty());
  EXPECT_EQ(page_->FCustomerFilter,
            "(customer_type=" + std::to_string(a) + " or cLevel like '0." + std::to_string(a) + ".%')");
  EXPECT_EQ(Names(), (QStringList{"Alice", "alfred"}));

  // Blanks around the key and the case of Latin letters do not matter.
  page_->edtSearchKey->setText("  ALI  ");
  page_->btnSearch->click();
  EXPECT_EQ(page_->FCustomerKeyPattern, "%ALI%");
  EXPECT_EQ(Names(), QStringList{"Alice"});
  page_->edtSearchKey->setText("o'b");  // a quote is a plain character of the bound key
  QTest::keyClick(page_->edtSearchKey, Qt::Key_Return);
  EXPECT_EQ(Names(), QStringList{"alfred"});

  // A key that only the identity number of another type's customer holds finds nothing here.
  page_->edtSearchKey->setText("xk-77");
  page_->btnSearchClick();
  EXPECT_TRUE(Names().isEmpty());
  EXPECT_EQ(page_->lbFooter->text(), U("记录总数：0 条"));
  Select(TypeNode("B"));
  page_->edtSearchKey->setText("xk-77");
  page_->btnSearchClick();
  EXPECT_EQ(Names(), QStringList{"Bob"});

  // The root: every customer without search; with a search, types 0 and the types that exist.
  Select(Root());
  EXPECT_TRUE(page_->FCustomerFilter.empty());
  EXPECT_EQ(Names().size(), 5);
  page_->btnSearchClick();
  EXPECT_EQ(Names(), (QStringList{"Alice", "alfred", "Bob", "Plain"}));
  EXPECT_TRUE(Boxes().empty());
}

// ------------------------------------------------------------------ the type tree

TEST_F(CustomerPageTest, AddRenameAndCancelKeepTableTreeAndFileInStep) {
  // Nothing selected: a top-level type, and the root becomes the selected node.
  page_->tvType->setCurrentItem(nullptr);
  Presenter().Type(U("甲"));
  page_->MlSkinToolbar2Items0Click();
  EXPECT_EQ(page_->tvType->currentItem(), Root());
  ASSERT_EQ(Presenter().inputs().size(), 1u);
  EXPECT_EQ(Presenter().inputs()[0].caption, U("新增客户类型"));
  EXPECT_EQ(Presenter().inputs()[0].prompt, U("输入客户类型名称"));
  EXPECT_EQ(Presenter().inputs()[0].note, U("当前所属客户类型: [ 客户类型 ]"));
  Presenter().Type(U("  乙 "));  // stored as typed
  page_->MlSkinToolbar2Items0Click();
  Select(TypeNode("甲"));
  Presenter().Type(U("甲一"));
  page_->MlSkinToolbar2Items0Click();
  Select(TypeNode("甲一"));
  Presenter().Type(U("甲一一"));
  page_->MlSkinToolbar2Items0Click();
  EXPECT_TRUE(Boxes().empty());

  struct TypeRow {
    std::string name, level;
    int64_t id, parent, seq;
    bool operator==(const TypeRow&) const = default;
  };
  std::vector<TypeRow> rows;
  {
    sql::Statement st(Db(), "select ID, ctypename, clevel, parent_id, seq from CustomerType order by ID");
    while (st.Step()) rows.push_back({st.Text(1), st.Text(2), st.Int64(0), st.Int64(3), st.Int64(4)});
  }
  ASSERT_EQ(rows.size(), 4u);
  const int64_t j = rows[0].id, y = rows[1].id, j1 = rows[2].id, j11 = rows[3].id;
  const std::string jl = "0." + std::to_string(j) + ".";
  EXPECT_EQ(rows[0], (TypeRow{G("甲"), "0.", j, 0, 0}));
  EXPECT_EQ(rows[1], (TypeRow{G("  乙 "), "0.", y, 0, 1}));
  EXPECT_EQ(rows[2], (TypeRow{G("甲一"), jl, j1, j, 0}));
  EXPECT_EQ(rows[3], (TypeRow{G("甲一一"), jl + std::to_string(j1) + ".", j11, j1, 0}));

  // The file: the root with its subtree, each parent that got a child open.
  TTypeTreeNode root = TypeTreeRoot();
  root.Expanded = true;
  root.Children = {Node("甲", j, "0.", true,
                        {Node("甲一", j1, jl, true, {Node("甲一一", j11, jl + std::to_string(j1) + ".")})}),
                   Node("  乙 ", y, "0.")};
  EXPECT_EQ(TreeFile(), EncodeTypeTree({root}));
  EXPECT_EQ(TreeFile().substr(0, 4), std::string("\1\0\0\0", 4));
  EXPECT_EQ(TreeFile()[4 + 22], '\1');  // the root is open

  // A cancelled add stores nothing and leaves the file as it was.
  const std::string before = TreeFile();
  Presenter().Type(std::nullopt);
  page_->MlSkinToolbar2Items0Click();
  EXPECT_EQ(Count("CustomerType"), 4);
  EXPECT_EQ(TreeFile(), before);

  // Rename after the question; the file follows.
  Select(TypeNode("甲一"));
  Presenter().Type(U("丙"));
  page_->MlSkinToolbar2Items1Click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, U("确定修改 [ 甲一 ] 的名称? "));
  EXPECT_EQ(Presenter().inputs().back().value, U("甲一"));
  EXPECT_EQ(Presenter().inputs().back().note, U("当前客户类型: [ 甲一 ]"));
  ASSERT_NE(TypeNode("丙"), nullptr);
  root.Children[0].Children[0].Caption = G("丙");
  EXPECT_EQ(TreeFile(), EncodeTypeTree({root}));
  {
    sql::Statement st(Db(), "select ctypename from CustomerType where ID = ?1");
    st.Bind(1, j1);
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Text(0), G("丙"));
  }
  // Answering no to the question asks for no name.
  const size_t inputs = Presenter().inputs().size();
  Presenter().Answer(false);
  page_->MlSkinToolbar2Items1Click();
  EXPECT_EQ(Presenter().inputs().size(), inputs);

  // With the root selected, rename and delete do nothing.
  Select(Root());
  const size_t boxes = Boxes().size();
  page_->MlSkinToolbar2Items1Click();
  page_->MlSkinToolbar2Items2Click();
  EXPECT_EQ(Boxes().size(), boxes);
  EXPECT_EQ(Presenter().inputs().size(), inputs);

  // The next load shows the names trimmed, siblings in seq order.
  page_->LoadCustomerTypes();
  ASSERT_EQ(Root()->childCount(), 2);
  EXPECT_EQ(Root()->child(1)->text(0), U("乙"));
  EXPECT_EQ(Root()->child(0)->child(0)->text(0), U("丙"));
}

TEST_F(CustomerPageTest, DeletingATypeRemovesTwoLevelsBelowItWithTheirCustomers) {
  // IDs picked so that a neighbouring branch's level begins with the same digits (0.10.).
  AddTypeRow("A", 0, "0.", 0, 1);
  AddTypeRow("A1", 1, "0.1.", 0, 2);
  AddTypeRow("A2", 2, "0.1.2.", 0, 3);
  AddTypeRow("B", 0, "0.", 1, 4);
  AddTypeRow("X", 0, "0.", 2, 10);
  AddTypeRow("X1", 10, "0.10.", 0, 13);
  const char* names[] = {"inA", "inA1", "inA2", "inB", "inX1", "none"};
  const int64_t types[] = {1, 2, 3, 4, 13, 0};
  for (int i = 0; i < 6; ++i) AddCustomer(names[i], "1", "", "", types[i]);
  page_->LoadCustomerTypes();

  Select(TypeNode("A"));
  page_->MlSkinToolbar2Items2Click();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[0].text, U("删除【 A 】将删除其下所有客户资料, 是否确定? "));
  EXPECT_EQ(Boxes()[1].text, U("删除成功！"));
  EXPECT_EQ(Ids("CustomerType"), (std::vector<int64_t>{4, 10, 13}));
  std::vector<std::string> left;
  {
    sql::Statement st(Db(), "select cname from Customer order by ID");
    while (st.Step()) left.push_back(st.Text(0));
  }
  EXPECT_EQ(left, (std::vector<std::string>{"inB", "inX1", "none"}));
  EXPECT_EQ(TypeNode("A"), nullptr);
  EXPECT_EQ(TypeNode("A2"), nullptr);
  const auto back = LoadTypeTreeFile(TypeTreeFilePath());
  ASSERT_EQ(back.size(), 1u);
  ASSERT_EQ(back[0].Children.size(), 2u);
  EXPECT_EQ(back[0].Children[0].IDText, "4");
  EXPECT_EQ(back[0].Children[1].Children.at(0).IDText, "13");

  // A delete that fails deletes nothing and keeps the node.
  Db().Exec("alter table Customer rename to CustomerGone");
  Select(TypeNode("X"));
  page_->MlSkinToolbar2Items2Click();
  // The list itself reports the missing table on the selection and on the reload.
  ASSERT_EQ(Boxes().size(), 6u);
  EXPECT_EQ(Boxes()[2].text, U("获取客户资料失败！"));
  EXPECT_EQ(Boxes()[4].text, U("删除当前客户类型失败！"));
  EXPECT_NE(TypeNode("X"), nullptr);
  EXPECT_EQ(Ids("CustomerType"), (std::vector<int64_t>{4, 10, 13}));

  // A node whose ID is no number is refused before the question.
  TypeNode("B")->setData(0, Qt::UserRole, QStringLiteral("4 or 1=1"));
  Select(TypeNode("B"));
  const size_t n = Boxes().size();
  page_->MlSkinToolbar2Items2Click();
  ASSERT_EQ(Boxes().size(), n + 1);
  EXPECT_EQ(Boxes()[n].text, U("当前客户类型信息有误，请刷新! "));
  EXPECT_EQ(Ids("CustomerType"), (std::vector<int64_t>{4, 10, 13}));
}

// ------------------------------------------------------------------ customer editing

TEST_F(CustomerPageTest, AddChangeAndDeleteThroughTheDialogAndTheGrid) {
  {
    RunnerScope r([](TfrmEditDetail& d) {
      d.edtName->setText("Ann");
      d.edtPhone1->setText("777");
      d.edtCompany->setText("Ann's");
      d.btnSaveClick();
      return d.result();
    });
    page_->tbCustomerItems0Click();
  }
  EXPECT_TRUE(Boxes().empty());
  ASSERT_EQ(Names(), QStringList{"Ann"});
  EXPECT_EQ(Cell(1, cgCompany), "Ann's");
  EXPECT_EQ(Cell(1, cgCreateTime), Cell(1, cgModifyTime));
  Db().Exec("update Customer set create_time = '2020-01-01 00:00:00', modify_time = '2020-01-01 00:00:00'");

  // A change from the edit cell keeps the creation time.
  {
    RunnerScope r([](TfrmEditDetail& d) {
      EXPECT_EQ(d.edtName->text(), "Ann");
      d.edtName->setText("Anna");
      d.btnSaveClick();
      return d.result();
    });
    page_->dbGridCustomer->setCurrentCell(0, cgEdit);
    page_->dbGridCustomerClickCell(1, cgEdit);
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Cell(1, cgName), "Anna");
  EXPECT_EQ(Cell(1, cgCreateTime), "2020-01-01 00:00:00");
  EXPECT_NE(Cell(1, cgModifyTime), "2020-01-01 00:00:00");

  // A customer deleted meanwhile: reported, and no dialog offers a blank record for saving.
  Db().Exec("delete from Customer");
  {
    RunnerScope r([](TfrmEditDetail&) {
      ADD_FAILURE() << "the dialog opened";
      return 0;
    });
    page_->dbGridCustomerDblClickCell(1, cgName);
  }
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, U("获取客户资料失败！"));
  EXPECT_TRUE(Names().isEmpty());

  // Deleting from the row's delete cell asks first.
  AddCustomer("Zed", "9", "", "");
  page_->LoadCustomers(page_->FCustomerFilter);
  Presenter().Answer(false);
  page_->dbGridCustomerClickCell(1, cgDelete);
  EXPECT_EQ(Boxes().back().text, U("确认删除当前客户资料 [ Zed ]？"));
  EXPECT_EQ(Count("Customer"), 1);
  page_->dbGridCustomerClickCell(1, cgDelete);
  EXPECT_EQ(Count("Customer"), 0);
  EXPECT_EQ(page_->lbFooter->text(), U("记录总数：0 条"));
}

TEST_F(CustomerPageTest, DeleteCheckedTakesOnlyTheShownPage) {
  for (int i = 1; i <= 25; ++i) AddCustomer(("c" + std::to_string(i)).c_str(), "1", "", "");
  page_->ResetCustomerFilter();
  QTableWidget* g = page_->dbGridCustomer;
  g->item(0, cgIndex)->setCheckState(Qt::Checked);
  g->item(2, cgIndex)->setCheckState(Qt::Checked);
  page_->mlcb1->SetCurrentPage(2);  // the page load clears the boxes
  page_->tbCustomerItems2Click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, U("请先点击选择需要删除的行"));

  g->item(1, cgIndex)->setCheckState(Qt::Checked);  // c22
  page_->tbCustomerItems2Click();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, U("确定要删除指定的数据么?"));
  EXPECT_EQ(Count("Customer"), 24);
  EXPECT_EQ(page_->lbFooter->text(), U("记录总数：24 条"));

  // The header's box checks every row of the page.
  page_->mlcb1->SetCurrentPage(1);
  QHeaderView* h = g->horizontalHeader();
  QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(h->sectionPosition(cgIndex) + 10, h->height() / 2));
  EXPECT_TRUE(page_->dbGridCustomerHeader->Checked());
  page_->tbCustomerItems2Click();
  EXPECT_EQ(Count("Customer"), 4);
  EXPECT_EQ(page_->mlcb1->PageCount(), 1);
  EXPECT_FALSE(page_->dbGridCustomerHeader->Checked());
}

// ------------------------------------------------------------------ initialisation

TEST_F(CustomerPageTest, EmptyingTheCustomerBookRestartsKeysAndRebuildsTheTree) {
  const int64_t a = AddTypeRow("A", 0, "0.", 0);
  AddTypeRow("A1", a, "0." + std::to_string(a) + ".", 0);
  AddCustomer("x", "1", "", "", a);
  AddCustomer("y", "2", "", "", 0);
  page_->LoadCustomerTypes();
  page_->ResetCustomerFilter();

  Presenter().Answer(false);
  frm_->N3->trigger();
  EXPECT_EQ(Count("Customer"), 2);
  EXPECT_EQ(Count("CustomerType"), 2);

  frm_->N3->trigger();
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[1].text, U("初始化客户资料将清空所有资料，是否确定？"));
  EXPECT_EQ(Boxes()[2].text, U("初始化客户资料完成！"));
  EXPECT_EQ(Count("Customer"), 0);
  EXPECT_EQ(Count("CustomerType"), 0);
  EXPECT_FALSE(Sequence("Customer"));
  EXPECT_FALSE(Sequence("CustomerType"));
  EXPECT_EQ(page_->lbFooter->text(), U("记录总数：0 条"));
  EXPECT_EQ(Root()->childCount(), 0);
  EXPECT_EQ(TreeFile(), EncodeTypeTree({TypeTreeRoot()}));
  EXPECT_EQ(AddCustomer("new", "3", "", ""), 1);
  EXPECT_EQ(AddTypeRow("T", 0, "0.", 0), 1);
}

TEST_F(CustomerPageTest, EmptyingTheTypesKeepsCustomersAndTheTypeCounter) {
  const int64_t a = AddTypeRow("A", 0, "0.", 0);
  const int64_t b = AddTypeRow("B", 0, "0.", 1);
  AddCustomer("x", "1", "", "", a);
  AddCustomer("y", "2", "", "", b);
  page_->LoadCustomerTypes();
  const std::optional<int64_t> seq = Sequence("CustomerType");
  ASSERT_EQ(seq, b);

  Presenter().Answer(false);
  frm_->N4->trigger();
  EXPECT_EQ(Count("CustomerType"), 2);

  frm_->N4->trigger();
  EXPECT_EQ(Boxes().back().text, U("清空客户类型成功！"));
  EXPECT_EQ(Count("CustomerType"), 0);
  EXPECT_EQ(Sequence("CustomerType"), seq);
  std::vector<int64_t> types;
  {
    sql::Statement st(Db(), "select customer_type from Customer order by ID");
    while (st.Step()) types.push_back(st.Int64(0));
  }
  EXPECT_EQ(types, (std::vector<int64_t>{a, b}));
  EXPECT_EQ(Root()->childCount(), 0);
  EXPECT_EQ(TreeFile(), EncodeTypeTree({TypeTreeRoot()}));
  EXPECT_EQ(AddTypeRow("C", 0, "0.", 0), b + 1);
}

// ------------------------------------------------------------------ import and export

TEST_F(CustomerPageTest, ExportOfTheFilteredListIsReadBackByOpenpyxl) {
  const int64_t a = AddTypeRow("贵宾", 0, "0.", 0);
  AddCustomer("张三", "13800000001", "", "甲公司", a);
  AddCustomer("bob", "555", "666", "Bob Ltd", a);
  AddCustomer("other", "777", "", "", 0);
  page_->LoadCustomerTypes();
  Select(TypeNode("贵宾"));

  const std::string chosen = TempPath("out.xls");
  Presenter().Choose(QString::fromStdString(chosen));
  page_->tbCustomerItems4Click();
  ASSERT_EQ(Presenter().files().size(), 1u);
  EXPECT_EQ(Presenter().files()[0].kind, TFileDialogKind::Save);
  EXPECT_EQ(Presenter().files()[0].filter, "EXCEL Files(*.xlsx)");
  EXPECT_EQ(Presenter().files()[0].defaultSuffix, "xlsx");
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, U("客户资料导出成功！"));
  EXPECT_TRUE(page_->pbMisc->isHidden());
  EXPECT_EQ(page_->pbMisc->maximum(), 2);
  EXPECT_EQ(page_->pbMisc->value(), 2);

  const QJsonObject dump = xlsxtool::Dump(chosen + ".xlsx");
  ASSERT_FALSE(dump.contains("error")) << dump["error"].toString().toStdString();
  EXPECT_EQ(dump["max_row"].toInt(), 3);  // the header and the two customers of the type
  QString type;
  EXPECT_EQ(xlsxtool::Cell(dump, 0, 2, &type).toString(), U("性别(1-男 2-女)"));
  EXPECT_EQ(xlsxtool::Cell(dump, 1, 0, &type).toInt(), 1);
  EXPECT_EQ(type, "n");
  EXPECT_EQ(xlsxtool::Cell(dump, 1, 1, &type).toString(), U("张三"));
  EXPECT_EQ(type, "s");
  EXPECT_EQ(xlsxtool::Cell(dump, 1, 10, &type).toInt(), a);
  EXPECT_EQ(type, "n");
  EXPECT_EQ(xlsxtool::Cell(dump, 2, 4, &type).toString(), "555");
  EXPECT_EQ(type, "s");
  EXPECT_EQ(xlsxtool::Cell(dump, 2, 11).toString(), U("贵宾"));
  EXPECT_EQ(dump["header"].toArray().at(0).toObject()["fg"].toString(), "FF377EF0");

  // A file that cannot be written is a failure.
  Presenter().Choose(QString::fromStdString(TempPath("missing/out.xlsx")));
  page_->tbCustomerItems4Click();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].title, U("错误"));
  EXPECT_EQ(Boxes()[1].text, U("客户资料导出失败！"));
  EXPECT_TRUE(page_->pbMisc->isHidden());
}

TEST_F(CustomerPageTest, ImportThroughThePageWithTheOptionsDialog) {
  AddCustomer("张三", "13800000001", "", "甲公司", 0);
  AddCustomer("bob", "555", "666", "Bob Ltd", 0);
  page_->ResetCustomerFilter();
  const std::string book = TempPath("book.xlsx");
  Presenter().Choose(QString::fromStdString(book));
  page_->tbCustomerItems4Click();
  ASSERT_EQ(Boxes().size(), 1u);

  // A missing file is named before any option is asked.
  Presenter().Choose(QString::fromStdString(TempPath("none.xlsx")));
  page_->tbCustomerItems3Click();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, U("找不到文件 ") + QString::fromStdString(TempPath("none.xlsx")));

  // A workbook with 13 columns is refused with "覆盖" chosen: the customers stay, the list is not reloaded.
  QJsonArray header, values;
  for (int c = 0; c < 13; ++c) {
    header.append(QString("h%1").arg(c));
    values.append(QString("v%1").arg(c));
  }
  const std::string wide = TempPath("wide.xlsx");
  ASSERT_TRUE(xlsxtool::Make(wide, QJsonObject{{"rows", QJsonArray{header, values}}}));
  Presenter().AnswerDialogs([](QDialog& d) {
    auto& o = dynamic_cast<TFrmImportOption&>(d);
    EXPECT_TRUE(o.rbWrite->isChecked());
    o.btnOK->click();
    return o.result();
  });
  Presenter().Choose(QString::fromStdString(wide));
  const int reloads = page_->CustomerListReloads;
  page_->tbCustomerItems3Click();
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[2].title, U("错误"));
  EXPECT_EQ(Boxes()[2].text, U("文件格式有误，请检查文件内容"));
  EXPECT_EQ(Boxes()[2].icon, mbkNone);
  EXPECT_EQ(Count("Customer"), 2);
  EXPECT_EQ(page_->CustomerListReloads, reloads);

  // The exported book appended: a second copy of each customer, the report, the list reloaded.
  Presenter().AnswerDialogs([](QDialog& d) {
    auto& o = dynamic_cast<TFrmImportOption&>(d);
    EXPECT_EQ(o.windowTitle(), U("导入选项"));
    EXPECT_EQ(o.size(), QSize(327, 231));
    EXPECT_TRUE(o.rbAll->isChecked());
    EXPECT_FALSE(o.SpinEditBegin->isEnabled());
    EXPECT_EQ(o.SpinEditEnd->minimum(), 1);
    EXPECT_EQ(o.SpinEditEnd->maximum(), 65535);
    o.rbCustom->click();
    EXPECT_TRUE(o.SpinEditBegin->isEnabled());
    EXPECT_TRUE(o.SpinEditEnd->isEnabled());
    o.rbAll->click();
    EXPECT_FALSE(o.SpinEditEnd->isEnabled());
    o.rdAppend->click();
    o.btnOK->click();
    return o.result();
  });
  Presenter().Choose(QString::fromStdString(book));
  page_->tbCustomerItems3Click();
  ASSERT_EQ(Boxes().size(), 4u);
  EXPECT_EQ(Boxes()[3].text, U("导入完成! \r\n\r\n"));
  EXPECT_EQ(Count("Customer"), 4);
  EXPECT_EQ(page_->lbFooter->text(), U("记录总数：4 条"));
  EXPECT_TRUE(page_->pbMisc->isHidden());
  EXPECT_EQ(page_->pbMisc->maximum(), 2);

  // "取消" in the options imports nothing.
  Presenter().AnswerDialogs([](QDialog& d) {
    dynamic_cast<TFrmImportOption&>(d).btnCancel->click();
    return d.result();
  });
  Presenter().Choose(QString::fromStdString(book));
  page_->tbCustomerItems3Click();
  EXPECT_EQ(Boxes().size(), 4u);
  EXPECT_EQ(Count("Customer"), 4);

  // "覆盖" with rows 2 to 2: the customers are replaced by the second row.
  Presenter().AnswerDialogs([](QDialog& d) {
    auto& o = dynamic_cast<TFrmImportOption&>(d);
    o.rbCustom->click();
    o.SpinEditBegin->setValue(2);
    o.SpinEditEnd->setValue(2);
    o.btnOK->click();
    return o.result();
  });
  Presenter().Choose(QString::fromStdString(book));
  page_->tbCustomerItems3Click();
  EXPECT_EQ(Boxes().back().text, U("导入完成! \r\n\r\n"));
  EXPECT_EQ(Names(), QStringList{"bob"});
}

TEST_F(CustomerPageTest, AnImportWhileTheProgramEndsIsStoppedAndLeavesTheCustomers) {
  AddCustomer("old", "1", "", "");
  QJsonArray rows;
  rows.append(QJsonArray{"n", "name"});
  for (int i = 1; i <= 20000; ++i) rows.append(QJsonArray{i, QString("c%1").arg(i)});
  const std::string book = TempPath("big.xlsx");
  ASSERT_TRUE(xlsxtool::Make(book, QJsonObject{{"rows", rows}}));
  auto overwrite = [](QDialog& d) {
    auto& o = dynamic_cast<TFrmImportOption&>(d);
    o.btnOK->click();
    return o.result();
  };

  // While the import runs a second click on "导入", "导出" or the menu is ignored;
  // then the user closes the main window, which ends the application's loop.
  Presenter().AnswerDialogs(overwrite);
  Presenter().Choose(QString::fromStdString(book));
  bool secondClickIgnored = false, disabled = false, returned = false;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (!LongWorkRunning(page_) || !page_->pbMisc || page_->pbMisc->isHidden()) return;
    poll.stop();
    disabled = !page_->isEnabled();
    const size_t files = Presenter().files().size(), boxes = Boxes().size();
    page_->tbCustomerItems3Click();
    page_->tbCustomerItems4Click();
    page_->N3Click();
    secondClickIgnored = Presenter().files().size() == files && Boxes().size() == boxes;
    frm_->close();  // "是否确定要退出系统？" answered with "退出"
  });
  QTimer::singleShot(0, [&] {
    poll.start();
    page_->tbCustomerItems3Click();
    returned = true;
  });
  QCoreApplication::exec();
  ASSERT_TRUE(returned);
  EXPECT_TRUE(disabled);
  EXPECT_TRUE(secondClickIgnored);
  ASSERT_EQ(Boxes().size(), 1u);  // the question to quit; nothing of the import
  EXPECT_EQ(Boxes()[0].text, U("是否确定要退出系统？"));
  Boxes().clear();
  EXPECT_EQ(LongWorksRunning(), 0);
  EXPECT_TRUE(page_->isEnabled());
  EXPECT_TRUE(page_->pbMisc->isHidden());
  EXPECT_EQ(Ids("Customer"), std::vector<int64_t>{1});  // rolled back: "old" alone

  // The next import runs whole.
  Presenter().AnswerDialogs(overwrite);
  Presenter().Choose(QString::fromStdString(book));
  page_->tbCustomerItems3Click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, U("导入完成! \r\n\r\n"));
  EXPECT_EQ(Count("Customer"), 20000);
}

// Work that fails on its own connection shows the failure box, and its
// transaction leaves the book as it was.
TEST_F(CustomerPageTest, FailedWorkShowsItsFailureAndLeavesTheBook) {
  const int64_t a = AddTypeRow("A", 0, "0.", 0);
  AddCustomer("x", "1", "", "", a);
  AddCustomer("y", "2", "", "", 0);
  Db().Exec("CREATE TRIGGER keep_customers BEFORE DELETE ON Customer BEGIN SELECT RAISE(ABORT, 'kept'); END");
  page_->LoadCustomerTypes();

  page_->N3Click();  // the confirmation answered with OK
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].title, U("错误"));
  EXPECT_EQ(Boxes()[1].text, U("初始化客户资料失败！"));
  EXPECT_EQ(Count("Customer"), 2);
  EXPECT_EQ(Count("CustomerType"), 1);  // deleted first, rolled back with the rest
  EXPECT_TRUE(page_->isEnabled());

  // "覆盖" cannot clear the customers: nothing is imported.
  const std::string book = TempPath("book.xlsx");
  ASSERT_TRUE(xlsxtool::Make(book, QJsonObject{{"rows", QJsonArray{QJsonArray{"n", "name"}, QJsonArray{1, "z"}}}}));
  Presenter().AnswerDialogs([](QDialog& d) {
    auto& o = dynamic_cast<TFrmImportOption&>(d);
    o.btnOK->click();
    return o.result();
  });
  Presenter().Choose(QString::fromStdString(book));
  page_->tbCustomerItems3Click();
  ASSERT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Boxes()[2].text, U("清理客户资料失败！"));
  EXPECT_EQ(Ids("Customer"), (std::vector<int64_t>{1, 2}));
  EXPECT_TRUE(page_->isEnabled());
}

// ------------------------------------------------------------------ failures

// Every write of the customer book refused by the database in turn (a trigger
// that raises, or a table the statement cannot find): the operation's own box,
// and both tables as they were.
TEST_F(CustomerPageTest, EachRefusedWriteShowsItsBoxAndKeepsBothTables) {
  const int64_t type = AddTypeRow("T", 0, "0.", 0);
  AddCustomer("a", "1", "", "", type);
  AddCustomer("b", "2", "", "", 0);
  page_->LoadCustomerTypes();
  page_->ExpandTypeRoot();
  page_->ResetCustomerFilter();
  const std::string book = TempPath("book.xlsx");
  Presenter().Choose(QString::fromStdString(book));
  page_->tbCustomerItems4Click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !Boxes().empty(); }, 10000));
  ASSERT_EQ(Boxes().back().text, U("客户资料导出成功！"));
  Boxes().clear();

  const auto tables = [this] {
    std::vector<std::string> rows;
    for (const char* q : {"select ID, cname, company, cphone1, cphone2, customer_type, modify_time from Customer "
                          "order by ID",
                          "select ID, ctypename, clevel, parent_id, seq from CustomerType order by ID"}) {
      sql::Statement st(Db(), q);
      while (st.Step()) {
        std::string r;
        for (int c = 0; c < st.ColumnCount(); ++c) r += st.Text(c) + "|";
        rows.push_back(r);
      }
      rows.push_back("--");
    }
    return rows;
  };
  const auto editRunner = [](TfrmEditDetail& d) {
    d.edtName->setText("new");
    d.edtPhone1->setText("99");
    d.btnSaveClick();
    return d.result();
  };
  const auto checkFirstRow = [this] { page_->dbGridCustomer->item(0, cgIndex)->setCheckState(Qt::Checked); };
  const auto typeNode = [this] { return TypeNode("T"); };
  const struct {
    const char* refused;  // "insert on Customer", ... or a table renamed away
    std::function<void()> act;
    const char* title;
    const char* text;
  } cases[] = {
      {"insert on CustomerType",
       [&] {
         Select(Root());
         Presenter().Type(U("N"));
         page_->MlSkinToolbar2Items0Click();
       },
       "提示", "添加客户类型失败！"},
      {"update on CustomerType",
       [&] {
         Select(typeNode());
         Presenter().Type(U("renamed"));
         page_->MlSkinToolbar2Items1Click();
       },
       "提示", "修改客户类型失败！"},
      {"insert on Customer",
       [&] {
         RunnerScope r(editRunner);
         page_->tbCustomerItems0Click();
       },
       "提示", "添加客户失败!"},
      {"update on Customer",
       [&] {
         RunnerScope r(editRunner);
         page_->dbGridCustomerClickCell(1, cgEdit);
       },
       "提示", "修改客户资料失败!"},
      {"delete on Customer", [&] { page_->dbGridCustomerClickCell(1, cgDelete); }, "提示", "删除客户资料失败！"},
      {"delete on Customer",
       [&] {
         checkFirstRow();
         page_->tbCustomerItems2Click();
       },
       "提示", "删除客户资料失败！"},
      // The types go first, the customers after them: both come back.
      {"delete on Customer", [&] { frm_->N3->trigger(); }, "错误", "初始化客户资料失败！"},
      {"delete on CustomerType", [&] { frm_->N4->trigger(); }, "错误", "清空客户类型失败！"},
      {"delete on Customer",
       [&] {
         Presenter().AnswerDialogs([](QDialog& d) {
           auto& o = dynamic_cast<TFrmImportOption&>(d);
           o.rbWrite->click();
           o.btnOK->click();
           return o.result();
         });
         Presenter().Choose(QString::fromStdString(book));
         page_->tbCustomerItems3Click();
       },
       "提示", "清理客户资料失败！"},
      {"CustomerType",
       [&] {
         Presenter().Choose(QString::fromStdString(TempPath("again.xlsx")));
         page_->tbCustomerItems4Click();
       },
       "错误", "客户资料导出失败！"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.refused);
    const std::vector<std::string> before = tables();
    const int typeNodes = Root()->childCount();
    const std::string refused = c.refused;
    const size_t on = refused.find(" on ");
    if (on != std::string::npos)
      Db().Exec("create trigger refuse before " + refused +
                " begin select raise(abort, 'refused by the test'); end");
    else
      Db().Exec("alter table " + refused + " rename to Away");
    Boxes().clear();
    c.act();
    // The box may come once work done elsewhere has ended.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (const auto& b : Boxes())
            if (b.text == U(c.text)) return true;
          return false;
        },
        10000));
    if (on != std::string::npos)
      Db().Exec("drop trigger refuse");
    else
      Db().Exec("alter table Away rename to " + refused);
    ASSERT_FALSE(Boxes().empty());
    const MsgBoxRequest& box = Boxes().back();
    EXPECT_EQ(box.title, U(c.title));
    EXPECT_EQ(box.text, U(c.text));
    EXPECT_EQ(box.icon, mbkError);
    EXPECT_EQ(tables(), before);
    if (refused.find("CustomerType") != std::string::npos && on != std::string::npos)
      EXPECT_EQ(Root()->childCount(), typeNodes);
    // Nothing scripted for one case is left to the next.
    Presenter().state().answers.clear();
    Presenter().state().typed.clear();
    Presenter().state().chosen.clear();
    Presenter().AnswerDialogs(nullptr);
    page_->ResetCustomerFilter();
  }
}

// "确定刷新客户类型？": OK reloads the tree from the table, Cancel keeps it.
TEST_F(CustomerPageTest, RefreshingTheTypesAsksFirst) {
  AddTypeRow("Fresh", 0, "0.", 0);
  Presenter().Answer(false);
  page_->MlSkinToolbar2Items3Click();
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, U("确定刷新客户类型？"));
  EXPECT_EQ(Boxes()[0].icon, mbkQuestion);
  EXPECT_EQ(TypeNode("Fresh"), nullptr);
  page_->MlSkinToolbar2Items3Click();
  ASSERT_EQ(Boxes().size(), 2u);
  EXPECT_EQ(Boxes()[1].text, U("确定刷新客户类型？"));
  EXPECT_NE(TypeNode("Fresh"), nullptr);
}

// The edit and delete pictures, centred in their cells, on data rows; none on
// the blank row of an empty list.
TEST_F(CustomerPageTest, EditAndDeletePicturesOnDataRowsOnly) {
  QTableWidget* g = page_->dbGridCustomer;
  const auto painted = [g](int row, int col) {
    QImage img(g->columnWidth(col), g->rowHeight(row - 1), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QStyleOptionViewItem o;
    o.initFrom(g);
    o.widget = g;
    o.rect = img.rect();
    o.state = QStyle::State_Enabled;
    g->itemDelegate()->paint(&p, o, g->model()->index(row - 1, col));
    return img;
  };
  const auto expected = [](const QImage& cell, const QPixmap* pm) {
    QImage img(cell.size(), QImage::Format_RGB32);
    img.fill(Qt::white);
    if (pm) {
      QPainter p(&img);
      p.drawPixmap((img.width() - pm->width()) / 2, (img.height() - pm->height()) / 2, *pm);
    }
    return img;
  };
  const TFrameIcons& icons = frm_->Icons();
  ASSERT_FALSE(icons.FEditIcon.isNull());
  ASSERT_FALSE(icons.FDeleteIcon.isNull());
  ASSERT_EQ(Rows(), 1);
  for (int col : {cgEdit, cgDelete}) {
    const QImage blank = painted(1, col);
    EXPECT_EQ(blank, expected(blank, nullptr)) << col;
  }
  AddCustomer("a", "1", "", "");
  page_->ResetCustomerFilter();
  ASSERT_FALSE(Cell(1, cgNumber).isEmpty());
  const QImage edit = painted(1, cgEdit), del = painted(1, cgDelete);
  EXPECT_EQ(edit, expected(edit, &icons.FEditIcon));
  EXPECT_EQ(del, expected(del, &icons.FDeleteIcon));
  EXPECT_NE(edit, del);
}

// A chain of types far deeper than the tree holds, already in the table: the loading
// (as the start-up runs it) and the customer dialog show the chain down to the deepest
// level, the table keeps every type, and no type can be added below the deepest shown.
TEST_F(CustomerPageTest, AChainDeeperThanTheTreeLoadsItsTopAndKeepsEveryRow) {
  constexpr int kChain = 30000;
  // The loading computes the levels itself; the rows carry a short one.
  testsupport::InsertTypeChain(Db(), kChain);
  page_->LoadCustomerTypes();
  page_->ExpandTypeRoot();
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(Count("CustomerType"), kChain);

  // The tree: the root, then types 1 .. kTypeTreeMaxDepth - 1, each the only child.
  int shown = 0;
  QTreeWidgetItem* deepest = nullptr;
  for (QTreeWidgetItem* n = Root(); n; n = n->childCount() ? n->child(0) : nullptr) {
    EXPECT_LE(n->childCount(), 1);
    ++shown;
    deepest = n;
  }
  EXPECT_EQ(shown, kTypeTreeMaxDepth);
  EXPECT_EQ(page_->NodeID(deepest), QString::number(kTypeTreeMaxDepth - 1));
  EXPECT_EQ(page_->NodeLevel(deepest).count('.'), kTypeTreeMaxDepth - 1);

  // The file the customer dialog reads, and the dialog's type chooser.
  std::vector<TTypeTreeNode> file;
  ASSERT_NO_THROW(file = LoadTypeTreeFile(TypeTreeFilePath()));
  ASSERT_EQ(file.size(), 1u);
  int fileDepth = 0;
  for (const TTypeTreeNode* n = &file[0]; n; n = n->Children.empty() ? nullptr : &n->Children[0]) ++fileDepth;
  EXPECT_EQ(fileDepth, kTypeTreeMaxDepth);
  int chooser = 0;
  {
    RunnerScope r([&](TfrmEditDetail& d) {
      QTreeWidget* t = d.treecbbCType->Tree();
      for (QTreeWidgetItem* n = t->topLevelItem(0); n; n = n->childCount() ? n->child(0) : nullptr) ++chooser;
      return 0;
    });
    page_->tbCustomerItems0Click();
  }
  EXPECT_TRUE(Boxes().empty());
  EXPECT_EQ(chooser, kTypeTreeMaxDepth);

  // Below the deepest level shown: refused before the name is asked, nothing stored.
  const std::string before = TreeFile();
  Select(deepest);
  page_->MlSkinToolbar2Items0Click();
  EXPECT_TRUE(Presenter().inputs().empty());
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, U("客户类型最多 255 层，不能在 [ t255 ] 下再添加！"));
  EXPECT_EQ(Count("CustomerType"), kChain);
  EXPECT_EQ(TreeFile(), before);
  // One level up a type still goes in.
  Select(deepest->parent());
  Presenter().Type(U("新"));
  page_->MlSkinToolbar2Items0Click();
  EXPECT_EQ(Count("CustomerType"), kChain + 1);
  EXPECT_EQ(Boxes().size(), 1u);
}
