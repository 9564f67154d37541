#pragma once
// A thin RAII layer over the SQLite C API. Text crosses it as GBK: bound texts
// are converted to UTF-8 and column texts back to GBK here, in one place.
// Every Statement and Transaction holds the database's recursive lock for its
// whole life, so a unit of work from one thread never interleaves with another's.
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sql {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& what) : std::runtime_error(what), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

// A value bound to a marker: NULL, integer, real or GBK text.
using Value = std::variant<std::monostate, int64_t, double, std::string>;

class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens read/write; with create false a missing file fails, and a file SQLite could
  // open only for reading fails too. Throws Error.
  void Open(const std::string& path, bool create = false);
  void Close();
  // Any thread (a connection of another thread may ask whether this one is open).
  bool IsOpen() const { return db_.load() != nullptr; }
  sqlite3* handle() const { return db_.load(); }
  std::recursive_mutex& mutex() const { return mutex_; }
  // The file last opened and how many times Open succeeded; any thread,
  // without the connection's lock: another connection opens the same file
  // without waiting for this one's work.
  std::string Path() const;
  uint64_t OpenCount() const { return openCount_.load(); }
  // How long a statement waits for a lock another connection holds before it
  // fails with SQLITE_BUSY (5000 ms unless set).
  void SetBusyLimitMs(int ms) { busyLimitMs_.store(ms); }

  // Runs one or more statements without parameters. Throws Error.
  void Exec(std::string_view sqlText);
  int64_t LastInsertRowId() const;
  int Changes() const;
  std::string ErrorMessage() const;

 private:
  std::atomic<sqlite3*> db_{nullptr};
  mutable std::recursive_mutex mutex_;
  mutable std::mutex pathLock_;
  std::string path_;
  std::atomic<uint64_t> openCount_{0};
  std::atomic<int> busyLimitMs_{5000};
};

class Statement {
 public:
  Statement(Database& db, std::string_view sqlText);  // prepares; throws Error
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Markers are numbered from 1.
  Statement& Bind(int index, int64_t v);
  Statement& Bind(int index, int v) { return Bind(index, static_cast<int64_t>(v)); }
  Statement& Bind(int index, double v);
  Statement& Bind(int index, std::string_view gbkText);
  Statement& Bind(int index, const char* gbkText) { return Bind(index, std::string_view(gbkText)); }
  Statement& Bind(int index, const std::string& gbkText) { return Bind(index, std::string_view(gbkText)); }
  Statement& BindUtf8(int index, std::string_view utf8);
  Statement& BindNull(int index);
  Statement& Bind(int index, const Value& v);
  // Binds values to markers 1..n in order.
  Statement& BindAll(const std::vector<Value>& values);
  int BindCount() const;
  // The index of the marker written as name (":name" in the text); throws Error when the
  // statement has no marker of that name.
  int ParamIndex(const char* name) const;
  // Binds v to the marker written as name.
  template <typename T>
  Statement& BindName(const char* name, const T& v) {
    return Bind(ParamIndex(name), v);
  }

  // Steps once: true when a row is available, false when done. Throws Error.
  bool Step();
  // Steps until done (for statements without rows).
  void Run();
  // Runs an insert and returns its row id; the lock held by this statement
  // keeps another thread's insert from coming in between.
  int64_t Insert();
  void Reset();

  int ColumnCount() const;
  std::string ColumnName(int col) const;
  // The result column called name (ASCII case-insensitive, as SQLite matches
  // names); -1 when there is none.
  int ColumnIndex(std::string_view name) const;
  bool IsNull(int col) const;
  int64_t Int64(int col) const;
  int Int(int col) const { return static_cast<int>(Int64(col)); }
  double Double(int col) const;
  std::string Text(int col) const;      // GBK
  std::string TextUtf8(int col) const;  // as stored
  Value Get(int col) const;             // typed value, text as GBK

 private:
  void Check(int rc, const char* what);
  Database& db_;
  std::unique_lock<std::recursive_mutex> lock_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN on construction; ROLLBACK on destruction unless Commit ran.
class Transaction {
 public:
  explicit Transaction(Database& db, std::string_view beginSql = "BEGIN");
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit();
  void Rollback();

 private:
  Database& db_;
  std::unique_lock<std::recursive_mutex> lock_;
  bool open_ = true;
};

// While it lives, the commits on db are written through to the disk before they
// return ("PRAGMA synchronous = FULL"), for changes that must survive a power cut;
// afterwards the connection's own setting is back. It holds the database's lock, so
// no other thread's commit runs meanwhile. Failing to change the setting is silent.
class DurableCommits {
 public:
  explicit DurableCommits(Database& db);
  ~DurableCommits();
  DurableCommits(const DurableCommits&) = delete;
  DurableCommits& operator=(const DurableCommits&) = delete;

 private:
  Database& db_;
  std::unique_lock<std::recursive_mutex> lock_;
  int64_t previous_ = -1;
};

}  // namespace sql
