#pragma once
// Balloon tips: a titled hint shown next to a control until the next click.
#include <QObject>
#include <QString>

class QWidget;

class TBalloonTips : public QObject {
  Q_OBJECT

 public:
  explicit TBalloonTips(QObject* parent = nullptr);

  void ShowBalloon(QWidget* anchor, const QString& title, const QString& text);

  // The last balloon shown and how many were shown.
  QString LastTitle;
  QString LastText;
  int ShownCount = 0;
};
