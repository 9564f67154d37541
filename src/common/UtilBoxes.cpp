// The message, confirmation and input boxes: one presenter that shows real
// dialogs, replaceable by tests.
#include "common/UtilBoxes.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <mutex>

#include "common/Gbk.h"
#include "common/Util.h"

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const int64_t p = int64_t(number) * numerator;
  const int64_t half = (denominator < 0 ? -int64_t(denominator) : int64_t(denominator)) / 2;
  const bool negative = (p < 0) != (denominator < 0);
  const int64_t ap = p < 0 ? -p : p;
  const int64_t ad = denominator < 0 ? -int64_t(denominator) : denominator;
  const int64_t q = (ap + half) / ad;
  return static_cast<int>(negative ? -q : q);
}

QSize GetAveCharSize(const QFontMetrics& metrics) {
  static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  return QSize(metrics.horizontalAdvance(letters) / 52, metrics.boundingRect(letters).height());
}

InputBoxLayout ComputeInputBoxLayout(int cx, int cy, std::string_view note) {
  int breaks = 0;
  for (size_t i = 0; i < note.size(); ++i) {
    const bool isBreak = note[i] == '\r' || note[i] == '\n';
    const bool afterBreak = i > 0 && (note[i - 1] == '\r' || note[i - 1] == '\n');
    if (isBreak && !afterBreak) ++breaks;
  }
  InputBoxLayout l;
  l.noteLines = static_cast<int>((static_cast<double>(note.size()) / 42.0 + breaks) * 6.0);
  const int t = l.noteLines;
  l.clientWidth = MulDiv(180, cx, 4);
  l.clientHeight = MulDiv(t + 70, cy, 8);
  l.promptLeft = MulDiv(8, cx, 4);
  l.promptTop = MulDiv(8, cy, 8);
  l.editLeft = l.promptLeft;
  l.editTop = MulDiv(19, cy, 8);
  l.editWidth = MulDiv(164, cx, 4);
  l.noteLeft = MulDiv(40, cx, 20);
  l.noteTop = MulDiv(770, cy, 170);
  l.noteWidth = 170;
  l.buttonTop = MulDiv(t + 50, cy, 8);
  l.buttonWidth = MulDiv(50, cx, 4);
  l.buttonHeight = MulDiv(18, cy, 8);
  l.okLeft = MulDiv(38, cx, 4);
  l.cancelLeft = MulDiv(92, cx, 4);
  return l;
}

namespace {

// A green disc with a white tick: the "success" picture (Qt has no standard one).
QPixmap SuccessIcon(int size) {
  QPixmap pm(size, size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(46, 160, 67));
  p.drawEllipse(QRectF(1, 1, size - 2, size - 2));
  QPen pen(Qt::white, size / 9.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QPointF pts[] = {{size * 0.27, size * 0.52}, {size * 0.44, size * 0.69}, {size * 0.74, size * 0.34}};
  p.drawPolyline(pts, 3);
  return pm;
}

class DialogPresenter : public IMessagePresenter {
 public:
  bool Show(const MsgBoxRequest& req) override {
    QMessageBox box;
    box.setWindowTitle(req.title);
    box.setText(req.text);
    box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.setStyleSheet(QStringLiteral("QMessageBox { background-color: white; }"));
    switch (req.icon) {
      case mbkInfo: box.setIcon(QMessageBox::Information); break;
      case mbkError: box.setIcon(QMessageBox::Critical); break;
      case mbkSuccess: {
        const int s = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
        box.setIconPixmap(SuccessIcon(s > 0 ? s : 32));
        break;
      }
      case mbkQuestion: box.setIcon(QMessageBox::Question); break;
      default: box.setIcon(QMessageBox::NoIcon); break;
    }
    QPushButton* ok = box.addButton(req.okCaption, QMessageBox::AcceptRole);
    QPushButton* cancel = nullptr;
    if (req.withCancel) cancel = box.addButton(req.cancelCaption, QMessageBox::RejectRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(cancel ? static_cast<QAbstractButton*>(cancel) : ok);
    box.exec();
    return box.clickedButton() == ok;
  }

  bool Input(const InputBoxRequest& req, QString& value) override {
    QDialog dlg(nullptr, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    dlg.setWindowTitle(req.caption);
    dlg.setStyleSheet(QStringLiteral("QDialog { background-color: white; }"));
    if (CurrentLanguage().rfind("zh", 0) != 0) dlg.setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    const QSize unit = GetAveCharSize(QFontMetrics(dlg.font()));
    const InputBoxLayout l = ComputeInputBoxLayout(unit.width(), unit.height(), gbk::FromQ(req.note));
    dlg.setFixedSize(l.clientWidth, l.clientHeight);

    auto* prompt = new QLabel(req.prompt, &dlg);
    prompt->setObjectName("Prompt");
    prompt->move(l.promptLeft, l.promptTop);
    prompt->adjustSize();
    auto* edit = new QLineEdit(&dlg);
    edit->setObjectName("Edit");
    edit->setMaxLength(255);
    edit->setValidator(new TGbkLengthValidator(255, edit));  // 255 bytes, not UTF-16 units
    edit->setText(value);
    edit->selectAll();
    edit->setGeometry(l.editLeft, l.editTop, l.editWidth, edit->sizeHint().height());
    auto* note = new QLabel(req.note, &dlg);
    note->setObjectName("Note");
    note->setWordWrap(true);
    note->move(l.noteLeft, l.noteTop);
    note->setFixedWidth(l.noteWidth);
    note->adjustSize();
    auto* ok = new QPushButton(_("确定"), &dlg);
    ok->setObjectName("OK");
    ok->setGeometry(l.okLeft, l.buttonTop, l.buttonWidth, l.buttonHeight);
    ok->setDefault(true);
    auto* cancel = new QPushButton(_("取消"), &dlg);
    cancel->setObjectName("Cancel");
    cancel->setGeometry(l.cancelLeft, l.buttonTop, l.buttonWidth, l.buttonHeight);
    QObject::connect(ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, &dlg, &QDialog::reject);  // Escape rejects too
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      const QRect g = s->availableGeometry();
      dlg.move(g.center() - QPoint(l.clientWidth / 2, l.clientHeight / 2));
    }
    edit->setFocus();
    if (dlg.exec() != QDialog::Accepted) return false;
    value = edit->text();
    return true;
  }

  bool ChooseFile(const FileDialogRequest& req, QString& path) override {
    QString chosen;
    switch (req.kind) {
      case TFileDialogKind::Open:
        chosen = QFileDialog::getOpenFileName(nullptr, req.caption, req.folder, req.filter);
        break;
      case TFileDialogKind::Save: {
        QFileDialog dlg(nullptr, req.caption, req.folder, req.filter);
        dlg.setAcceptMode(QFileDialog::AcceptSave);
        dlg.setFileMode(QFileDialog::AnyFile);
        // A plain save dialog: the caller may still add an extension to the chosen
        // name, so a question about the typed name would be about another file.
        dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (!req.defaultSuffix.isEmpty()) dlg.setDefaultSuffix(req.defaultSuffix);
        if (!req.fileName.isEmpty()) dlg.selectFile(req.fileName);
        // Run as every modal dialog is, so that a test can answer it.
        if (RunModalDialog(dlg) == QDialog::Accepted && !dlg.selectedFiles().isEmpty())
          chosen = dlg.selectedFiles().first();
        break;
      }
      case TFileDialogKind::Folder:
        chosen = QFileDialog::getExistingDirectory(nullptr, req.caption, req.folder);
        break;
    }
    if (chosen.isEmpty()) return false;
    path = chosen;
    return true;
  }

  int RunDialog(QDialog& dialog) override { return dialog.exec(); }
};

std::mutex& PresenterLock() {
  static std::mutex m;
  return m;
}
std::unique_ptr<IMessagePresenter>& Presenter() {
  static std::unique_ptr<IMessagePresenter> p = std::make_unique<DialogPresenter>();
  return p;
}
IMessagePresenter& Current() {
  std::lock_guard<std::mutex> g(PresenterLock());
  return *Presenter();
}

}  // namespace

std::unique_ptr<IMessagePresenter> SetMessagePresenter(std::unique_ptr<IMessagePresenter> p) {
  std::lock_guard<std::mutex> g(PresenterLock());
  if (!p) p = std::make_unique<DialogPresenter>();
  std::swap(p, Presenter());
  return p;
}

void ShowInfo(const QString& text) {
  MsgBoxRequest r;
  r.title = _("提示");
  r.text = text;
  r.icon = mbkInfo;
  r.okCaption = _("确定");
  r.cancelCaption = _("取消");
  Current().Show(r);
}

void ShowMsgBox(const QString& caption, const QString& text, int kind) {
  MsgBoxRequest r;
  r.title = caption;
  r.text = text;
  r.icon = (kind >= mbkNone && kind <= mbkQuestion) ? kind : mbkNone;
  r.okCaption = _("确定");
  r.cancelCaption = _("取消");
  Current().Show(r);
}

void ShowHandlerError(const char* what) {
  ShowMsgBox(_("错误"), what && *what ? QString::fromUtf8(what) : QStringLiteral("未知错误"), mbkError);
}

bool ConfirmBox(const QString& text) {
  MsgBoxRequest r;
  r.title = _("提示");
  r.text = text;
  r.icon = mbkQuestion;
  r.withCancel = true;
  r.okCaption = _("确定");
  r.cancelCaption = _("取消");
  return Current().Show(r);
}

bool ConfirmBoxEx(const QString& caption, const QString& text, const QString& okCaption,
                  const QString& cancelCaption) {
  MsgBoxRequest r;
  r.title = caption;
  r.text = text;
  r.icon = mbkQuestion;
  r.withCancel = true;
  r.okCaption = okCaption;
  r.cancelCaption = cancelCaption;
  return Current().Show(r);
}

bool InputBoxEx(const QString& caption, const QString& prompt, const QString& note, QString& value) {
  InputBoxRequest r{caption, prompt, note, value};
  QString edited = value;
  if (!Current().Input(r, edited)) return false;
  value = edited;
  return true;
}

namespace {
QString ChooseThrough(const FileDialogRequest& req) {
  QString path;
  return Current().ChooseFile(req, path) ? path : QString();
}
}  // namespace

QString OpenFileDialog(const QString& caption, const QString& folder, const QString& filter) {
  FileDialogRequest r;
  r.kind = TFileDialogKind::Open;
  r.caption = caption;
  r.folder = folder;
  r.filter = filter;
  return ChooseThrough(r);
}

QString SaveFileDialog(const QString& caption, const QString& folder, const QString& fileName,
                       const QString& filter, const QString& defaultSuffix) {
  FileDialogRequest r;
  r.kind = TFileDialogKind::Save;
  r.caption = caption;
  r.folder = folder;
  r.fileName = fileName;
  r.filter = filter;
  r.defaultSuffix = defaultSuffix;
  return ChooseThrough(r);
}

QString ChooseFolderDialog(const QString& caption, const QString& folder) {
  FileDialogRequest r;
  r.kind = TFileDialogKind::Folder;
  r.caption = caption;
  r.folder = folder;
  return ChooseThrough(r);
}

int RunModalDialog(QDialog& dialog) { return Current().RunDialog(dialog); }

void SetButtonActive(QPushButton* button, bool active) {
  if (!button) return;
  QColor hot = button->property("hotColor").value<QColor>();
  if (!hot.isValid()) hot = QColor(0, 120, 215);
  const QColor back = active ? hot : QColor(128, 128, 128);
  const QColor text = active ? QColor(Qt::white) : QColor(192, 192, 192);
  button->setEnabled(active);
  button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; padding: 3px 12px; }")
                            .arg(back.name(), text.name()));
}

QValidator::State TGbkLengthValidator::validate(QString& input, int& /*pos*/) const {
  return gbk::FromQ(input).size() <= static_cast<size_t>(maxBytes_) ? Acceptable : Invalid;
}

void TGbkLengthValidator::fixup(QString& input) const {
  input = gbk::ToQ(gbk::Cut(gbk::FromQ(input), static_cast<size_t>(maxBytes_)));
}
