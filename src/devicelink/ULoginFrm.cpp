#include "devicelink/ULoginFrm.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"

namespace {
void SetLabelColor(QLabel* l, const QColor& c) {
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, c);
  l->setPalette(pal);
}
}  // namespace

TfrmLogin::TfrmLogin(QWidget* parent) : QDialog(parent) {
  setObjectName("frmLogin");
  // Creates the widgets; the member pointers that the other methods use are set only there.
  FormCreate();
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::FormCreate() {
  setWindowTitle(_("登录"));
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  QFont f(QString::fromUtf8("微软雅黑"));
  f.setPixelSize(15);
  setFont(f);

  auto* root = new QVBoxLayout(this);
  BuildMessagePanels(root);
  BuildAccountRows(root);
  BuildChecksAndButtons(root);

  connect(btnConnect, &QPushButton::clicked, this, Guarded([this] { btnConnectClick(); }));
  connect(btnQuit, &QPushButton::clicked, this, Guarded([this] { done(LoginResultCancel); }));
  for (QLineEdit* e : {edtHostIP, edtName, edtPw}) e->installEventFilter(this);
}

// The error panel, the hidden log panel and the titles.
void TfrmLogin::BuildMessagePanels(QVBoxLayout* root) {
  pnlErrInfo = new QFrame(this);
  pnlErrInfo->setObjectName("pnlErrInfo");
  pnlErrInfo->setAutoFillBackground(true);
  pnlErrInfo->setBackgroundRole(QPalette::ToolTipBase);
  auto* errLay = new QHBoxLayout(pnlErrInfo);
  lblECErrorMsg = new QLabel(pnlErrInfo);
  lblECErrorMsg->setObjectName("lblECErrorMsg");
  lblECErrorMsg->setWordWrap(true);
  // On the panel's tip background the label would draw with the tip text colour,
  // not with the colour set for it.
  lblECErrorMsg->setForegroundRole(QPalette::WindowText);
  SetLabelColor(lblECErrorMsg, Qt::red);
  errLay->addWidget(lblECErrorMsg);
  pnlErrInfo->hide();
  root->addWidget(pnlErrInfo);

  pnlLog = new QFrame(this);
  pnlLog->setObjectName("pnlLog");
  pnlLog->hide();
  root->addWidget(pnlLog);

  MlSkinLabel1 = new QLabel(QStringLiteral("Tolvek"), this);
  MlSkinLabel1->setObjectName("MlSkinLabel1");
  SetLabelColor(MlSkinLabel1, Qt::white);
  root->addWidget(MlSkinLabel1);
  MlSkinLabel4 = new QLabel(_("用户登录"), this);
  MlSkinLabel4->setObjectName("MlSkinLabel4");
  root->addWidget(MlSkinLabel4);
}

// Device address, account, password and the hidden language choice.
void TfrmLogin::BuildAccountRows(QVBoxLayout* root) {
  auto* grid = new QGridLayout();
  auto addRow = [&](int row, QLabel*& label, const char* caption, QLineEdit*& edit,
                    const char* name) {
    label = new QLabel(_(caption), this);
    edit = new QLineEdit(this);
    edit->setObjectName(name);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
  };
  addRow(0, lblHostIP, "设备IP", edtHostIP, "edtHostIP");
  addRow(1, lblName, "用户名", edtName, "edtName");
  addRow(2, lblPw, "密    码", edtPw, "edtPw");
  edtPw->setEchoMode(QLineEdit::Password);

  lbLang = new QLabel(_("语    言"), this);
  lbLang->setObjectName("lbLang");
  rgLang = new QGroupBox(this);
  rgLang->setObjectName("rgLang");
  auto* langLay = new QHBoxLayout(rgLang);
  auto* zh = new QRadioButton(_("中文"), rgLang);
  zh->setChecked(true);
  langLay->addWidget(zh);
  langLay->addWidget(new QRadioButton(_("英文"), rgLang));
  grid->addWidget(lbLang, 3, 0);
  grid->addWidget(rgLang, 3, 1);
  lbLang->hide();
  rgLang->hide();
  root->addLayout(grid);
}

// "记住密码", the hidden "自动登录", the two buttons and the version line.
void TfrmLogin::BuildChecksAndButtons(QVBoxLayout* root) {
  auto* checks = new QHBoxLayout();
  cbSavePw = new QCheckBox(_("记住密码"), this);
  cbSavePw->setObjectName("cbSavePw");
  cbSavePw->setToolTip(_("勾选此选项，每次启动系统时都显示本界面；不勾选，只会在联机失败时显示。该参数也可在话务台选项中更改。"));
  cbAutoLogin = new QCheckBox(_("自动登录"), this);
  cbAutoLogin->setObjectName("cbAutoLogin");
  cbAutoLogin->hide();
  checks->addWidget(cbSavePw);
  checks->addWidget(cbAutoLogin);
  checks->addStretch();
  root->addLayout(checks);

  auto* buttons = new QHBoxLayout();
  btnConnect = new QPushButton(_("登录"), this);
  btnConnect->setObjectName("btnConnect");
  btnConnect->setAutoDefault(false);
  btnQuit = new QPushButton(_("退出(&Q)"), this);
  btnQuit->setObjectName("btnQuit");
  btnQuit->setAutoDefault(false);
  buttons->addWidget(btnConnect);
  buttons->addWidget(btnQuit);
  root->addLayout(buttons);

  lbVersion = new QLabel(this);
  lbVersion->setObjectName("lbVersion");
  lbVersion->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  root->addWidget(lbVersion);
}

void TfrmLogin::FormShow() {
  // Reached from showEvent, so the version is read again at each show.
  lbVersion->setText(QStringLiteral("version: ") +
                     QString::fromStdString(GetFileVersionText(GetModulePath())));
}

void TfrmLogin::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TfrmLogin::btnConnectClick() {
  pnlErrInfo->hide();
  // Fields holding only blanks count as empty. done ends exec, so the dialog stays open only on
  // the path to the error text below.
  if (!edtName->text().trimmed().isEmpty() && !edtPw->text().trimmed().isEmpty() &&
      !edtHostIP->text().trimmed().isEmpty()) {
    done(LoginResultRetry);
    return;
  }
  SetErrorText(1, _("请您输入用户名密码和设备IP后再登录！"));
}

// Mode 1 alone opens the panel. Mode 0 turns the text black without showing it, and any other mode
// changes just the text; no mode hides a panel already open.
void TfrmLogin::SetErrorText(int Mode, const QString& Text) {
  if (Mode == 0) {
    SetLabelColor(lblECErrorMsg, Qt::black);
  } else if (Mode == 1) {
    SetLabelColor(lblECErrorMsg, Qt::red);
    pnlErrInfo->show();
  }
  lblECErrorMsg->setText(Text);
}

// QDialog calls this for Escape and for the window's close button; without the override exec would
// return QDialog's own Rejected code.
void TfrmLogin::reject() { done(LoginResultCancel); }

// Sees keys before the three fields on which FormCreate installed it. Returning true consumes
// Enter, so neither the field nor the dialog handles it a second time.
bool TfrmLogin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      btnConnectClick();
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

int ShowLoginDialog(int Mode, const QString& ErrorText, TParas& P) {
  TfrmLogin dlg;
  dlg.MlSkinLabel1->setText(QStringLiteral("Tolvek"));
  {
    QPalette pal = dlg.MlSkinLabel1->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    dlg.MlSkinLabel1->setPalette(pal);
  }
  dlg.SetErrorText(Mode, ErrorText);
  dlg.edtName->setText(gbk::ToQ(P.UserName.str()));
  dlg.edtPw->setText(gbk::ToQ(P.Password.str()));
  dlg.edtHostIP->setText(gbk::ToQ(P.HostIP.str()));
  dlg.cbSavePw->setChecked(P.SavePassword == 1);
  const int result = RunModalDialog(dlg);
  if (result != LoginResultCancel) {
    P.UserName = std::string_view(gbk::FromQ(dlg.edtName->text().trimmed()));
    P.Password = std::string_view(gbk::FromQ(dlg.edtPw->text().trimmed()));
    P.HostIP = std::string_view(gbk::FromQ(dlg.edtHostIP->text()));
    P.SavePassword = dlg.cbSavePw->isChecked() ? 1 : 0;
  }
  return result;
}
