#pragma once
// The page-number bar under a paged list: a page count, a current page (1-based) and the
// signal NumChanged when the current page changes. Setting a different page count rebuilds
// the bar and goes back to page 1; setting the same count again does nothing.
// Page buttons are plain buttons: pressing one (mouse, keyboard or the accessibility
// interface's press action) goes to its page; the current one is drawn bold and raised.
#include <QString>
#include <QWidget>
#include <vector>

class QHBoxLayout;
class QLabel;
class QToolButton;

class TPageBar : public QWidget {
  Q_OBJECT

 public:
  explicit TPageBar(QWidget* parent = nullptr);

  int PageCount() const { return count_; }
  int CurrentPage() const { return current_; }

  // A count below 1 counts as 1. True when the count changed (the bar is then on page 1
  // and has raised NumChanged); false when it was already the count.
  bool SetPageCount(int count);
  // Ignored for pages outside 1..PageCount() and for the current page; else raises NumChanged.
  void SetCurrentPage(int page);
  // The page a "GO" text names, or 0 when it names none the bar accepts (empty, not a whole
  // number, outside 1..PageCount()).
  int PageFromText(const QString& text) const;

  // Page buttons shown at once around the current page.
  static constexpr int VisibleButtons = 7;

 signals:
  void NumChanged();

 private:
  void Rebuild();
  QHBoxLayout* layout_ = nullptr;
  QToolButton* first_ = nullptr;
  QToolButton* prev_ = nullptr;
  QToolButton* next_ = nullptr;
  QToolButton* last_ = nullptr;
  std::vector<QToolButton*> pages_;
  QLabel* info_ = nullptr;
  int count_ = 0;  // 0 until the first SetPageCount: no buttons yet
  int current_ = 1;
};
