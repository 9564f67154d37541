/*
 * Works out row colours, font colours and state pictures for a grid from the row number and the
 * text the source model displays. data() is the centre: it reads the source's DisplayRole through
 * the base class and passes the text to CallTypeColor or StatePicture. The delegate asks the same
 * proxy for the state column and for DecorationRole, so it draws exactly the picture data() chose.
 * ActiveRow is read on each picture request, so a newly active row changes its picture when that
 * cell is painted again.
 */
#include "records/URecordGridLook.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

#include "data/URecordFields.h"
#include "platform/UFrameIcons.h"

TRecordGridLook::TRecordGridLook(const TFrameIcons* icons, int callTypeColumn, int stateColumn, QObject* parent)
    : QIdentityProxyModel(parent), icons_(icons), callTypeColumn_(callTypeColumn), stateColumn_(stateColumn) {}

QColor TRecordGridLook::RowColor(int modelRow) { return modelRow % 2 == 1 ? GridGreyRowColor : GridWhiteRowColor; }

QColor TRecordGridLook::CallTypeColor(const QString& shown) {
  // Only the displayed text is at hand here, so the codes are turned into text for the comparison.
  // A text that matches none of the three is black.
  if (shown == CallTypeText(1)) return CallTypeMissedColor;
  if (shown == CallTypeText(2)) return CallTypeAnsweredColor;
  if (shown == CallTypeText(3)) return CallTypeOutgoingColor;
  return QColor(Qt::black);
}

const QPixmap* TRecordGridLook::StatePicture(int modelRow, const QString& shown) const {
  if (!icons_) return nullptr;
  int state = -1;
  if (shown == QLatin1String("0")) state = 0;
  else if (shown == QLatin1String("1")) state = 1;
  else if (shown == QLatin1String("2")) state = 2;
  if (state < 0) return nullptr;
  // The active row's set, else the white set on the white rows and the grey set on
  // the grey ones.
  enum { White, Active, Grey } look = White;
  // The active row wins over the row colour. With row 3 active it takes the Active set; otherwise
  // 3 % 2 is 1 and it takes Grey, while row 2 takes White. An ActiveRow of -1 matches no valid
  // row.
  if (ActiveRow && ActiveRow() == modelRow) look = Active;
  else if (RowColor(modelRow) == GridGreyRowColor) look = Grey;
  // Rows follow the order of the look enum and columns the state number, so look Grey with state 2
  // gives FPlayListIconGray.
  const QPixmap* sets[3][3] = {
      {&icons_->FDownloadIcon, &icons_->FPlayIcon, &icons_->FPlayListIcon},
      {&icons_->FDownloadIconSel, &icons_->FPlayIconSel, &icons_->FPlayListIconSel},
      {&icons_->FDownloadIconGray, &icons_->FPlayIconGray, &icons_->FPlayListIconGray},
  };
  return sets[look][state];
}

QVariant TRecordGridLook::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  switch (role) {
    case Qt::BackgroundRole:
      return RowColor(index.row());
    case Qt::ForegroundRole:
      if (index.column() == callTypeColumn_)
        return CallTypeColor(QIdentityProxyModel::data(index, Qt::DisplayRole).toString());
      break;
    case Qt::DecorationRole:
      if (index.column() == stateColumn_) {
        const QPixmap* pm = StatePicture(index.row(), QIdentityProxyModel::data(index, Qt::DisplayRole).toString());
        return pm ? QVariant(*pm) : QVariant();
      }
      break;
    default:
      break;
  }
  return QIdentityProxyModel::data(index, role);
}

void TRecordGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
  const auto* look = qobject_cast<const TRecordGridLook*>(index.model());
  if (!look || index.column() != look->StateColumn()) {
    QStyledItemDelegate::paint(painter, option, index);
    return;
  }
  // The cell's background (and selection) without text or picture, then the picture
  // centred: the cell's left + (cell width - picture width) / 2, the same for the top.
  QStyleOptionViewItem opt = option;
  // This fills in the text and icon from the model, so it must run before they are cleared below.
  initStyleOption(&opt, index);
  const QPixmap pm = qvariant_cast<QPixmap>(index.data(Qt::DecorationRole));
  opt.text.clear();
  opt.icon = QIcon();
  opt.features &= ~QStyleOptionViewItem::HasDecoration;
  QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
  style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
  if (pm.isNull()) return;
  const QRect r = option.rect;
  // Pixmap sizes are in device pixels, the cell in logical ones: 32 pixels at ratio 2 count as 16,
  // and a 64 wide cell then leaves 24 on each side.
  const int w = static_cast<int>(pm.width() / pm.devicePixelRatio());
  const int h = static_cast<int>(pm.height() / pm.devicePixelRatio());
  painter->drawPixmap(r.left() + (r.width() - w) / 2, r.top() + (r.height() - h) / 2, pm);
}
