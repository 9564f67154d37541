#pragma once
// Column widths of a table view: the designed width, unless the view's font cuts one
// of the column's whole texts (its header or a fixed cell text) at that width; then
// the least width that shows them all.
#include <QStringList>

class QHeaderView;
class QTableView;

// `pattern` with every '0' made the widest digit of the view's font: the widest
// text of that form, such as a time.
QString WidestDigits(const QTableView* view, const QString& pattern);
// The least column width at which a cell of `view` shows `text` without eliding it.
int LeastCellWidth(const QTableView* view, const QString& text);
// The least section width at which `header` shows `text` whole.
int LeastHeaderWidth(const QHeaderView* header, int section, const QString& text);
// The designed width, or the least width that shows the column's header and every
// one of `cellTexts` whole, whichever is larger. A width of 0 (a hidden column) stays.
int ColumnWidthFor(const QTableView* view, int column, int designWidth, const QStringList& cellTexts = {});
