#include "platform/UGridWidths.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTableView>

#include <algorithm>
#include <cmath>

QString WidestDigits(const QTableView* view, const QString& pattern) {
  const QFontMetrics fm = view->fontMetrics();
  QChar widest = QLatin1Char('0');
  for (char d = '1'; d <= '9'; ++d)
    if (fm.horizontalAdvance(QLatin1Char(d)) > fm.horizontalAdvance(widest)) widest = QLatin1Char(d);
  QString out = pattern;
  out.replace(QLatin1Char('0'), widest);
  return out;
}

int LeastCellWidth(const QTableView* view, const QString& text) {
  // The item style keeps a text margin on both sides of the cell's text, and the
  // grid line takes one pixel of every column.
  const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
  const int grid = view->showGrid() ? 1 : 0;
  // The item style lays the text out with fractional advances and rounds up.
  const int textWidth = static_cast<int>(std::ceil(QFontMetricsF(view->font()).horizontalAdvance(text)));
  return textWidth + 2 * margin + grid;
}

int LeastHeaderWidth(const QHeaderView* header, int section, const QString& text) {
  QStyleOptionHeader opt;
  opt.initFrom(header);
  opt.section = section;
  opt.text = text;
  opt.orientation = header->orientation();
  opt.textAlignment = header->defaultAlignment();
  return header->style()->sizeFromContents(QStyle::CT_HeaderSection, &opt, QSize(), header).width();
}

int ColumnWidthFor(const QTableView* view, int column, int designWidth, const QStringList& cellTexts) {
  if (designWidth <= 0) return designWidth;
  int w = designWidth;
  if (const QAbstractItemModel* m = view->model()) {
    const QString header = m->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    if (!header.isEmpty()) w = std::max(w, LeastHeaderWidth(view->horizontalHeader(), column, header));
  }
  for (const QString& t : cellTexts) w = std::max(w, LeastCellWidth(view, t));
  return w;
}
