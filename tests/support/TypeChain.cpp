/*
 * Inserts a parent-to-child chain of rows through one reused statement.
 */
#include "support/TypeChain.h"

#include <string>

#include "data/Sqlite.h"

namespace testsupport {

void InsertTypeChain(sql::Database& db, int count) {
  sql::Transaction tr(db);
  sql::Statement st(db,
                    "insert into CustomerType(ID, ctypename, clevel, parent_id, seq, create_time, modify_time) "
                    "values(?1, ?2, '0.', ?3, 0, '2024-01-01 00:00:00', '2024-01-01 00:00:00')");
  // A count of 3 gives t1 under 0, t2 under 1 and t3 under 2.
  for (int i = 1; i <= count; ++i) {
    st.Reset();
    st.Bind(1, i).Bind(2, "t" + std::to_string(i)).Bind(3, i - 1);
    st.Run();
  }
  tr.Commit();
}

}  // namespace testsupport
