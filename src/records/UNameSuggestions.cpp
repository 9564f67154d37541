#include "records/UNameSuggestions.h"

#include <QPainter>
#include <QStyle>

#include "data/Sqlite.h"

const char* const NameSuggestionPlaceholder = "(没有与搜索条件匹配的项)";

std::vector<std::string> NameSuggestions(sql::Database& db, const std::string& text) {
  std::vector<std::string> names;
  sql::Statement st(db, "select distinct cname from Customer where cname like ? order by cname");
  st.Bind(1, "%" + text + "%");
  while (st.Step()) names.push_back(st.IsNull(0) ? std::string() : st.Text(0));
  return names;
}

namespace {

QString UpperAscii(const QString& s) {
  QString u = s;
  for (QChar& c : u)
    if (c >= QLatin1Char('a') && c <= QLatin1Char('z')) c = QChar(c.unicode() - 'a' + 'A');
  return u;
}

}  // namespace

TSuggestionMatch FindSuggestionMatch(const QString& item, const QString& typed) {
  TSuggestionMatch m;
  if (typed.isEmpty()) return m;
  const qsizetype at = UpperAscii(item).indexOf(UpperAscii(typed), 0, Qt::CaseSensitive);
  if (at < 0) return m;
  m.Start = static_cast<int>(at);
  m.Length = static_cast<int>(typed.size());
  return m;
}

void TNameSuggestionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
  if (draw_) draw_(painter, index.row(), option.rect, (option.state & QStyle::State_Selected) != 0);
}

QSize TNameSuggestionDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  return {QStyledItemDelegate::sizeHint(option, index).width(), ItemHeight};
}
