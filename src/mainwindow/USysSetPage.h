#pragma once
// The hidden tab "系统设置" (tabSet) of the main window: the group gbOption, the
// page control pageSys with the pop-up options on "弹屏" (TabSheet1) and the
// test sheet TabSheet2.
#include <QColor>
#include <QWidget>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTabWidget;
class TGroupBar;

class TSysSetPage : public QWidget {
  Q_OBJECT

 public:
  explicit TSysSetPage(QWidget* parent = nullptr);
  ~TSysSetPage() override;

  TGroupBar* gbOption = nullptr;
  QPushButton* Button1 = nullptr;  // "保存话台参数" (no action)
  QTabWidget* pageSys = nullptr;
  QWidget* TabSheet1 = nullptr;  // "弹屏"
  QWidget* TabSheet2 = nullptr;  // the test sheet (the page shown)

  // Pop-up options on TabSheet1.
  QGroupBox* gbPopType = nullptr;     // "弹屏类型"
  QCheckBox* chkPopIn = nullptr;      // "来电提醒"
  QCheckBox* chkPopOut = nullptr;     // "去电提醒"
  QPushButton* btnSaveSys = nullptr;  // "保存"

  // Test sheet.
  QLineEdit* MlSkinEdit1 = nullptr;
  QPushButton* MlSkinButton3 = nullptr;  // "去电", Tag 1
  QPushButton* MlSkinButton4 = nullptr;  // "来电", Tag 0
  QPushButton* Button2 = nullptr;
  QPushButton* MlSkinButton1 = nullptr;  // "Black"
  QPushButton* MlSkinButton2 = nullptr;  // "Blue"

  // The check boxes from PopupIn and PopupOut.
  void ShowPopupOptions();

  // Handlers.
  void gbOptionMouseDown(int index, Qt::MouseButton button);
  void Button1Click();
  // Click of either check box: the save button becomes active.
  void chkPopInClick();
  // "保存": stores both flags and writes the settings file.
  void btnSaveSysClick();
  void MlSkinButton4Click(QPushButton* sender);
  void Button2Click();
  void MlSkinButton1Click();
  void MlSkinButton2Click();

 signals:
  // A skin button was pressed: the frame takes this colour.
  void skinChosen(const QColor& colour);

 private:
  void BuildOptionGroup();
  void BuildPopupOptions();
  void BuildTestSheet();
};

// The two skins of the frame.
inline const QColor SkinBlack(47, 49, 53);
inline const QColor SkinBlue(28, 76, 140);
