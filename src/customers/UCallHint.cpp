/*
 * Shows one reusable pop-up for the current call and lets the user add or edit the other party as
 * a customer. ShowCallHint looks the number up, stores the call in the window's public fields,
 * fills the labels and shows the window; showing it places it through FormShow, and hiding it
 * resets the call through FormClose. btnEditClick copies the stored call, closes the window and
 * then edits and saves the copy. The main window is reached through CallHintHooks alone.
 */
#include "customers/UCallHint.h"

#include <QApplication>
#include <QFrame>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "common/Gbk.h"
#include "customers/UCustomersRes.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "customers/UCustomerStore.h"

TfrmCallHint* frmCallHint = nullptr;
TCallHintHooks CallHintHooks;

namespace {

const char* const kTimeFormat = "yyyy-mm-dd hh:nn:ss";

QString NowText() { return QString::fromStdString(gbk::ToUtf8(FormatDateTime(kTimeFormat, NowLocal()))); }

QFont YaHei(int px) {
  QFont f(QStringLiteral("微软雅黑"));
  f.setPixelSize(px);
  return f;
}

// The negative ID marks a customer that is not stored yet; btnEditClick reads it to choose between
// the add and the edit message when a save fails.
TCustomerInfo NewCaller(const std::string& number) {
  TCustomerInfo c;
  c.ID = -1;
  c.Phone1 = std::string_view(number);
  return c;
}

// The call area of the main window, through its hook.
void SetCallArea(const char* picture, const QString& number, bool clearDialNo) {
  if (CallHintHooks.SetCallArea) CallHintHooks.SetCallArea(picture, number, clearDialNo);
}

}  // namespace

// A 381 x 223 window on a 1920 x 1080 screen at the origin with a 40 pixel taskbar goes to x =
// 1920 - 381 - 2 = 1537 and y = 1080 - 223 - 40 = 817.
QPoint CallHintPlacement(const QRect& screen, int taskbarHeight, const QSize& window) {
  return QPoint(screen.x() + screen.width() - window.width() - 2,
                screen.y() + screen.height() - window.height() - taskbarHeight);
}

TCustomerInfo LookupCaller(sql::Database& db, const std::string& Number) {
  sql::Statement st(db,
                    "select a.ID, a.cname, a.Sex, a.csid, a.company, a.caddr, a.cphone1, a.cphone2, a.cQQ, "
                    "a.cremark, a.customer_type, b.ctypename from Customer a left join CustomerType b "
                    "on a.customer_type = b.ID where a.cphone1 = ?1 or a.cphone2 = ?1 limit 1");
  // One binding serves both tests, as ?1 stands twice in the statement. Without an "order by", the
  // row taken is not fixed when several customers carry the number.
  st.Bind(1, Number);
  if (!st.Step()) return NewCaller(Number);
  TCustomerInfo c;
  c.ID = st.Int(0);
  c.Name = std::string_view(st.Text(1));
  c.Sex = st.Int(2);
  c.SID = std::string_view(st.Text(3));
  c.Company = std::string_view(st.Text(4));
  c.Address = std::string_view(st.Text(5));
  c.Phone1 = std::string_view(st.Text(6));
  c.Phone2 = std::string_view(st.Text(7));
  c.QQ = std::string_view(st.Text(8));
  c.Remark = std::string_view(st.Text(9));
  c.TypeID = st.Int(10);
  // The left join gives NULL here when the customer's type has no row; TypeName then keeps its
  // initial value.
  if (!st.IsNull(11)) c.TypeName = std::string_view(st.Text(11));
  return c;
}

TfrmCallHint::TfrmCallHint(QWidget* parent) : QDialog(parent) {
  InitCustomersResources();
  setObjectName("frmCallHint");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setWindowTitle(_("来电提示"));
  setFixedSize(381, 223);

  auto picture = [this](const char* name, const char* file) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setGeometry(24, 54, 64, 64);
    l->setAlignment(Qt::AlignCenter);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setPixmap(CustomersPicture(file, QSize(64, 64)));
    return l;
  };
  // Both pictures lie on the same rectangle, so one has to be hidden whenever the other is shown;
  // ShowCallHint switches them as a pair.
  ImageIncome = picture("ImageIncome", "call_in.svg");
  ImageOutCall = picture("ImageOutCall", "call_out.svg");
  ImageOutCall->hide();

  auto label = [this](const char* name, int y, int h, int px) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setGeometry(96, y, 280, h);
    l->setAlignment(Qt::AlignCenter);
    l->setFont(YaHei(px));
    return l;
  };
  lbName = label("lbName", 32, 25, 16);
  lbCallNo = label("lbCallNo", 59, 31, 24);
  lbCallNo->setStyleSheet(QStringLiteral("color: #0000ff;"));
  lbCompany = label("lbCompany", 96, 25, 16);
  lbDateTime = label("lbDateTime", 128, 25, 16);

  auto* bottom = new QFrame(this);
  bottom->setObjectName("pnlBottom");
  bottom->setGeometry(0, 223 - 51, 381, 51);
  btnEdit = new QPushButton(_("添加联系人"), bottom);
  btnEdit->setObjectName("btnEdit");
  btnEdit->setGeometry(131, 12, 120, 27);
  // Push buttons in a QDialog react to Enter by default; this keeps an Enter typed into the pop-up
  // from opening the editor.
  btnEdit->setAutoDefault(false);
  connect(btnEdit, &QPushButton::clicked, this, &TfrmCallHint::btnEditClick);

  FormCreate();
}

TfrmCallHint::~TfrmCallHint() {
  // The global must not point to a deleted window; once it is null, the next ShowCallHint creates
  // a new one.
  if (frmCallHint == this) frmCallHint = nullptr;
}

void TfrmCallHint::FormCreate() {
  FCallKey = 0;
  FNumber.clear();
}

void TfrmCallHint::FormClose() {
  // Forgetting the call lets a later notice with the same key and number open the pop-up again;
  // ShowCallHint would otherwise take it for a repeat and return.
  FCallKey = 0;
  FNumber.clear();
}

void TfrmCallHint::FormShow() {
  QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
  if (!scr) return;
  const QRect g = scr->geometry();
  // The space at the lower edge that windows may not use: bottoms of 1079 and 1039 give 40, and a
  // taskbar on another edge gives 0.
  const int taskbar = g.bottom() - scr->availableGeometry().bottom();
  move(CallHintPlacement(g, taskbar, frameGeometry().size()));
}

void TfrmCallHint::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous events come from the window system, such as a restore after minimising; the window
  // then stays where the user has put it.
  if (!event->spontaneous()) FormShow();
}

void TfrmCallHint::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // A minimised pop-up keeps its call; a hide that the program asked for, such as close(), resets
  // it.
  if (!event->spontaneous()) FormClose();
}

void TfrmCallHint::btnEditClick() {
  // The call is taken before the pop-up closes: a notice that arrives while the
  // dialog is open refills the pop-up, and must not change what this save is about.
  const std::string number = FNumber;
  TCustomerInfo info = FCustomer;
  const TCallHintKind kind = FKind;
  close();

  if (!EditCustomer(kind, info, number)) return;
  // Without a phone number nothing is stored, and the list hook is not called either.
  if (info.Phone1.empty() && info.Phone2.empty()) return;

  const std::string now = FormatDateTime(kTimeFormat, NowLocal());
  bool ok = false;
  try {
    // Sends a missing database down the same path as a failed save, to the one message below.
    if (!dmRec) throw sql::Error(SQLITE_MISUSE, "no database");
    ok = SaveCustomer(dmRec->Conn, info, now);
  } catch (const std::exception&) {
    ok = false;
  }
  if (!ok) ShowMsgBox(_("提示"), info.ID < 0 ? _("添加客户失败!") : _("修改客户信息失败!"), mbkError);
  // Runs after a failed save too, so the list is read again in both cases.
  if (CallHintHooks.CustomerListChanged) CallHintHooks.CustomerListChanged();
}

void ShowCallHint(TCallHintKind Kind, const std::string& Number, int32_t CallKey) {
  if (!frmCallHint) frmCallHint = new TfrmCallHint(nullptr);
  TfrmCallHint* f = frmCallHint;
  // Repeated notices for the call on show are dropped here, before the database is asked; key and
  // number must both be equal.
  if (f->FCallKey == CallKey && f->FNumber == Number) return;

  // Stays at its defaults for an empty number, which is not looked up; the edit button is hidden
  // in that case.
  TCustomerInfo rec;
  if (!Number.empty()) {
    try {
      if (!dmRec) throw sql::Error(SQLITE_MISUSE, "no database");
      rec = LookupCaller(dmRec->Conn, Number);
    } catch (const std::exception&) {
      // Not reported: the caller is offered as a new customer.
      rec = NewCaller(Number);
    }
  }
  f->FCustomer = rec;
  f->FNumber = Number;
  f->FKind = Kind;
  f->FCallKey = CallKey;

  const char* picture;
  if (Kind == 1 || Kind == 2) {
    f->setWindowTitle(_("来电提醒"));
    f->ImageIncome->show();
    f->ImageOutCall->hide();
    picture = "CallIn";
  } else if (Kind == 3) {
    f->ImageOutCall->show();
    f->ImageIncome->hide();
    f->setWindowTitle(_("去电提醒"));
    picture = "CallOut";
  } else {
    return;
  }
  const QString numberText = Number.empty() ? QString::fromUtf8("未知号码") : gbk::ToQ(Number);
  f->lbCallNo->setText(numberText);
  f->lbDateTime->setText(NowText());
  if (!rec.Name.empty()) {
    f->lbName->setText(gbk::ToQ(rec.Name.str()));
    f->btnEdit->setText(_("编辑/查看联系人"));
  } else {
    f->lbName->setText(_("未知"));
    f->btnEdit->setText(_("添加联系人"));
  }
  f->btnEdit->setVisible(!Number.empty());
  f->lbCompany->setText(gbk::ToQ(rec.Company.str()));
  // On a hidden window this leads to showEvent and the placing; a window that is already visible
  // stays where it is.
  f->show();

  SetCallArea(picture, numberText, false);
}

void CloseCallHint() {
  // close() leads to hideEvent and so to FormClose, which forgets the call. The call area below is
  // cleared even when no pop-up was ever made.
  if (frmCallHint) frmCallHint->close();
  SetCallArea("", QString(), true);
}
