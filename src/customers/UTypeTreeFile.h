#pragma once
// The customer-type tree file "typevw.tvw": the root node with its whole
// subtree, written whole at each save. Numbers are 32-bit little-endian signed;
// texts are GBK without terminator.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct TTypeTreeNode {
  std::string Caption;    // type name, GBK; cut to 255 bytes when written
  std::string IDText;     // decimal ID of the type; "0" for the root
  std::string LevelText;  // the type's level path
  int32_t ImageIndex = 16;
  int32_t SelectedIndex = 17;
  int32_t StateIndex = -1;
  int32_t OverlayIndex = -1;
  uint8_t CheckBox = 0;
  uint8_t CheckState = 0;
  bool Expanded = false;
  int32_t Data = 0;
  std::vector<TTypeTreeNode> Children;
  bool operator==(const TTypeTreeNode&) const = default;
};

// A tree file that cannot be read: truncated, or with impossible lengths, counts
// or nesting. what() is the text shown to the user (UTF-8).
class TypeTreeFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Deepest nesting of the tree, the root counting as depth 1 (so types nest at most
// kTypeTreeMaxDepth - 1 levels). The writer writes no deeper, the reader refuses
// deeper files, the loading from CustomerType leaves deeper types out of the tree, and
// a type cannot be added below a node at this depth.
constexpr int kTypeTreeMaxDepth = 256;

// Visits top and its subtree in pre-order without recursion, a node's children in
// their order: visit(node, under) gets the handle its parent's visit returned (under
// for top) and returns the node's own handle.
template <class THandle, class TVisit>
void VisitTypeTree(const TTypeTreeNode& top, THandle under, TVisit&& visit) {
  std::vector<std::pair<THandle, const TTypeTreeNode*>> pending{{under, &top}};
  while (!pending.empty()) {
    const auto [parent, n] = pending.back();
    pending.pop_back();
    const THandle own = visit(*n, parent);
    for (auto c = n->Children.rbegin(); c != n->Children.rend(); ++c) pending.emplace_back(own, &*c);
  }
}

// The root node as the tree holds it before anything is loaded.
TTypeTreeNode TypeTreeRoot();

// Nodes deeper than kTypeTreeMaxDepth are left out (their parent is written with
// fewer children).
std::string EncodeTypeTree(const std::vector<TTypeTreeNode>& topLevel);
// Throws TypeTreeFileError.
std::vector<TTypeTreeNode> DecodeTypeTree(std::string_view bytes);

// Writes the file whole (a temporary file renamed over the old one); false on
// any failure.
bool SaveTypeTreeFile(const std::string& path, const std::vector<TTypeTreeNode>& topLevel);
// Throws TypeTreeFileError when the file cannot be opened or read.
std::vector<TTypeTreeNode> LoadTypeTreeFile(const std::string& path);

// The path of the tree file: DataPath + "typevw.tvw".
std::string TypeTreeFilePath();
