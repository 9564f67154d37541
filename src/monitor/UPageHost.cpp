#include "monitor/UPageHost.h"

#include <QEvent>
#include <QLayout>
#include <QPointer>
#include <QStackedLayout>
#include <QWidget>

namespace {

constexpr const char* FillMark = "tolvekFillsHost";

// Keeps a page the size of a host without a layout.
class TFillHost : public QObject {
 public:
  TFillHost(QWidget* host, QWidget* page) : QObject(page), host_(host), page_(page) {
    host->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (watched == host_ && e->type() == QEvent::Resize && page_) page_->setGeometry(host_->rect());
    return false;
  }

 private:
  QPointer<QWidget> host_;
  QPointer<QWidget> page_;
};

}  // namespace

void EmbedPage(QWidget* host, QWidget* page) {
  if (!host || !page) return;
  if (page->parentWidget() != host) page->setParent(host);
  page->setWindowFlags(Qt::Widget);
  QLayout* lay = host->layout();
  if (auto* stack = qobject_cast<QStackedLayout*>(lay)) {
    if (stack->indexOf(page) < 0) stack->addWidget(page);
    stack->setCurrentWidget(page);
  } else if (lay) {
    if (lay->indexOf(page) < 0) lay->addWidget(page);
  } else if (!page->property(FillMark).toBool()) {
    new TFillHost(host, page);
    page->setProperty(FillMark, true);
    page->setGeometry(host->rect());
  }
  page->show();
  page->raise();
}
