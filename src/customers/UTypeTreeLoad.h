#pragma once
// Building the customer-type tree from the table CustomerType.
#include <string>

#include "customers/UTypeTreeFile.h"

namespace sql {
class Database;
}

// The first node, in tree order from root (root included), whose ID text equals
// idText; nullptr when none. The pointer lasts until the tree next changes.
TTypeTreeNode* FindTypeNode(TTypeTreeNode& root, const std::string& idText);

// The root (TypeTreeRoot(), ID text "0", empty level) with every row of
// CustomerType below it, read in parent_id, seq order. A row with parent_id > 0
// goes under the node of that ID, or under the root when there is none, with the
// level parent's level + parent_id + "."; any other row goes under the root with
// the level "0.". Captions are the trimmed names. A type that would lie deeper than
// kTypeTreeMaxDepth is left out, with everything below it (the table keeps it). A
// failing query or row ends the reading silently: the nodes added so far stay. Never
// throws.
TTypeTreeNode BuildTypeTree(sql::Database& db);
