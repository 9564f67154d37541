#pragma once
// Small controls of the main window's frame: the page tabs with the picture
// above the caption, the group bar of the recording-management tab, the status
// panes, and the foldable box of the customer page.
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QTabBar>
#include <QTabWidget>

#include <vector>

class QLabel;
class QTimer;
class QToolButton;
class QVBoxLayout;

// Tab bar whose tabs are a fixed size, picture above, caption below.
class TPageTabBar : public QTabBar {
  Q_OBJECT

 public:
  explicit TPageTabBar(QSize tabSize, QWidget* parent = nullptr);

 protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
  void paintEvent(QPaintEvent* event) override;

 private:
  QSize tabSize_;
};

// Page control that uses TPageTabBar.
class TPageControl : public QTabWidget {
  Q_OBJECT

 public:
  explicit TPageControl(QSize tabSize, QWidget* parent = nullptr);
};

// A group with a caption and a column of items; one item is the selected one.
// Selecting another item (by the user or by Click) emits itemClicked; a press
// on any item emits itemPressed first, with the mouse button. Items are rows of
// the list, so hiding one or changing its caption is plain QListWidgetItem work.
class TGroupBar : public QListWidget {
  Q_OBJECT

 public:
  TGroupBar(const QString& caption, QWidget* parent = nullptr);

  int AddItem(const QString& caption, const QIcon& icon = {});
  int Count() const { return count(); }
  QListWidgetItem* Item(int index) const { return item(index); }
  void SetItemVisible(int index, bool visible);
  bool ItemVisible(int index) const;
  void SetItemCaption(int index, const QString& caption);
  QString ItemCaption(int index) const;
  int SelectedIndex() const { return currentRow(); }
  // Makes the item the selected one without running its click.
  void Select(int index);
  // Selects the item and runs its click (emits itemClicked), selected or not.
  void Click(int index);
  // The visible item under a point of the viewport; -1 for none.
  int ItemAt(const QPoint& pos) const;
  // The middle of an item, in viewport coordinates.
  QPoint ItemCenter(int index) const;
  QLabel* CaptionLabel() const { return caption_; }
  // Puts a control into the group, under its items (at the bottom, in the order added).
  void AddBottomWidget(QWidget* widget);

 signals:
  void itemClicked(int index);
  void itemPressed(int index, Qt::MouseButton button);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceBottomWidgets();
  QLabel* caption_;
  std::vector<QWidget*> bottom_;
  bool silent_ = false;  // Select() without click
};

// A status-bar pane: a label that reports mouse presses and double clicks and
// can blink its text.
class TStatusPane : public QLabel {
  Q_OBJECT

 public:
  explicit TStatusPane(const QString& text = {}, QWidget* parent = nullptr);
  void SetBlinking(bool on);
  bool Blinking() const;
  // Width the pane has at least; a longer text widens it, so the text is never cut.
  void SetDesignWidth(int width);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void mousePressed(Qt::MouseButton button, Qt::KeyboardModifiers modifiers);
  void doubleClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  QTimer* blink_ = nullptr;
  bool dim_ = false;
  int designWidth_ = 0;
};

// A box with a title button that folds and unfolds its content.
class TExpandBox : public QFrame {
  Q_OBJECT

 public:
  TExpandBox(const QString& caption, QWidget* parent = nullptr);
  QWidget* Content() const { return content_; }
  bool Expanded() const { return expanded_; }
  void SetExpanded(bool expanded);

 signals:
  void changed(bool expanded);

 private:
  QToolButton* title_;
  QWidget* content_;
  bool expanded_ = true;
};
