#include "downloads/UDevicesFrm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "data/URecordFields.h"
#include "devicelink/UStateSync.h"
#include "downloads/UDeviceDownload.h"
#include "downloads/UDownloadRecFileThread.h"
#include "downloads/UEditDownloadFrm.h"
#include "downloads/UEditUp.h"
#include "platform/UEmbeddedPage.h"

TfrmDevices* frmDevices = nullptr;

namespace {
// What the password edit shows while a row is only browsed: never the stored text.
const char* const BrowsePasswordText = "******";
}  // namespace

// ---------------------------------------------------------------------------
// Grid model

TDevicesModel::TDevicesModel(TDeviceTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {}

int TDevicesModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(table_.Rows().size());
}
int TDevicesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : dcColumnCount; }

const char* TDevicesModel::ColumnName(int column) {
  static const char* const names[dcColumnCount] = {"",          "checkbox",      "nid",          "cip_address",
                                                   "cweb_user", "cweb_password", "cftp_user",    "cftp_password",
                                                   "download_time", "auto_download", "download"};
  return column >= 0 && column < dcColumnCount ? names[column] : "";
}

void TDevicesModel::Reload() {
  beginResetModel();
  checked_.assign(table_.Rows().size(), false);
  endResetModel();
}

bool TDevicesModel::Checked(int row) const {
  return row >= 0 && row < static_cast<int>(checked_.size()) && checked_[row];
}

QVariant TDevicesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(table_.Rows().size())) return {};
  const TDeviceRow& r = table_.Rows()[index.row()];
  if (role == Qt::CheckStateRole && index.column() == dcCheckbox)
    return Checked(index.row()) ? Qt::Checked : Qt::Unchecked;
  if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case dcNid: return r.nid ? QVariant(QString::number(*r.nid)) : QVariant();
    case dcIP: return gbk::ToQ(r.cip_address);
    case dcWebUser: return gbk::ToQ(r.cweb_user);
    case dcWebPassword: return QString::fromStdString(DevicePasswordText(r.cweb_password_null));
    case dcFtpUser: return gbk::ToQ(r.cftp_user);
    case dcFtpPassword: return QString::fromStdString(DevicePasswordText(r.cftp_password_null));
    case dcDownloadTime: return QString::number(r.download_time);
    case dcAutoDownload: return QString::number(r.auto_download);
    default: return {};
  }
}

bool TDevicesModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid() || index.column() != dcCheckbox || role != Qt::CheckStateRole) return false;
  if (index.row() >= static_cast<int>(checked_.size())) return false;
  checked_[index.row()] = value.toInt() == Qt::Checked;
  emit dataChanged(index, index, {role});
  return true;
}

Qt::ItemFlags TDevicesModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.column() == dcCheckbox) f |= Qt::ItemIsUserCheckable;
  return f;
}

QVariant TDevicesModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  static const char* const titles[dcColumnCount] = {"", "", "设备号", "设备IP", "网页登录名", "网页密码",
                                                    "FTP用户名", "FTP密码", "下载时间", "自动下载", "录音下载"};
  return section >= 0 && section < dcColumnCount ? QString::fromUtf8(titles[section]) : QVariant();
}

// ---------------------------------------------------------------------------
// The page

namespace {
QLineEdit* DataEdit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setEnabled(false);
  return e;
}
QPushButton* NavButton(const char* name, const char* caption, QWidget* parent) {
  auto* b = new QPushButton(QString::fromUtf8(caption), parent);
  b->setObjectName(name);
  return b;
}
}  // namespace

TfrmDevices::TfrmDevices(QWidget* parent) : QWidget(parent), tbDevice(dmRec) {
  setObjectName("frmDevices");
  resize(988, 621);
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);

  // ---- left: "设备信息" ----
  AdvPanel3 = new QFrame(this);
  AdvPanel3->setObjectName("AdvPanel3");
  AdvPanel3->setFixedWidth(243);
  AdvPanel3->setAutoFillBackground(true);
  AdvPanel3->setStyleSheet("QFrame#AdvPanel3 { background-color: rgb(219, 219, 219); }");
  auto* left = new QVBoxLayout(AdvPanel3);
  auto* caption = new QLabel("设备信息", AdvPanel3);
  caption->setObjectName("AdvPanel3Caption");
  left->addWidget(caption);
  LMDDBNavigator1 = new QWidget(AdvPanel3);
  LMDDBNavigator1->setObjectName("LMDDBNavigator1");
  auto* nav = new QHBoxLayout(LMDDBNavigator1);
  nav->setContentsMargins(0, 0, 0, 0);
  nav->setSpacing(2);
  nbEdit = NavButton("nbEdit", "编辑", LMDDBNavigator1);
  nbPost = NavButton("nbPost", "提交", LMDDBNavigator1);
  nbCancel = NavButton("nbCancel", "取消", LMDDBNavigator1);
  nbRefresh = NavButton("nbRefresh", "刷新", LMDDBNavigator1);
  for (QPushButton* b : {nbEdit, nbPost, nbCancel, nbRefresh}) nav->addWidget(b);
  left->addWidget(LMDDBNavigator1);
  auto* form = new QFormLayout;
  edtDeviceID = DataEdit("edtDeviceID", AdvPanel3);
  edtDeviceID->setReadOnly(true);
  edtIP = DataEdit("edtIP", AdvPanel3);
  edtFtpUser = DataEdit("edtFtpUser", AdvPanel3);
  edtFtpPw = DataEdit("edtFtpPw", AdvPanel3);
  edtFtpPw->setEchoMode(QLineEdit::Password);
  form->addRow("设备号", edtDeviceID);
  form->addRow("设备IP", edtIP);
  form->addRow("FTP账号", edtFtpUser);
  form->addRow("FTP密码", edtFtpPw);
  left->addLayout(form);
  left->addStretch(1);
  lay->addWidget(AdvPanel3);

  // ---- right: batch bar and grid ----
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  auto* right = new QVBoxLayout(Panel1);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);
  Panel2 = new QFrame(Panel1);
  Panel2->setObjectName("Panel2");
  Panel2->setFixedHeight(46);
  Panel2->setStyleSheet("QFrame#Panel2 { background-color: rgb(219, 219, 219); }");
  auto* bar = new QHBoxLayout(Panel2);
  chkBatch = new QCheckBox("批量下载", Panel2);
  chkBatch->setObjectName("chkBatch");
  checkAll = new QCheckBox("全选", Panel2);
  checkAll->setObjectName("checkAll");
  checkAll->setEnabled(false);
  btnDownload = new QPushButton("下载", Panel2);
  btnDownload->setObjectName("btnDownload");
  btnDownload->setEnabled(false);
  btnDownload->setStyleSheet("QPushButton { background-color: rgb(46, 160, 67); color: white; }");
  bar->addWidget(chkBatch);
  bar->addWidget(checkAll);
  bar->addWidget(btnDownload);
  bar->addStretch(1);
  right->addWidget(Panel2);

  dbGridDevice = new QTableView(Panel1);
  dbGridDevice->setObjectName("dbGridDevice");
  DeviceModel = new TDevicesModel(tbDevice, dbGridDevice);
  dbGridDevice->setModel(DeviceModel);
  dbGridDevice->verticalHeader()->hide();
  dbGridDevice->horizontalHeader()->setFixedHeight(22);
  dbGridDevice->setSelectionBehavior(QAbstractItemView::SelectRows);
  dbGridDevice->setSelectionMode(QAbstractItemView::SingleSelection);
  dbGridDevice->setStyleSheet(
      "QTableView::item:selected { background-color: rgb(182, 202, 234); color: black; }");
  const int widths[dcColumnCount] = {20, 0, 50, 120, 0, 0, 80, 100, 0, 0, 71};
  for (int c = 0; c < dcColumnCount; ++c) {
    dbGridDevice->setColumnWidth(c, widths[c]);
    dbGridDevice->setColumnHidden(c, widths[c] == 0);
  }
  right->addWidget(dbGridDevice, 1);
  lay->addWidget(Panel1, 1);

  connect(chkBatch, &QCheckBox::clicked, this, &TfrmDevices::chkBatchClick);
  connect(btnDownload, &QPushButton::clicked, this, Guarded([this] { btnDownloadClick(); }));
  connect(nbEdit, &QPushButton::clicked, this, Guarded([this] { LMDDBNavigator1NavBtnClick(nbtEdit); }));
  connect(nbPost, &QPushButton::clicked, this, Guarded([this] { LMDDBNavigator1NavBtnClick(nbtPost); }));
  connect(nbCancel, &QPushButton::clicked, this, Guarded([this] { LMDDBNavigator1NavBtnClick(nbtCancel); }));
  connect(nbRefresh, &QPushButton::clicked, this, Guarded([this] { LMDDBNavigator1NavBtnClick(nbtRefresh); }));
  connect(edtIP, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (tbDevice.Editing()) tbDevice.Buffer().cip_address = gbk::FromQ(t);
  });
  connect(edtFtpUser, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (tbDevice.Editing()) tbDevice.Buffer().cftp_user = gbk::FromQ(t);
  });
  connect(edtFtpPw, &QLineEdit::textEdited, this, [this](const QString& t) {
    if (tbDevice.Editing()) tbDevice.FtpPassword() = gbk::FromQ(t);
  });
  connect(dbGridDevice->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (tbDevice.Editing()) return;
            tbDevice.SetRecNo(current.row());
            ShowCurrentRow();
          });
  FormCreate();
  UpdateNavigator();
}

TfrmDevices::~TfrmDevices() {
  if (frmDevices == this) frmDevices = nullptr;
}

void TfrmDevices::FormCreate() {
  // The check boxes of column 1 start unchecked (the model's state); the batch
  // controls are not offered.
  chkBatch->hide();
  checkAll->hide();
  btnDownload->hide();
}

void TfrmDevices::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TfrmDevices::FormShow() {
  try {
    const bool wasActive = tbDevice.Active();
    tbDevice.Open();
    if (!wasActive) DeviceModel->Reload();
  } catch (const std::exception&) {
    // no database yet: the grid stays empty until the next showing
  }
  try {
    PutRowButtons();
  } catch (...) {
  }
  ShowCurrentRow();
  UpdateNavigator();
}

void TfrmDevices::PutRowButtons() {
  const QIcon icon = DevicePageHooks.DownloadIcon ? DevicePageHooks.DownloadIcon() : QIcon();
  for (int i = 0; i < DeviceModel->rowCount(); ++i) {
    const QModelIndex idx = DeviceModel->index(i, dcDownload);
    auto* b = new QPushButton(icon, "下载");
    b->setObjectName("btnRowDownload");
    const int gridRow = i + 1;
    connect(b, &QPushButton::clicked, this, Guarded([this, gridRow] { dbGridDeviceButtonClick(dcDownload, gridRow); }));
    dbGridDevice->setIndexWidget(idx, b);  // replaces (and frees) an earlier button
  }
}

void TfrmDevices::chkBatchClick() {
  const bool on = chkBatch->isChecked();
  checkAll->setEnabled(on);
  btnDownload->setEnabled(on);
  dbGridDevice->setColumnHidden(dcCheckbox, !on);
  dbGridDevice->setColumnWidth(dcCheckbox, on ? 30 : 0);
}

void TfrmDevices::btnDownloadClick() {
  // The check boxes are read; a batch download is not offered.
  for (int i = 0; i < DeviceModel->rowCount(); ++i) (void)DeviceModel->Checked(i);
}

void TfrmDevices::ShowCurrentRow() {
  if (tbDevice.Editing()) {
    const TDeviceRow& b = tbDevice.Buffer();
    edtDeviceID->setText(b.nid ? QString::number(*b.nid) : QString());
    edtIP->setText(gbk::ToQ(b.cip_address));
    edtFtpUser->setText(gbk::ToQ(b.cftp_user));
    edtFtpPw->setText(gbk::ToQ(tbDevice.FtpPassword()));
    return;
  }
  const int r = tbDevice.RecNo();
  if (r < 0) {
    for (QLineEdit* e : {edtDeviceID, edtIP, edtFtpUser, edtFtpPw}) e->clear();
    return;
  }
  const TDeviceRow& row = tbDevice.Rows()[r];
  edtDeviceID->setText(row.nid ? QString::number(*row.nid) : QString());
  edtIP->setText(gbk::ToQ(row.cip_address));
  edtFtpUser->setText(gbk::ToQ(row.cftp_user));
  edtFtpPw->setText(row.cftp_password_null ? QString() : QString::fromUtf8(BrowsePasswordText));
  if (dbGridDevice->currentIndex().row() != r) dbGridDevice->selectRow(r);
}

void TfrmDevices::UpdateNavigator() {
  const bool active = tbDevice.Active();
  const bool editing = tbDevice.Editing();
  nbEdit->setEnabled(active && !editing && tbDevice.RecNo() >= 0);
  nbPost->setEnabled(editing);
  nbCancel->setEnabled(editing);
  nbRefresh->setEnabled(active && !editing);
}

void TfrmDevices::LMDDBNavigator1NavBtnClick(TNavButton button) {
  switch (button) {
    case nbtEdit:
      tbDevice.Edit();
      break;
    case nbtPost: {
      QString error;
      if (!tbDevice.Post(error)) {
        ShowMsgBox(_("错误"), error, mbkError);
      } else {
        DeviceModel->Reload();
        PutRowButtons();
      }
      break;
    }
    case nbtCancel:
      tbDevice.Cancel();
      break;
    case nbtRefresh:
      try {
        tbDevice.Refresh();
      } catch (const std::exception& e) {
        ShowMsgBox(_("错误"), QString::fromUtf8(e.what()), mbkError);
      }
      DeviceModel->Reload();
      PutRowButtons();
      break;
  }
  const bool editing = tbDevice.Editing();
  edtIP->setEnabled(editing);
  edtFtpUser->setEnabled(editing);
  edtFtpPw->setEnabled(editing);
  ShowCurrentRow();
  UpdateNavigator();
}

void TfrmDevices::dbGridDeviceButtonClick(int ACol, int ARow) {
  if (ARow <= 0 || std::string_view(TDevicesModel::ColumnName(ACol)) != "download") return;
  if (ARow > static_cast<int>(tbDevice.Rows().size())) return;
  const int64_t nid = tbDevice.Rows()[ARow - 1].nid.value_or(0);
  const int level = Paras.DownloadLevel;
  if (level == 0) {
    ShowInfo(_("没有本功能的操作权限！"));
    return;
  }
  const std::optional<QString> question = DownloadQuestion(level, nid);
  if (!question) return;
  if (!ConfirmBox(*question)) return;

  TDownloadTask task;
  task.SaveDir = gbk::FromUtf8(RecordsPath);
  DefaultDownloadRange(NowLocal(), task.StartTime, task.EndTime);
  if (!EditDownloadTask(task)) return;

  const int64_t s = LocalToUnixTime(task.StartTime);
  const int64_t e = LocalToUnixTime(task.EndTime);
  const TStateSyncInfo sync = StateSyncSnapshot();
  const std::string sqlText =
      DeviceDownloadSql(level, s, e, Paras.ChannelNo, Paras.LineCount, sync.LineGroups);
  try {
    if (!dmRec || !RecFileQueue) throw std::runtime_error("the download queue is not available");
    QueueDeviceRecordings(dmRec->Conn, sqlText, nid, *RecFileQueue);
  } catch (const std::exception& ex) {
    // What was queued before the failure stays queued and is fetched below.
    ShowMsgBox(_("错误"), QString::fromUtf8(ex.what()), mbkError);
  }
  if (DevicePageHooks.StartDownload) {
    DevicePageHooks.StartDownload(_("设备录音下载"));
  } else {
    TFormEditUp::Start(_("设备录音下载"), QString(), RecFileQueue ? RecFileQueue->Count() : 0);
    if (DownloadRecFileThread) DownloadRecFileThread->Resume();
  }
}

void ShowDevicesPage(QWidget* Container) {
  if (!frmDevices) {
    frmDevices = new TfrmDevices(nullptr);
    EmbedPage(frmDevices, Container);
  }
  ShowEmbeddedPage(frmDevices);
}
