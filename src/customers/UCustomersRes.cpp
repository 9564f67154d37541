/*
 * Registers the built-in customer pictures once and draws a named SVG onto a transparent pixmap.
 */
#include "customers/UCustomersRes.h"

#include <QPainter>
#include <QString>
#include <QSvgRenderer>

static void InitOnce() { Q_INIT_RESOURCE(customers); }

void InitCustomersResources() {
  static const bool done = (InitOnce(), true);
  (void)done;
}

QPixmap CustomersPicture(const char* name, QSize size) {
  InitCustomersResources();
  QSvgRenderer svg(QStringLiteral(":/customers/") + QString::fromLatin1(name));
  QPixmap pm(size);
  pm.fill(Qt::transparent);
  // A name that gives no valid SVG yields a fully transparent picture of the wanted size.
  if (!svg.isValid()) return pm;
  QPainter p(&pm);
  svg.render(&p);
  return pm;
}
