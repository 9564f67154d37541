// The record page's name suggestions under "客户信息" and the look of its two grids.
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPalette>
#include <QTableView>

#include <memory>
#include <vector>

#include "common/Gbk.h"
#include "common/Util.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "platform/UFrameIcons.h"
#include "records/UNameSuggestions.h"
#include "records/URecordGridLook.h"
#include "records/URecordPage.h"

namespace {

QString TrimmedEditText(const QLineEdit* e) { return gbk::ToQ(TrimText(gbk::FromQ(e->text()))); }

// Puts a proxy between a grid and its rows, keeping the widths and hidden columns
// that were set on the grid.
void SetLook(QTableView* grid, TRecordGridLook* look) {
  QAbstractItemModel* rows = grid->model();
  const int n = rows ? rows->columnCount() : 0;
  std::vector<std::pair<int, bool>> columns;
  for (int c = 0; c < n; ++c) columns.emplace_back(grid->columnWidth(c), grid->isColumnHidden(c));
  look->setSourceModel(rows);
  grid->setModel(look);
  for (int c = 0; c < n; ++c) {
    grid->setColumnWidth(c, columns[static_cast<size_t>(c)].first);
    grid->setColumnHidden(c, columns[static_cast<size_t>(c)].second);
  }
  grid->setItemDelegate(new TRecordGridDelegate(grid));
  // The active row in the background of the "on the active row" pictures.
  QPalette pal = grid->palette();
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    pal.setColor(g, QPalette::Highlight, QColor::fromRgb(FrameIconSelBackground));
    pal.setColor(g, QPalette::HighlightedText, QColor(Qt::black));
  }
  grid->setPalette(pal);
  look->ActiveRow = [grid] {
    const QModelIndex cur = grid->currentIndex();
    return cur.isValid() ? cur.row() : -1;
  };
  // As with a data set, a freshly loaded page has its first row as the current one,
  // in the column that was current before the load: making another column current
  // would scroll the grid sideways, away from where the user had it.
  auto column = std::make_shared<int>(1);
  QObject::connect(look, &QAbstractItemModel::modelAboutToBeReset, grid, [grid, column] {
    const QModelIndex cur = grid->currentIndex();
    *column = cur.isValid() ? cur.column() : 1;
  });
  QObject::connect(look, &QAbstractItemModel::modelReset, grid, [grid, look, column] {
    if (look->rowCount() == 0) return;
    const int c = *column;
    const bool usable = c > 0 && c < look->columnCount() && !grid->isColumnHidden(c);
    grid->setCurrentIndex(look->index(0, usable ? c : 1));
  });
}

}  // namespace

void TRecordPage::SetupPeriphery() {
  SetupNameSuggestions();
  SetupGridLook();
  SetupToolbars();
}

// ------------------------------------------------------------------ suggestions

void TRecordPage::SetupNameSuggestions() {
  // The list lies over the panel below the name field instead of taking a row of it.
  if (QLayout* l = AdvPanel3->layout()) l->removeWidget(listFind);
  listFind->setParent(AdvPanel3);
  listFind->setFrameShape(QFrame::Box);
  listFind->setFixedHeight(97);
  listFind->setUniformItemSizes(true);
  listFind->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  listFind->setItemDelegate(new TNameSuggestionDelegate(
      [this](QPainter* p, int index, const QRect& rect, bool selected) { listFindDrawItem(p, index, rect, selected); },
      listFind));
  listFind->hide();
  connect(edtCalledName, &QLineEdit::textChanged, this, Guarded([this] { edtCalledNameChange(); }));
  connect(listFind, &QListWidget::itemDoubleClicked, this, Guarded([this] { listFindDblClick(); }));
}

void TRecordPage::edtCalledNameChange() {
  const QString text = TrimmedEditText(edtCalledName);
  if (text.isEmpty()) {
    listFind->hide();
    listFind->clear();
    return;
  }
  FillNameSuggestions(listFind, text);
  if (listFind->count() == 0) {
    listFind->hide();
    return;
  }
  const QRect e = edtCalledName->geometry();
  listFind->setGeometry(e.left(), e.bottom() + 1, e.width(), 97);
  listFind->show();
  listFind->raise();
}

void TRecordPage::FillNameSuggestions(QListWidget* list, const QString& text) {
  if (!dmRec || !list) return;
  // The names first: an error leaves the list as it was.
  const std::vector<std::string> names = NameSuggestions(dmRec->Conn, gbk::FromQ(text));
  list->clear();
  for (const std::string& n : names) list->addItem(gbk::ToQ(n));
  if (names.empty()) list->addItem(QString::fromUtf8(NameSuggestionPlaceholder));
}

void TRecordPage::listFindDrawItem(QPainter* painter, int index, const QRect& rect, bool selected) {
  const QListWidgetItem* item = listFind->item(index);
  const QString text = item ? item->text() : QString();
  if (text.isEmpty()) return;
  painter->save();
  painter->setFont(listFind->font());
  const QBrush brush = listFind->palette().brush(selected ? QPalette::Highlight : QPalette::Base);
  const QFontMetrics fm(listFind->font());
  // Texts start one pixel below the item's top, as the list always drew them.
  auto write = [&](int x, const QString& s, const QColor& c) {
    painter->setPen(c);
    painter->drawText(QRect(x, rect.top() + 1, rect.right() - x + 1, rect.height() - 1),
                      Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, s);
  };
  const int left = rect.left() + 2;
  painter->fillRect(rect, brush);
  if (text == QString::fromUtf8(NameSuggestionPlaceholder)) {
    write(left, text, SuggestionPlaceholderColor);
  } else {
    const TSuggestionMatch m = FindSuggestionMatch(text, TrimmedEditText(edtCalledName));
    if (m.Start < 0) {
      // Matched only through a typed "%" or "_": nothing to mark.
      write(left, text, SuggestionTextColor);
    } else {
      const QString before = text.left(m.Start), match = text.mid(m.Start, m.Length),
                    after = text.mid(m.Start + m.Length);
      write(left, before, SuggestionTextColor);
      write(left + fm.horizontalAdvance(before), match, SuggestionMatchColor);
      write(left + fm.horizontalAdvance(before + match), after, SuggestionTextColor);
    }
  }
  painter->restore();
}

void TRecordPage::listFindDblClick() {
  const QListWidgetItem* item = listFind->currentItem();
  if (!item || !item->isSelected()) return;
  edtCalledName->setText(item->text());  // runs the change handler, which refills the list
  listFind->hide();
}

// ------------------------------------------------------------------ grid look

void TRecordPage::SetupGridLook() {
  dbGridCallLogLook = new TRecordGridLook(icons_, clCallType, clIsDown, this);
  SetLook(dbGridCallLog, dbGridCallLogLook);
  DBGridStaticLook = new TRecordGridLook(icons_, -1, -1, this);
  SetLook(DBGridStatic, DBGridStaticLook);
}

const TCallLogRow* TRecordPage::CurrentCallLogRow() const {
  if (!qryCallLog || !qryCallLog->IsOpen()) return nullptr;
  const QModelIndex cur = dbGridCallLog->currentIndex();
  return qryCallLog->Row(cur.isValid() ? cur.row() : 0);
}
