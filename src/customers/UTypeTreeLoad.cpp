#include "customers/UTypeTreeLoad.h"

#include <cctype>
#include <exception>
#include <vector>

#include "customers/UEditCustomer.h"
#include "data/Sqlite.h"

TTypeTreeNode* FindTypeNode(TTypeTreeNode& root, const std::string& idText) {
  // Pre-order without recursion: a long chain of types nests deeply.
  std::vector<TTypeTreeNode*> pending{&root};
  while (!pending.empty()) {
    TTypeTreeNode* n = pending.back();
    pending.pop_back();
    if (n->IDText == idText) return n;
    for (auto c = n->Children.rbegin(); c != n->Children.rend(); ++c) pending.push_back(&*c);
  }
  return nullptr;
}

namespace {

// The column of the result named name (case-insensitive, as SQLite names match).
int ColumnIndex(const sql::Statement& st, std::string_view name) {
  const int c = st.ColumnIndex(name);
  if (c < 0) throw sql::Error(0, "no column " + std::string(name));
  return c;
}

}  // namespace

TTypeTreeNode BuildTypeTree(sql::Database& db) {
  TTypeTreeNode root = TypeTreeRoot();
  root.IDText = "0";
  root.LevelText.clear();
  try {
    sql::Statement st(db, "select * from CustomerType order by parent_id, seq");
    const int colId = ColumnIndex(st, "ID");
    const int colName = ColumnIndex(st, "ctypename");
    const int colParent = ColumnIndex(st, "parent_id");
    while (st.Step()) {
      TTypeTreeNode n;
      n.Caption = TrimText(st.Text(colName));
      n.IDText = std::to_string(st.Int64(colId));
      n.ImageIndex = 16;
      n.SelectedIndex = 17;
      const int64_t parentId = st.Int64(colParent);
      TTypeTreeNode* parent = &root;
      if (parentId > 0) {
        const std::string parentText = std::to_string(parentId);
        if (TTypeTreeNode* found = FindTypeNode(root, parentText)) parent = found;
        n.LevelText = parent->LevelText + parentText + ".";
      } else {
        n.LevelText = "0.";
      }
      parent->Children.push_back(std::move(n));
    }
  } catch (const std::exception&) {
    // The nodes read so far stay.
  }
  return root;
}
