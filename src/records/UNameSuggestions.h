#pragma once
// The customer-name suggestions under "客户信息" of the record filter: the names
// that contain the typed text, and how one suggestion is drawn (the typed text in
// red between blue, the placeholder in silver).
#include <QColor>
#include <QString>
#include <QStyledItemDelegate>

#include <functional>
#include <string>
#include <vector>

namespace sql {
class Database;
}

// The single item of a list in which no name contains the typed text.
extern const char* const NameSuggestionPlaceholder;  // UTF-8

// The distinct customer names (GBK) that are like "%" + text + "%" (text GBK, bound),
// ordered by name. "%" and "_" typed by the user keep their LIKE meaning; Latin
// letters match without regard to case. Throws sql::Error.
std::vector<std::string> NameSuggestions(sql::Database& db, const std::string& text);

// Where typed occurs in item for the highlight: comparing with Latin letters a-z
// folded to upper case and nothing else folded (as LIKE compares). Start is the
// index of the first occurrence, -1 when typed does not occur (a name that matched
// only through "%" or "_", or an empty typed text).
struct TSuggestionMatch {
  int Start = -1;
  int Length = 0;
};
TSuggestionMatch FindSuggestionMatch(const QString& item, const QString& typed);

// Colours of a drawn suggestion.
inline const QColor SuggestionPlaceholderColor{192, 192, 192};
inline const QColor SuggestionTextColor{0, 0, 255};
inline const QColor SuggestionMatchColor{255, 0, 0};

// Draws the items of the suggestion list through a handler of the page (the list's
// owner draw) and gives every item the height 16.
class TNameSuggestionDelegate : public QStyledItemDelegate {
 public:
  using DrawItem = std::function<void(QPainter* painter, int index, const QRect& rect, bool selected)>;
  TNameSuggestionDelegate(DrawItem draw, QObject* parent) : QStyledItemDelegate(parent), draw_(std::move(draw)) {}

  static constexpr int ItemHeight = 16;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  DrawItem draw_;
};
