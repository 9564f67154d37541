#include "platform/UEmbeddedPage.h"

#include <QEvent>
#include <QLayout>
#include <QObject>
#include <QPointer>
#include <QStackedLayout>
#include <QVariant>
#include <QWidget>

namespace {

// Keeps the page at the container's client rectangle (the container has no layout).
class TFillParent : public QObject {
 public:
  TFillParent(QWidget* page, QWidget* container) : QObject(page), page_(page) {
    container->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::Resize && page_ && watched == page_->parentWidget())
      page_->setGeometry(page_->parentWidget()->rect());
    return false;
  }

 private:
  QPointer<QWidget> page_;
};

}  // namespace

void EmbedPage(QWidget* page, QWidget* container) {
  if (!page || !container) return;
  if (page->parentWidget() != container) page->setParent(container, Qt::Widget);
  page->setWindowFlags(Qt::Widget | Qt::FramelessWindowHint);
  QLayout* lay = container->layout();
  if (auto* stack = qobject_cast<QStackedLayout*>(lay)) {
    if (stack->indexOf(page) < 0) stack->addWidget(page);
  } else if (lay) {
    if (lay->indexOf(page) < 0) lay->addWidget(page);
  } else if (!page->property("tolvekFillsContainer").toBool()) {
    page->setProperty("tolvekFillsContainer", true);
    page->setGeometry(container->rect());
    new TFillParent(page, container);
  }
}

void ShowEmbeddedPage(QWidget* page) {
  if (!page) return;
  if (QWidget* c = page->parentWidget()) {
    if (auto* stack = qobject_cast<QStackedLayout*>(c->layout())) stack->setCurrentWidget(page);
    else if (!c->layout()) page->setGeometry(c->rect());
  }
  page->show();
  page->raise();
}
