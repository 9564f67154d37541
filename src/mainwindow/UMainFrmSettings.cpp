// The settings file and the pop-up options of the main window.
#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/UGlobals.h"
#include "common/Util.h"
#include "mainwindow/UMainFrm.h"
#include "mainwindow/UPropIni.h"

// Picks the page in three steps: the frame's own TabSheet1, else the first tab of pageSys with the
// matching title, else a new hidden page. The option boxes therefore always exist for
// ShowPopupOptions and btnSaveSysClick.
void TfrmMain::SetupSettings() {
  // The page "弹屏" of pageSys; a page of our own when the frame has none.
  QWidget* page = TabSheet1;
  if (!page && pageSys) {
    // The loop ends at the first match, because page is then no longer null.
    for (int i = 0; i < pageSys->count() && !page; ++i)
      if (pageSys->tabText(i) == QStringLiteral("弹屏")) page = pageSys->widget(i);
  }
  if (!page) {
    page = new QWidget(this);
    page->setObjectName("TabSheet1");
    page->hide();
  }

  auto* lay = new QVBoxLayout(page);
  gbPopType = new QGroupBox(QStringLiteral("弹屏类型"), page);
  gbPopType->setObjectName("gbPopType");
  auto* boxLay = new QVBoxLayout(gbPopType);
  chkPopIn = new QCheckBox(QStringLiteral("来电提醒"), gbPopType);
  chkPopIn->setObjectName("chkPopIn");
  chkPopOut = new QCheckBox(QStringLiteral("去电提醒"), gbPopType);
  chkPopOut->setObjectName("chkPopOut");
  boxLay->addWidget(chkPopIn);
  boxLay->addWidget(chkPopOut);
  lay->addWidget(gbPopType);

  btnSaveSys = new QPushButton(QStringLiteral("保存"), page);
  btnSaveSys->setObjectName("btnSaveSys");
  btnSaveSys->setProperty("hotColor", QColor(0, 120, 215));
  btnSaveSys->setFixedWidth(100);
  lay->addWidget(btnSaveSys, 0, Qt::AlignLeft);
  lay->addStretch(1);

  // Clicks only: setting the boxes from the flags does not activate the button.
  connect(chkPopIn, &QCheckBox::clicked, this, &TfrmMain::chkPopInClick);
  connect(chkPopOut, &QCheckBox::clicked, this, &TfrmMain::chkPopInClick);
  connect(btnSaveSys, &QPushButton::clicked, this, &TfrmMain::btnSaveSysClick);

  // Nothing has been edited yet, so saving starts inactive; a click on either box activates it.
  SetButtonActive(btnSaveSys, false);
}

void TfrmMain::LoadSettings() { LoadSettingsFile(PropIniFileName(), Paras, PopupIn, PopupOut); }

// A failed write is only logged. The settings in memory stay in force for the running program.
void TfrmMain::SaveSettings() {
  if (!SaveSettingsFile(PropIniFileName(), Paras, PopupIn, PopupOut, RecordsPath))
    WriteLog("Settings could not be written to " + PropIniFileName());
}

void TfrmMain::ShowPopupOptions() {
  // Only the value 1 ticks a box; any other number read from the file shows as off and is stored
  // as 0 at the next save.
  chkPopOut->setChecked(PopupOut == 1);
  chkPopIn->setChecked(PopupIn == 1);
}

void TfrmMain::chkPopInClick() { SetButtonActive(btnSaveSys, true); }

void TfrmMain::btnSaveSysClick() {
  SetButtonActive(btnSaveSys, false);
  // The flags are updated before SaveSettings, which writes these members and does not look at the
  // boxes.
  PopupIn = chkPopIn->isChecked() ? 1 : 0;
  PopupOut = chkPopOut->isChecked() ? 1 : 0;
  SaveSettings();
}
