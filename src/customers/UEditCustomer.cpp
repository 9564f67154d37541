/*
 * Runs the modal dialog that shows and edits one customer, with a second tab for the calls of the
 * customer's numbers. EditCustomer drives it: it builds the form, copies the record into the
 * widgets, loads the type tree and the call log, runs the dialog and takes the fields back only
 * when it was accepted. Text limits are counted in GBK bytes, so the edits and the remark handler
 * convert before they measure. The call log lives in the vector CallLog; the tree holds one
 * textless item per entry, and the delegate lets the form paint each cell from that vector by row
 * number.
 */
#include "customers/UEditCustomer.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTreeWidget>
#include <QValidator>
#include <QVBoxLayout>
#include <charconv>
#include <utility>

#include "common/Gbk.h"
#include "customers/UCustomersRes.h"
#include "customers/UTypeTreeFile.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "devicelink/UDial.h"
#include "platform/UBalloonTips.h"
#include "platform/UTreeCombo.h"


namespace {

// The whole text has to be a number: "1700000000" converts, while "17x", an empty text or a value
// beyond 64 bits gives 0.
int64_t TextToInt64OrZero(std::string_view t) {
  int64_t v = 0;
  const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return 0;
  return v;
}

// Length in GBK bytes of a widget text.
int GbkLen(const QString& s) { return static_cast<int>(gbk::FromQ(s).size()); }

// Refuses any edit that would make the text longer than its byte capacity.
class GbkLengthValidator : public QValidator {
 public:
  GbkLengthValidator(size_t maxBytes, QObject* parent) : QValidator(parent), max_(maxBytes) {}
  // Invalid, unlike Intermediate, makes QLineEdit drop the edit and keep the former text, so a
  // paste that is too long is refused whole and not cut.
  State validate(QString& input, int&) const override {
    return gbk::FromQ(input).size() <= max_ ? Acceptable : Invalid;
  }

 private:
  size_t max_;
};

// The memo's text as stored: lines joined by CR LF.
QString MemoText(const QPlainTextEdit* m) {
  // toPlainText separates lines by a single LF; after the replacement each line break counts as
  // two bytes.
  QString t = m->toPlainText();
  t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return t;
}

TEditDetailRunner& Runner() {
  static TEditDetailRunner r;
  return r;
}

// Adds one top node with everything below it. The callback returns the item it made so that it can
// serve as parent for the node's children; a null parent marks the top level, where the item is
// attached to the tree itself.
void AddTreeItems(QTreeWidget* tree, const TTypeTreeNode& top) {
  std::vector<QTreeWidgetItem*> made;
  VisitTypeTree(top, static_cast<QTreeWidgetItem*>(nullptr), [&](const TTypeTreeNode& n, QTreeWidgetItem* parent) {
    auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
    item->setText(0, gbk::ToQ(n.Caption));
    // Picking a node later reads the type ID from this role, in treecbbCTypeSelectionChange.
    item->setData(0, TTreeCombo::IDTextRole, gbk::ToQ(n.IDText));
    item->setData(0, TTreeCombo::LevelTextRole, gbk::ToQ(n.LevelText));
    made.push_back(item);
    return item;
  });
  // Opened once their children are there, the deepest first.
  for (auto i = made.rbegin(); i != made.rend(); ++i) (*i)->setExpanded(true);
}

}  // namespace

// Hands back the runner that was set before, so a caller can restore it afterwards.
TEditDetailRunner SetEditDetailRunner(TEditDetailRunner runner) { return std::exchange(Runner(), std::move(runner)); }

// Appends to out the calls since the given time in which either number was the calling or the
// called one, the newest first. Records without a called number are left out. Entries already in
// out stay, and when a statement throws midway, the rows read so far remain there.
void QueryCallLog(sql::Database& db, std::string_view number1, std::string_view number2, int64_t since,
                  std::vector<TCallLogNode>& out) {
  // Empty numbers stay out of the condition: an empty number would match every
  // record whose calling number is empty.
  std::vector<std::string> numbers;
  // Equal numbers are merged into one, as when EditCustomer passes the number of a call twice.
  for (auto n : {number1, number2})
    if (!n.empty() && (numbers.empty() || numbers.front() != n)) numbers.emplace_back(n);
  if (numbers.empty()) return;

  // ?1 is the start time, so the numbers begin at ?2; two numbers give "?2, ?3". As the markers
  // are numbered, each value is bound once although the list appears twice in the condition.
  std::string in = "?2";
  if (numbers.size() > 1) in += ", ?3";
  const std::string where = " from RecordCall where (I8_CallingNumber in (" + in + ") or I8_CalledNumber in (" + in +
                            ")) and I64_StartingTime >= ?1 and I8_CalledNumber <> ''";
  auto bind = [&](sql::Statement& st) {
    st.Bind(1, since);
    for (size_t i = 0; i < numbers.size(); ++i) st.Bind(static_cast<int>(i) + 2, numbers[i]);
  };

  // Held over both queries: a record added between them by another holder of this mutex would make
  // the count and the rows disagree, and with them the ordinals.
  std::lock_guard g(db.mutex());
  int64_t count = 0;
  {
    sql::Statement st(db, "select count(*)" + where);
    bind(st);
    if (st.Step()) count = st.Int64(0);
  }
  if (count == 0) return;
  sql::Statement st(db, "select I8_CalledNumber, I64_StartingTime" + where + " order by I64_StartingTime desc");
  bind(st);
  int64_t i = 0;
  while (st.Step()) {
    TCallLogNode n;
    // The ordinal counts from the oldest call although the newest is read first: with three
    // matches, i = 0, 1, 2 gives 3, 2, 1.
    n.Ordinal = static_cast<int32_t>(count - i);
    n.Number = st.Text(0);
    n.StartTime = UnixTimeToLocal(TextToInt64OrZero(st.Text(1)));
    out.push_back(std::move(n));
    ++i;
  }
}

// Computes where the texts of a cell go without painting anything. Widths are estimates, GBK bytes
// times the average letter width cw, so a Chinese character counts as two letters. Column 0 is
// split into pieces so that the ordinal can be marked differently from the text around it.
TCallLogCellLayout LayoutCallLogCell(int column, const TCallLogNode& node, const QString& column0Text, int left,
                                     int top, int right, int bottom, int cw, int ch) {
  TCallLogCellLayout l;
  // Centres one line of text: a cell from 0 to 45 with ch = 15 gives y = 15.
  l.y = top + (bottom - top - ch) / 2;
  if (column == 0) {
    const QString d = QString::number(node.Ordinal);
    const int dLen = GbkLen(d);
    const int x = column0Text.indexOf(QLatin1Char('X'));
    if (x < 0) {
      // A text without the place holder: the text, then the number, ending at the right edge.
      const int x0 = right - (GbkLen(column0Text) + dLen) * cw;
      l.pieces.push_back({column0Text, x0, false, false});
      l.pieces.push_back({d, x0 + GbkLen(column0Text) * cw, true, false});
      return l;
    }
    const QString before = column0Text.left(x);
    const QString after = column0Text.mid(x + 1);
    // The X is replaced and not drawn, hence the - 1. For "第X次通话  |", 12 bytes long, and ordinal
    // 12 the whole takes 2 + 12 - 1 = 13 widths: the text before the X starts 13 widths left of
    // the edge, the ordinal 2 widths further on and the rest after another 2.
    const int x0 = right - (dLen + GbkLen(column0Text) - 1) * cw;
    l.pieces.push_back({before, x0, false, false});
    l.pieces.push_back({d, x0 + GbkLen(before) * cw, true, false});
    l.pieces.push_back({after, x0 + (GbkLen(before) + dLen) * cw, false, false});
    return l;
  }
  QString text;
  if (column == 1)
    text = gbk::ToQ(node.Number);
  else if (column == 2)
    text = QString::fromStdString(gbk::ToUtf8(FormatDateTime("yyyy-mm-dd hh:nn:ss", node.StartTime)));
  const int len = GbkLen(text);
  // Column 1 begins one width in from the left, column 2 ends one width before the right edge: a
  // time of 19 characters starts 20 widths left of it. Any other column is centred.
  int x;
  if (column == 1)
    x = left + cw;
  else if (column == 2)
    x = right - (len + 1) * cw;
  else
    x = left + (right - left - len * cw) / 2;
  l.pieces.push_back({text, x, false, true});
  return l;
}

TCallLogDelegate::TCallLogDelegate(TfrmEditDetail* owner) : QStyledItemDelegate(owner), owner_(owner) {}

void TCallLogDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  const bool hot = option.state & QStyle::State_MouseOver;
  // The form changes pen, font and clipping on this painter; restoring them keeps one cell's
  // settings out of whatever is painted next.
  painter->save();
  owner_->CallLogTreeDrawText(*painter, index.row(), index.column(), option.rect, selected, hot);
  painter->restore();
}

QSize TCallLogDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QSize s = QStyledItemDelegate::sizeHint(option, index);
  s.setHeight(45);
  return s;
}

TfrmEditDetail::TfrmEditDetail(QWidget* parent) : QDialog(parent) {
  InitCustomersResources();
  setObjectName("frmEditDetail");
  setWindowTitle(_("客户详细资料"));            // the title bar
  setAccessibleName(QStringLiteral("客户资料"));  // the form's caption
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  MlSkinTips1 = new TBalloonTips(this);
  MlSkinTips1->setObjectName("MlSkinTips1");

  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  BuildCallPanel();
  root->addWidget(pnlShow);

  // Has to exist before the two tab builders run, as they add their pages to it. The info tab goes
  // first and so gets index 0, the page EditCustomer selects.
  pagemain = new QTabWidget(this);
  pagemain->setObjectName("pagemain");
  root->addWidget(pagemain, 1);
  BuildInfoTab();
  BuildCallLogTab();

  FormCreate();
}

// The call panel on top: direction picture and the number of the call.
void TfrmEditDetail::BuildCallPanel() {
  pnlShow = new QWidget(this);
  pnlShow->setObjectName("pnlShow");
  pnlShow->setFixedHeight(66);
  ImageIncome = new QLabel(pnlShow);
  ImageIncome->setObjectName("ImageIncome");
  ImageIncome->setGeometry(16, 1, 64, 64);
  ImageIncome->setPixmap(CustomersPicture("call_in.svg", QSize(64, 64)));
  ImageIncome->setAlignment(Qt::AlignCenter);
  ImageOutCall = new QLabel(pnlShow);
  ImageOutCall->setObjectName("ImageOutCall");
  // Lies exactly over ImageIncome; EditCustomer makes one of the two visible according to the
  // direction of the call.
  ImageOutCall->setGeometry(16, 1, 64, 64);
  ImageOutCall->setPixmap(CustomersPicture("call_out.svg", QSize(64, 64)));
  ImageOutCall->setAlignment(Qt::AlignCenter);
  lbDisplayNo = new QLabel(pnlShow);
  lbDisplayNo->setObjectName("lbDisplayNo");
  lbDisplayNo->setGeometry(104, 18, 473, 31);
  {
    QFont f(QStringLiteral("微软雅黑"));
    f.setPixelSize(24);
    lbDisplayNo->setFont(f);
    lbDisplayNo->setStyleSheet(QStringLiteral("color: #0000ff;"));
  }
}

// Tab "来电信息": the customer fields, their captions and the buttons.
void TfrmEditDetail::BuildInfoTab() {
  auto* tabInfo = new QWidget(pagemain);
  tabInfo->setObjectName("tabInfo");
  QWidget* typeBox = nullptr;
  // The fields are created first and placed in the grid below. Qt's default tab order follows
  // creation, so the order inside BuildInfoFields decides how the Tab key moves, not the grid
  // positions.
  BuildInfoFields(tabInfo, typeBox);
  auto* grid = new QGridLayout(tabInfo);
  auto label = [&](const char* text) { return new QLabel(_(text), tabInfo); };
  grid->addWidget(label("客户名称"), 0, 0);
  grid->addWidget(edtName, 0, 1);
  grid->addWidget(label("性别"), 0, 2);
  grid->addWidget(cbbSex, 0, 3);
  grid->addWidget(label("身份证号"), 1, 0);
  grid->addWidget(edtSID, 1, 1);
  grid->addWidget(label("客户类型"), 1, 2);
  grid->addWidget(typeBox, 1, 3);
  grid->addWidget(label("QQ/微信"), 2, 0);
  grid->addWidget(edtQQ, 2, 1);
  grid->addWidget(label("联系号码1"), 3, 0);
  grid->addWidget(edtPhone1, 3, 1);
  grid->addWidget(label("联系号码2"), 3, 2);
  grid->addWidget(edtPhone2, 3, 3);
  grid->addWidget(label("公司名称"), 4, 0);
  grid->addWidget(edtCompany, 4, 1, 1, 3);
  grid->addWidget(label("地址"), 5, 0);
  grid->addWidget(edtAddr, 5, 1, 1, 3);
  grid->addWidget(label("备注"), 6, 0, Qt::AlignTop);
  grid->addWidget(mmRemark, 6, 1, 1, 3);
  grid->setRowStretch(6, 1);

  // Both dial buttons stay hidden and outside the grid. The number handed to BtnDialClick picks
  // the phone field: 0 for edtPhone1, 1 for edtPhone2.
  BtnDial = new QPushButton(tabInfo);
  BtnDial->setObjectName("BtnDial");
  BtnDial->setProperty("Tag", 0);
  BtnDial->hide();
  MlSkinColorButton1 = new QPushButton(tabInfo);
  MlSkinColorButton1->setObjectName("MlSkinColorButton1");
  MlSkinColorButton1->setProperty("Tag", 1);
  MlSkinColorButton1->hide();
  connect(BtnDial, &QPushButton::clicked, this, Guarded([this] { BtnDialClick(0); }));
  connect(MlSkinColorButton1, &QPushButton::clicked, this, Guarded([this] { BtnDialClick(1); }));

  btnSave = new QPushButton(_("保存"), tabInfo);
  btnSave->setObjectName("btnSave");
  // Push buttons in a dialog are auto-default unless told otherwise, and Enter in one of the edits
  // could then save and close the form.
  btnSave->setAutoDefault(false);
  connect(btnSave, &QPushButton::clicked, this, Guarded([this] { btnSaveClick(); }));
  grid->addWidget(btnSave, 7, 3, Qt::AlignRight);

  pagemain->addTab(tabInfo, _("来电信息"));
}

// The edits of the customer fields and the type chooser (in typeBox).
void TfrmEditDetail::BuildInfoFields(QWidget* tabInfo, QWidget*& typeBox) {
  // The limit counts GBK bytes: 50 allows 50 letters or 25 Chinese characters. The limits used
  // below equal the widths ImportCustomers cuts to, so a change belongs in both places. The edit
  // owns its validator.
  auto addEdit = [&](const char* name, size_t limit) {
    auto* e = new QLineEdit(tabInfo);
    e->setObjectName(name);
    e->setValidator(new GbkLengthValidator(limit, e));
    return e;
  };
  edtName = addEdit("edtName", 50);
  cbbSex = new QComboBox(tabInfo);
  cbbSex->setObjectName("cbbSex");
  cbbSex->addItems({_("无"), _("男"), _("女")});
  edtSID = addEdit("edtSID", 50);

  typeBox = new QWidget(tabInfo);
  auto* typeLay = new QHBoxLayout(typeBox);
  typeLay->setContentsMargins(0, 0, 0, 0);
  typeLay->setSpacing(0);
  treecbbCType = new TTreeCombo(typeBox);
  treecbbCType->setObjectName("treecbbCType");
  // Serves only as the arrow beside the type field: it gets no entries, and eventFilter turns a
  // press on it into opening the tree.
  cbbCType = new QComboBox(typeBox);
  cbbCType->setObjectName("cbbCType");
  cbbCType->setFixedWidth(20);
  cbbCType->installEventFilter(this);
  typeLay->addWidget(treecbbCType, 1);
  typeLay->addWidget(cbbCType);
  connect(treecbbCType, &TTreeCombo::SelectionChange, this, &TfrmEditDetail::treecbbCTypeSelectionChange);

  edtQQ = addEdit("edtQQ", 50);
  edtPhone1 = addEdit("edtPhone1", 50);
  edtPhone2 = addEdit("edtPhone2", 50);
  edtCompany = addEdit("edtCompany", 100);
  edtAddr = addEdit("edtAddr", 100);
  mmRemark = new QPlainTextEdit(tabInfo);
  mmRemark->setObjectName("mmRemark");
  mmRemark->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmRemark->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmRemark->setLineWrapMode(QPlainTextEdit::NoWrap);
  // A plain text edit takes no validator, so the limit of the remark is enforced after each
  // change.
  connect(mmRemark, &QPlainTextEdit::textChanged, this, &TfrmEditDetail::mmRemarkChange);

}

// Tab "通话记录": the call log.
void TfrmEditDetail::BuildCallLogTab() {
  CallLogTree = new QTreeWidget(pagemain);
  CallLogTree->setObjectName("CallLogTree");
  CallLogTree->setColumnCount(3);
  CallLogTree->setHeaderLabels({_("通话序号"), _("本端号码"), _("始话时间")});
  CallLogTree->headerItem()->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  CallLogTree->setHeaderHidden(true);
  CallLogTree->header()->setStretchLastSection(false);
  CallLogTree->setColumnWidth(0, 100);
  CallLogTree->setColumnWidth(1, 120);
  CallLogTree->setColumnWidth(2, 370);
  // Without decoration and indentation nothing is taken from the width of column 0, and its cells
  // start at the left edge.
  CallLogTree->setRootIsDecorated(false);
  CallLogTree->setIndentation(0);
  CallLogTree->setSelectionBehavior(QAbstractItemView::SelectRows);
  CallLogTree->setUniformRowHeights(true);
  CallLogTree->setMouseTracking(true);
  {
    QFont f(QStringLiteral("宋体"));
    f.setPixelSize(14);
    CallLogTree->setFont(f);
  }
  // The items carry no text of their own, so without this delegate the cells would stay blank.
  CallLogTree->setItemDelegate(new TCallLogDelegate(this));
  pagemain->addTab(CallLogTree, _("通话记录"));

}

TfrmEditDetail::~TfrmEditDetail() = default;

void TfrmEditDetail::FormCreate() { CallLog.clear(); }

bool TfrmEditDetail::eventFilter(QObject* watched, QEvent* event) {
  // Returning true swallows the press, so the combo box does not open its own empty list; all
  // other events take the normal way.
  if (watched == cbbCType && event->type() == QEvent::MouseButtonPress) {
    cbbCTypeMouseDown();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// The remark holds at most 255 bytes, a line break counting as CR LF. An edit
// that would pass the limit keeps only as much of the typed or pasted text as
// fits; the text around it stays whole.
void TfrmEditDetail::mmRemarkChange() {
  const QString cur = mmRemark->toPlainText();
  if (gbk::FromQ(MemoText(mmRemark)).size() <= 255) {
    remarkLast_ = cur;
    return;
  }
  const QString& last = remarkLast_;
  // The edit is found by comparison with the last accepted text: p characters agree at the front
  // and s at the end, and what lies between is new. From "abcd" to "abXYcd", p and s are both 2
  // and XY is the insertion.
  qsizetype p = 0;
  const qsizetype common = qMin(cur.size(), last.size());
  while (p < common && cur[p] == last[p]) ++p;
  // The bound common - p keeps the two runs from overlapping: from "aa" to "aaa" the front takes
  // 2, s stays 0 and the third a counts as inserted.
  qsizetype s = 0;
  while (s < common - p && cur[cur.size() - 1 - s] == last[last.size() - 1 - s]) ++s;
  auto bytes = [](QString t) {
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return gbk::FromQ(t);
  };
  const QString prefix = cur.left(p), suffix = cur.right(s);
  const size_t around = bytes(prefix).size() + bytes(suffix).size();
  // The insertion gets the room that is left: with 250 bytes around it, five letters of a
  // ten-letter paste stay. With no room it is dropped entirely.
  std::string inserted = around < 255 ? gbk::Cut(bytes(cur.mid(p, cur.size() - p - s)), 255 - around) : std::string();
  if (!inserted.empty() && inserted.back() == '\r') inserted.pop_back();  // never half a line break
  QString middle = gbk::ToQ(inserted);
  middle.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QString text = prefix + middle + suffix;
  if (bytes(text).size() > 255) {  // the text around the edit alone is too long
    text = gbk::ToQ(gbk::Cut(bytes(text), 255));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(QLatin1Char('\r'))) text.chop(1);
  }
  remarkLast_ = text;
  // Setting the text emits textChanged, which would enter this handler again. As the blocker holds
  // that back, remarkLast_ is brought up to date by hand before.
  const QSignalBlocker block(mmRemark);
  mmRemark->setPlainText(text);
  QTextCursor c = mmRemark->textCursor();
  // setPlainText moves the cursor to the start, so it is put back behind the inserted part; qMin
  // keeps it inside a text that was shortened.
  c.setPosition(static_cast<int>(qMin(prefix.size() + middle.size(), text.size())));
  mmRemark->setTextCursor(c);
}

void TfrmEditDetail::cbbCTypeMouseDown() { treecbbCType->ShowDropDown(); }

void TfrmEditDetail::treecbbCTypeSelectionChange() {
  QTreeWidgetItem* n = treecbbCType->SelectedNode();
  // With nothing selected Tag keeps its value, and with it the type EditCustomer will return.
  if (!n) return;
  treecbbCType->Tag = StrToIntOrZero(gbk::FromQ(n->data(0, TTreeCombo::IDTextRole).toString()));
}

// Replaces the shown call log and returns false when there is no database or the query fails.
// Neither stops the dialog: the tab then lists what had been read, possibly nothing.
bool TfrmEditDetail::LoadCallLog(const std::string& Number1, const std::string& Number2) {
  const int64_t since = LocalToUnixTime(NowLocal() - 30);
  std::vector<TCallLogNode> rows;
  bool ok = true;
  try {
    // Sends a missing database down the same path as a failed query.
    if (!dmRec) throw sql::Error(SQLITE_MISUSE, "no database");
    QueryCallLog(dmRec->Conn, Number1, Number2, since, rows);
  } catch (const std::exception&) {
    ok = false;  // rows read before the failure stay
  }
  CallLogTree->setUpdatesEnabled(false);
  CallLogTree->clear();
  // Item i stands for CallLog[i], and painting looks the entry up by row number, so the tree must
  // not be sorted or have rows removed on its own. Updates are off meanwhile, which avoids
  // repainting while the two are out of step.
  CallLog = std::move(rows);
  for (size_t i = 0; i < CallLog.size(); ++i) {
    auto* item = new QTreeWidgetItem(CallLogTree);
    item->setData(0, Qt::UserRole, static_cast<int>(i));
  }
  CallLogTree->setUpdatesEnabled(true);
  return ok;
}

void TfrmEditDetail::GetAveCharSize(const QFontMetrics& canvas, int& width, int& height) {
  const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  // The average over the 52 letters, rounded down: a total of 370 pixels gives 7.
  width = canvas.horizontalAdvance(letters) / 52;
  height = canvas.height();
}

void TfrmEditDetail::CallLogTreeDrawText(QPainter& canvas, int row, int column, const QRect& cell, bool selected,
                                         bool hot) {
  // A row without an entry in CallLog is left unpainted.
  if (row < 0 || static_cast<size_t>(row) >= CallLog.size()) return;
  const TCallLogNode& node = CallLog[static_cast<size_t>(row)];
  int cw = 0, ch = 0;
  GetAveCharSize(QFontMetrics(CallLogTree->font()), cw, ch);

  QColor pen(0xDC, 0xE6, 0xF2);           // F2E6DC
  const QColor brush(0xF3, 0xF6, 0xFC);   // FCF6F3
  if (selected || hot) canvas.fillRect(cell, brush);
  // Each cell draws only its top edge, which parts it from the row above; the first row has none
  // above it and takes a neutral grey.
  if (row == 0) pen = QColor(0xE5, 0xE5, 0xE5);
  canvas.setPen(pen);
  canvas.drawLine(cell.left(), cell.top(), cell.right(), cell.top());

  QFont f = CallLogTree->font();
  f.setPointSize(9);
  f.setBold(false);
  f.setItalic(false);
  canvas.setFont(f);
  canvas.setBackgroundMode(Qt::TransparentMode);
  const QColor fontColour(0x64, 0x64, 0x61);  // 616464
  const QColor red(0xFF, 0x00, 0x00);         // 0000FF

  // The edges are passed as left + width and top + height because QRect::right() and bottom() lie
  // one pixel before them.
  const TCallLogCellLayout l = LayoutCallLogCell(column, node, _("第X次通话  |"), cell.left(), cell.top(),
                                                 cell.left() + cell.width(), cell.top() + cell.height(), cw, ch);
  for (const auto& p : l.pieces) {
    canvas.setPen(p.red ? red : fontColour);
    if (p.clip)
      canvas.setClipRect(cell);
    else
      canvas.setClipping(false);
    // The rectangle is far wider than any column here, so it does not cut the text; only the
    // clipping set above does.
    canvas.drawText(QRect(p.x, l.y, 4000, ch), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, p.text);
  }
  canvas.setClipping(false);
}

// One of the two numbers must be left after trimming, so blanks alone do not count. accept()
// merely ends the modal run; EditCustomer reads the fields afterwards. Otherwise the form stays
// open with a hint at the button.
void TfrmEditDetail::btnSaveClick() {
  if (!TrimText(gbk::FromQ(edtPhone1->text())).empty() || !TrimText(gbk::FromQ(edtPhone2->text())).empty()) {
    accept();
    return;
  }
  MlSkinTips1->ShowBalloon(btnSave, _("提示"), _("请至少填入一个联系号码"));
}

// Any tag other than 0 means the second number. Without a hook the click does nothing.
void TfrmEditDetail::BtnDialClick(int tag) {
  const QString number = gbk::ToQ(TrimText(gbk::FromQ((tag == 0 ? edtPhone1 : edtPhone2)->text())));
  // The main window's dial pad takes the number into lblNo and dials it.
  if (DialNumberHook) DialNumberHook(number);
}

// Returns true only when the user accepted, and only then changes Info; after a cancel or an
// unreadable type file the record is as it was. Nothing is written to the database here.
bool EditCustomer(uint8_t Kind, TCustomerInfo& Info, const std::string& Number) {
  TfrmEditDetail dlg(QApplication::activeWindow());
  int height = 370;
  // These three kinds show the call panel with Number, 3 with the outgoing picture and the others
  // with the incoming one; the form is 80 pixels taller to make room.
  if (Kind == 1 || Kind == 2 || Kind == 3) {
    dlg.pnlShow->setVisible(true);
    dlg.ImageIncome->setVisible(Kind != 3);
    dlg.ImageOutCall->setVisible(Kind == 3);
    dlg.lbDisplayNo->setText(gbk::ToQ(Number));
    height = 450;
  } else {
    dlg.pnlShow->setVisible(false);
  }
  dlg.setFixedSize(600, height);
  if (QScreen* s = dlg.screen()) dlg.move(s->geometry().center() - dlg.rect().center());

  dlg.edtName->setText(gbk::ToQ(Info.Name.str()));
  dlg.edtSID->setText(gbk::ToQ(Info.SID.str()));
  dlg.edtPhone1->setText(gbk::ToQ(Info.Phone1.str()));
  dlg.edtPhone2->setText(gbk::ToQ(Info.Phone2.str()));
  dlg.edtQQ->setText(gbk::ToQ(Info.QQ.str()));
  dlg.edtCompany->setText(gbk::ToQ(Info.Company.str()));
  dlg.edtAddr->setText(gbk::ToQ(Info.Address.str()));
  {
    QString remark = gbk::ToQ(Info.Remark.str());
    remark.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // This runs mmRemarkChange, which remembers the text as the base for the next edit and
    // shortens a remark of more than 255 bytes.
    dlg.mmRemark->setPlainText(remark);
  }
  dlg.cbbSex->setCurrentIndex(Info.Sex >= 0 && Info.Sex <= 2 ? Info.Sex : 0);

  // Without the type tree the dialog is not shown at all; the error is reported and the call
  // counts as cancelled.
  try {
    const std::vector<TTypeTreeNode> nodes = LoadTypeTreeFile(TypeTreeFilePath());
    QTreeWidget* tree = dlg.treecbbCType->Tree();
    tree->clear();
    for (const auto& n : nodes) AddTreeItems(tree, n);
  } catch (const std::exception& e) {
    ShowMsgBox(QApplication::applicationDisplayName(), QString::fromUtf8(e.what()), mbkError);
    return false;
  }
  // The present type is taken over by ID and shown by name, without a search for its node. Unless
  // the user picks another, the same ID comes back in r.TypeID.
  dlg.treecbbCType->Tag = Info.TypeID;
  dlg.treecbbCType->setText(gbk::ToQ(Info.TypeName.str()));

  // With a number given, the log covers that number alone; otherwise it covers both numbers of the
  // customer.
  if (!Number.empty())
    dlg.LoadCallLog(Number, Number);
  else
    dlg.LoadCallLog(Info.Phone1, Info.Phone2);

  dlg.pagemain->setCurrentIndex(0);
  // A runner that is set replaces the modal loop and works on the filled form; it has to return
  // QDialog::Accepted for the fields to be taken over.
  const int result = Runner() ? Runner()(dlg) : dlg.exec();
  if (result != QDialog::Accepted) return false;

  // Starting from a copy keeps what the dialog does not edit, such as the ID by which SaveCustomer
  // tells a new customer from an existing one.
  TCustomerInfo r = Info;
  auto take = [](const QString& s) { return TrimText(gbk::FromQ(s)); };
  r.Name = std::string_view(take(dlg.edtName->text()));
  // A combo box without a selection reports -1, which is stored as 0.
  r.Sex = dlg.cbbSex->currentIndex() < 0 ? 0 : dlg.cbbSex->currentIndex();
  r.SID = std::string_view(take(dlg.edtSID->text()));
  r.Phone1 = std::string_view(take(dlg.edtPhone1->text()));
  r.Phone2 = std::string_view(take(dlg.edtPhone2->text()));
  r.QQ = std::string_view(take(dlg.edtQQ->text()));
  r.Company = std::string_view(take(dlg.edtCompany->text()));
  r.Address = std::string_view(take(dlg.edtAddr->text()));
  r.Remark = std::string_view(take(MemoText(dlg.mmRemark)));
  r.TypeID = dlg.treecbbCType->Tag;
  Info = r;
  return true;
}
