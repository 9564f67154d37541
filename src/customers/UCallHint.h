#pragma once
// The call pop-up: a small window at the bottom right of the screen that shows
// the other party of a call on the seat's own line, with its customer data.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>

#include "customers/UEditCustomer.h"

class QLabel;
class QPushButton;
class QWidget;
class QPoint;
class QRect;
class QSize;
namespace sql {
class Database;
}

// Direction of a call: 1 and 2 incoming, 3 outgoing; any other value is kept
// but shows nothing.
using TCallHintKind = uint8_t;

class TfrmCallHint : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmCallHint(QWidget* parent = nullptr);
  ~TfrmCallHint() override;

  // The call shown.
  TCustomerInfo FCustomer;
  std::string FNumber;        // GBK
  TCallHintKind FKind = 0;
  int32_t FCallKey = 0;

  QLabel* ImageIncome = nullptr;
  QLabel* ImageOutCall = nullptr;
  QLabel* lbName = nullptr;
  QLabel* lbCallNo = nullptr;
  QLabel* lbCompany = nullptr;
  QLabel* lbDateTime = nullptr;
  QPushButton* btnEdit = nullptr;

  void FormCreate();
  void FormShow();
  void FormClose();
  void btnEditClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
};

// Where the pop-up goes: 2 pixels from the right edge of the screen, directly
// above a taskbar of the given height at the bottom.
QPoint CallHintPlacement(const QRect& screen, int taskbarHeight, const QSize& window);

// The customer whose cphone1 or cphone2 is Number (GBK), with its type name;
// a new caller (ID -1, Phone1 = Number) when no customer carries it. Throws
// sql::Error on a failing statement.
TCustomerInfo LookupCaller(sql::Database& db, const std::string& Number);

// What the pop-up tells the main window, set where the program is put together;
// an empty entry is skipped.
struct TCallHintHooks {
  // The call area: the direction picture ("CallIn", "CallOut", or "" for none)
  // and the number shown; clearDialNo also clears the dial pad's number.
  std::function<void(const char* picture, const QString& number, bool clearDialNo)> SetCallArea;
  // A customer was added or changed: the customer list is reloaded.
  std::function<void()> CustomerListChanged;
};
extern TCallHintHooks CallHintHooks;

// None until the first ShowCallHint.
extern TfrmCallHint* frmCallHint;

// Shows or refreshes the pop-up for one call-info notice. Number is GBK.
// User-interface thread only.
void ShowCallHint(TCallHintKind Kind, const std::string& Number, int32_t CallKey);
// Closes the pop-up, if it exists, and clears the main window's call area.
// User-interface thread only.
void CloseCallHint();
