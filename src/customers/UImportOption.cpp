/*
 * Builds the dialog for choosing rows and write mode in code, runs it modally and hands the
 * choices back through reference parameters. The constructor puts the radio buttons into two
 * independent pairs and sends both range buttons to one handler, which derives the state of the
 * row boxes from rbCustom. ShowImportOptions sets the starting state, and copies the controls out
 * only after acceptance, so cancelling leaves the caller's values untouched.
 */
#include "customers/UImportOption.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/Util.h"
#include "customers/UCustomerXlsx.h"

namespace {

// Returns the widget in its own type, so creating, naming and assigning fit into one expression.
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The range is set before the value and limits typed input too, so a row number read from these
// boxes is between 1 and 65535.
QSpinBox* RowSpin(QWidget* parent, const char* name) {
  auto* s = Named(new QSpinBox(parent), name);
  s->setRange(1, 65535);
  s->setValue(1);
  s->setSingleStep(1);
  return s;
}

}  // namespace

TFrmImportOption::TFrmImportOption(QWidget* parent) : QDialog(parent) {
  setObjectName("FrmImportOption");
  setWindowTitle(_("导入选项"));
  setFixedSize(327, 231);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(16, 12, 16, 12);
  v->setSpacing(8);

  v->addWidget(new QLabel(_("导入范围"), this));
  auto* range = new QHBoxLayout;
  rbAll = Named(new QRadioButton(_("全部"), this), "rbAll");
  rbCustom = Named(new QRadioButton(_("自定义"), this), "rbCustom");
  range->addSpacing(16);
  range->addWidget(rbAll);
  range->addWidget(rbCustom);
  range->addStretch(1);
  v->addLayout(range);
  // Radio buttons under one parent exclude each other by default. Without the two groups, checking
  // rbWrite would uncheck rbAll.
  auto* rangeGroup = new QButtonGroup(this);
  rangeGroup->addButton(rbAll);
  rangeGroup->addButton(rbCustom);

  auto* rows = new QGridLayout;
  rows->setContentsMargins(16, 0, 0, 0);
  SpinEditBegin = RowSpin(this, "SpinEditBegin");
  SpinEditEnd = RowSpin(this, "SpinEditEnd");
  rows->addWidget(new QLabel(_("导入起始序号"), this), 0, 0);
  rows->addWidget(SpinEditBegin, 0, 1);
  rows->addWidget(new QLabel(_("导入结束序号"), this), 1, 0);
  rows->addWidget(SpinEditEnd, 1, 1);
  rows->setColumnStretch(2, 1);
  v->addLayout(rows);

  v->addWidget(new QLabel(_("导入方式"), this));
  auto* mode = new QHBoxLayout;
  rbWrite = Named(new QRadioButton(_("覆盖"), this), "rbWrite");
  rdAppend = Named(new QRadioButton(_("追加"), this), "rdAppend");
  mode->addSpacing(16);
  mode->addWidget(rbWrite);
  mode->addWidget(rdAppend);
  mode->addStretch(1);
  v->addLayout(mode);
  auto* modeGroup = new QButtonGroup(this);
  modeGroup->addButton(rbWrite);
  modeGroup->addButton(rdAppend);
  rbAll->setChecked(true);
  rbWrite->setChecked(true);

  v->addStretch(1);
  auto* buttons = new QHBoxLayout;
  btnOK = Named(new QPushButton(_("确定"), this), "btnOK");
  btnOK->setStyleSheet("QPushButton { background-color: rgb(40, 160, 70); color: white; border: none;"
                       " padding: 4px 16px; } QPushButton:hover { background-color: rgb(50, 180, 80); }");
  btnCancel = Named(new QPushButton(_("取消"), this), "btnCancel");
  btnOK->setDefault(true);
  buttons->addStretch(1);
  buttons->addWidget(btnOK);
  buttons->addWidget(btnCancel);
  v->addLayout(buttons);

  connect(rbAll, &QRadioButton::clicked, this, Guarded([this] { rbAllClick(); }));
  connect(rbCustom, &QRadioButton::clicked, this, Guarded([this] { rbAllClick(); }));
  connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
  // setChecked does not emit clicked, so the starting state of the row boxes needs this direct
  // call.
  rbAllClick();
}

void TFrmImportOption::rbAllClick() {
  const bool custom = rbCustom->isChecked();
  SpinEditBegin->setEnabled(custom);
  SpinEditEnd->setEnabled(custom);
}

bool ShowImportOptions(bool& CustomRange, int32_t& FirstRow, int32_t& LastRow, bool& AppendRows) {
  TFrmImportOption dlg;
  dlg.rbAll->setChecked(true);
  dlg.rbWrite->setChecked(true);
  dlg.SpinEditBegin->setEnabled(false);
  dlg.SpinEditEnd->setEnabled(false);
  if (RunModalDialog(dlg) != QDialog::Accepted) return false;
  CustomRange = dlg.rbCustom->isChecked();
  // A disabled spin box still returns its value, so the rows mean something only when CustomRange
  // is true. Accepting the untouched dialog gives false, 1, 1, false.
  FirstRow = dlg.SpinEditBegin->value();
  LastRow = dlg.SpinEditEnd->value();
  AppendRows = dlg.rdAppend->isChecked();
  return true;
}

// Binds the fields by reference, so options also stays unchanged on cancel.
bool ShowImportOptions(TImportOptions& options) {
  return ShowImportOptions(options.CustomRange, options.FirstRow, options.LastRow, options.AppendRows);
}
