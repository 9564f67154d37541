/*
 * Builds the customer page, with the type tree on the left and the paged customer grid on the
 * right, and handles its buttons, import, export and initialisation. Selecting a type or searching
 * sets FCustomerFilter and FCustomerKeyPattern together; LoadCustomers then counts the matches and
 * sets the page bar, which leads to mlcb1NumChanged reading and showing one page. Handlers that
 * change customers finish with ReloadQuietly, which repeats this with the filter in force. The
 * tree items carry the ID and level texts from which the SQL conditions are built, and
 * SaveTypeTree copies the tree to TypeTree and to its file.
 */
#include "customers/UCustomerPage.h"

#include <algorithm>
#include <climits>
#include <stdexcept>

#include <QComboBox>
#include <QSignalBlocker>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "common/Gbk.h"
#include "common/Util.h"
#include "customers/UCustomerList.h"
#include "customers/UCustomerStore.h"
#include "customers/UCustomerXlsx.h"
#include "customers/UCustomersRes.h"
#include "customers/UEditCustomer.h"
#include "customers/UImportOption.h"
#include "customers/UTypeTreeFile.h"
#include "customers/UTypeTreeLoad.h"
#include "data/ULongWork.h"
#include "data/URecdm.h"
#include "platform/UFrameIcons.h"
#include "platform/UGridWidths.h"
#include "platform/UPageBar.h"
#include "platform/XlsxWriter.h"

namespace {

constexpr int kIdRole = Qt::UserRole;         // ID text of a type node
constexpr int kLevelRole = Qt::UserRole + 1;  // level text of a type node
const QColor kCurrentRow(182, 202, 234);
const QColor kGreyBand(230, 230, 230);
const char* const kXlsxFilter = "EXCEL Files(*.xlsx)";

// Returns the widget with its own type, so that a new widget can be named in the expression that
// creates it.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A text with one "%s" filled in.
QString Fill(const char* utf8, const QString& value) { return _(utf8).replace(QStringLiteral("%s"), value); }

std::string Now() { return FormatDateTime("yyyy-mm-dd hh:nn:ss", NowLocal()); }

QToolButton* ToolItem(QWidget* bar, const char* name, const char* caption, const char* picture, QSize size) {
  auto* b = Named(new QToolButton(bar), name);
  b->setText(_(caption));
  b->setIcon(QIcon(CustomersPicture(picture, QSize(16, 16))));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  b->setFixedSize(size);
  return b;
}

QWidget* PanelCaption(const char* caption, QWidget* parent) {
  auto* l = new QLabel(_(caption), parent);
  l->setFixedHeight(24);
  l->setContentsMargins(6, 0, 0, 0);
  l->setStyleSheet("QLabel { background-color: rgb(232, 236, 242); border-bottom: 1px solid rgb(200, 206, 214);"
                   " font-weight: bold; }");
  return l;
}

// Draws the edit and delete pictures centred in their cells, on the rows that
// hold a customer.
class TCustomerGridDelegate : public QStyledItemDelegate {
 public:
  // The icons are borrowed and have to outlive the grid; a null pointer leaves the two picture
  // columns blank.
  TCustomerGridDelegate(const TFrameIcons* icons, QObject* parent) : QStyledItemDelegate(parent), icons_(icons) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const int c = index.column();
    if (!icons_ || (c != cgEdit && c != cgDelete)) return;
    // The placeholder row of an empty list has no running number, which is how it is told from a
    // customer here.
    if (index.sibling(index.row(), cgNumber).data().toString().isEmpty()) return;
    const QPixmap& pm = c == cgEdit ? icons_->FEditIcon : icons_->FDeleteIcon;
    const QRect r = option.rect;
    painter->drawPixmap(r.left() + (r.width() - pm.width()) / 2, r.top() + (r.height() - pm.height()) / 2, pm);
  }

 private:
  const TFrameIcons* icons_;
};

}  // namespace

// ------------------------------------------------------------------ header check box

TCheckHeader::TCheckHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) { setSectionsClickable(true); }

// With apply the rows follow the header box, as after a click on it. Without apply only the
// header's own mark changes, which ShowRows uses because its new rows start unchecked.
void TCheckHeader::SetChecked(bool checked, bool apply) {
  checked_ = checked;
  if (apply) {
    if (auto* grid = qobject_cast<QTableWidget*>(parentWidget())) {
      // Rows whose index cell cannot be checked, such as the placeholder of an empty list, are
      // passed over.
      for (int r = 0; r < grid->rowCount(); ++r)
        if (QTableWidgetItem* it = grid->item(r, cgIndex); it && (it->flags() & Qt::ItemIsUserCheckable))
          it->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
  }
  viewport()->update();
}

void TCheckHeader::SetBoxVisible(bool visible) {
  visible_ = visible;
  viewport()->update();
}

void TCheckHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
  // The base class may leave the painter changed; restoring it gives the box below the state the
  // painter came with.
  painter->save();
  QHeaderView::paintSection(painter, rect, logicalIndex);
  painter->restore();
  if (logicalIndex != cgIndex || !visible_) return;
  QStyleOptionButton opt;
  const int side = style()->pixelMetric(QStyle::PM_IndicatorWidth);
  opt.rect = QRect(rect.left() + (rect.width() - side) / 2, rect.top() + (rect.height() - side) / 2, side, side);
  opt.state = QStyle::State_Enabled | (checked_ ? QStyle::State_On : QStyle::State_Off);
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &opt, painter, this);
}

void TCheckHeader::mousePressEvent(QMouseEvent* event) {
  if (visible_ && logicalIndexAt(event->position().toPoint()) == cgIndex) {
    // The base class does not see this click, so it toggles the box without also selecting the
    // column. While the box is hidden, the click is handled as on any other header section.
    SetChecked(!checked_, true);
    return;
  }
  QHeaderView::mousePressEvent(event);
}

// ------------------------------------------------------------------ construction

TCustomerPage::TCustomerPage(const TFrameIcons* icons, QWidget* parent) : QWidget(parent), icons_(icons) {
  setObjectName("TabUser");
  InitCustomersResources();
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  auto* split = new QSplitter(Qt::Horizontal, this);
  lay->addWidget(split);
  auto* left = Named(new QWidget(split), "pnlCType");
  auto* right = Named(new QWidget(split), "pnlCustomer");
  split->addWidget(left);
  split->addWidget(right);
  split->setStretchFactor(1, 1);
  split->setSizes({230, 900});
  // Both panels are complete before the handlers are connected, so signals sent while the widgets
  // are filled, such as the first index of cbbPageCnt, start no database work. The snapshot comes
  // last because it reads the root item that BuildTypePanel creates.
  BuildTypePanel(left);
  BuildCustomerPanel(right);
  ConnectHandlers();
  TypeTree = std::make_shared<TTypeTreeNode>(Snapshot(TypeRoot()));  // the root alone, nothing written
}

TCustomerPage::~TCustomerPage() = default;

void TCustomerPage::BuildTypePanel(QWidget* panel) {
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(PanelCaption("客户类型", panel));
  tbCType = Named(new QWidget(panel), "tbCType");
  auto* h = new QHBoxLayout(tbCType);
  h->setContentsMargins(2, 2, 2, 2);
  h->setSpacing(1);
  // The position in this table is the button's index in tbCTypeItems, and ConnectHandlers ties the
  // actions to those indexes; a changed order here needs the same change there.
  const struct {
    const char* name;
    const char* caption;
    const char* picture;
  } items[] = {{"tbCTypeItem0", "添加", "add.svg"},
               {"tbCTypeItem1", "修改", "edit.svg"},
               {"tbCTypeItem2", "删除", "delete.svg"},
               {"tbCTypeItem3", "刷新", "refresh.svg"}};
  for (int i = 0; i < 4; ++i) {
    tbCTypeItems[i] = ToolItem(tbCType, items[i].name, items[i].caption, items[i].picture, QSize(55, 32));
    h->addWidget(tbCTypeItems[i]);
  }
  h->addStretch(1);
  v->addWidget(tbCType);

  tvType = Named(new QTreeWidget(panel), "tvType");
  tvType->setHeaderHidden(true);
  tvType->setColumnCount(1);
  auto* root = new QTreeWidgetItem(tvType, QStringList{_("客户类型")});
  // The root stands for no stored type. ID "0" with an empty level gives the prefix "0.", which is
  // the level that types directly below the root are stored with.
  root->setData(0, kIdRole, QStringLiteral("0"));
  root->setData(0, kLevelRole, QString());
  SetTypeIcons(root, true);
  v->addWidget(tvType, 1);
}

void TCustomerPage::BuildCustomerPanel(QWidget* panel) {
  auto* v = new QVBoxLayout(panel);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(PanelCaption("客户详细资料", panel));

  tbCustomer = Named(new QWidget(panel), "tbCustomer");
  auto* h = new QHBoxLayout(tbCustomer);
  h->setContentsMargins(2, 2, 4, 2);
  h->setSpacing(1);
  // As with the type buttons, the order here has to agree with the indexes used in
  // ConnectHandlers.
  const struct {
    const char* name;
    const char* caption;
    const char* picture;
  } items[] = {{"tbCustomerItem0", "新增", "add.svg"},
               {"tbCustomerItem1", "修改", "edit.svg"},
               {"tbCustomerItem2", "删除", "delete.svg"},
               {"tbCustomerItem3", "导入", "import.svg"},
               {"tbCustomerItem4", "导出", "export.svg"}};
  for (int i = 0; i < 5; ++i) {
    tbCustomerItems[i] = ToolItem(tbCustomer, items[i].name, items[i].caption, items[i].picture, QSize(70, 32));
    h->addWidget(tbCustomerItems[i]);
  }
  h->addStretch(1);
  edtSearchKey = Named(new QLineEdit(tbCustomer), "edtSearchKey");
  edtSearchKey->setPlaceholderText(_("查找客户"));
  edtSearchKey->setFixedSize(200, 24);
  h->addWidget(edtSearchKey);
  btnSearch = Named(new QPushButton(_("查找"), tbCustomer), "btnSearch");
  btnSearch->setFixedSize(60, 24);
  btnSearch->setStyleSheet("QPushButton { background-color: rgb(40, 160, 70); color: white; border: none; }"
                           " QPushButton:hover { background-color: rgb(50, 180, 80); }"
                           // While an import or an export holds the page, the button looks as disabled as it is.
                           " QPushButton:disabled { background-color: rgb(170, 205, 178); color: rgb(240, 240, 240); }");
  h->addWidget(btnSearch);
  v->addWidget(tbCustomer);

  dbGridCustomer = Named(new QTableWidget(0, cgColumnCount, panel), "dbGridCustomer");
  {
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(12);
    dbGridCustomer->setFont(f);
  }
  // The grid has to be the header's parent: SetChecked finds the rows through parentWidget().
  dbGridCustomerHeader = new TCheckHeader(dbGridCustomer);
  dbGridCustomer->setHorizontalHeader(dbGridCustomerHeader);
  dbGridCustomerHeader->setFixedHeight(22);
  dbGridCustomerHeader->setSectionResizeMode(QHeaderView::Interactive);
  dbGridCustomerHeader->setHighlightSections(false);
  dbGridCustomer->verticalHeader()->hide();
  dbGridCustomer->verticalHeader()->setDefaultSectionSize(20);
  dbGridCustomer->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbGridCustomer->setSelectionMode(QAbstractItemView::SingleSelection);
  dbGridCustomer->setEditTriggers(QAbstractItemView::NoEditTriggers);
  dbGridCustomer->setWordWrap(false);
  {
    QPalette pal = dbGridCustomer->palette();
    pal.setColor(QPalette::Highlight, kCurrentRow);
    pal.setColor(QPalette::HighlightedText, Qt::black);
    dbGridCustomer->setPalette(pal);
  }
  dbGridCustomer->setItemDelegate(new TCustomerGridDelegate(icons_, dbGridCustomer));
  // Entry i describes grid column i, so the order has to follow the column constants. A width of 0
  // hides the column, but its cells are still filled; the edit and delete handlers read the
  // customer's key from the hidden ID column.
  const struct {
    const char* header;
    int width;
  } cols[cgColumnCount] = {{"", 28},          {"序号", 30},       {"ID", 0},         {"客户名称", 111},
                           {"公司名称", 120}, {"联系号码1", 100}, {"联系号码2", 101}, {"", 0},
                           {"", 0},           {"", 0},            {"", 0},           {"创建时间", 120},
                           {"更新时间", 120}, {"查看", 40},       {"删除", 40}};
  QStringList headers;
  for (const auto& c : cols) headers << (*c.header ? _(c.header) : QString());
  dbGridCustomer->setHorizontalHeaderLabels(headers);
  // Lets the narrow widths below be taken as written instead of being raised to the style's
  // minimum.
  dbGridCustomerHeader->setMinimumSectionSize(0);
  // A time column shows a whole time, however wide this font draws it.
  const QStringList time{WidestDigits(dbGridCustomer, QStringLiteral("0000-00-00 00:00:00"))};
  for (int c = 0; c < cgColumnCount; ++c) {
    const int w = c == cgCreateTime || c == cgModifyTime ? ColumnWidthFor(dbGridCustomer, c, cols[c].width, time)
                                                         : cols[c].width;
    dbGridCustomer->setColumnWidth(c, w);
    dbGridCustomer->setColumnHidden(c, w == 0);
  }
  dbGridCustomerHeader->setStretchLastSection(false);
  v->addWidget(dbGridCustomer, 1);
  // Gives the grid its placeholder row before anything has been loaded.
  ShowRows({}, 1);

  auto* bottom = Named(new QWidget(panel), "pnlCustomerFooter");
  auto* f = new QHBoxLayout(bottom);
  f->setContentsMargins(4, 2, 4, 2);
  lbFooter = Named(new QLabel(Fill("记录总数：%s 条", QStringLiteral("0")), bottom), "lbFooter");
  f->addWidget(lbFooter);
  f->addStretch(1);
  mlcb1 = Named(new TPageBar(bottom), "mlcb1");
  f->addWidget(mlcb1);
  cbbPageCnt = Named(new QComboBox(bottom), "cbbPageCnt");
  // cbbPageCntChange turns the chosen text into the page size, so the entries have to be plain
  // numbers.
  cbbPageCnt->addItems({"20", "30", "40", "50"});
  cbbPageCnt->setCurrentIndex(0);
  f->addWidget(cbbPageCnt);
  f->addWidget(new QLabel(_("第"), bottom));
  edtSkip = Named(new QLineEdit(bottom), "edtSkip");
  edtSkip->setFixedWidth(40);
  f->addWidget(edtSkip);
  f->addWidget(new QLabel(_("页"), bottom));
  btnSkip = Named(new QPushButton(QStringLiteral("GO"), bottom), "btnSkip");
  btnSkip->setFixedWidth(40);
  f->addWidget(btnSkip);
  v->addWidget(bottom);
}

void TCustomerPage::ConnectHandlers() {
  connect(tbCTypeItems[0], &QToolButton::clicked, this, Guarded([this] { MlSkinToolbar2Items0Click(); }));
  connect(tbCTypeItems[1], &QToolButton::clicked, this, Guarded([this] { MlSkinToolbar2Items1Click(); }));
  connect(tbCTypeItems[2], &QToolButton::clicked, this, Guarded([this] { MlSkinToolbar2Items2Click(); }));
  connect(tbCTypeItems[3], &QToolButton::clicked, this, Guarded([this] { MlSkinToolbar2Items3Click(); }));
  // Fires also when the code moves the current node, not just on a click: making the root current
  // or deleting the current node can lead to tvTypeChange and so to a new list.
  connect(tvType, &QTreeWidget::currentItemChanged, this,
          Guarded([this](QTreeWidgetItem* node, QTreeWidgetItem*) { tvTypeChange(node); }));

  connect(tbCustomerItems[0], &QToolButton::clicked, this, Guarded([this] { tbCustomerItems0Click(); }));
  connect(tbCustomerItems[1], &QToolButton::clicked, this, Guarded([this] { tbCustomerItems1Click(); }));
  connect(tbCustomerItems[2], &QToolButton::clicked, this, Guarded([this] { tbCustomerItems2Click(); }));
  connect(tbCustomerItems[3], &QToolButton::clicked, this, Guarded([this] { tbCustomerItems3Click(); }));
  connect(tbCustomerItems[4], &QToolButton::clicked, this, Guarded([this] { tbCustomerItems4Click(); }));
  connect(btnSearch, &QPushButton::clicked, this, Guarded([this] { btnSearchClick(); }));
  // returnPressed carries no key, so the handler is given 13, the one value it reacts to; edtSkip
  // below is connected in the same way.
  connect(edtSearchKey, &QLineEdit::returnPressed, this, Guarded([this] { edtSearchKeyKeyDown(13); }));
  connect(mlcb1, &TPageBar::NumChanged, this, Guarded([this] { mlcb1NumChanged(); }));
  connect(cbbPageCnt, &QComboBox::currentIndexChanged, this, Guarded([this] { cbbPageCntChange(); }));
  connect(btnSkip, &QPushButton::clicked, this, Guarded([this] { btnSkipClick(); }));
  connect(edtSkip, &QLineEdit::returnPressed, this, Guarded([this] { edtSkipKeyDown(13); }));
  // Qt counts rows from 0, while the two cell handlers count from 1 and treat 0 and below as no
  // row.
  connect(dbGridCustomer, &QTableWidget::cellClicked, this,
          Guarded([this](int row, int col) { dbGridCustomerClickCell(row + 1, col); }));
  connect(dbGridCustomer, &QTableWidget::cellDoubleClicked, this,
          Guarded([this](int row, int col) { dbGridCustomerDblClickCell(row + 1, col); }));
}

// ------------------------------------------------------------------ the list

void TCustomerPage::LoadCustomers(const std::string& Filter) {
  ++CustomerListReloads;
  int64_t count = 0;
  try {
    // The search pattern comes from the member, and the page is later read with FCustomerFilter,
    // not with this argument. Callers therefore set both members first and pass FCustomerFilter
    // itself.
    if (dmRec) count = CountCustomers(dmRec->Conn, Filter, FCustomerKeyPattern);
  } catch (const std::exception&) {
    count = 0;  // a failed count shows an empty list, without a message
  }
  lbFooter->setText(Fill("记录总数：%s 条", QString::number(count)));
  // A changed page count puts the bar on page 1 and shows it; else the page is shown again.
  if (!mlcb1->SetPageCount(CustomerPageCount(count, FCustomerPageSize))) mlcb1NumChanged();
}

void TCustomerPage::ResetCustomerFilter() {
  // Filter and pattern are cleared together, since the pattern belongs to the :Key tests inside
  // the filter.
  FCustomerFilter.clear();
  FCustomerKeyPattern.clear();
  LoadCustomers(FCustomerFilter);
}

void TCustomerPage::btnSearchClick() {
  std::string typePart;
  // Without a current node the search covers all customers. With the root current the type part is
  // "(customer_type=0 or cLevel like '0.%')", and with type 5 at level "0." it is
  // "(customer_type=5 or cLevel like '0.5.%')".
  if (QTreeWidgetItem* node = tvType->currentItem())
    typePart = CustomerTypeCondition(NodeID(node).toStdString(), NodeLevel(node).toStdString());
  // The key is converted to GBK because the texts in the database are compared in that encoding.
  const TCustomerFilterParts f = BuildCustomerSearch(typePart, gbk::FromQ(edtSearchKey->text()));
  FCustomerFilter = f.Filter;
  FCustomerKeyPattern = f.KeyPattern;
  LoadCustomers(FCustomerFilter);
}

void TCustomerPage::edtSearchKeyKeyDown(int key) {
  if (key == 13) btnSearchClick();
}

void TCustomerPage::mlcb1NumChanged() {
  const int32_t page = mlcb1->CurrentPage();
  std::vector<TCustomerRow> rows;
  bool failed = false;
  // Holds back repainting while the cells are replaced one by one. It is switched on again before
  // the message box, which runs its own event loop over the visible page.
  dbGridCustomer->setUpdatesEnabled(false);
  try {
    if (dmRec) rows = LoadCustomerPage(dmRec->Conn, FCustomerFilter, FCustomerKeyPattern, FCustomerPageSize, page);
  } catch (const std::exception&) {
    failed = true;
    // A failed read shows the placeholder row rather than the rows of the page shown before.
    rows.clear();
  }
  ShowRows(rows, page);
  dbGridCustomer->setUpdatesEnabled(true);
  if (failed) ShowMsgBox(_("提示"), _("获取客户资料失败！"), mbkError);
}

void TCustomerPage::ShowRows(const std::vector<TCustomerRow>& rows, int32_t page) {
  dbGridCustomer->clearContents();
  // An empty list shows one empty row, without number, check box or pictures.
  dbGridCustomer->setRowCount(rows.empty() ? 1 : static_cast<int>(rows.size()));
  for (int r = 0; r < dbGridCustomer->rowCount(); ++r) {
    const TCustomerRow* row = rows.empty() ? nullptr : &rows[static_cast<size_t>(r)];
    // Data rows with an even number (2, 4, ...) are grey from column 1 on.
    const bool grey = (r + 1) % 2 == 0;
    for (int c = 0; c < cgColumnCount; ++c) {
      auto* it = new QTableWidgetItem;
      // Cells start without a check box, and only the index cell of a customer row gets one
      // further down. The header box and the deletion of checked rows rely on this flag to skip
      // the placeholder.
      it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
      if (grey && c >= cgNumber) it->setBackground(kGreyBand);
      dbGridCustomer->setItem(r, c, it);
    }
    if (!row) continue;
    auto put = [&](int c, const std::string& gbkText) { dbGridCustomer->item(r, c)->setText(gbk::ToQ(gbkText)); };
    QTableWidgetItem* check = dbGridCustomer->item(r, cgIndex);
    check->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    check->setCheckState(Qt::Unchecked);
    QTableWidgetItem* number = dbGridCustomer->item(r, cgNumber);
    // The number runs on across pages: with 20 rows a page, the first row of page 2 is (2 - 1) *
    // 20 + 1 = 21.
    number->setText(QString::number(CustomerRunningNumber(page, FCustomerPageSize, r + 1)));
    number->setTextAlignment(Qt::AlignCenter);
    dbGridCustomer->item(r, cgID)->setText(QString::number(row->ID));
    put(cgName, row->cname);
    put(cgCompany, row->company);
    put(cgPhone1, row->cphone1);
    put(cgPhone2, row->cphone2);
    put(cgAddr, row->caddr);
    put(cgQQ, row->cQQ);
    put(cgSid, row->csid);
    put(cgRemark, row->cremark);
    put(cgCreateTime, row->create_time);
    put(cgModifyTime, row->modify_time);
  }
  // Check marks do not survive a reload or a change of page, so the header's mark is taken back as
  // well; the rows are already unchecked.
  dbGridCustomerHeader->SetChecked(false, false);
  dbGridCustomerHeader->SetBoxVisible(!rows.empty());
  // As a data-aware grid does, the first row of a new page is the current one;
  // in an empty list that is the empty row.
  dbGridCustomer->setCurrentCell(0, cgNumber);
}

void TCustomerPage::cbbPageCntChange() {
  // The page size is set before LoadCustomers, which works out the page count from it: 45
  // customers fill 3 pages of 20 but 2 pages of 30. No selection or an unusable text falls back to
  // 20.
  FCustomerPageSize = cbbPageCnt->currentIndex() < 0 ? 20 : cbbPageCnt->currentText().toInt();
  if (FCustomerPageSize <= 0) FCustomerPageSize = 20;
  LoadCustomers(FCustomerFilter);
}

void TCustomerPage::btnSkipClick() {
  const QString text = edtSkip->text();
  if (text.isEmpty()) return;
  // A text that is no integer ends the handler with the conversion's error.
  const int32_t n = StrToInt(text.toStdString());
  // With 3 pages the numbers 1 to 3 are taken; any other number leaves the page as it is, without
  // a message.
  if (n >= 1 && n <= mlcb1->PageCount()) mlcb1->SetCurrentPage(n);
}

void TCustomerPage::edtSkipKeyDown(int key) {
  if (key == 13) btnSkipClick();
}

// Used after changes and in error paths, where a second failure must not escape from the handler;
// errors are dropped here.
void TCustomerPage::ReloadQuietly() {
  try {
    LoadCustomers(FCustomerFilter);
  } catch (...) {
  }
}

// ------------------------------------------------------------------ customer editing

void TCustomerPage::tbCustomerItems0Click() {
  TCustomerInfo info;
  if (!EditCustomer(0, info, std::string())) return;
  // A customer without any phone number is not stored, and the list is not reloaded.
  if (info.Phone1.empty() && info.Phone2.empty()) return;
  info.ID = -1;  // stored as a new row
  try {
    // Thrown so that a missing database ends in the same message as a failed save.
    if (!dmRec) throw std::runtime_error("no database");
    SaveCustomer(dmRec->Conn, info, Now());
  } catch (const std::exception&) {
    ShowMsgBox(_("提示"), _("添加客户失败!"), mbkError);
  }
  ReloadQuietly();
}

// currentRow() is -1 without a current row, which becomes 0 and brings up the request to select a
// customer.
void TCustomerPage::tbCustomerItems1Click() { EditCustomerRow(dbGridCustomer->currentRow() + 1); }

void TCustomerPage::EditCustomerRow(int row) {
  if (row <= 0 || row > dbGridCustomer->rowCount()) {
    ShowInfo(_("请选中一个您需要修改的客户！"));
    return;
  }
  const QTableWidgetItem* idItem = dbGridCustomer->item(row - 1, cgID);
  const int32_t id = StrToIntOrZero(idItem ? idItem->text().toStdString() : std::string());
  // The placeholder row passes the range check above, but its empty ID text counts as 0, so
  // nothing is opened for it.
  if (id <= 0) return;
  TCustomerInfo info;
  bool found = false;
  try {
    // The record is read afresh from the database, since the grid may be older than the stored
    // row. Without a database found stays false, so the save further down is reached only when
    // dmRec was set here.
    found = dmRec && ReadCustomer(dmRec->Conn, id, info);
  } catch (const std::exception&) {
    found = false;
  }
  if (!found) {
    // No blank record is offered for saving over the stored one.
    ShowMsgBox(_("提示"), _("获取客户资料失败！"), mbkError);
    ReloadQuietly();
    return;
  }
  if (!EditCustomer(0, info, std::string())) return;
  // Ties the save to the row that was read, whatever the dialog did with the ID in info.
  info.ID = id;
  bool saved = false;
  try {
    saved = SaveCustomer(dmRec->Conn, info, Now());
  } catch (const std::exception&) {
    saved = false;
  }
  if (!saved) ShowMsgBox(_("提示"), _("修改客户资料失败!"), mbkError);
  ReloadQuietly();
}

void TCustomerPage::tbCustomerItems2Click() {
  std::vector<std::string> ids;
  for (int r = 0; r < dbGridCustomer->rowCount(); ++r) {
    const QTableWidgetItem* check = dbGridCustomer->item(r, cgIndex);
    // Takes customer rows with a set check mark. The row selection plays no part, so a highlighted
    // but unchecked row is not deleted.
    if (!check || !(check->flags() & Qt::ItemIsUserCheckable) || check->checkState() != Qt::Checked) continue;
    if (const QTableWidgetItem* id = dbGridCustomer->item(r, cgID)) ids.push_back(id->text().toStdString());
  }
  // Rebuilds the IDs as a list of plain numbers, the form that DeleteCustomers accepts; it is
  // empty when nothing usable was checked.
  const std::string list = CheckedIdList(ids);
  if (list.empty()) {
    ShowInfo(_("请先点击选择需要删除的行"));
    return;
  }
  if (!ConfirmBox(_("确定要删除指定的数据么?"))) return;
  try {
    if (!dmRec) throw std::runtime_error("no database");
    DeleteCustomers(dmRec->Conn, list);
  } catch (const std::exception&) {
    ShowMsgBox(_("提示"), _("删除客户资料失败！"), mbkError);
  }
  ReloadQuietly();
}

void TCustomerPage::dbGridCustomerClickCell(int ARow, int ACol) {
  if (ARow <= 0 || ARow > dbGridCustomer->rowCount()) return;
  if (ACol == cgDelete) {
    const QTableWidgetItem* idItem = dbGridCustomer->item(ARow - 1, cgID);
    const int32_t id = StrToIntOrZero(idItem ? idItem->text().toStdString() : std::string());
    // Ends a click on the placeholder row, whose ID text is empty, before any question is asked.
    if (id <= 0) return;
    const QTableWidgetItem* nameItem = dbGridCustomer->item(ARow - 1, cgName);
    if (!ConfirmBox(Fill("确认删除当前客户资料 [ %s ]？", nameItem ? nameItem->text() : QString()))) return;
    try {
      if (!dmRec) throw std::runtime_error("no database");
      // Deletes the clicked row alone; check marks on other rows are ignored, and the reload below
      // clears them.
      DeleteCustomer(dmRec->Conn, id);
    } catch (const std::exception&) {
      ShowMsgBox(_("提示"), _("删除客户资料失败！"), mbkError);
    }
    ReloadQuietly();
  } else if (ACol == cgEdit) {
    EditCustomerRow(ARow);
  }
}

void TCustomerPage::dbGridCustomerDblClickCell(int ARow, int) {
  if (ARow > 0) EditCustomerRow(ARow);
}

// ------------------------------------------------------------------ import and export

void TCustomerPage::ProgressStart(int64_t total) {
  if (!pbMisc) return;
  // QProgressBar counts in int, so larger totals are cut to its range. A total of 0 gives the
  // range 0 to 0, which Qt shows as a busy bar; the export starts that way until its first
  // progress report.
  pbMisc->setRange(0, static_cast<int>(std::clamp<int64_t>(total, 0, INT32_MAX)));
  pbMisc->setValue(0);
  pbMisc->show();
}

void TCustomerPage::ProgressStep(int64_t done, int64_t total) {
  if (!pbMisc) return;
  const int max = static_cast<int>(std::clamp<int64_t>(total, 0, INT32_MAX));
  // The total may become known or change while the work runs; the range is set again only when it
  // differs.
  if (pbMisc->maximum() != max) pbMisc->setRange(0, max);
  pbMisc->setValue(static_cast<int>(std::clamp<int64_t>(done, 0, max)));
  // The import does not call ProgressStart, so its first report is what makes the bar appear.
  if (pbMisc->isHidden()) pbMisc->show();
}

void TCustomerPage::ProgressEnd() {
  if (pbMisc) pbMisc->hide();
}

void TCustomerPage::tbCustomerItems4Click() { ExportCustomers(); }

void TCustomerPage::ExportCustomers() {
  // Refuses a second long task while one is running for this page, before any dialog is opened.
  if (LongWorkRunning(this)) return;
  const QString chosen = SaveFileDialog(_("导出"), QString(), QString(), QString::fromLatin1(kXlsxFilter),
                                        QStringLiteral("xlsx"));
  if (chosen.isEmpty()) return;
  const std::string fileName = xlsx::ExportFileName(chosen.toUtf8().toStdString());
  TCustomerExportResult r;
  ProgressStart(0);
  // Copies, so the export keeps the filter and pattern that were in force when it started, even if
  // the members change meanwhile.
  const std::string filter = FCustomerFilter, key = FCustomerKeyPattern;
  const TLongWorkResult work = RunLongWork(
      this,
      [&](sql::Database& db, const xlsx::TProgress& progress) {
        // The leading :: picks the free function; without it the name would mean this member
        // function, which takes no arguments.
        r = ::ExportCustomers(db, filter, key, fileName, progress);
      },
      [this](int64_t done, int64_t total) { ProgressStep(done, total); });
  ProgressEnd();
  // An abandoned task leaves without a message or a log entry, and r is not looked at.
  if (work.End == TLongWorkEnd::Abandoned) return;
  // An error that ended the task replaces whatever r held, so the log line and the outcome message
  // below handle both kinds of failure alike.
  if (!work.Ok()) r = TCustomerExportResult{false, 0, work.Error};
  if (!r.Ok) WriteLog("customer export failed: " + r.Error);
  ShowCustomerExportOutcome(r);
}

void TCustomerPage::tbCustomerItems3Click() {
  if (LongWorkRunning(this)) return;
  const QString file = OpenFileDialog(_("导入"), QString(), QString::fromLatin1(kXlsxFilter));
  if (file.isEmpty()) return;
  const std::string fileName = file.toUtf8().toStdString();
  // Tested before the options dialog, so the user is not asked for settings of a file that is not
  // there.
  if (!QFileInfo(file).isFile()) {
    ShowInfo(Fill("找不到文件 %s", file));
    return;
  }
  TImportOptions opt;
  if (!ShowImportOptions(opt)) return;
  TImportResult r;
  // The pane is shown once the file has passed its checks (the first progress).
  const TLongWorkResult work = RunLongWork(
      this,
      [&](sql::Database& db, const xlsx::TProgress& progress) { r = ImportCustomers(db, fileName, opt, progress); },
      [this](int64_t done, int64_t total) { ProgressStep(done, total); });
  ProgressEnd();
  if (work.End == TLongWorkEnd::Abandoned) return;
  if (!work.Ok()) {
    // Drops what a broken-off import had put into r; the outcome is then reported as a failed read
    // with the task's error text.
    r = TImportResult{};
    r.Status = TImportStatus::ReadFailed;
    r.Error = work.Error;
  }
  if (!r.Error.empty()) WriteLog("customer import: " + r.Error);
  ShowCustomerImportOutcome(r, fileName);
  // A refused file leaves the list as it is.
  if (r.Status == TImportStatus::Done || r.Status == TImportStatus::ReadFailed) ReloadQuietly();
}

// ------------------------------------------------------------------ the type tree

QTreeWidgetItem* TCustomerPage::TypeRoot() const { return tvType->topLevelItem(0); }

// A null node gives an empty text, which StrToIntOrZero callers see as 0 and IsDecimalId refuses.
QString TCustomerPage::NodeID(const QTreeWidgetItem* node) {
  return node ? node->data(0, kIdRole).toString() : QString();
}

QString TCustomerPage::NodeLevel(const QTreeWidgetItem* node) {
  return node ? node->data(0, kLevelRole).toString() : QString();
}

void TCustomerPage::SetTypeIcons(QTreeWidgetItem* node, bool root) const {
  QIcon icon;
  icon.addPixmap(CustomersPicture(root ? "type_root.svg" : "type.svg", QSize(16, 16)), QIcon::Normal);
  icon.addPixmap(CustomersPicture(root ? "type_root_sel.svg" : "type_sel.svg", QSize(16, 16)), QIcon::Selected);
  node->setIcon(0, icon);
}

// Each item is created under the parent handed to the callback and then returned, so that the
// visit can attach the children to it. The result is the first item made, or null when none was.
QTreeWidgetItem* TCustomerPage::AddTypeNode(QTreeWidgetItem* parent, const TTypeTreeNode& top) {
  QTreeWidgetItem* first = nullptr;
  VisitTypeTree(top, parent, [&](const TTypeTreeNode& n, QTreeWidgetItem* under) {
    auto* item = new QTreeWidgetItem(under, QStringList{gbk::ToQ(n.Caption)});
    item->setData(0, kIdRole, QString::fromStdString(n.IDText));
    item->setData(0, kLevelRole, QString::fromStdString(n.LevelText));
    SetTypeIcons(item, false);
    if (!first) first = item;
    return item;
  });
  return first;
}

TTypeTreeNode TCustomerPage::Snapshot(const QTreeWidgetItem* top) const {
  const QTreeWidgetItem* root = TypeRoot();
  // Copies one node and sizes its child list; the children themselves are filled when their turn
  // comes on the stack below. Resizing a list after pointers into it were stored would leave those
  // pointers dangling.
  const auto fill = [&](const QTreeWidgetItem* node, TTypeTreeNode& n) {
    const bool isRoot = node == root;
    n.Caption = gbk::FromQ(node->text(0));
    n.IDText = NodeID(node).toStdString();
    n.LevelText = NodeLevel(node).toStdString();
    n.ImageIndex = isRoot ? 18 : 16;
    n.SelectedIndex = isRoot ? 19 : 17;
    // A node without children cannot be open.
    n.Expanded = node->isExpanded() && node->childCount() > 0;
    n.Children.resize(static_cast<size_t>(node->childCount()));
  };
  // Without recursion: every node's children are sized before any is filled, so the
  // pointers on the stack stay valid.
  TTypeTreeNode out;
  std::vector<std::pair<const QTreeWidgetItem*, TTypeTreeNode*>> pending{{top, &out}};
  while (!pending.empty()) {
    // The pair is copied, not referenced, because pop_back and the emplace_back calls below would
    // invalidate a reference into the vector.
    const auto [node, n] = pending.back();
    pending.pop_back();
    fill(node, *n);
    for (int i = node->childCount() - 1; i >= 0; --i)
      pending.emplace_back(node->child(i), &n->Children[static_cast<size_t>(i)]);
  }
  return out;
}

// The root has depth 1, a type directly below it has depth 2, and a null node gives 0.
int TCustomerPage::TypeDepth(const QTreeWidgetItem* node) {
  int depth = 0;
  for (; node; node = node->parent()) ++depth;
  return depth;
}

void TCustomerPage::LoadCustomerTypes() {
  QTreeWidgetItem* root = TypeRoot();
  {
    // Rebuilding changes no filter: the selection is cleared without an event.
    const QSignalBlocker quiet(tvType);
    // Done before the items are deleted and inside the blocker, so tvTypeChange does not run and
    // the customer list keeps its filter. Afterwards no node is current, and a search covers all
    // types.
    tvType->setCurrentItem(nullptr);
    tvType->clearSelection();
    while (root->childCount() > 0) delete root->takeChild(0);
    root->setData(0, kIdRole, QStringLiteral("0"));
    root->setData(0, kLevelRole, QString());
    if (dmRec) {
      // An exception from here passes SaveTypeTree by, so the file keeps the tree it held before.
      // Without a database the root alone is saved.
      const TTypeTreeNode built = BuildTypeTree(dmRec->Conn);
      for (const auto& c : built.Children) AddTypeNode(root, c);
    }
  }
  SaveTypeTree();
}

void TCustomerPage::ExpandTypeRoot() {
  if (QTreeWidgetItem* root = TypeRoot()) root->setExpanded(true);
}

// Walks the tree with its own stack instead of recursion. Children are pushed last to first, so
// nodes are tested from top to bottom and the uppermost one wins if an ID occurs twice.
QTreeWidgetItem* TCustomerPage::FindTypeNode(const QString& idText) const {
  std::vector<QTreeWidgetItem*> pending;
  for (int i = tvType->topLevelItemCount() - 1; i >= 0; --i) pending.push_back(tvType->topLevelItem(i));
  while (!pending.empty()) {
    QTreeWidgetItem* n = pending.back();
    pending.pop_back();
    if (NodeID(n) == idText) return n;
    for (int i = n->childCount() - 1; i >= 0; --i) pending.push_back(n->child(i));
  }
  return nullptr;
}

bool TCustomerPage::SaveTypeTree() {
  QTreeWidgetItem* root = TypeRoot();
  if (!root) return false;
  // A new tree replaces the old one instead of changing it, so code that still holds the former
  // shared pointer keeps a complete, unchanged tree.
  TypeTree = std::make_shared<TTypeTreeNode>(Snapshot(root));
  return SaveTypeTreeFile(TypeTreeFilePath(), {*TypeTree});
}

void TCustomerPage::MlSkinToolbar2Items0Click() {
  QTreeWidgetItem* root = TypeRoot();
  QTreeWidgetItem* parent = tvType->currentItem();
  int64_t parentId = 0;
  // These values are for a type directly below the root: parent 0 and level "0.". For a parent
  // with ID 7 at level "0.", the branch below makes the level "0.7.".
  std::string level = "0.";
  int64_t seq = 0;
  if (parent && parent != root) {
    parentId = StrToIntOrZero(NodeID(parent).toStdString());
    level = TypeSubtreePrefix(NodeLevel(parent).toStdString(), NodeID(parent).toStdString());
    // The number of children is the next free position counted from 0, so the new type is placed
    // behind its siblings.
    seq = parent->childCount();
  } else {
    seq = root->childCount();
    parent = root;
    // When no node was current, this also runs tvTypeChange, which empties the search text and
    // lists all customers.
    tvType->setCurrentItem(root);
  }
  // The tree and its file hold no deeper types.
  if (TypeDepth(parent) >= kTypeTreeMaxDepth) {
    const QString limit = QString::number(kTypeTreeMaxDepth - 1);
    ShowMsgBox(_("提示"), _("客户类型最多 %1 层，不能在 [ %2 ] 下再添加！").arg(limit, parent->text(0)), mbkError);
    return;
  }
  QString name;
  if (!InputBoxEx(_("新增客户类型"), _("输入客户类型名称"), Fill("当前所属客户类型: [ %s ]", parent->text(0)), name))
    return;
  try {
    if (!dmRec) throw std::runtime_error("no database");
    // The row is inserted before the tree item is made: a failure leaves the tree as it was, and
    // the item can carry the key that the database assigned.
    const int64_t id = AddCustomerType(dmRec->Conn, gbk::FromQ(name), level, parentId, seq, Now());
    auto* node = new QTreeWidgetItem(parent, QStringList{name});
    node->setData(0, kIdRole, QString::number(id < 0 ? 0 : id));
    node->setData(0, kLevelRole, QString::fromStdString(level));
    SetTypeIcons(node, false);
    parent->setExpanded(true);
  } catch (const std::exception&) {
    ShowMsgBox(_("提示"), _("添加客户类型失败！"), mbkError);
  }
  // Reached after a failed insertion too; the file then receives the unchanged types together with
  // the present open or closed state of the nodes.
  SaveTypeTree();
}

void TCustomerPage::MlSkinToolbar2Items1Click() {
  QTreeWidgetItem* node = tvType->currentItem();
  if (!node || node == TypeRoot()) return;
  const int32_t id = StrToIntOrZero(NodeID(node).toStdString());
  // An ID text that is no number also counts as 0, so a damaged node is refused before anything is
  // asked.
  if (id == 0) {
    ShowMsgBox(_("提示"), _("当前客户类型信息有误，请刷新! "), mbkError);
    return;
  }
  if (!ConfirmBox(Fill("确定修改 [ %s ] 的名称? ", node->text(0)))) return;
  QString name = node->text(0);
  if (InputBoxEx(_("修改客户类型"), _("输入新的客户类型名称"), Fill("当前客户类型: [ %s ]", node->text(0)), name)) {
    bool renamed = false;
    try {
      renamed = dmRec && RenameCustomerType(dmRec->Conn, id, gbk::FromQ(name));
    } catch (const std::exception&) {
      renamed = false;
    }
    // The caption follows the database: it changes only once a row has been renamed, so a type
    // that no longer exists there keeps its old text and brings up the message.
    if (renamed)
      node->setText(0, name);
    else
      ShowMsgBox(_("提示"), _("修改客户类型失败！"), mbkError);
  }
  SaveTypeTree();
}

void TCustomerPage::MlSkinToolbar2Items2Click() {
  QTreeWidgetItem* node = tvType->currentItem();
  if (!node || node == TypeRoot()) return;
  const std::string idText = NodeID(node).toStdString();
  const std::string levelText = NodeLevel(node).toStdString();
  // An empty level belongs to the root alone, so a type without one is refused. Testing the texts
  // here gives the user a hint to refresh, where DeleteCustomerTypeSubtree would only throw.
  if (StrToIntOrZero(idText) == 0 || TrimText(levelText).empty() || !IsDecimalId(idText) || !IsPathCode(levelText)) {
    ShowMsgBox(_("提示"), _("当前客户类型信息有误，请刷新! "), mbkError);
    return;
  }
  if (!ConfirmBox(Fill("删除【 %s 】将删除其下所有客户资料, 是否确定? ", node->text(0)))) return;
  try {
    if (!dmRec) throw std::runtime_error("no database");
    DeleteCustomerTypeSubtree(dmRec->Conn, idText, levelText);
    // Comes after the database work, so a failed deletion leaves the node in place. Deleting the
    // item also removes its child items, matching the lower types deleted from the database. Qt
    // then chooses another current node, and tvTypeChange may set a new filter before the reload
    // below.
    delete node;
    SaveTypeTree();
    ShowInfo(_("删除成功！"));
  } catch (const std::exception&) {
    ShowMsgBox(_("提示"), _("删除当前客户类型失败！"), mbkError);
  }
  ReloadQuietly();
}

void TCustomerPage::MlSkinToolbar2Items3Click() {
  if (ConfirmBox(_("确定刷新客户类型？"))) LoadCustomerTypes();
}

void TCustomerPage::tvTypeChange(QTreeWidgetItem* node) {
  // Emptying the box sends no returnPressed, so no search starts. This happens even without a
  // node, in which case the filter and the rows stay as they are.
  edtSearchKey->clear();
  if (!node) return;
  if (node == TypeRoot())
    FCustomerFilter.clear();
  else
    FCustomerFilter = CustomerTypeCondition(NodeID(node).toStdString(), NodeLevel(node).toStdString());
  // The type condition contains no :Key, so the pattern of an earlier search has to go before the
  // list is loaded.
  FCustomerKeyPattern.clear();
  LoadCustomers(FCustomerFilter);
}

// ------------------------------------------------------------------ initialisation menu

void TCustomerPage::N3Click() {
  if (LongWorkRunning(this)) return;
  if (!ConfirmBox(_("初始化客户资料将清空所有资料，是否确定？"))) return;
  try {
    const TLongWorkResult work =
        RunLongWork(this, [](sql::Database& db, const xlsx::TProgress&) { ClearCustomerBook(db); });
    // An abandoned task ends the handler at once: no message, and neither tree nor list is
    // rebuilt.
    if (work.End == TLongWorkEnd::Abandoned) return;
    // Passes the task's failure to the catch below, which also handles an error while the tree is
    // rebuilt.
    if (!work.Ok()) throw std::runtime_error(work.Error);
    // The removed types leave the tree and its file at once.
    LoadCustomerTypes();
    ShowInfo(_("初始化客户资料完成！"));
  } catch (const std::exception&) {
    ShowMsgBox(_("错误"), _("初始化客户资料失败！"), mbkError);
  }
  // Runs after success and failure alike, so the grid shows what the database holds now.
  ReloadQuietly();
}

void TCustomerPage::N4Click() {
  if (LongWorkRunning(this)) return;
  if (!ConfirmBox(_("确定清空客户类型？"))) return;
  try {
    const TLongWorkResult work =
        RunLongWork(this, [](sql::Database& db, const xlsx::TProgress&) { ClearCustomerTypes(db); });
    if (work.End == TLongWorkEnd::Abandoned) return;
    if (!work.Ok()) throw std::runtime_error(work.Error);
    ShowInfo(_("清空客户类型成功！"));
  } catch (const std::exception&) {
    ShowMsgBox(_("错误"), _("清空客户类型失败！"), mbkError);
  }
  // Apart from the block above, so the tree is rebuilt from the database after a failed clearing
  // as well, and an error while rebuilding it does not bring up the clearing message.
  try {
    LoadCustomerTypes();
  } catch (...) {
  }
}
