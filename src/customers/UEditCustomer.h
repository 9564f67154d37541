#pragma once
// The customer dialog: shows and edits one customer, with the calls of the
// customer's numbers in the last 30 days on a second tab.
#include <QDialog>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/UGlobals.h"
#include "common/Util.h"

class QComboBox;
class QFont;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeWidget;
class QWidget;
class TTreeCombo;
class TBalloonTips;
namespace sql {
class Database;
}

// One customer as passed between the customer list, the dialog and the call
// pop-up. Texts are GBK with byte capacities; a longer text is cut on
// assignment, never inside a double-byte character.
struct TCustomerInfo {
  int32_t ID = 0;              // ID of the Customer row; -1 when not yet stored
  ShortString<50> Name;        // cname
  int32_t Sex = 0;             // 0 none, 1 male, 2 female
  ShortString<100> Company;    // company
  ShortString<50> QQ;          // cQQ
  ShortString<50> SID;         // csid, identity card number
  ShortString<50> Phone1;      // cphone1
  ShortString<50> Phone2;      // cphone2
  ShortString<100> Address;    // caddr
  ShortString<255> Remark;     // cremark
  int32_t TypeID = 0;          // customer_type, 0 for none
  ShortString<255> TypeName;   // ctypename, display only
  bool operator==(const TCustomerInfo&) const = default;
};

// One row of the call log.
struct TCallLogNode {
  int32_t Ordinal = 0;     // running number: newest call highest, oldest 1
  std::string Number;      // I8_CalledNumber, GBK
  TDateTime StartTime = 0; // local start time
};

// The calls of the last 30 days to or from either number, newest first, with
// running numbers. Empty numbers take no part in the condition; with no number
// at all nothing is queried. since is the earliest start, in Unix seconds.
// Throws sql::Error on a failing statement (rows read so far stay in out).
void QueryCallLog(sql::Database& db, std::string_view number1, std::string_view number2,
                  int64_t since, std::vector<TCallLogNode>& out);

// Where the pieces of one call-log cell are drawn. Widths count GBK bytes
// times the average character width cw.
struct TCallLogPiece {
  QString text;
  int x = 0;
  bool red = false;  // the running number of column 0
  bool clip = true;
};
struct TCallLogCellLayout {
  std::vector<TCallLogPiece> pieces;
  int y = 0;
};
TCallLogCellLayout LayoutCallLogCell(int column, const TCallLogNode& node, const QString& column0Text,
                                     int left, int top, int right, int bottom, int cw, int ch);

class TfrmEditDetail;
// Draws every cell of the call log itself.
class TCallLogDelegate : public QStyledItemDelegate {
 public:
  explicit TCallLogDelegate(TfrmEditDetail* owner);
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TfrmEditDetail* owner_;
};

class TfrmEditDetail : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmEditDetail(QWidget* parent = nullptr);
  ~TfrmEditDetail() override;

  QWidget* pnlShow = nullptr;
  QLabel* ImageIncome = nullptr;
  QLabel* ImageOutCall = nullptr;
  QLabel* lbDisplayNo = nullptr;
  QTabWidget* pagemain = nullptr;
  QLineEdit* edtName = nullptr;
  QComboBox* cbbSex = nullptr;
  QLineEdit* edtSID = nullptr;
  TTreeCombo* treecbbCType = nullptr;
  QComboBox* cbbCType = nullptr;
  QLineEdit* edtQQ = nullptr;
  QLineEdit* edtPhone1 = nullptr;
  QLineEdit* edtPhone2 = nullptr;
  QLineEdit* edtCompany = nullptr;
  QLineEdit* edtAddr = nullptr;
  QPlainTextEdit* mmRemark = nullptr;
  QPushButton* btnSave = nullptr;
  QPushButton* BtnDial = nullptr;
  QPushButton* MlSkinColorButton1 = nullptr;
  QTreeWidget* CallLogTree = nullptr;
  TBalloonTips* MlSkinTips1 = nullptr;

  // Rows of the call log, in display order.
  std::vector<TCallLogNode> CallLog;

  void FormCreate();
  bool LoadCallLog(const std::string& Number1, const std::string& Number2);
  void btnSaveClick();
  void BtnDialClick(int tag);
  void cbbCTypeMouseDown();
  void treecbbCTypeSelectionChange();
  void mmRemarkChange();
  void CallLogTreeDrawText(QPainter& canvas, int row, int column, const QRect& cell, bool selected,
                           bool hot);
  static void GetAveCharSize(const QFontMetrics& canvas, int& width, int& height);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The parts of the dialog, built in this order by the constructor.
  void BuildCallPanel();
  void BuildInfoTab();
  void BuildInfoFields(QWidget* tabInfo, QWidget*& typeBox);
  void BuildCallLogTab();
  QString remarkLast_;  // the remark as it stood after the last accepted edit
};


// Runs the dialog on Info for a call of the given kind (1, 2 incoming, 3
// outgoing, other: no call) and number (GBK, empty for none). True when
// accepted; Info then holds the edited, trimmed values. Otherwise Info is left
// as it was.
bool EditCustomer(uint8_t Kind, TCustomerInfo& Info, const std::string& Number);

// How EditCustomer runs the filled dialog: by default exec(). Tests put in a
// runner that sets the controls and calls the dialog's handlers; it returns
// the dialog's result code. Returns the previous runner.
using TEditDetailRunner = std::function<int(TfrmEditDetail&)>;
TEditDetailRunner SetEditDetailRunner(TEditDetailRunner runner);
