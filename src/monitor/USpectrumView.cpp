#include "monitor/USpectrumView.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

TSpectrumView::TSpectrumView(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
}

void TSpectrumView::SetActive(bool active) {
  active_ = active;
  if (!active_) bands_.clear();
  update();
}

void TSpectrumView::SetData(std::vector<float> bands) {
  if (!active_) return;
  bands_ = std::move(bands);
  update();
}

void TSpectrumView::paintEvent(QPaintEvent*) {
  if (bands_.size() < 2) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::white, 1));
  QPainterPath path;
  const double step = static_cast<double>(width() - 1) / static_cast<double>(bands_.size() - 1);
  for (size_t i = 0; i < bands_.size(); ++i) {
    const double v = std::clamp(static_cast<double>(bands_[i]), 0.0, 1.0);
    const QPointF pt(static_cast<double>(i) * step, (height() - 1) * (1.0 - v));
    if (i == 0)
      path.moveTo(pt);
    else
      path.lineTo(pt);
  }
  p.drawPath(path);
}
