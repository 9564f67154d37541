#include "mainwindow/UFrameControls.h"

#include <algorithm>

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

// ---- TPageTabBar ----

TPageTabBar::TPageTabBar(QSize tabSize, QWidget* parent) : QTabBar(parent), tabSize_(tabSize) {
  // Without expanding, the tabs keep the fixed size instead of stretching to fill the bar.
  setExpanding(false);
  setDrawBase(false);
}

// A hidden tab asks for no space, so the visible ones close up.
QSize TPageTabBar::tabSizeHint(int index) const {
  if (!isTabVisible(index)) return {0, 0};
  return tabSize_;
}

// The base class is not called, so everything visible on a tab, highlight included, is drawn here.
// The current tab's colour wins over the hover colour.
void TPageTabBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  for (int i = 0; i < count(); ++i) {
    if (!isTabVisible(i)) continue;
    QRect r = tabRect(i);
    bool current = i == currentIndex();
    bool hover = r.contains(mapFromGlobal(QCursor::pos())) && underMouse();
    if (current)
      p.fillRect(r, QColor(0, 122, 204));
    else if (hover)
      p.fillRect(r, QColor(70, 73, 79));
    // Centres the picture 6 pixels below the top. In an 80 x 70 tab at (0, 0) with 32-pixel icons
    // it starts at x = (80 - 32) / 2 = 24 and covers rows 6 to 37; the caption then starts at row
    // 39 and has 30 rows.
    const int pic = iconSize().height();
    QRect picRect(r.x() + (r.width() - pic) / 2, r.y() + 6, pic, pic);
    tabIcon(i).paint(&p, picRect);
    p.setPen(Qt::white);
    QRect textRect(r.x(), picRect.bottom() + 2, r.width(), r.bottom() - picRect.bottom() - 2);
    p.drawText(textRect, Qt::AlignHCenter | Qt::AlignTop, tabText(i));
  }
}

TPageControl::TPageControl(QSize tabSize, QWidget* parent) : QTabWidget(parent) {
  // The bar is replaced in the constructor because QTabWidget expects this before the first page
  // is added.
  setTabBar(new TPageTabBar(tabSize, this));
}

// ---- TGroupBar ----

namespace {
constexpr int GroupCaptionHeight = 28;
}

TGroupBar::TGroupBar(const QString& caption, QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setIconSize(QSize(24, 24));
  // The top margin pushes the viewport down and frees a strip for the caption. As the label is a
  // child of the list and not of the viewport, it stays in place when the items scroll.
  setSpacing(2);
  setViewportMargins(0, GroupCaptionHeight, 0, 0);
  caption_ = new QLabel(caption, this);
  caption_->setObjectName("groupCaption");
  caption_->setIndent(8);
  caption_->setAutoFillBackground(true);
  {
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::Window, QColor(206, 218, 236));
    caption_->setPalette(pal);
  }
  {
    QFont f = caption_->font();
    f.setBold(true);
    caption_->setFont(f);
  }
  // Row -1 means that no item is current, which is not a click. Select sets silent_ to suppress
  // the signal for its own change.
  connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
    if (!silent_ && row >= 0) emit itemClicked(row);
  });
}

int TGroupBar::AddItem(const QString& caption, const QIcon& icon) {
  // Constructing the item with the list as parent appends it, so its index is the new count minus
  // one.
  auto* it = new QListWidgetItem(icon, caption, this);
  it->setSizeHint(QSize(0, 34));
  return count() - 1;
}

void TGroupBar::SetItemVisible(int index, bool visible) {
  if (auto* it = item(index)) it->setHidden(!visible);
}

bool TGroupBar::ItemVisible(int index) const {
  auto* it = item(index);
  return it && !it->isHidden();
}

void TGroupBar::SetItemCaption(int index, const QString& caption) {
  if (auto* it = item(index)) it->setText(caption);
}

QString TGroupBar::ItemCaption(int index) const {
  auto* it = item(index);
  return it ? it->text() : QString();
}

// silent_ is raised only around setCurrentRow, whose change signal arrives synchronously. An index
// without an item leaves the selection alone.
void TGroupBar::Select(int index) {
  if (!item(index)) return;
  silent_ = true;
  setCurrentRow(index);
  silent_ = false;
}

// Selecting silently and then emitting gives exactly one itemClicked, even for the row that is
// already current, where the list would report no change.
void TGroupBar::Click(int index) {
  if (!item(index)) return;
  Select(index);
  emit itemClicked(index);
}

int TGroupBar::ItemAt(const QPoint& pos) const {
  QListWidgetItem* it = itemAt(pos);
  return it && !it->isHidden() ? row(it) : -1;
}

QPoint TGroupBar::ItemCenter(int index) const {
  auto* it = item(index);
  return it ? visualItemRect(it).center() : QPoint();
}

void TGroupBar::mousePressEvent(QMouseEvent* event) {
  // A scroll area delivers mouse events in viewport coordinates, which is what ItemAt expects.
  int index = ItemAt(event->position().toPoint());
  // Sent before the base class handles the press, so a receiver still sees the previous selection.
  // A right press is reported too but selects nothing.
  if (index >= 0) emit itemPressed(index, event->button());
  if (event->button() != Qt::LeftButton) return;  // only the left button selects
  QListWidget::mousePressEvent(event);
}

void TGroupBar::resizeEvent(QResizeEvent* event) {
  QListWidget::resizeEvent(event);
  const int fw = frameWidth();
  caption_->setGeometry(fw, fw, width() - 2 * fw, GroupCaptionHeight);
  PlaceBottomWidgets();
}

void TGroupBar::AddBottomWidget(QWidget* widget) {
  widget->setParent(this);
  bottom_.push_back(widget);
  PlaceBottomWidgets();
  widget->show();
}

void TGroupBar::PlaceBottomWidgets() {
  constexpr int gap = 4;
  int height = 0;
  for (QWidget* w : bottom_) height += w->sizeHint().height() + gap;
  setViewportMargins(0, GroupCaptionHeight, 0, height);
  const int fw = frameWidth();
  int y = this->height() - fw - height;
  for (QWidget* w : bottom_) {
    const int h = w->sizeHint().height();
    const int wd = std::min(w->maximumWidth(), width() - 2 * fw - 2 * gap);
    w->setGeometry(fw + gap, y + gap / 2, wd, h);
    y += h + gap;
  }
}

// ---- TStatusPane ----

TStatusPane::TStatusPane(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setContentsMargins(6, 0, 6, 0);
}

void TStatusPane::SetBlinking(bool on) {
  if (on) {
    // The timer is created at the first use and then kept. Each 500 ms tick flips the text between
    // transparent and opaque, so a full blink takes one second and the text and pane size stay
    // unchanged.
    if (!blink_) {
      blink_ = new QTimer(this);
      blink_->setInterval(500);
      connect(blink_, &QTimer::timeout, this, [this] {
        dim_ = !dim_;
        QPalette pal = palette();
        QColor c = pal.color(QPalette::WindowText);
        c.setAlpha(dim_ ? 0 : 255);
        pal.setColor(QPalette::WindowText, c);
        setPalette(pal);
      });
    }
    blink_->start();
  } else if (blink_) {
    blink_->stop();
    // If blinking stops in the transparent half, the text would stay invisible, so its alpha is
    // restored.
    if (dim_) {
      dim_ = false;
      QPalette pal = palette();
      QColor c = pal.color(QPalette::WindowText);
      c.setAlpha(255);
      pal.setColor(QPalette::WindowText, c);
      setPalette(pal);
    }
  }
}

bool TStatusPane::Blinking() const { return blink_ && blink_->isActive(); }

void TStatusPane::SetDesignWidth(int width) {
  designWidth_ = width;
  // Makes the surrounding layout ask for the size hints again.
  updateGeometry();
}

QSize TStatusPane::sizeHint() const {
  QSize s = QLabel::sizeHint();
  // With a design width of 120, a 90-pixel text gives 120 and a 150-pixel text gives 150.
  s.setWidth(std::max(s.width(), designWidth_));
  return s;
}

QSize TStatusPane::minimumSizeHint() const {
  QSize s = QLabel::minimumSizeHint();
  // Using the preferred width as the minimum keeps a layout from squeezing the pane below its
  // text.
  s.setWidth(std::max(sizeHint().width(), s.width()));
  return s;
}

void TStatusPane::mousePressEvent(QMouseEvent* event) {
  emit mousePressed(event->button(), event->modifiers());
  QLabel::mousePressEvent(event);
}

void TStatusPane::mouseDoubleClickEvent(QMouseEvent* event) {
  emit doubleClicked();
  QLabel::mouseDoubleClickEvent(event);
}

// ---- TExpandBox ----

TExpandBox::TExpandBox(const QString& caption, QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::StyledPanel);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(0, 0, 0, 0);
  lay->setSpacing(0);
  title_ = new QToolButton(this);
  title_->setText(caption);
  title_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  title_->setArrowType(Qt::DownArrow);
  title_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // The content starts without a layout; the user of the box fills it through Content(). Its
  // stretch of 1 gives it the spare height below the title.
  content_ = new QWidget(this);
  lay->addWidget(title_);
  lay->addWidget(content_, 1);
  connect(title_, &QToolButton::clicked, this, [this] { SetExpanded(!expanded_); });
}

void TExpandBox::SetExpanded(bool expanded) {
  // Returning on an unchanged state means that changed is emitted only for a real fold or unfold.
  if (expanded == expanded_) return;
  expanded_ = expanded;
  content_->setVisible(expanded);
  title_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
  adjustSize();
  emit changed(expanded);
}
