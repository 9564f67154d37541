#pragma once
// The login dialog: device address, account and password.
#include <QDialog>
#include <QString>

struct TParas;
class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QVBoxLayout;
class QLineEdit;
class QPushButton;

// Modal results of the dialog.
constexpr int LoginResultRetry = 4;   // "登录" with all three fields filled
constexpr int LoginResultCancel = 2;  // "退出(&Q)" or the window closed

class TfrmLogin : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmLogin(QWidget* parent = nullptr);
  ~TfrmLogin() override;

  QLabel* MlSkinLabel1 = nullptr;
  QLabel* MlSkinLabel4 = nullptr;
  QLabel* lblHostIP = nullptr;
  QLineEdit* edtHostIP = nullptr;
  QLabel* lblName = nullptr;
  QLineEdit* edtName = nullptr;
  QLabel* lblPw = nullptr;
  QLineEdit* edtPw = nullptr;
  QCheckBox* cbSavePw = nullptr;
  QCheckBox* cbAutoLogin = nullptr;
  QGroupBox* rgLang = nullptr;
  QLabel* lbLang = nullptr;
  QPushButton* btnConnect = nullptr;
  QPushButton* btnQuit = nullptr;
  QFrame* pnlErrInfo = nullptr;
  QLabel* lblECErrorMsg = nullptr;
  QLabel* lbVersion = nullptr;
  QFrame* pnlLog = nullptr;

  void FormCreate();
  void FormShow();
  void btnConnectClick();
  // Mode 0: black text; mode 1: red text in the shown error panel.
  void SetErrorText(int Mode, const QString& Text);

  void reject() override;  // closing the window counts as "退出"

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;  // edtPwKeyDown
 private:
  // The parts of the dialog, built in this order by FormCreate.
  void BuildMessagePanels(QVBoxLayout* root);
  void BuildAccountRows(QVBoxLayout* root);
  void BuildChecksAndButtons(QVBoxLayout* root);
};

// Shows the dialog modally over P's account, password and address; unless it
// is cancelled, writes the edited values back into P. Returns the modal result.
int ShowLoginDialog(int Mode, const QString& ErrorText, TParas& P);
