/*
 * Records each balloon in public fields, then shows it as a tooltip below the middle of the
 * anchor; without an anchor only the record is made.
 */
#include "platform/UBalloonTips.h"

#include <QToolTip>
#include <QWidget>

TBalloonTips::TBalloonTips(QObject* parent) : QObject(parent) {}

void TBalloonTips::ShowBalloon(QWidget* anchor, const QString& title, const QString& text) {
  LastTitle = title;
  LastText = text;
  ++ShownCount;
  if (!anchor) return;
  // Escaping makes markup characters in both texts appear literally.
  const QString html = QStringLiteral("<b>%1</b><br/>%2").arg(title.toHtmlEscaped(), text.toHtmlEscaped());
  QToolTip::showText(anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height())), html, anchor);
}
