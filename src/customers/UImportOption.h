#pragma once
// The small modal dialog "导入选项" asked before a customer import: which rows
// to take and whether to replace or add to the existing customers.
#include <QDialog>
#include <cstdint>

class QPushButton;
class QRadioButton;
class QSpinBox;
struct TImportOptions;

class TFrmImportOption : public QDialog {
  Q_OBJECT

 public:
  explicit TFrmImportOption(QWidget* parent = nullptr);

  QRadioButton* rbAll = nullptr;     // "全部"
  QRadioButton* rbCustom = nullptr;  // "自定义"
  QSpinBox* SpinEditBegin = nullptr;
  QSpinBox* SpinEditEnd = nullptr;
  QRadioButton* rbWrite = nullptr;   // "覆盖"
  QRadioButton* rdAppend = nullptr;  // "追加"
  QPushButton* btnOK = nullptr;      // "确定"
  QPushButton* btnCancel = nullptr;  // "取消"

  // Click of both range radios: the spin edits are enabled exactly while
  // rbCustom is checked.
  void rbAllClick();
};

// Shows TFrmImportOption (rbAll and rbWrite checked, spin edits disabled) through
// the presenter's dialog runner; true on "确定", with the options read from it.
bool ShowImportOptions(bool& CustomRange, int32_t& FirstRow, int32_t& LastRow, bool& AppendRows);
bool ShowImportOptions(TImportOptions& options);
