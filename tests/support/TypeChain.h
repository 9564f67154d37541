#pragma once
// A chain of customer types already in CustomerType: type i (1..count) named "t<i>",
// the child of type i-1 (type 1 under the root), each with the short level "0." that
// the loading must not trust. One transaction.
namespace sql {
class Database;
}

namespace testsupport {

void InsertTypeChain(sql::Database& db, int count);

}  // namespace testsupport
