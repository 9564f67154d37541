#include "platform/UFrameIcons.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace {

enum class Picture { Edit, Delete, Download, Play, PlayList };

void DrawPicture(QPainter& p, Picture what) {
  p.setRenderHint(QPainter::Antialiasing, true);
  const QColor blue(30, 110, 200), green(40, 150, 60), red(210, 40, 40), dark(70, 70, 70);
  switch (what) {
    case Picture::Edit: {
      // A pencil from the bottom left to the top right, over a base line.
      p.setPen(QPen(dark, 1.2));
      p.drawLine(QPointF(2, 14.5), QPointF(14, 14.5));
      QPolygonF body;
      body << QPointF(3, 13) << QPointF(3.5, 10.5) << QPointF(11, 3) << QPointF(13, 5) << QPointF(5.5, 12.5);
      p.setBrush(QColor(240, 180, 40));
      p.setPen(QPen(dark, 1));
      p.drawPolygon(body);
      p.setBrush(red);
      p.drawPolygon(QPolygonF() << QPointF(11, 3) << QPointF(12, 2) << QPointF(14, 4) << QPointF(13, 5));
      break;
    }
    case Picture::Delete:
      p.setPen(QPen(red, 2.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4, 4), QPointF(12, 12));
      p.drawLine(QPointF(12, 4), QPointF(4, 12));
      break;
    case Picture::Download: {
      // An arrow down into a tray.
      p.setPen(Qt::NoPen);
      p.setBrush(blue);
      p.drawRect(QRectF(6.5, 2, 3, 6));
      p.drawPolygon(QPolygonF() << QPointF(3.5, 7.5) << QPointF(12.5, 7.5) << QPointF(8, 12));
      p.setPen(QPen(dark, 1.4));
      p.setBrush(Qt::NoBrush);
      QPainterPath tray;
      tray.moveTo(2, 11);
      tray.lineTo(2, 14);
      tray.lineTo(14, 14);
      tray.lineTo(14, 11);
      p.drawPath(tray);
      break;
    }
    case Picture::Play:
      p.setPen(QPen(green.darker(130), 1));
      p.setBrush(green);
      p.drawPolygon(QPolygonF() << QPointF(4, 2.5) << QPointF(13, 8) << QPointF(4, 13.5));
      break;
    case Picture::PlayList:
      p.setPen(QPen(green.darker(130), 1));
      p.setBrush(green);
      p.drawPolygon(QPolygonF() << QPointF(2, 2.5) << QPointF(8.5, 6) << QPointF(2, 9.5));
      p.setPen(QPen(dark, 1.6));
      for (double y : {4.0, 8.0, 12.0}) p.drawLine(QPointF(10, y), QPointF(15, y));
      p.drawLine(QPointF(2, 12.5), QPointF(8, 12.5));
      break;
  }
}

QPixmap Draw(Picture what, const QColor& background) {
  QPixmap pm(FrameIconSize, FrameIconSize);
  pm.fill(background);
  QPainter p(&pm);
  DrawPicture(p, what);
  return pm;
}

}  // namespace

TFrameIcons DrawFrameIcons() {
  const QColor plain(Qt::transparent);
  const QColor sel = QColor::fromRgb(FrameIconSelBackground);
  const QColor gray = QColor::fromRgb(FrameIconGrayBackground);
  TFrameIcons i;
  i.FDeleteIcon = Draw(Picture::Delete, plain);
  i.FEditIcon = Draw(Picture::Edit, plain);
  i.FPlayIcon = Draw(Picture::Play, plain);
  i.FDownloadIcon = Draw(Picture::Download, plain);
  i.FPlayIconSel = Draw(Picture::Play, sel);
  i.FDownloadIconSel = Draw(Picture::Download, sel);
  i.FPlayIconGray = Draw(Picture::Play, gray);
  i.FDownloadIconGray = Draw(Picture::Download, gray);
  i.FPlayListIcon = Draw(Picture::PlayList, plain);
  i.FPlayListIconSel = Draw(Picture::PlayList, sel);
  i.FPlayListIconGray = Draw(Picture::PlayList, gray);
  return i;
}
