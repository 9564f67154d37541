#include "platform/UGridFooter.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QPointer>
#include <QTableView>

#include <vector>

namespace {

// One cell of a footer for the accessibility interface: its text as name and value.
class TFooterCellAccessible : public QAccessibleInterface {
 public:
  TFooterCellAccessible(TGridFooter* footer, int column) : footer_(footer), column_(column) {}
  bool isValid() const override { return !footer_.isNull(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return footer_ ? footer_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(footer_.data()); }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (!footer_ || (t != QAccessible::Name && t != QAccessible::Value)) return {};
    return footer_->Text(column_);
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!footer_) return {};
    const QRect r = footer_->CellRect(column_);
    return r.isEmpty() ? QRect() : QRect(footer_->mapToGlobal(r.topLeft()), r.size());
  }
  QAccessible::Role role() const override { return QAccessible::Cell; }
  QAccessible::State state() const override {
    QAccessible::State s;
    s.readOnly = true;
    s.invisible = !footer_ || !footer_->isVisible() || !footer_->ColumnShown(column_);
    return s;
  }

 private:
  QPointer<TGridFooter> footer_;
  int column_;
};

// The strip: a row of cells named by their texts.
class TGridFooterAccessible : public QAccessibleWidget {
 public:
  explicit TGridFooterAccessible(TGridFooter* footer) : QAccessibleWidget(footer, QAccessible::Row) {}
  ~TGridFooterAccessible() override {
    for (QAccessible::Id id : cells_) QAccessible::deleteAccessibleInterface(id);
  }
  int childCount() const override { return Footer()->ColumnCount(); }
  QAccessibleInterface* child(int index) const override {
    if (index < 0 || index >= childCount()) return nullptr;
    while (static_cast<int>(cells_.size()) <= index) {
      auto* cell = new TFooterCellAccessible(Footer(), static_cast<int>(cells_.size()));
      cells_.push_back(QAccessible::registerAccessibleInterface(cell));
    }
    return QAccessible::accessibleInterface(cells_[static_cast<size_t>(index)]);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    for (size_t i = 0; i < cells_.size(); ++i)
      if (QAccessible::accessibleInterface(cells_[i]) == child) return static_cast<int>(i);
    return -1;
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    const QPoint p = Footer()->mapFromGlobal(QPoint(x, y));
    for (int c = 0; c < childCount(); ++c)
      if (Footer()->CellRect(c).contains(p)) return child(c);
    return nullptr;
  }
  QString text(QAccessible::Text t) const override {
    QString s = QAccessibleWidget::text(t);
    if (t != QAccessible::Name || !s.isEmpty()) return s;
    // Without a name of its own the strip reads as its shown texts.
    QStringList parts;
    for (int c = 0; c < Footer()->ColumnCount(); ++c)
      if (Footer()->ColumnShown(c) && !Footer()->Text(c).isEmpty()) parts << Footer()->Text(c);
    return parts.join(QLatin1Char(' '));
  }

 private:
  TGridFooter* Footer() const { return static_cast<TGridFooter*>(widget()); }
  mutable std::vector<QAccessible::Id> cells_;
};

QAccessibleInterface* FooterAccessibleFactory(const QString& className, QObject* object) {
  if (className == QLatin1String("TGridFooter"))
    if (auto* f = qobject_cast<TGridFooter*>(object)) return new TGridFooterAccessible(f);
  return nullptr;
}

}  // namespace

TGridFooter::TGridFooter(QTableView* view, QWidget* parent) : QWidget(parent), view_(view) {
  static const bool factoryInstalled = [] {
    QAccessible::installFactory(&FooterAccessibleFactory);
    return true;
  }();
  (void)factoryInstalled;
  setObjectName(view->objectName() + "Footer");
  auto repaint = [this] { update(); };
  connect(view->horizontalHeader(), &QHeaderView::sectionResized, this, repaint);
  connect(view->horizontalHeader(), &QHeaderView::sectionMoved, this, repaint);
  connect(view->horizontalHeader(), &QHeaderView::geometriesChanged, this, repaint);
  connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, repaint);
}

void TGridFooter::Recalc() {
  const int n = view_->model() ? view_->model()->columnCount() : 0;
  while (texts_.size() < n) texts_.append(QString());
  if (calc_)
    for (int c = 0; c < n; ++c) calc_(c, texts_[c]);
  update();
  if (QAccessible::isActive()) {
    QAccessibleEvent changed(this, QAccessible::NameChanged);
    QAccessible::updateAccessibility(&changed);
  }
}

bool TGridFooter::ColumnShown(int column) const {
  const QHeaderView* h = view_->horizontalHeader();
  return column >= 0 && column < texts_.size() && !h->isSectionHidden(column) && h->sectionSize(column) > 0;
}

QRect TGridFooter::CellRect(int column) const {
  if (!ColumnShown(column)) return {};
  const QHeaderView* h = view_->horizontalHeader();
  const int x0 = view_->frameWidth() + (view_->verticalHeader()->isVisible() ? view_->verticalHeader()->width() : 0);
  const QRect cell(x0 + h->sectionViewportPosition(column), 0, h->sectionSize(column), height());
  return QRect(x0, 0, view_->viewport()->width(), height()).intersected(cell);
}

QString TGridFooter::Text(int column) const {
  return column >= 0 && column < texts_.size() ? texts_[column] : QString();
}

QSize TGridFooter::sizeHint() const {
  return {100, fontMetrics().height() + 8};
}

void TGridFooter::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  p.setPen(palette().mid().color());
  p.drawLine(0, 0, width(), 0);
  p.setPen(palette().windowText().color());
  const QHeaderView* h = view_->horizontalHeader();
  // The cells of the view start after its frame and its vertical header.
  const int x0 = view_->frameWidth() + (view_->verticalHeader()->isVisible() ? view_->verticalHeader()->width() : 0);
  for (int c = 0; c < texts_.size(); ++c) {
    if (texts_[c].isEmpty() || h->isSectionHidden(c)) continue;
    const int w = h->sectionSize(c);
    // texts_ never shrinks, so it can have more entries than the header has columns; sectionSize
    // is 0 for those.
    if (w <= 0) continue;
    const QRect cell(x0 + h->sectionViewportPosition(c), 0, w, height());
    p.save();
    // A column scrolled partly out begins left of x0. The clip keeps its text out of the vertical
    // header's space while it stays centred on the full column.
    p.setClipRect(QRect(x0, 0, view_->viewport()->width(), height()).intersected(cell));
    p.drawText(cell, Qt::AlignCenter, texts_[c]);
    p.restore();
  }
}
