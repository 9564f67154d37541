#include "mainwindow/USysSetPage.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "customers/UCallHint.h"
#include "mainwindow/UFrameControls.h"
#include "mainwindow/UPropIni.h"

TSysSetPage::TSysSetPage(QWidget* parent) : QWidget(parent) {
  setObjectName("tabSet");
  auto* lay = new QHBoxLayout(this);
  lay->setContentsMargins(4, 4, 4, 4);
  BuildOptionGroup();
  pageSys = new QTabWidget(this);
  pageSys->setObjectName("pageSys");
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName("TabSheet1");
  pageSys->addTab(TabSheet1, "弹屏");
  TabSheet2 = new QWidget;
  TabSheet2->setObjectName("TabSheet2");
  pageSys->addTab(TabSheet2, "TabSheet2");
  pageSys->tabBar()->hide();
  pageSys->setCurrentWidget(TabSheet2);
  lay->addWidget(pageSys, 1);
  BuildPopupOptions();
  BuildTestSheet();
}

TSysSetPage::~TSysSetPage() = default;

void TSysSetPage::BuildOptionGroup() {
  auto* left = new QWidget(this);
  auto* leftLay = new QVBoxLayout(left);
  leftLay->setContentsMargins(0, 0, 0, 0);
  gbOption = new TGroupBar("系统设置", left);
  gbOption->setObjectName("gbOption");
  gbOption->AddItem("1.弹屏设置");
  gbOption->AddItem("2.");
  gbOption->AddItem("3.");
  gbOption->Select(0);
  connect(gbOption, &TGroupBar::itemPressed, this,
          Guarded([this](int index, Qt::MouseButton button) { gbOptionMouseDown(index, button); }));
  Button1 = new QPushButton("保存话台参数", left);
  Button1->setObjectName("Button1");
  connect(Button1, &QPushButton::clicked, this, Guarded([this] { Button1Click(); }));
  leftLay->addWidget(gbOption, 1);
  leftLay->addWidget(Button1);
  left->setFixedWidth(170);
  layout()->addWidget(left);
}

void TSysSetPage::BuildPopupOptions() {
  auto* lay = new QVBoxLayout(TabSheet1);
  gbPopType = new QGroupBox(QStringLiteral("弹屏类型"), TabSheet1);
  gbPopType->setObjectName("gbPopType");
  auto* boxLay = new QVBoxLayout(gbPopType);
  chkPopIn = new QCheckBox(QStringLiteral("来电提醒"), gbPopType);
  chkPopIn->setObjectName("chkPopIn");
  chkPopOut = new QCheckBox(QStringLiteral("去电提醒"), gbPopType);
  chkPopOut->setObjectName("chkPopOut");
  boxLay->addWidget(chkPopIn);
  boxLay->addWidget(chkPopOut);
  lay->addWidget(gbPopType);

  lay->addStretch(1);

  // The save button sits in the group "系统设置", under its items.
  btnSaveSys = new QPushButton(QStringLiteral("保存"));
  btnSaveSys->setObjectName("btnSaveSys");
  btnSaveSys->setProperty("hotColor", QColor(0, 120, 215));
  btnSaveSys->setFixedWidth(100);
  gbOption->AddBottomWidget(btnSaveSys);

  // Clicks only: setting the boxes from the flags does not activate the button.
  connect(chkPopIn, &QCheckBox::clicked, this, Guarded([this] { chkPopInClick(); }));
  connect(chkPopOut, &QCheckBox::clicked, this, Guarded([this] { chkPopInClick(); }));
  connect(btnSaveSys, &QPushButton::clicked, this, Guarded([this] { btnSaveSysClick(); }));

  SetButtonActive(btnSaveSys, false);
}

void TSysSetPage::BuildTestSheet() {
  auto* testLay = new QVBoxLayout(TabSheet2);
  MlSkinEdit1 = new QLineEdit("95588", TabSheet2);
  MlSkinEdit1->setObjectName("MlSkinEdit1");
  testLay->addWidget(MlSkinEdit1);
  auto addButton = [&](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, TabSheet2);
    b->setObjectName(name);
    testLay->addWidget(b);
    return b;
  };
  MlSkinButton3 = addButton("MlSkinButton3", "去电");
  MlSkinButton3->setProperty("Tag", 1);
  MlSkinButton4 = addButton("MlSkinButton4", "来电");
  MlSkinButton4->setProperty("Tag", 0);
  Button2 = addButton("Button2", "Button2");
  MlSkinButton1 = addButton("MlSkinButton1", "Black");
  MlSkinButton2 = addButton("MlSkinButton2", "Blue");
  testLay->addStretch(1);
  connect(MlSkinButton3, &QPushButton::clicked, this, Guarded([this] { MlSkinButton4Click(MlSkinButton3); }));
  connect(MlSkinButton4, &QPushButton::clicked, this, Guarded([this] { MlSkinButton4Click(MlSkinButton4); }));
  connect(Button2, &QPushButton::clicked, this, Guarded([this] { Button2Click(); }));
  connect(MlSkinButton1, &QPushButton::clicked, this, Guarded([this] { MlSkinButton1Click(); }));
  connect(MlSkinButton2, &QPushButton::clicked, this, Guarded([this] { MlSkinButton2Click(); }));
}

void TSysSetPage::ShowPopupOptions() {
  chkPopOut->setChecked(PopupOut == 1);
  chkPopIn->setChecked(PopupIn == 1);
}

void TSysSetPage::gbOptionMouseDown(int index, Qt::MouseButton button) {
  if (button != Qt::LeftButton) return;
  // Pressing the selected item repeats its click; the items carry no action.
  if (index >= 0 && index == gbOption->SelectedIndex()) gbOption->Click(index);
}

void TSysSetPage::Button1Click() {}

void TSysSetPage::chkPopInClick() { SetButtonActive(btnSaveSys, true); }

void TSysSetPage::btnSaveSysClick() {
  SetButtonActive(btnSaveSys, false);
  PopupIn = chkPopIn->isChecked() ? 1 : 0;
  PopupOut = chkPopOut->isChecked() ? 1 : 0;
  SaveSettings();
}

void TSysSetPage::MlSkinButton4Click(QPushButton* sender) {
  const int32_t callKey = static_cast<int32_t>(static_cast<uint32_t>(LocalToUnixTime(NowLocal())));
  const std::string number = gbk::FromQ(MlSkinEdit1->text());
  if (sender->property("Tag").toInt() != 0) {
    if (PopupOut == 1) ShowCallHint(3, number, callKey);
  } else {
    if (PopupIn == 1) ShowCallHint(2, number, callKey);
  }
}

void TSysSetPage::Button2Click() {
  const int32_t callKey = static_cast<int32_t>(static_cast<uint32_t>(LocalToUnixTime(NowLocal())));
  ShowCallHint(1, gbk::FromQ(MlSkinEdit1->text()), callKey);
}

void TSysSetPage::MlSkinButton1Click() { emit skinChosen(SkinBlack); }

void TSysSetPage::MlSkinButton2Click() { emit skinChosen(SkinBlue); }
