#include "downloads/UEditDownloadFrm.h"

#include <QDateTimeEdit>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include "common/Gbk.h"
#include "platform/UDateTimeConv.h"

namespace {
TEditDownloadRunner& Runner() {
  static TEditDownloadRunner r;
  return r;
}

QPushButton* ColourButton(const QString& caption, const char* name, const QString& css, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  b->setStyleSheet(css);
  b->setMinimumSize(80, 28);
  return b;
}
}  // namespace

TEditDownloadRunner SetEditDownloadRunner(TEditDownloadRunner runner) {
  TEditDownloadRunner old = std::move(Runner());
  Runner() = std::move(runner);
  return old;
}

TfrmEditDownload::TfrmEditDownload(QWidget* parent) : QDialog(parent) {
  setObjectName("frmEditDownload");
  setWindowTitle("录音下载");
  setFixedSize(408, 216);
  setModal(true);

  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(24, 20, 24, 16);
  grid->setVerticalSpacing(12);

  lblDirectory = new QLabel("保存路径", this);
  lblDirectory->setObjectName("lblDirectory");
  Directory = new QLineEdit(this);
  Directory->setObjectName("Directory");
  {
    QFont f("宋体");
    f.setPixelSize(12);
    Directory->setFont(f);
  }
  Directory->setStyleSheet("QLineEdit { background-color: rgb(235, 235, 235); }");
  DirectoryBrowse = new QToolButton(this);
  DirectoryBrowse->setObjectName("DirectoryBrowse");
  DirectoryBrowse->setText("...");
  // The folder is shown only: the recordings go to their own folders.
  Directory->setEnabled(false);
  DirectoryBrowse->setEnabled(false);
  auto* dirRow = new QHBoxLayout;
  dirRow->setSpacing(2);
  dirRow->addWidget(Directory, 1);
  dirRow->addWidget(DirectoryBrowse);

  lblStart = new QLabel("起始时间", this);
  lblStart->setObjectName("lblStart");
  dtpStat = new QDateTimeEdit(this);
  dtpStat->setObjectName("dtpStat");
  lblEnd = new QLabel("结束时间", this);
  lblEnd->setObjectName("lblEnd");
  dtpEnd = new QDateTimeEdit(this);
  dtpEnd->setObjectName("dtpEnd");
  for (QDateTimeEdit* d : {dtpStat, dtpEnd}) {
    d->setDisplayFormat("yyyy-MM-dd HH:mm:ss");
    d->setCalendarPopup(true);
  }

  grid->addWidget(lblDirectory, 0, 0);
  grid->addLayout(dirRow, 0, 1);
  grid->addWidget(lblStart, 1, 0);
  grid->addWidget(dtpStat, 1, 1);
  grid->addWidget(lblEnd, 2, 0);
  grid->addWidget(dtpEnd, 2, 1);

  btnDownload = ColourButton("下载", "btnDownload",
                             "QPushButton { background-color: rgb(46, 160, 67); color: white; }", this);
  MlSkinColorButton1 = ColourButton("取消", "MlSkinColorButton1", QString(), this);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btnDownload);
  buttons->addWidget(MlSkinColorButton1);
  grid->addLayout(buttons, 3, 0, 1, 2);
  connect(btnDownload, &QPushButton::clicked, this, &QDialog::accept);
  connect(MlSkinColorButton1, &QPushButton::clicked, this, &QDialog::reject);

  if (QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

bool EditDownloadTask(TDownloadTask& Task) {
  TfrmEditDownload dlg(nullptr);
  dlg.Directory->setText(gbk::ToQ(Task.SaveDir.str()));
  dlg.dtpStat->setDateTime(DateTimeToQ(Task.StartTime));
  dlg.dtpEnd->setDateTime(DateTimeToQ(Task.EndTime));
  const int result = Runner() ? Runner()(dlg) : dlg.exec();
  if (result != QDialog::Accepted) return false;
  // 255 characters at most (the field then keeps whole characters of its 255 bytes).
  Task.SaveDir = gbk::FromQ(dlg.Directory->text().left(255));
  Task.StartTime = QToDateTime(dlg.dtpStat->dateTime());
  Task.EndTime = QToDateTime(dlg.dtpEnd->dateTime());
  return true;
}
