#pragma once
// A footer row under a QTableView: one text per column, drawn under that column so that it
// follows column widths, hidden columns and horizontal scrolling. The texts come from a
// callback asked for every column whenever the footer is recomputed (Recalc).
// Screen readers see the strip as a row whose children are its cells, each with its text.
#include <QStringList>
#include <QWidget>
#include <functional>

class QTableView;

class TGridFooter : public QWidget {
  Q_OBJECT

 public:
  // Called for each column with the column's present text; the callback may change it.
  using FooterCalc = std::function<void(int column, QString& value)>;

  // Places itself nowhere: the caller puts it in a layout right under the view.
  explicit TGridFooter(QTableView* view, QWidget* parent = nullptr);

  void SetFooterCalc(FooterCalc calc) { calc_ = std::move(calc); }
  // Asks the callback for every column's text and repaints.
  void Recalc();
  QString Text(int column) const;
  int ColumnCount() const { return static_cast<int>(texts_.size()); }
  bool ColumnShown(int column) const;
  // A cell's rectangle in the footer's coordinates (empty for a hidden column).
  QRect CellRect(int column) const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QTableView* view_;
  FooterCalc calc_;
  QStringList texts_;
};
