#include "monitor/UStateSynFrm.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "devicelink/ULineTable.h"
#include "devicelink/UStateSync.h"
#include "monitor/UMonitorLogic.h"
#include "platform/UEmbeddedPage.h"
#include "platform/UPageBar.h"

std::function<void(int line)> LoadLineParamsHook;
TfrmStateSyn* frmStateSyn = nullptr;

namespace {

constexpr int ColumnNameRole = Qt::UserRole + 1;

QLabel* NewLabel(const char* utf8, QWidget* parent) {
  auto* l = new QLabel(_(utf8), parent);
  return l;
}

QTableWidgetItem* CenteredItem(const QString& text) {
  auto* it = new QTableWidgetItem(text);
  it->setTextAlignment(Qt::AlignCenter);
  it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  return it;
}

}  // namespace

TfrmStateSyn::TfrmStateSyn(QWidget* parent) : QWidget(parent) {
  setObjectName("frmStateSyn");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  gridStatSyn = new QTableWidget(0, 4, this);
  gridStatSyn->setObjectName("gridStatSyn");
  gridStatSyn->verticalHeader()->hide();
  gridStatSyn->setEditTriggers(QAbstractItemView::NoEditTriggers);
  gridStatSyn->setSelectionBehavior(QAbstractItemView::SelectRows);
  gridStatSyn->setSelectionMode(QAbstractItemView::SingleSelection);
  gridStatSyn->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  gridStatSyn->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  const struct {
    const char* name;
    const char* header;
    int width;
  } columns[] = {{"ID", "通道号", 53}, {"", "通道名称", 120}, {"LineNo", "线路号", 100}, {"", "状态", 89}};
  for (int c = 0; c < 4; ++c) {
    auto* h = new QTableWidgetItem(_(columns[c].header));
    h->setData(ColumnNameRole, QString::fromLatin1(columns[c].name));
    h->setTextAlignment(Qt::AlignCenter);
    gridStatSyn->setHorizontalHeaderItem(c, h);
    gridStatSyn->setColumnWidth(c, columns[c].width);
  }
  gridStatSyn->installEventFilter(this);
  lay->addWidget(gridStatSyn, 1);

  pnlBottom = new QWidget(this);
  pnlBottom->setObjectName("pnlBottom");
  pnlBottom->setFixedHeight(35);
  auto* bar = new QHBoxLayout(pnlBottom);
  bar->setContentsMargins(4, 2, 4, 2);
  btnRefresh = new QPushButton(_("刷新"), pnlBottom);
  btnRefresh->setObjectName("btnRefresh");
  bar->addWidget(btnRefresh);
  bar->addStretch(1);
  mlcb1 = new TPageBar(pnlBottom);
  mlcb1->setObjectName("mlcb1");
  bar->addWidget(mlcb1);
  bar->addStretch(1);
  bar->addWidget(NewLabel("第", pnlBottom));
  edtSkip = new QLineEdit(pnlBottom);
  edtSkip->setObjectName("edtSkip");
  edtSkip->setFixedWidth(40);
  bar->addWidget(edtSkip);
  bar->addWidget(NewLabel("页", pnlBottom));
  btnSkip = new QPushButton(QStringLiteral("GO"), pnlBottom);
  btnSkip->setObjectName("btnSkip");
  bar->addWidget(btnSkip);
  bar->addWidget(NewLabel("每页通道数", pnlBottom));
  cbbPageCnt = new QComboBox(pnlBottom);
  cbbPageCnt->setObjectName("cbbPageCnt");
  cbbPageCnt->addItems({_("自适应"), "30", "40", "50"});
  cbbPageCnt->setCurrentIndex(0);
  bar->addWidget(cbbPageCnt);
  lay->addWidget(pnlBottom);

  connect(btnRefresh, &QPushButton::clicked, this, &TfrmStateSyn::btnRefreshClick);
  connect(btnSkip, &QPushButton::clicked, this, &TfrmStateSyn::btnSkipClick);
  connect(mlcb1, &TPageBar::NumChanged, this, &TfrmStateSyn::mlcb1NumChanged);
  connect(cbbPageCnt, &QComboBox::currentIndexChanged, this, &TfrmStateSyn::cbbPageCntChange);

  FormCreate();
}

TfrmStateSyn::~TfrmStateSyn() {
  if (frmStateSyn == this) frmStateSyn = nullptr;
}

void TfrmStateSyn::FormCreate() {
  for (int c = 0; c < gridStatSyn->columnCount(); ++c) {
    QTableWidgetItem* h = gridStatSyn->horizontalHeaderItem(c);
    if (h && h->data(ColumnNameRole).toString() == QLatin1String("LineNo"))
      h->setText(_("云座席账号"));
  }
  FPageSize = AdaptiveSize();
}

void TfrmStateSyn::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  FormShow();
}

bool TfrmStateSyn::eventFilter(QObject* watched, QEvent* e) {
  if (watched == gridStatSyn && e->type() == QEvent::Resize) gridStatSynResize();
  return QWidget::eventFilter(watched, e);
}

void TfrmStateSyn::FormShow() { cbbPageCntChange(); }

int TfrmStateSyn::AdaptiveSize() const {
  return AdaptivePageSize(gridStatSyn->height(), gridStatSyn->verticalHeader()->defaultSectionSize());
}

void TfrmStateSyn::cbbPageCntChange() {
  const int index = cbbPageCnt->currentIndex();
  FPageSize = index > 0 ? cbbPageCnt->itemText(index).toInt() : AdaptiveSize();
  if (FPageSize < 1) FPageSize = 1;
  RefreshGrid();
}

void TfrmStateSyn::gridStatSynResize() {
  const int adaptive = AdaptiveSize();
  cbbPageCnt->setItemText(0, QString::number(adaptive));
  if (cbbPageCnt->currentIndex() == 0) FPageSize = adaptive;
}

void TfrmStateSyn::mlcb1NumChanged() {
  if (FRefreshing) return;  // the running refill goes on with the new page
  RefreshGrid();
}

void TfrmStateSyn::btnSkipClick() {
  const QString text = edtSkip->text();
  if (text.isEmpty()) return;
  int32_t page = 0;
  if (!TryTextToInt(text.toStdString(), page)) {
    // What the program's general error report shows for a text that is no number.
    ShowMsgBox(QApplication::applicationDisplayName(),
               QStringLiteral("'%1' is not a valid integer value").arg(text), mbkError);
    return;
  }
  mlcb1->SetCurrentPage(page);  // the bar ignores pages outside 1..count and the current one
}

void TfrmStateSyn::btnRefreshClick() {
  if (LoadLineParamsHook) LoadLineParamsHook(-1);
  RefreshGrid();
}

void TfrmStateSyn::RefreshGrid() {
  const TStateSyncInfo s = StateSyncSnapshot();
  TStateSynList list;
  if (!StateSynList(s, Paras.SyncLevel, Paras.ChannelNo, list)) return;

  FRefreshing = true;
  const int pages = StateSynPageCount(list.Count, FPageSize);
  if (mlcb1->PageCount() != pages) mlcb1->SetPageCount(pages);
  FRefreshing = false;

  const int page = mlcb1->CurrentPage();
  const int rows = StateSynGridRows(list.Count, FPageSize, page);
  gridStatSyn->setUpdatesEnabled(false);
  gridStatSyn->clearContents();
  gridStatSyn->setRowCount(rows - 1);  // the header row is the grid's header
  for (int r = 1; r < rows; ++r) {
    const int64_t pos = static_cast<int64_t>(page - 1) * FPageSize + (r - 1);
    if (pos < 0 || pos >= static_cast<int64_t>(list.Lines.size())) continue;  // no line there: empty row
    const int line = list.Lines[static_cast<size_t>(pos)];
    const TLineParam& p = LineTable[static_cast<size_t>(line)];
    const TStateLook look = StateSynSeatLook(s.LineSeatStates[static_cast<size_t>(line)]);
    gridStatSyn->setItem(r - 1, 0, CenteredItem(QString::number(line)));
    gridStatSyn->setItem(r - 1, 1, CenteredItem(gbk::ToQ(p.LineName())));
    gridStatSyn->setItem(r - 1, 2, CenteredItem(gbk::ToQ(p.SeatAccount())));
    auto* state = CenteredItem(_(look.Caption));
    state->setForeground(QColor::fromRgb(look.Rgb));
    gridStatSyn->setItem(r - 1, 3, state);
  }
  gridStatSyn->setUpdatesEnabled(true);
}

void ShowStateSynPage(QWidget* container) {
  if (!frmStateSyn) frmStateSyn = new TfrmStateSyn(container);
  EmbedPage(frmStateSyn, container);
  ShowEmbeddedPage(frmStateSyn);
}
