#pragma once
// The content of the main window's dial box ("拨号盘"): the call area that the
// call pop-up writes (the direction picture pnlPhoneStat, the number lblName)
// and the keypad whose number lblNo the dial action sends. The frame embeds it
// in its dial box, which stays hidden.
#include <QString>
#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// --- keypad rules, without a window (captions may hold one carriage return) ---

// The character of a key's Tag: "0".."9", "#" for 10, "*" for 11; empty otherwise.
QString DialKeyText(int tag);
// One key press on the caption: a caption longer than 52 characters first drops
// its oldest character (26 characters, a carriage return, the rest); then the
// key's character is appended, behind a carriage return when the caption is
// exactly 26 characters long.
QString DialPadAppend(const QString& caption, int tag);
// The back key: a caption of exactly 28 characters becomes its first 26; any
// other caption loses its last character.
QString DialPadBack(const QString& caption);

class TDialPad : public QWidget {
  Q_OBJECT

 public:
  explicit TDialPad(QWidget* parent = nullptr);

  // Call area.
  QFrame* pnlPhoneStat = nullptr;
  QLabel* lblName = nullptr;
  QLabel* lblNo = nullptr;
  QLabel* lblOtherNo = nullptr;
  QLabel* lblCompany = nullptr;
  QLabel* lbVol = nullptr;
  QPushButton* BtnMute = nullptr;       // "静音"
  QPushButton* BtnRecord = nullptr;     // "录音"
  QPushButton* BtnVolUp = nullptr;      // "音量+"
  QPushButton* BtnVolDown = nullptr;    // "音量-"
  QPushButton* BtnReconnect = nullptr;  // "重连话机"
  // Keypad.
  QPushButton* Btn[12] = {};  // Btn0..Btn9, Btn10 "#", Btn11 "*"
  QPushButton* BtnDial = nullptr;
  QPushButton* BtnRedial = nullptr;    // "重拨"
  QPushButton* BtnCallBack = nullptr;  // "回拨"
  QPushButton* BtnHangup = nullptr;
  QPushButton* BtnBack = nullptr;
  QPushButton* BtnClear = nullptr;     // "C"
  QPushButton* BtnPlus = nullptr;      // "+"

  // Handlers. The keys act on mouse-down only.
  void Btn1MouseDown(QPushButton* key);
  void Btn1Click(QPushButton* key);
  void BtnBackClick();
  void BtnClearClick();
  // Sends lblNo as a DialRequest; clears lblNo when the device accepted it.
  void BtnDialClick();
};
