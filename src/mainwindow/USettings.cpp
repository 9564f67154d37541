#include "mainwindow/USettings.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "common/UGlobals.h"
#include "common/URecordsPath.h"
#include "platform/UDateTimeConv.h"
#include "platform/UEmbeddedPage.h"

TfrmSettings* frmSettings = nullptr;

std::string FolderWithSeparator(const std::string& folder) {
  if (folder.empty()) return {};
  if (folder.back() == '/') return folder;
  return folder + '/';
}

bool ApplySettings(TSettingsMarks& marks, const TSettingsInput& input, std::string& recordsPath,
                   TParas& paras, QString& error) {
  if (marks.Folder == 1 && input.FolderText.empty()) {
    error = _("请选择录音存储地址！");
    return false;
  }
  if (marks.Folder == 1) {
    recordsPath = FolderWithSeparator(input.FolderText);
    marks.Folder = 0;
  }
  if (marks.Group == 1) {
    paras.AutoDownloadTime = LocalToUnixTime(input.PickerTime);
    paras.AutoDownload = input.GroupChecked ? 1 : 0;
    marks.Group = 0;
  }
  return true;
}

TfrmSettings::TfrmSettings(QWidget* parent) : QWidget(parent) {
  setObjectName("frmSettings");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(20, 20, 20, 20);
  lay->setSpacing(16);

  auto* row = new QHBoxLayout;
  MlSkinLabel1 = new QLabel("录音存储地址", this);
  MlSkinLabel1->setObjectName("MlSkinLabel1");
  AdvDirectoryEdit1 = new QLineEdit(this);
  AdvDirectoryEdit1->setObjectName("AdvDirectoryEdit1");
  AdvDirectoryEdit1Browse = new QToolButton(this);
  AdvDirectoryEdit1Browse->setObjectName("AdvDirectoryEdit1Browse");
  AdvDirectoryEdit1Browse->setText("...");
  btnSave = new QPushButton("保存", this);
  btnSave->setObjectName("btnSave");
  btnSave->setProperty("hotColor", QColor(46, 160, 67));
  SetButtonActive(btnSave, true);
  row->addWidget(MlSkinLabel1);
  row->addWidget(AdvDirectoryEdit1, 1);
  row->addWidget(AdvDirectoryEdit1Browse);
  row->addWidget(btnSave);
  lay->addLayout(row);

  MlSkinGroupBoxAutoDown = new QGroupBox("定时下载", this);
  MlSkinGroupBoxAutoDown->setObjectName("MlSkinGroupBoxAutoDown");
  MlSkinGroupBoxAutoDown->setCheckable(true);
  MlSkinGroupBoxAutoDown->setChecked(false);
  auto* g = new QGridLayout(MlSkinGroupBoxAutoDown);
  MlSkinLabel3 = new QLabel("定时下载时间", MlSkinGroupBoxAutoDown);
  MlSkinLabel3->setObjectName("MlSkinLabel3");
  MlSkinComboBox1 = new QComboBox(MlSkinGroupBoxAutoDown);
  MlSkinComboBox1->setObjectName("MlSkinComboBox1");
  MlSkinComboBox1->addItems({"每天", "每周", "每月"});
  MlSkinComboBox1->setCurrentIndex(0);
  MlSkinDatetimePicker1 = new QDateTimeEdit(MlSkinGroupBoxAutoDown);
  MlSkinDatetimePicker1->setObjectName("MlSkinDatetimePicker1");
  MlSkinDatetimePicker1->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
  MlSkinLabel2 = new QLabel("开启定时下载后，系统将在约定时间下载前一天的录音文件，请勿关闭本系统。",
                            MlSkinGroupBoxAutoDown);
  MlSkinLabel2->setObjectName("MlSkinLabel2");
  MlSkinLabel2->setStyleSheet("color: grey;");
  MlSkinLabel2->setWordWrap(true);
  g->addWidget(MlSkinLabel3, 0, 0);
  g->addWidget(MlSkinComboBox1, 0, 1);
  g->addWidget(MlSkinDatetimePicker1, 0, 2);
  g->addWidget(MlSkinLabel2, 1, 0, 1, 3);
  MlSkinGroupBoxAutoDown->setVisible(false);
  lay->addWidget(MlSkinGroupBoxAutoDown);
  lay->addStretch(1);

  SetMark(AdvDirectoryEdit1, 0);
  SetMark(MlSkinGroupBoxAutoDown, 0);
  connect(AdvDirectoryEdit1, &QLineEdit::textChanged, this, &TfrmSettings::AdvDirectoryEdit1Change);
  connect(MlSkinGroupBoxAutoDown, &QGroupBox::clicked, this, &TfrmSettings::MlSkinGroupBoxAutoDownClick);
  connect(MlSkinDatetimePicker1, &QDateTimeEdit::dateTimeChanged, this,
          &TfrmSettings::MlSkinGroupBoxAutoDownClick);
  connect(btnSave, &QPushButton::clicked, this, &TfrmSettings::btnSaveClick);
  connect(AdvDirectoryEdit1Browse, &QToolButton::clicked, this, &TfrmSettings::BrowseFolder);
}

TfrmSettings::~TfrmSettings() {
  if (frmSettings == this) frmSettings = nullptr;  // FormDestroy
}

void TfrmSettings::SetMark(QWidget* w, int v) { w->setProperty("Tag", v); }
int TfrmSettings::FolderMark() const { return AdvDirectoryEdit1->property("Tag").toInt(); }
int TfrmSettings::GroupMark() const { return MlSkinGroupBoxAutoDown->property("Tag").toInt(); }

void TfrmSettings::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  FormShow();
}

void TfrmSettings::closeEvent(QCloseEvent* event) {
  // FormClose: the page is freed.
  event->accept();
  deleteLater();
}

void TfrmSettings::FormShow() {
  loading_ = true;
  SetMark(AdvDirectoryEdit1, 0);
  SetMark(MlSkinGroupBoxAutoDown, 0);
  AdvDirectoryEdit1->setText(QString::fromStdString(RecordsPath));
  MlSkinGroupBoxAutoDown->setChecked(Paras.AutoDownload == 1);
  loading_ = false;
  SetButtonActive(btnSave, false);
}

void TfrmSettings::AdvDirectoryEdit1Change() {
  if (loading_) return;
  SetMark(AdvDirectoryEdit1, 1);
  SetButtonActive(btnSave, true);
}

void TfrmSettings::MlSkinGroupBoxAutoDownClick() {
  if (loading_) return;
  SetMark(MlSkinGroupBoxAutoDown, 1);
  SetButtonActive(btnSave, true);
}

void TfrmSettings::btnSaveClick() {
  TSettingsMarks marks{FolderMark(), GroupMark()};
  TSettingsInput in;
  in.FolderText = AdvDirectoryEdit1->text().toStdString();
  in.GroupChecked = MlSkinGroupBoxAutoDown->isChecked();
  in.PickerTime = QToDateTime(MlSkinDatetimePicker1->dateTime());
  std::string path = RecordsPath;
  QString error;
  if (!ApplySettings(marks, in, path, Paras, error)) {
    ShowMsgBox(_("提示"), error, mbkInfo);
    return;
  }
  if (path != RecordsPath) SetRecordsPath(path);  // the download thread reads it
  SetMark(AdvDirectoryEdit1, marks.Folder);
  SetMark(MlSkinGroupBoxAutoDown, marks.Group);
  if (TimerAutoDownload) {
    if (Paras.AutoDownload == 1)
      TimerAutoDownload->start();
    else
      TimerAutoDownload->stop();
  }
  SetButtonActive(btnSave, false);
}

TfrmSettings::TFolderChooser TfrmSettings::FolderChooser = [](QWidget* parent, const QString& current) {
  return QFileDialog::getExistingDirectory(parent, "Select Directory", current);
};

void TfrmSettings::BrowseFolder() {
  const QString dir = FolderChooser ? FolderChooser(this, AdvDirectoryEdit1->text()) : QString();
  if (!dir.isEmpty()) AdvDirectoryEdit1->setText(dir);
}

void ShowSettingsPage(QWidget* Container, QTimer* timerAutoDownload) {
  if (!frmSettings) {
    frmSettings = new TfrmSettings(nullptr);
    EmbedPage(frmSettings, Container);
  }
  if (timerAutoDownload) frmSettings->TimerAutoDownload = timerAutoDownload;
  ShowEmbeddedPage(frmSettings);
}
