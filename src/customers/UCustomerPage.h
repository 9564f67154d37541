#pragma once
// The customer page "客户管理" (TabUser) of the main window: the customer-type
// tree on the left, the customer list with its toolbar, search and page bar on
// the right; adding, changing and deleting customers and types, the .xlsx import
// and export, and the two initialisations of the title-bar menu. The main
// window's frame places its dial box on this page as well. The SQL and the rules
// without a window are in UCustomerList.h.
#include <QHeaderView>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TCheckHeader;
class TPageBar;
struct TCustomerRow;
struct TFrameIcons;
struct TTypeTreeNode;

// Columns of dbGridCustomer.
enum TCustomerGridColumn : int {
  cgIndex = 0,  // check box
  cgNumber,     // running number
  cgID,
  cgName,
  cgCompany,
  cgPhone1,
  cgPhone2,
  cgAddr,
  cgQQ,
  cgSid,
  cgRemark,
  cgCreateTime,
  cgModifyTime,
  cgEdit,
  cgDelete,
  cgColumnCount
};

// The header of the customer grid: section 0 carries a check box that checks or
// clears every row.
class TCheckHeader : public QHeaderView {
 public:
  explicit TCheckHeader(QWidget* parent = nullptr);
  bool Checked() const { return checked_; }
  // Sets the box and, with apply, every row's box of the grid.
  void SetChecked(bool checked, bool apply);
  // Whether the box is drawn (the grid shows data rows).
  void SetBoxVisible(bool visible);
  bool BoxVisible() const { return visible_; }

 protected:
  void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  bool checked_ = false;
  bool visible_ = false;
};

class TCustomerPage : public QWidget {
  Q_OBJECT

 public:
  // icons: the frame's pictures (edit and delete of the customer grid); kept by the frame.
  explicit TCustomerPage(const TFrameIcons* icons, QWidget* parent = nullptr);
  ~TCustomerPage() override;

  // ---- left panel "客户类型" ----
  QWidget* tbCType = nullptr;          // toolbar: "添加", "修改", "删除", "刷新"
  QToolButton* tbCTypeItems[4] = {};
  QTreeWidget* tvType = nullptr;       // one root "客户类型" with the types below it

  // ---- right panel "客户详细资料" ----
  QWidget* tbCustomer = nullptr;       // toolbar: "新增", "修改", "删除", "导入", "导出", search
  QToolButton* tbCustomerItems[5] = {};
  QLineEdit* edtSearchKey = nullptr;
  QPushButton* btnSearch = nullptr;
  QTableWidget* dbGridCustomer = nullptr;
  TCheckHeader* dbGridCustomerHeader = nullptr;
  QLabel* lbFooter = nullptr;
  TPageBar* mlcb1 = nullptr;
  QComboBox* cbbPageCnt = nullptr;
  QLineEdit* edtSkip = nullptr;
  QPushButton* btnSkip = nullptr;

  // The status bar's progress pane of the main window, given by the frame; the
  // import and export show, step and hide it. May stay null.
  QProgressBar* pbMisc = nullptr;

  // ---- the list ----
  std::string FCustomerFilter;      // condition without "where"; empty: all customers
  std::string FCustomerKeyPattern;  // bound to :Key; empty when the filter has no search part
  int32_t FCustomerPageSize = 20;
  // How many times the list was loaded (LoadCustomers).
  int CustomerListReloads = 0;

  // Counts, sets the footer and the page count, then shows the current page.
  void LoadCustomers(const std::string& Filter);
  void ResetCustomerFilter();
  // The filter from the selected type node and the search text, then a reload.
  // Also run by the call pop-up after it stored a customer.
  void btnSearchClick();
  void edtSearchKeyKeyDown(int key);
  void mlcb1NumChanged();
  void cbbPageCntChange();
  void btnSkipClick();
  void edtSkipKeyDown(int key);

  // ---- customer editing ----
  void tbCustomerItems0Click();  // "新增"
  void tbCustomerItems1Click();  // "修改" (also the edit column and a double click)
  void tbCustomerItems2Click();  // "删除": the checked rows of the shown page
  void tbCustomerItems3Click();  // "导入"
  void tbCustomerItems4Click();  // "导出"
  // ARow 0 is the header row, data rows count from 1.
  void dbGridCustomerClickCell(int ARow, int ACol);
  void dbGridCustomerDblClickCell(int ARow, int ACol);
  // Writes the customers of the current filter (all pages) to a chosen workbook.
  void ExportCustomers();

  // ---- the type tree ----
  // The saved form of the tree: a snapshot of tvType taken by each SaveTypeTree
  // (and by LoadCustomerTypes), expansion state included.
  std::shared_ptr<TTypeTreeNode> TypeTree;
  // Rebuilds tvType from the table CustomerType, then saves the tree file.
  void LoadCustomerTypes();
  // Expands the root node (the start-up does so after loading the types).
  void ExpandTypeRoot();
  // The first node in tree order whose ID text is idText; null when none.
  QTreeWidgetItem* FindTypeNode(const QString& idText) const;
  // Writes tvType to the tree file; false on any failure, nothing reported.
  bool SaveTypeTree();
  void MlSkinToolbar2Items0Click();  // "添加"
  void MlSkinToolbar2Items1Click();  // "修改"
  void MlSkinToolbar2Items2Click();  // "删除"
  void MlSkinToolbar2Items3Click();  // "刷新"
  void tvTypeChange(QTreeWidgetItem* node);
  QTreeWidgetItem* TypeRoot() const;
  // ID and level texts of a node.
  static QString NodeID(const QTreeWidgetItem* node);
  static QString NodeLevel(const QTreeWidgetItem* node);

  // ---- the title-bar menu "数据库初始化" ----
  void N3Click();  // "清空客户资料"
  void N4Click();  // "清空客户类型"

 private:
  void BuildTypePanel(QWidget* panel);
  void BuildCustomerPanel(QWidget* panel);
  void ConnectHandlers();
  void ShowRows(const std::vector<TCustomerRow>& rows, int32_t page);
  void SetTypeIcons(QTreeWidgetItem* node, bool root) const;
  QTreeWidgetItem* AddTypeNode(QTreeWidgetItem* parent, const TTypeTreeNode& n);
  TTypeTreeNode Snapshot(const QTreeWidgetItem* node) const;
  // Nodes from the root down to node, both counted (the root alone is 1).
  static int TypeDepth(const QTreeWidgetItem* node);
  void ReloadQuietly();
  // The progress pane: shown with total, stepped, hidden.
  void ProgressStart(int64_t total);
  void ProgressStep(int64_t done, int64_t total);
  void ProgressEnd();
  // The change of one customer by its key (the edit column, "修改", a double click).
  void EditCustomerRow(int row);

  const TFrameIcons* icons_ = nullptr;
};
