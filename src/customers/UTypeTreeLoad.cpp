#include "customers/UTypeTreeLoad.h"

#include <cctype>
#include <cstdint>
#include <exception>
#include <unordered_map>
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
    // Children are pushed in reverse so that the first one is popped first: with children A and B,
    // A and all below it are visited before B.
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
  // The nodes first as a flat list (index 0 the root), each with its parent and depth
  // and the indexes of its children, found by ID; then the tree is put together from
  // the last node back, a parent always coming before its children.
  struct TFlat {
    TTypeTreeNode node;
    int depth = 1;
    std::vector<size_t> children;
  };
  std::vector<TFlat> flat(1);
  flat[0].node = TypeTreeRoot();
  flat[0].node.IDText = "0";
  flat[0].node.LevelText.clear();
  // ID -> index in flat; SIZE_MAX for a type left out below the deepest level.
  std::unordered_map<int64_t, size_t> byId;
  try {
    sql::Statement st(db, "select * from CustomerType order by parent_id, seq");
    const int colId = ColumnIndex(st, "ID");
    const int colName = ColumnIndex(st, "ctypename");
    const int colParent = ColumnIndex(st, "parent_id");
    while (st.Step()) {
      const int64_t id = st.Int64(colId);
      const int64_t parentId = st.Int64(colParent);
      size_t parent = 0;
      if (parentId > 0) {
        const auto found = byId.find(parentId);
        if (found != byId.end()) parent = found->second;
      }
      // Too deep to show: left out of the tree, and so is everything below it.
      if (parent == SIZE_MAX || flat[parent].depth >= kTypeTreeMaxDepth) {
        byId.emplace(id, SIZE_MAX);
        continue;
      }
      TFlat f;
      f.node.Caption = TrimText(st.Text(colName));
      f.node.IDText = std::to_string(id);
      f.node.ImageIndex = 16;
      f.node.SelectedIndex = 17;
      f.node.LevelText = parentId > 0 ? flat[parent].node.LevelText + std::to_string(parentId) + "." : "0.";
      f.depth = flat[parent].depth + 1;
      byId.emplace(id, flat.size());
      flat[parent].children.push_back(flat.size());
      flat.push_back(std::move(f));
    }
  } catch (const std::exception&) {
    // The nodes read so far stay.
  }
  for (size_t i = flat.size(); i-- > 0;) {
    TTypeTreeNode& n = flat[i].node;
    n.Children.reserve(flat[i].children.size());
    for (const size_t c : flat[i].children) n.Children.push_back(std::move(flat[c].node));
  }
  return std::move(flat[0].node);
}
