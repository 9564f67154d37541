#include "data/Sqlite.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "common/Gbk.h"

namespace sql {

namespace {
// Waits for a lock another connection holds (the record synchronisation's own
// connection, for one of its short commits) in steps of one millisecond, up to
// the connection's limit (five seconds unless set): SQLite's own busy timeout sleeps in growing steps of up to 100 ms,
// which would make a short wait long.
int BusyWait(void* limit, int tries) {
  if (tries >= static_cast<std::atomic<int>*>(limit)->load()) return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return 1;
}
}  // namespace

Database::~Database() { Close(); }

void Database::Open(const std::string& path, bool create) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  Close();
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX | (create ? SQLITE_OPEN_CREATE : 0);
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close(db);
    throw Error(rc, msg);
  }
  // SQLite falls back to read-only when the file cannot be written; every later
  // write would then fail. Opened for writing means writable, or not at all.
  if (sqlite3_db_readonly(db, "main") == 1) {
    sqlite3_close(db);
    throw Error(SQLITE_READONLY, "the database file cannot be written: " + path);
  }
  sqlite3_busy_handler(db, &BusyWait, &busyLimitMs_);
  sqlite3_extended_result_codes(db, 1);
  {
    std::lock_guard<std::mutex> p(pathLock_);
    path_ = path;
  }
  db_.store(db);
  openCount_.fetch_add(1);
}

std::string Database::Path() const {
  std::lock_guard<std::mutex> p(pathLock_);
  return path_;
}

void Database::Close() {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  if (sqlite3* db = db_.exchange(nullptr)) sqlite3_close_v2(db);
}

void Database::Exec(std::string_view sqlText) {
  std::lock_guard<std::recursive_mutex> g(mutex_);
  sqlite3* db = db_.load();
  if (!db) throw Error(SQLITE_MISUSE, "database not open");
  std::string s(sqlText);
  char* err = nullptr;
  int rc = sqlite3_exec(db, s.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = err ? err : sqlite3_errstr(rc);
    sqlite3_free(err);
    throw Error(rc, msg);
  }
}

int64_t Database::LastInsertRowId() const {
  sqlite3* db = db_.load();
  return db ? sqlite3_last_insert_rowid(db) : 0;
}
int Database::Changes() const {
  sqlite3* db = db_.load();
  return db ? sqlite3_changes(db) : 0;
}
std::string Database::ErrorMessage() const {
  sqlite3* db = db_.load();
  return db ? sqlite3_errmsg(db) : "database not open";
}

// The lock is taken before the handle is tested, so no other thread can close the connection
// between the test and the prepare. Only the first statement of the text is compiled.
Statement::Statement(Database& db, std::string_view sqlText) : db_(db), lock_(db.mutex()) {
  if (!db.handle()) throw Error(SQLITE_MISUSE, "database not open");
  int rc = sqlite3_prepare_v2(db.handle(), sqlText.data(), static_cast<int>(sqlText.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) throw Error(rc, db.ErrorMessage());
  // Blank text or a lone comment prepares without error but gives no statement.
  if (!stmt_) throw Error(SQLITE_MISUSE, "empty statement");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Check(int rc, const char* what) {
  if (rc != SQLITE_OK) throw Error(rc, std::string(what) + ": " + db_.ErrorMessage());
}

Statement& Statement::Bind(int i, int64_t v) {
  Check(sqlite3_bind_int64(stmt_, i, v), "bind");
  return *this;
}
Statement& Statement::Bind(int i, double v) {
  Check(sqlite3_bind_double(stmt_, i, v), "bind");
  return *this;
}
Statement& Statement::Bind(int i, std::string_view gbkText) { return BindUtf8(i, gbk::ToUtf8(gbkText)); }
Statement& Statement::BindUtf8(int i, std::string_view utf8) {
  // A null pointer would bind NULL: an empty text stays an empty text.
  const char* data = utf8.data() ? utf8.data() : "";
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the buffer may vanish once this call returns.
  Check(sqlite3_bind_text64(stmt_, i, data, utf8.size(), SQLITE_TRANSIENT, SQLITE_UTF8), "bind");
  return *this;
}
Statement& Statement::BindNull(int i) {
  Check(sqlite3_bind_null(stmt_, i), "bind");
  return *this;
}
Statement& Statement::Bind(int i, const Value& v) {
  struct V {
    Statement& s;
    int i;
    void operator()(std::monostate) { s.BindNull(i); }
    void operator()(int64_t x) { s.Bind(i, x); }
    void operator()(double x) { s.Bind(i, x); }
    void operator()(const std::string& x) { s.Bind(i, std::string_view(x)); }
  };
  std::visit(V{*this, i}, v);
  return *this;
}
Statement& Statement::BindAll(const std::vector<Value>& values) {
  for (size_t k = 0; k < values.size(); ++k) Bind(static_cast<int>(k + 1), values[k]);
  return *this;
}
int Statement::BindCount() const { return sqlite3_bind_parameter_count(stmt_); }

int Statement::ParamIndex(const char* name) const {
  const int i = sqlite3_bind_parameter_index(stmt_, name);
  if (i <= 0) throw Error(SQLITE_RANGE, std::string("no parameter ") + name);
  return i;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  throw Error(rc, db_.ErrorMessage());
}
void Statement::Run() {
  while (Step()) {
  }
}
int64_t Statement::Insert() {
  Run();
  return db_.LastInsertRowId();
}
void Statement::Reset() {
  sqlite3_reset(stmt_);
  // A reset alone keeps the old bindings; after this, markers not bound again read as NULL.
  sqlite3_clear_bindings(stmt_);
}

int Statement::ColumnCount() const { return sqlite3_column_count(stmt_); }
std::string Statement::ColumnName(int c) const {
  const char* n = sqlite3_column_name(stmt_, c);
  return n ? n : "";
}
int Statement::ColumnIndex(std::string_view name) const {
  for (int c = 0; c < ColumnCount(); ++c) {
    const char* n = sqlite3_column_name(stmt_, c);
    if (n && std::strlen(n) == name.size() && sqlite3_strnicmp(n, name.data(), static_cast<int>(name.size())) == 0)
      return c;
  }
  return -1;
}
bool Statement::IsNull(int c) const { return sqlite3_column_type(stmt_, c) == SQLITE_NULL; }
int64_t Statement::Int64(int c) const { return sqlite3_column_int64(stmt_, c); }
double Statement::Double(int c) const { return sqlite3_column_double(stmt_, c); }
std::string Statement::TextUtf8(int c) const {
  const unsigned char* t = sqlite3_column_text(stmt_, c);
  int n = sqlite3_column_bytes(stmt_, c);
  return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n)) : std::string();
}
std::string Statement::Text(int c) const { return gbk::FromUtf8(TextUtf8(c)); }
Value Statement::Get(int c) const {
  switch (sqlite3_column_type(stmt_, c)) {
    case SQLITE_NULL: return std::monostate{};
    case SQLITE_INTEGER: return Int64(c);
    case SQLITE_FLOAT: return Double(c);
    default: return Text(c);
  }
}

// When BEGIN fails the constructor throws, so the destructor and its ROLLBACK do not run.
Transaction::Transaction(Database& db, std::string_view beginSql) : db_(db), lock_(db.mutex()) {
  db_.Exec(beginSql);
}
Transaction::~Transaction() {
  if (open_) {
    try {
      db_.Exec("ROLLBACK");
    } catch (...) {
    }
  }
}
void Transaction::Commit() {
  db_.Exec("COMMIT");
  // Cleared only after COMMIT succeeded: a failed commit is still rolled back by the destructor.
  open_ = false;
}
void Transaction::Rollback() {
  // Cleared first, so that a failing ROLLBACK is not tried again by the destructor.
  open_ = false;
  db_.Exec("ROLLBACK");
}

DurableCommits::DurableCommits(Database& db) : db_(db), lock_(db.mutex()) {
  try {
    Statement st(db_, "PRAGMA synchronous");
    if (st.Step()) previous_ = st.Int64(0);
    if (previous_ >= 0 && previous_ < 2) db_.Exec("PRAGMA synchronous = FULL");
  } catch (...) {
    previous_ = -1;
  }
}

DurableCommits::~DurableCommits() {
  if (previous_ < 0 || previous_ >= 2) return;
  try {
    db_.Exec("PRAGMA synchronous = " + std::to_string(previous_));
  } catch (...) {
  }
}

}  // namespace sql
