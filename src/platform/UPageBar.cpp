/*
 * Keeps a row of first, previous, numbered, next and last buttons and a "current/count" label in
 * step with two integers, count_ and current_. Each button's click goes to SetCurrentPage, which
 * drops pages out of range, so the click handlers need no checks. Both setters change the integers
 * first, call Rebuild to redraw from them and emit NumChanged last, so a slot finds the bar
 * finished.
 */
#include "platform/UPageBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <algorithm>

TPageBar::TPageBar(QWidget* parent) : QWidget(parent) {
  layout_ = new QHBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(2);
  auto make = [this](const QString& text, const char* name) {
    auto* b = new QToolButton(this);
    b->setText(text);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    return b;
  };
  first_ = make("|<", "btnFirst");
  prev_ = make("<", "btnPrior");
  layout_->addWidget(first_);
  layout_->addWidget(prev_);
  for (int i = 0; i < VisibleButtons; ++i) {
    // Plain buttons, not checkable ones: pressed by a screen reader (its press action)
    // they page like a click; the current page is marked by its look.
    auto* b = make(QString(), "btnPage");
    b->setMinimumWidth(28);
    pages_.push_back(b);
    layout_->addWidget(b);
    // The page is read from the button's text at the click, because Rebuild renumbers the same
    // buttons as the window moves.
    connect(b, &QToolButton::clicked, this, [this, b] { SetCurrentPage(b->text().toInt()); });
  }
  next_ = make(">", "btnNext");
  last_ = make(">|", "btnLast");
  layout_->addWidget(next_);
  layout_->addWidget(last_);
  info_ = new QLabel(this);
  layout_->addWidget(info_);
  connect(first_, &QToolButton::clicked, this, [this] { SetCurrentPage(1); });
  connect(prev_, &QToolButton::clicked, this, [this] { SetCurrentPage(current_ - 1); });
  connect(next_, &QToolButton::clicked, this, [this] { SetCurrentPage(current_ + 1); });
  connect(last_, &QToolButton::clicked, this, [this] { SetCurrentPage(count_); });
  Rebuild();
}

bool TPageBar::SetPageCount(int count) {
  count = std::max(count, 1);
  if (count == count_) return false;
  count_ = count;
  // Set directly rather than through SetCurrentPage, so one new count gives one NumChanged.
  current_ = 1;
  Rebuild();
  emit NumChanged();
  return true;
}

void TPageBar::SetCurrentPage(int page) {
  if (page < 1 || page > count_ || page == current_) return;
  current_ = page;
  Rebuild();
  emit NumChanged();
}

int TPageBar::PageFromText(const QString& text) const {
  bool ok = false;
  const int n = text.trimmed().toInt(&ok);
  return ok && n >= 1 && n <= count_ ? n : 0;
}

void TPageBar::Rebuild() {
  const int count = std::max(count_, 1);
  // With 20 pages and page 10 current the window is 7 to 13. On page 19 it starts as 16 to 20, and
  // the second change of from pulls it back to 14, so all the buttons stay in use. With 3 pages
  // from is 1 and the buttons for 4 to 7 are hidden.
  int from = std::max(1, current_ - VisibleButtons / 2);
  const int to = std::min(count, from + VisibleButtons - 1);
  from = std::max(1, to - VisibleButtons + 1);
  for (int i = 0; i < VisibleButtons; ++i) {
    QToolButton* b = pages_[static_cast<size_t>(i)];
    const int p = from + i;
    b->setVisible(p <= to);
    b->setText(QString::number(p));
    const bool current = p == current_;
    QFont f = b->font();
    f.setBold(current);
    b->setFont(f);
    b->setAutoRaise(!current);
    b->setAccessibleDescription(current ? QStringLiteral("当前页") : QString());
  }
  first_->setEnabled(current_ > 1);
  prev_->setEnabled(current_ > 1);
  next_->setEnabled(current_ < count_);
  last_->setEnabled(current_ < count_);
  info_->setText(QStringLiteral("%1/%2").arg(current_).arg(count));
}
