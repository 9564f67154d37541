// The record page of the main window: filter panel, record query, record and statistics
// pages with their page bars and footers.
#include "records/URecordPage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "devicelink/ULineTable.h"
#include "devicelink/UStateSync.h"
#include "platform/UPageBar.h"
#include "records/URecordQuery.h"
#include "platform/UGridFooter.h"
#include "platform/UGridWidths.h"

namespace {

// btnSearchLogClick recognises this list entry by its text, so whatever fills listFind must use
// the same text, or the entry would be searched for as a customer name.
const char* const NoMatchPlaceholder = "(没有与搜索条件匹配的项)";

// Whole days since 1899-12-30 with the time of day as the fraction: 1900-01-01 06:00 becomes 2.25.
TDateTime ToDateTime(const QDateTime& dt) {
  static const QDate epoch(1899, 12, 30);
  return static_cast<double>(epoch.daysTo(dt.date())) + dt.time().msecsSinceStartOfDay() / 86400000.0;
}

// The inverse of ToDateTime for values from 0 up: 2.25 splits into 2 days and 21600000 ms. The
// cast cuts towards zero, so the split into day and time relies on a value that is not negative.
QDateTime FromDateTime(TDateTime v) {
  static const QDate epoch(1899, 12, 30);
  const qint64 days = static_cast<qint64>(v);
  const int ms = static_cast<int>((v - static_cast<double>(days)) * 86400000.0 + 0.5);
  // Rounding can lift a fraction just below 1 to 86400000 ms. QTime would wrap that to 00:00 of
  // the same day, a whole day too early, so it is held at the last millisecond.
  return QDateTime(epoch.addDays(days), QTime(0, 0).addMSecs(std::min(ms, 86399999)));
}

// A field holding only blanks comes back as an empty string, which is what the test on the
// customer name in btnSearchLogClick relies on.
std::string EditText(const QLineEdit* e) { return TrimText(gbk::FromQ(e->text())); }

QLabel* Caption(const char* text, QWidget* parent) { return new QLabel(_(text), parent); }

// Returns the pointer it was given, so a widget can be created, named and assigned to its member
// in one expression.
template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The change handlers read the page size from the item's text, so the items must be plain positive
// integers. The first one, 20, matches the initial FCallLogPageSize and FStatPageSize.
QComboBox* PageSizeBox(QWidget* parent, const char* name) {
  auto* c = Named(new QComboBox(parent), name);
  c->addItems({"20", "30", "40", "50"});
  c->setCurrentIndex(0);
  return c;
}

// The seat's scope as the login and the last state notice give it.
TRecordScope CurrentScope() {
  TRecordScope s;
  s.UserLevel = Paras.UserLevel;
  s.LineNo = Paras.LineNo.str();
  // Only level 1 needs the accounts of its team, so the state snapshot is taken for that level
  // alone; for the others Accounts stays as constructed.
  if (s.UserLevel == 1) {
    const TStateSyncInfo st = StateSyncSnapshot();
    // One non-zero byte in the header is enough to treat the snapshot as filled; an all-zero
    // header tells TeamAccounts that the line groups are not known.
    const bool known = std::any_of(st.StateHeader.begin(), st.StateHeader.end(), [](uint8_t b) { return b != 0; });
    s.Accounts = TeamAccounts(Paras.UserName.str(), Paras.ChannelNo, Paras.LineCount, known, st.LineGroups.data(),
                              st.LineGroups.size(), [](size_t i) { return LineTable[i].SeatAccount(); });
  }
  return s;
}

}  // namespace

// The order matters. BuildFilterPanel creates the layout that BuildResultPages adds to,
// SetGridColumns needs the grids and models made there, and ConnectHandlers comes after the boxes
// have their initial values, so filling them starts no page load.
TRecordPage::TRecordPage(const TFrameIcons* icons, QWidget* parent) : QWidget(parent), icons_(icons) {
  setObjectName("TabHistory");
  BuildFilterPanel();
  BuildResultPages();
  SetGridColumns();
  ConnectHandlers();
  SetupPeriphery();
}

TRecordPage::~TRecordPage() = default;

void TRecordPage::BuildFilterPanel() {
  auto* pageLayout = new QHBoxLayout(this);
  pageLayout->setContentsMargins(4, 4, 4, 4);

  AdvPanel3 = Named(new QWidget(this), "AdvPanel3");
  AdvPanel3->setFixedWidth(243);
  auto* fl = new QGridLayout(AdvPanel3);
  int row = 0;
  fl->addWidget(Caption("查询选项", AdvPanel3), row++, 0, 1, 2);
  // Captures row by reference: the caption and the widget share one grid row, and the counter
  // moves on only with the second addWidget.
  auto addRow = [&](const char* label, QWidget* w) {
    fl->addWidget(Caption(label, AdvPanel3), row, 0);
    fl->addWidget(w, row++, 1);
  };
  // Today 00:00 to tomorrow 00:00.
  const TDateTime today = static_cast<double>(static_cast<int64_t>(NowLocal()));
  dtpStat = Named(new QDateTimeEdit(FromDateTime(today), AdvPanel3), "dtpStat");
  dtpEnd = Named(new QDateTimeEdit(FromDateTime(today + 1), AdvPanel3), "dtpEnd");
  for (QDateTimeEdit* d : {dtpStat, dtpEnd}) {
    d->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    d->setCalendarPopup(true);
  }
  addRow("起始时间", dtpStat);
  addRow("结束时间", dtpEnd);
  edtCalledName = Named(new QLineEdit(AdvPanel3), "edtCalledName");
  addRow("客户信息", edtCalledName);
  listFind = Named(new QListWidget(AdvPanel3), "listFind");
  listFind->setFixedHeight(97);
  // A hidden widget takes no room in the layout, so the row reserved for the list stays closed
  // until suggestions are shown.
  listFind->hide();
  fl->addWidget(listFind, row++, 1);
  edtLineNo = Named(new QLineEdit(AdvPanel3), "edtLineNo");
  addRow("线路号码", edtLineNo);
  edtCalledNo = Named(new QLineEdit(AdvPanel3), "edtCalledNo");
  addRow("对方号码", edtCalledNo);
  cbbCallType = Named(new QComboBox(AdvPanel3), "cbbCallType");
  // The query receives the index of the chosen item, not its text, so the order of these entries
  // is part of the condition passed to BuildRecordCondition.
  for (const char* t : {"不限", "呼入未接", "呼入已接", "呼入电话", "呼出电话"}) cbbCallType->addItem(_(t));
  addRow("通话类型", cbbCallType);
  cbbSetLevel = Named(new QComboBox(AdvPanel3), "cbbSetLevel");
  // Also passed on by index; reordering or inserting an entry changes what a level choice means to
  // the query.
  for (const char* t : {"不限", "普通", "重要", "留言"}) cbbSetLevel->addItem(_(t));
  addRow("级别设置", cbbSetLevel);
  edtChannelId = Named(new QLineEdit(AdvPanel3), "edtChannelId");
  addRow("通道号", edtChannelId);
  {
    auto* box = new QWidget(AdvPanel3);
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(0, 0, 0, 0);
    edtTLst = Named(new QLineEdit("0", box), "edtTLst");
    edtTLEd = Named(new QLineEdit("0", box), "edtTLEd");
    h->addWidget(edtTLst);
    h->addWidget(new QLabel("~", box));
    h->addWidget(edtTLEd);
    h->addWidget(Caption("分", box));
    addRow("录音时长", box);
  }
  chkStaticAllLineNo = Named(new QCheckBox(_("录音统计显示所有线路号码"), AdvPanel3), "chkStaticAllLineNo");
  fl->addWidget(chkStaticAllLineNo, row++, 0, 1, 2);
  btnSearchLog = Named(new QPushButton(_("查询"), AdvPanel3), "btnSearchLog");
  btnDownLoad = Named(new QPushButton(_("下载录音"), AdvPanel3), "btnDownLoad");
  btnSynCall = Named(new QPushButton(_("同步本地记录"), AdvPanel3), "btnSynCall");
  btnOpenRecDir = Named(new QPushButton(_("打开录音目录"), AdvPanel3), "btnOpenRecDir");
  for (QPushButton* b : {btnSearchLog, btnDownLoad, btnSynCall, btnOpenRecDir}) fl->addWidget(b, row++, 0, 1, 2);
  // row is now one past the last button; giving that empty row the stretch keeps the fields
  // together at the top.
  fl->setRowStretch(row, 1);
  pageLayout->addWidget(AdvPanel3);
}

// The members of p are references to the page's own pointers, so each assignment here sets a
// member of TRecordPage. PageQuery must exist before the call. Both structs are filled by
// position, so the lists at the calls must follow the order of the struct's fields.
void TRecordPage::BuildGridPage(const TGridPageNames& n, const TGridPageParts& p) {
  p.tab = Named(new QWidget(PageQuery), n.tab);
  PageQuery->addTab(p.tab, _(n.caption));
  auto* v = new QVBoxLayout(p.tab);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  p.toolbar = Named(new QToolBar(p.tab), n.toolbar);
  v->addWidget(p.toolbar);
  p.grid = Named(new QTableView(p.tab), n.grid);
  p.grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  p.grid->setSelectionMode(QAbstractItemView::SingleSelection);
  p.grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  p.grid->verticalHeader()->hide();
  p.grid->verticalHeader()->setDefaultSectionSize(20);
  v->addWidget(p.grid, 1);
  // The footer is built on the grid, which therefore has to exist already.
  p.footer = new TGridFooter(p.grid, p.tab);
  v->addWidget(p.footer);
  auto* bottom = new QWidget(p.tab);
  auto* h = new QHBoxLayout(bottom);
  h->setContentsMargins(4, 2, 4, 2);
  p.countLabel = Named(new QLabel(RecordCountLabel(0), bottom), n.countLabel);
  h->addWidget(p.countLabel);
  h->addStretch(1);
  p.bar = Named(new TPageBar(bottom), n.bar);
  h->addWidget(p.bar);
  h->addWidget(Caption("第", bottom));
  p.pageEdit = Named(new QLineEdit(bottom), n.pageEdit);
  p.pageEdit->setFixedWidth(40);
  h->addWidget(p.pageEdit);
  h->addWidget(Caption("页", bottom));
  p.go = Named(new QPushButton("GO", bottom), n.go);
  h->addWidget(p.go);
  h->addWidget(Caption("每页记录数", bottom));
  p.sizeBox = PageSizeBox(bottom, n.sizeBox);
  h->addWidget(p.sizeBox);
  v->addWidget(bottom);
}

void TRecordPage::BuildResultPages() {
  PageQuery = Named(new QTabWidget(this), "PageQuery");
  layout()->addWidget(PageQuery);
  // The cast relies on BuildFilterPanel having installed a QHBoxLayout. The stretch gives the
  // result tabs the width left beside the fixed filter panel.
  static_cast<QHBoxLayout*>(layout())->setStretchFactor(PageQuery, 1);

  qryCallLog = new TCallLogModel(this);
  QryStatistic = new TStatisticModel(this);

  BuildGridPage({"tabRecDetail", "详细记录", "tbCallLog", "dbGridCallLog", "lbLogFooter", "mlCBarLog", "EdtPageLog",
                 "btnSkipLog", "cbbPageSizeLog"},
                {tabRecDetail, tbCallLog, dbGridCallLog, dbGridCallLogFooter, lbLogFooter, mlCBarLog, EdtPageLog,
                 btnSkipLog, cbbPageSizeLog});
  BuildGridPage({"tabRecStatic", "录音统计", "MlSkinToolbar1", "DBGridStatic", "lbStaticFooter", "CountBarStatic",
                 "edtPageStatic", "btnSkipStatic", "cbbPageSizeStatic"},
                {tabRecStatic, MlSkinToolbar1, DBGridStatic, DBGridStaticFooter, lbStaticFooter, CountBarStatic,
                 edtPageStatic, btnSkipStatic, cbbPageSizeStatic});
  // The shared builder makes a count label for both tabs; the statistics tab goes without it.
  lbStaticFooter->hide();
}

void TRecordPage::SetGridColumns() {
  // The model comes first, since the header has no sections to size or hide without it.
  dbGridCallLog->setModel(qryCallLog);
  // The fixed column 0 is narrower than the header's usual least section size.
  dbGridCallLog->horizontalHeader()->setMinimumSectionSize(0);
  {
    // Indexed by the cl column constants, so an added or moved column needs its width at the same
    // place.
    static const int widths[clColumnCount] = {20, 43, 46, 64, 86, 100, 100, 300, 82, 75, 0, 64, 48};
    // The texts every cell of a column may show whole, beside its header.
    QStringList types, levels;
    for (int code : {0, 1, 2, 3, 4, 128}) types << CallTypeText(code);
    for (int code : {1, 2, 3}) levels << LevelText(code);
    // A start time in the shown format, every digit the widest one.
    QString timePattern = gbk::ToQ(StartTimeText("0"));
    // The sample only supplies the layout of the text. Its digits are evened out here so that the
    // measured width does not depend on the sample's date.
    timePattern.replace(QRegularExpression(QStringLiteral("\\d")), QStringLiteral("0"));
    const QString time = WidestDigits(dbGridCallLog, timePattern);
    const QString length = WidestDigits(dbGridCallLog, QStringLiteral("00:00:00"));
    // A mobile number (eleven digits), the longest number most calls carry.
    const QString number = WidestDigits(dbGridCallLog, QStringLiteral("00000000000"));
    for (int c = 0; c < clColumnCount; ++c) {
      QStringList texts;
      if (c == clCallingNumber || c == clCalledNumber) texts << number;
      if (c == clStartTime) texts << time;
      if (c == clRecordTime) texts << length;
      if (c == clCallType) texts = types;
      if (c == clLevel) texts = levels;
      // The fixed column keeps its exact width; the others go through ColumnWidthFor, with an
      // empty list where no sample text was chosen above.
      dbGridCallLog->setColumnWidth(c, c == clFixed ? widths[c] : ColumnWidthFor(dbGridCallLog, c, widths[c], texts));
    }
    // Hiding keeps the column's index, so the other cl constants still agree with the grid's
    // columns.
    dbGridCallLog->setColumnHidden(clFileName, true);
  }
  DBGridStatic->setModel(QryStatistic);
  DBGridStatic->horizontalHeader()->setMinimumSectionSize(0);
  {
    // A width of 0 marks a hidden column; the loop below hides columns 1, 3 and 6 by that test.
    static const int widths[scColumnCount] = {20, 0, 90, 0, 90, 90, 0, 90, 100};
    const QStringList length{WidestDigits(DBGridStatic, QStringLiteral("00:00:00"))};
    for (int c = 0; c < scColumnCount; ++c) {
      // The total duration column shows a duration; the others counts or the line.
      const QStringList texts = c == scTotalTime ? length : QStringList();
      const int w = c == scFixed ? widths[c] : ColumnWidthFor(DBGridStatic, c, widths[c], texts);
      DBGridStatic->setColumnWidth(c, w);
      DBGridStatic->setColumnHidden(c, widths[c] == 0);
    }
  }
  // The callbacks look at the totals when they are called, so after the totals are replaced a
  // Recalc() is enough and the footer needs no new callback.
  dbGridCallLogFooter->SetFooterCalc([this](int c, QString& v) { dbGridCallLogFooterCalc(c, v); });
  DBGridStaticFooter->SetFooterCalc([this](int c, QString& v) { DBGridStaticFooterCalc(c, v); });
}

void TRecordPage::ConnectHandlers() {
  connect(btnSearchLog, &QPushButton::clicked, this, Guarded([this] { btnSearchLogClick(btnSearchLog); }));
  connect(mlCBarLog, &TPageBar::NumChanged, this, Guarded([this] { mlCBarLogNumChanged(); }));
  // returnPressed carries no key code; 13 is the value EdtPageLogKeyDown tests for.
  connect(EdtPageLog, &QLineEdit::returnPressed, this, Guarded([this] { EdtPageLogKeyDown(13); }));
  connect(btnSkipLog, &QPushButton::clicked, this, Guarded([this] { btnSkipLogClick(btnSkipLog); }));
  connect(cbbPageSizeLog, &QComboBox::currentIndexChanged, this, Guarded([this] { cbbPageSizeLogChange(); }));
  connect(CountBarStatic, &TPageBar::NumChanged, this, Guarded([this] { CountBarStaticNumChanged(); }));
  connect(edtPageStatic, &QLineEdit::returnPressed, this, Guarded([this] { edtPageStaticKeyDown(13); }));
  connect(btnSkipStatic, &QPushButton::clicked, this, Guarded([this] { btnSkipStaticClick(btnSkipStatic); }));
  connect(cbbPageSizeStatic, &QComboBox::currentIndexChanged, this, Guarded([this] { cbbPageSizeStaticChange(); }));
  // The recordings: the option cell and "下载录音"; and "同步本地记录".
  connect(dbGridCallLog, &QTableView::clicked, this,
          Guarded([this](const QModelIndex& index) { dbGridCallLogClickCell(index.row() + 1, index.column()); }));
  connect(btnDownLoad, &QPushButton::clicked, this, Guarded([this] { btnDownLoadClick(); }));
  connect(btnSynCall, &QPushButton::clicked, this, Guarded([this] { btnSynCallClick(); }));
}

// Blank text is ignored, text that is no integer throws out of this method, and a number for which
// PageFromText gives 0 or less leaves the bar where it is.
void TRecordPage::GoToTypedPage(TPageBar* bar, const QLineEdit* edit) {
  const QString text = edit->text();
  if (text.trimmed().isEmpty()) return;
  // A text that is no integer ends the handler with the conversion's error.
  StrToInt(text.toStdString());
  const int n = bar->PageFromText(text);
  if (n > 0) bar->SetCurrentPage(n);
}

void TRecordPage::btnSynCallClick() {
  if (Links.SyncRecords) Links.SyncRecords();
}

void TRecordPage::RefreshRecordsAfterSync() {
  try {
    // Without an open page there is nothing to reload. This return comes before the grid is
    // disabled, so the enabling line at the end is not needed on this path.
    if (!qryCallLog || !qryCallLog->IsOpen()) return;
    dbGridCallLog->setEnabled(false);
    // An error while counting is swallowed by the handler below. A failed page load shows its own
    // message inside mlCBarLogNumChanged and does not arrive here as a std::exception.
    RecountRecords();
  } catch (...) {
  }
  // Reached after success and after a swallowed error alike, so a failed refresh does not leave
  // the grid disabled.
  dbGridCallLog->setEnabled(true);
}

// ------------------------------------------------------------------ record query

void TRecordPage::btnSearchLogClick(QObject*) {
  if (!dmRec) return;
  // 1. Take the suggestion, unless the typed name is one of them.
  if (listFind->count() > 0) {
    const QString typed = edtCalledName->text().trimmed();
    // With the entries A and B listed, a typed B is kept, while a typed x is replaced by A. The
    // placeholder never counts as a listed name, even when typed out in full.
    bool listed = false;
    for (int i = 0; i < listFind->count() && !listed; ++i)
      listed = !typed.isEmpty() && listFind->item(i)->text() == typed &&
               typed != QString::fromUtf8(NoMatchPlaceholder);
    if (!listed) {
      const QString first = listFind->item(0)->text();
      // The placeholder is no customer name, so it turns into an empty field and the number lookup
      // below is skipped.
      edtCalledName->setText(first == QString::fromUtf8(NoMatchPlaceholder) ? QString() : first);
    }
    // Setting the text may have shown the list again; the query hides it in any case.
    listFind->hide();
  }

  // 2., 3. The condition.
  TRecordFilterInput in;
  // The pickers show local time; the condition works on Unix time, so both ends are converted.
  in.StartTime = LocalToUnixTime(ToDateTime(dtpStat->dateTime()));
  in.EndTime = LocalToUnixTime(ToDateTime(dtpEnd->dateTime()));
  in.CalledName = EditText(edtCalledName);
  if (!in.CalledName.empty()) {
    try {
      // The name is resolved to that customer's numbers before the condition is built. If the
      // lookup fails the handler stops here, with the totals and the condition of the previous
      // query untouched.
      in.NameNumbers = CustomerNumbers(dmRec->Conn, in.CalledName);
    } catch (const std::exception& e) {
      ShowInfo(QString::fromUtf8(e.what()));
      return;
    }
  }
  in.ChannelId = EditText(edtChannelId);
  in.LineNo = EditText(edtLineNo);
  in.CalledNo = EditText(edtCalledNo);
  in.CallTypeItem = cbbCallType->currentIndex();
  in.LevelItem = cbbSetLevel->currentIndex();
  in.MinMinutes = EditText(edtTLst);
  in.MaxMinutes = EditText(edtTLEd);
  const std::optional<TRecordCondition> cond = BuildRecordCondition(in, CurrentScope());
  // Without a condition the search ends and the previous result stays as it is.
  if (!cond) return;
  const std::string condition = cond->Text();
  const std::vector<std::string> values = cond->Values();

  // 4. Count.
  QryFootDetail.reset();
  // The old totals are already dropped at this point. A query stopped here, or by a failed count
  // below, leaves QryFootDetail null while FRecordFilter keeps the previous condition, so the page
  // bar still moves through the previous query's records.
  if (!WithinRecordQueryLimit(*cond)) {
    ShowMsgBox(QStringLiteral("提示"), QStringLiteral("您输入查询信息过于模糊，请重新输入！"), mbkError);
    return;
  }
  try {
    const TRecordTotals totals = CountRecords(dmRec->Conn, *cond);
    QryFootDetail = std::make_shared<TRecordTotals>(totals);
    // The condition holds markers and the values fill them in order, so the two are replaced
    // together and only after the count has succeeded.
    FRecordFilter = condition;
    FRecordFilterValues = values;
    lbLogFooter->setText(RecordCountLabel(totals.Count));
    // Loading a page reads the totals, the condition and its values, so all of them must be set
    // before this line. When SetPageCount returns false the load is started directly, which brings
    // in the new query's rows even if the bar's page stays the same.
    if (!mlCBarLog->SetPageCount(PageCountFor(totals.Count, FCallLogPageSize))) mlCBarLogNumChanged();
  } catch (const std::exception& e) {
    ShowInfo(QStringLiteral("TfrmMain.btnSearchLogClick error :") + QString::fromUtf8(e.what()) +
             QStringLiteral(" sql=") + gbk::ToQ(RecordCountSql(condition)));
  }
  dbGridCallLogFooter->Recalc();

  // 5. Per-seat statistics of an ordinary seat.
  if (Paras.UserLevel != 0) return;
  try {
    // The steps build on each other: prepare the temporary statistics, insert the seats' figures
    // for this condition, then read the sums. QryFootStatic is emptied before the insert, so an
    // error during it leaves no sums of an earlier query behind.
    dmRec->RunCreateTmpStat();
    QryFootStatic.reset();
    // Takes the local condition, not FRecordFilter, which still holds the previous one after a
    // failed count. In that case there are no totals to take the plan from either, and Indexed is
    // used.
    InsertSeatStatistics(dmRec->Conn, condition, values, Paras.UserName.str(),
                         QryFootDetail ? QryFootDetail->Plan : TRecordPlan::Indexed);
    QryFootStatic = std::make_shared<TStatTotals>(ReadStatTotals(dmRec->Conn));
    // The page count comes from the number of rows in the sums just read, so it follows the
    // inserted statistics and not the number of call records.
    if (!CountBarStatic->SetPageCount(PageCountFor(QryFootStatic->Rows, FStatPageSize))) CountBarStaticNumChanged();
  } catch (const std::exception&) {
    ShowMsgBox(QStringLiteral("提示"), QStringLiteral("录音统计出错, 请重试！"), mbkError);
  }
  // Also reached after an error in the statistics, so both footers are worked out again from
  // whatever totals are held now.
  dbGridCallLogFooter->show();
  DBGridStaticFooter->Recalc();
  dbGridCallLogFooter->Recalc();
}

// ------------------------------------------------------------------ record pages

void TRecordPage::mlCBarLogNumChanged() {
  const int page = mlCBarLog->CurrentPage();
  // Before the first counted query there is no condition, and moving the bar or changing the page
  // size loads nothing.
  if (FRecordFilter.empty() || !dmRec) return;
  // Repainting is held back while the rows are replaced. The handler below catches the load's
  // exceptions, so control reaches the line that turns it on again.
  dbGridCallLog->setUpdatesEnabled(false);
  try {
    // This text is only for the log; LoadRecordPage gets the condition and the page and not this
    // string. The log entry is written after the load, so a failed load leaves none.
    const std::string sqlText = RecordPageSql(FRecordFilter, FCallLogPageSize, page);
    LoadRecordPage(dmRec->Conn, *qryCallLog, QryFootDetail.get(), FRecordFilter, FRecordFilterValues,
                   FCallLogPageSize, page, dmRec->PageLookups(), Paras.HostIP.str());
    // Trailing line ends are cut off so that the statement does not add empty lines to the log.
    std::string_view logged(sqlText);
    while (!logged.empty() && (logged.back() == '\n' || logged.back() == '\r')) logged.remove_suffix(1);
    WriteLog(" 0704 sql=" + std::string(logged));
  } catch (const std::exception&) {
    ShowMsgBox(_("提示"), _("获取通话记录失败！"), mbkError);
  }
  dbGridCallLog->setUpdatesEnabled(true);
  dbGridCallLogFooter->Recalc();
}

// The count of the last record query again (rows may have come in since), its label and
// page count, then the page the bar shows, kept when it still exists.
void TRecordPage::RecountRecords() {
  if (FRecordFilter.empty() || !dmRec) return;
  // The plan chosen for this query still holds for the same condition.
  const TRecordTotals totals =
      QryFootDetail ? CountRecords(dmRec->Conn, FRecordFilter, FRecordFilterValues, QryFootDetail->Choice())
                    : CountRecords(dmRec->Conn, FRecordFilter, FRecordFilterValues);
  // Stored only once the count has returned; if CountRecords throws, the old totals, label and
  // page count stay together.
  QryFootDetail = std::make_shared<TRecordTotals>(totals);
  lbLogFooter->setText(RecordCountLabel(totals.Count));
  // Read before the page count changes, so it is the page the user was on.
  const int page = mlCBarLog->CurrentPage();
  {
    // The bar's NumChanged is connected to mlCBarLogNumChanged. Blocking it while count and page
    // are set leaves one load, the explicit call after this scope.
    const QSignalBlocker quiet(mlCBarLog);
    mlCBarLog->SetPageCount(PageCountFor(totals.Count, FCallLogPageSize));
    // If page 7 was shown and 5 pages are left, page 5 is taken; if the count has grown, page 7
    // stays.
    mlCBarLog->SetCurrentPage(std::min(page, mlCBarLog->PageCount()));
  }
  mlCBarLogNumChanged();
}

void TRecordPage::EdtPageLogKeyDown(int key) {
  if (key == 13) btnSkipLogClick(nullptr);
}

void TRecordPage::btnSkipLogClick(QObject*) { GoToTypedPage(mlCBarLog, EdtPageLog); }

void TRecordPage::cbbPageSizeLogChange() {
  // An index of -1 means no item is chosen. Together with the next line, where a text that is no
  // number has become 0, this keeps the size positive for PageCountFor.
  FCallLogPageSize = cbbPageSizeLog->currentIndex() < 0 ? 20 : cbbPageSizeLog->currentText().toInt();
  if (FCallLogPageSize <= 0) FCallLogPageSize = 20;
  if (QryFootDetail) {
    // The held count is enough to work out the new number of pages, so changing the page size
    // needs no new count in the database.
    if (!mlCBarLog->SetPageCount(PageCountFor(QryFootDetail->Count, FCallLogPageSize))) mlCBarLogNumChanged();
  } else {
    // Without totals the number of pages is left alone and only the shown page is loaded again
    // with the new size.
    mlCBarLogNumChanged();
  }
}

// ------------------------------------------------------------------ statistics pages

void TRecordPage::CountBarStaticNumChanged() {
  const int page = CountBarStatic->CurrentPage();
  if (!dmRec) return;
  DBGridStatic->setUpdatesEnabled(false);
  try {
    // No condition is passed: the page is read from the statistics that the last level-0 query
    // inserted.
    QryStatistic->Open(dmRec->Conn, StatisticsPageSql(FStatPageSize, page));
  } catch (const std::exception&) {
    ShowMsgBox(QStringLiteral("提示"), QStringLiteral("录音统计出错, 请重试！[2]"), mbkError);
  }
  DBGridStatic->setUpdatesEnabled(true);
}

void TRecordPage::edtPageStaticKeyDown(int key) {
  if (key == 13) btnSkipStaticClick(nullptr);
}

void TRecordPage::btnSkipStaticClick(QObject*) { GoToTypedPage(CountBarStatic, edtPageStatic); }

void TRecordPage::cbbPageSizeStaticChange() {
  // The same fallback to 20 as for the record page, but kept in its own member, so the two tabs
  // can have different page sizes.
  FStatPageSize = cbbPageSizeStatic->currentIndex() < 0 ? 20 : cbbPageSizeStatic->currentText().toInt();
  if (FStatPageSize <= 0) FStatPageSize = 20;
  CountBarStaticNumChanged();
}

// ------------------------------------------------------------------ footers

void TRecordPage::dbGridCallLogFooterCalc(int column, QString& value) {
  if (!dmRec) return;
  // The totals may be null, after a failed count for example, so RecordFooterCalc is handed a
  // plain pointer and has to cope with that.
  RecordFooterCalc(QryFootDetail.get(), column, value);
}

void TRecordPage::DBGridStaticFooterCalc(int column, QString& value) {
  // Null until a level-0 query has read its sums, so StatFooterCalc too has to accept a null
  // pointer.
  StatFooterCalc(QryFootStatic.get(), column, value);
}
