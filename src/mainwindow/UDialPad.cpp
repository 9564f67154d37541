#include "mainwindow/UDialPad.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Gbk.h"
#include "common/Util.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/UDial.h"

namespace {
constexpr int LineChars = 26;
const QChar CR(u'\r');
}  // namespace

QString DialKeyText(int tag) {
  if (tag >= 0 && tag <= 9) return QString::number(tag);
  if (tag == 10) return QStringLiteral("#");
  if (tag == 11) return QStringLiteral("*");
  return {};
}

QString DialPadAppend(const QString& caption, int tag) {
  QString s = caption;
  if (s.size() > 2 * LineChars) {
    QString plain = s;
    plain.remove(CR);
    s = plain.mid(1, LineChars) + CR + plain.mid(LineChars + 1, LineChars - 1);
  }
  if (s.size() == LineChars) s += CR;
  return s + DialKeyText(tag);
}

QString DialPadBack(const QString& caption) {
  if (caption.size() == LineChars + 2) return caption.left(LineChars);
  return caption.left(std::max<qsizetype>(0, caption.size() - 1));
}

namespace {
QPushButton* PadButton(const QString& caption, const QString& name, QWidget* parent) {
  auto* b = new QPushButton(caption, parent);
  b->setObjectName(name);
  return b;
}
QLabel* PadLabel(const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  return l;
}
}  // namespace

TDialPad::TDialPad(QWidget* parent) : QWidget(parent) {
  setObjectName("DialPad");
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);

  // ---- call area ----
  pnlPhoneStat = new QFrame(this);
  pnlPhoneStat->setObjectName("pnlPhoneStat");
  pnlPhoneStat->setMinimumHeight(48);
  auto* area = new QVBoxLayout(pnlPhoneStat);
  lblName = PadLabel("lblName", pnlPhoneStat);
  lblNo = PadLabel("lblNo", pnlPhoneStat);
  lblNo->setWordWrap(true);
  lblNo->setMinimumWidth(lblNo->fontMetrics().horizontalAdvance(QString(LineChars, u'8')) + 4);
  lblOtherNo = PadLabel("lblOtherNo", pnlPhoneStat);
  lblCompany = PadLabel("lblCompany", pnlPhoneStat);
  lbVol = PadLabel("lbVol", pnlPhoneStat);
  for (QLabel* l : {lblName, lblNo, lblOtherNo, lblCompany, lbVol}) area->addWidget(l);
  lay->addWidget(pnlPhoneStat);
  auto* tools = new QHBoxLayout;
  BtnMute = PadButton("静音", "BtnMute", this);
  BtnRecord = PadButton("录音", "BtnRecord", this);
  BtnVolUp = PadButton("音量+", "BtnVolUp", this);
  BtnVolDown = PadButton("音量-", "BtnVolDown", this);
  BtnReconnect = PadButton("重连话机", "BtnReconnect", this);
  for (QPushButton* b : {BtnMute, BtnRecord, BtnVolUp, BtnVolDown, BtnReconnect}) tools->addWidget(b);
  lay->addLayout(tools);

  // ---- keypad ----
  auto* keys = new QGridLayout;
  const int order[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 0, 10};  // 1..9, *, 0, #
  for (int tag = 0; tag < 12; ++tag) {
    Btn[tag] = PadButton(DialKeyText(tag), QStringLiteral("Btn%1").arg(tag), this);
    Btn[tag]->setProperty("Tag", tag);
    // Keys act on mouse-down; a click adds nothing more.
    connect(Btn[tag], &QPushButton::pressed, this, [this, tag] { Btn1MouseDown(Btn[tag]); });
  }
  for (int i = 0; i < 12; ++i) keys->addWidget(Btn[order[i]], i / 3, i % 3);
  BtnDial = PadButton("拨号", "BtnDial", this);
  BtnRedial = PadButton("重拨", "BtnRedial", this);
  BtnCallBack = PadButton("回拨", "BtnCallBack", this);
  BtnHangup = PadButton("挂机", "BtnHangup", this);
  BtnBack = PadButton("←", "BtnBack", this);
  BtnClear = PadButton("C", "BtnClear", this);
  BtnPlus = PadButton("+", "BtnPlus", this);
  keys->addWidget(BtnDial, 4, 0);
  keys->addWidget(BtnRedial, 4, 1);
  keys->addWidget(BtnCallBack, 4, 2);
  keys->addWidget(BtnHangup, 5, 0);
  keys->addWidget(BtnBack, 5, 1);
  keys->addWidget(BtnClear, 5, 2);
  keys->addWidget(BtnPlus, 6, 0);
  lay->addLayout(keys);

  connect(BtnDial, &QPushButton::clicked, this, &TDialPad::BtnDialClick);
  connect(BtnBack, &QPushButton::clicked, this, &TDialPad::BtnBackClick);
  connect(BtnClear, &QPushButton::clicked, this, &TDialPad::BtnClearClick);

  // The call area starts empty.
  lblName->clear();
  lblNo->clear();
}

void TDialPad::Btn1MouseDown(QPushButton* key) { Btn1Click(key); }

void TDialPad::Btn1Click(QPushButton* key) {
  if (!key) return;
  lblNo->setText(DialPadAppend(lblNo->text(), key->property("Tag").toInt()));
}

void TDialPad::BtnBackClick() { lblNo->setText(DialPadBack(lblNo->text())); }

void TDialPad::BtnClearClick() { lblNo->clear(); }

void TDialPad::BtnDialClick() {
  const std::string number = RemoveCR(gbk::FromQ(lblNo->text()));
  // A number longer than its field is not dialled cut short; nothing is sent.
  if (SendDialRequest(frmComm, number) == TDialOutcome::Accepted) lblNo->clear();
}
