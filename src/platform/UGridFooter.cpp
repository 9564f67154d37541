/*
 * Paints a row of column texts under a table view. Recalc gets the texts from the callback and
 * stores them; painting reads only the stored texts and takes positions from the view's header, so
 * resizing, moving and scrolling need just a repaint. The view must outlive the footer, which uses
 * it through a plain pointer.
 */
#include "platform/UGridFooter.h"

#include <QHeaderView>
#include <QPainter>
#include <QScrollBar>
#include <QTableView>

TGridFooter::TGridFooter(QTableView* view, QWidget* parent) : QWidget(parent), view_(view) {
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
