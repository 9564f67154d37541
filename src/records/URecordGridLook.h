#pragma once
// The look of the record grid and the statistics grid: every second data row grey,
// the call type of the record grid in its colour, and the download state of each
// record as a picture in the "录音" (option) column. A proxy over the grid's rows
// answers the background, font colour and picture roles; a delegate centres the
// picture in its cell in place of the state's digit.
#include <QColor>
#include <QIdentityProxyModel>
#include <QPixmap>
#include <QStyledItemDelegate>

#include <functional>

struct TFrameIcons;

inline const QColor GridGreyRowColor{230, 230, 230};
inline const QColor GridWhiteRowColor{255, 255, 255};
inline const QColor CallTypeMissedColor{255, 0, 0};      // "呼入未接"
inline const QColor CallTypeAnsweredColor{0, 128, 0};    // "呼入已接"
inline const QColor CallTypeOutgoingColor{0, 0, 255};    // "呼出电话"

class TRecordGridLook : public QIdentityProxyModel {
  Q_OBJECT

 public:
  // callTypeColumn and stateColumn: the record grid's columns of U8_CallType and
  // isDown; -1 for a grid without them (the statistics grid).
  TRecordGridLook(const TFrameIcons* icons, int callTypeColumn, int stateColumn, QObject* parent = nullptr);

  // The row (of the model) that is the grid's active row, -1 when none.
  std::function<int()> ActiveRow;

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // Background of a data cell: grey on the grid's rows 2, 4, 6 ... (the title row
  // is row 0, so these are the model's rows 1, 3, 5 ...), white on the others.
  static QColor RowColor(int modelRow);
  // Font colour of a call-type text as shown.
  static QColor CallTypeColor(const QString& shown);
  // The picture of a download-state text ("0", "1", "2") on the given row; null for
  // any other text.
  const QPixmap* StatePicture(int modelRow, const QString& shown) const;

  int StateColumn() const { return stateColumn_; }

 private:
  const TFrameIcons* icons_;
  int callTypeColumn_, stateColumn_;
};

// Draws the picture of the state column centred in its cell, over the cell's
// background, without the digit; every other cell as usual.
class TRecordGridDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
