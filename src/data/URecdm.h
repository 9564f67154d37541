#pragma once
// The data module of the local record database "record.db": the one connection
// Conn, shared by the user-interface thread and the download threads, and the
// fixed statements every subsystem reaches the database through.
//
// Conn guards itself with one recursive lock: every sql::Statement and
// sql::Transaction on it holds that lock for its whole life, so a unit of work
// (prepare to finalize, insert plus last_insert_rowid, a whole transaction) never
// interleaves with another thread's. Work that spans several statements takes
// the lock itself: std::lock_guard g(dmRec->Conn.mutex()).
//
// Texts cross this module as GBK; the database holds UTF-8 (converted in the
// sql layer at bind and read).
#include <QObject>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/Sqlite.h"
#include "data/URecordFields.h"

// One row of RecDevices as the device page and the downloads use it. The two
// password fields hold the values as stored (protected, or plain in databases
// written before protection); turn them back with TdmRec::RevealPassword.
struct TDeviceRow {
  std::optional<int64_t> nid;  // empty for a row not yet posted
  std::string cip_address;
  std::string cweb_user;
  std::string cweb_password;
  std::string cftp_user;
  std::string cftp_password;
  double download_time = 0;  // floating-point date-time
  int32_t auto_download = 0;
  bool cweb_password_null = true;  // the column holds NULL
  bool cftp_password_null = true;
};

class TdmRec : public QObject {
  Q_OBJECT

 public:
  explicit TdmRec(QObject* owner = nullptr);
  ~TdmRec() override;

  // The one connection to DataPath + "record.db".
  sql::Database Conn;

  // Opens DataPath + "record.db" for reading and writing; never creates it.
  // False when the file is missing, can only be read, is not a database or lacks
  // any of the tables RecordCall, Customer, CustomerType and RecDevices. Adds the
  // RecordCall indexes that an older file lacks (once, in one transaction).
  bool OpenDatabase();
  // Opens path on db as OpenDatabase opens record.db (the same checks and
  // settings): for work that runs on a connection of its own.
  static bool OpenRecordFile(sql::Database& db, const std::string& path);
  static bool HasRecordTables(sql::Database& db);
  // The durability of a connection to record.db: in WAL mode "synchronous = NORMAL"
  // (the file stays whole through a power cut; the last commits may be lost), with a
  // rollback journal "FULL". Changes that must survive take sql::DurableCommits.
  static void UseSafeSync(sql::Database& db);
  // Opens db on the file Conn has open, with the durability OpenDatabase gives
  // Conn, for a thread that writes without waiting for Conn's lock (a write
  // meeting another connection's transaction waits for it up to db's busy
  // limit). Any thread. False when Conn is not open or the file cannot be opened.
  bool OpenOwnConnection(sql::Database& db) const;

  // The indexes of RecordCall that serve the record queries: the calls of a
  // number in a time range (calling and called side, with the duration and the
  // other number) and a time range (with the columns the record filter tests, so
  // that its count reads no row). An index of ours that holds only the first
  // columns of one of these (an earlier version's) gives way to it.
  // The synchronisation builds them on the new table under the other of two
  // names (Name, or Name + RecordCallIndexAltSuffix), as the old table's
  // indexes keep theirs until the new table replaces it.
  struct TRecordCallIndex {
    const char* Name;
    std::vector<const char*> Columns;
  };
  static constexpr const char* RecordCallIndexAltSuffix = "_b";
  static const std::vector<TRecordCallIndex>& RecordCallIndexes();
  static std::string RecordCallIndexSql(const TRecordCallIndex& index, std::string_view table,
                                        std::string_view nameSuffix);
  // The column lists of every index of a table.
  static std::vector<std::vector<std::string>> IndexedColumns(sql::Database& db, std::string_view table);
  static std::vector<const TRecordCallIndex*> MissingRecordCallIndexes(sql::Database& db, std::string_view table);
  // Creates the missing ones on RecordCall in one transaction. Throws sql::Error.
  static void EnsureRecordCallIndexes(sql::Database& db);
  void DataModuleCreate();
  void DataModuleDestroy();

  // Fixed statements.
  // The definition of RecordCall, as shipped in record.db and as the record
  // synchronisation re-creates it.
  static constexpr const char* CreateRecordCallSql =
      "CREATE TABLE \"RecordCall\" (\"I32_Id\" INTEGER PRIMARY KEY AUTOINCREMENT, \"U16_ChannelID\" SMALLINT "
      "NOT NULL, \"I8_CallingNumber\" CHAR(16) NOT NULL, \"I8_CalledNumber\" CHAR(32) NOT NULL, "
      "\"I64_StartingTime\" LONG NOT NULL, \"U32_RecordTime\" INT NOT NULL, \"U8_StartMode\" TINYINT NOT NULL, "
      "\"U8_StopMode\" TINYINT NOT NULL, \"U8_CallType\" TINYINT NOT NULL, \"I8_FileName\" CHAR(64) NOT NULL, "
      "\"U8_LevelSetUp\" TINYINT NOT NULL, \"I8_Text\" TEXT, \"option\" TINYINT NOT NULL DEFAULT 0)";
  static constexpr const char* qryLkCustomerPhone1Sql = "select * from Customer where cphone1 <> ''";
  static constexpr const char* qryLkCustomerPhone2Sql = "select * from Customer where cphone2 <> ''";
  static constexpr const char* NewDeviceKeySql = "select seq from sqlite_sequence where name='RecDevices'";
  // The statistics script: drops and re-creates the temporary table tempStatic.
  static const std::vector<std::string> UniScript_CreateTmpStat;
  void RunCreateTmpStat();  // throws sql::Error

  // Customer-name lookups of the record views: the first customer (table
  // order) whose cphone1 / cphone2 equals the number exactly. Empty when none.
  // RefreshLookups re-reads both lists (after each record query opens).
  void RefreshLookups();  // throws sql::Error
  std::string LookupPhone1(const std::string& number) const;
  std::string LookupPhone2(const std::string& number) const;
  // The same lookups for a few numbers only (those of a shown page), read from
  // Customer through its indexes on cphone1 / cphone2 each time; the
  // lookups of the record model. Throws sql::Error.
  void ResolveCustomerNames(const std::vector<std::string>& numbers, TNameMap& phone1, TNameMap& phone2);
  TCustomerLookups PageLookups();

  // Gives a new RecDevices row its key before it is posted: nothing when nid is
  // set; otherwise the sequence of RecDevices + 1, or 1 when it has no sequence
  // row. A failure leaves nid empty (the post then fails on the required key).
  void tbDeviceBeforePost(TDeviceRow& row);

  // Device rows. Posting protects both passwords at rest (a value already
  // protected is kept as it is). Throws sql::Error, or std::runtime_error when
  // the credential key is not usable.
  std::vector<TDeviceRow> LoadDevices();
  std::optional<TDeviceRow> ReadDevice(int64_t nid);
  void PostDevice(TDeviceRow& row);
  void DeleteDevice(int64_t nid);
  // The password of a stored value (plain values read as themselves). False
  // when a protected value cannot be turned back; it must then not be sent.
  static bool RevealPassword(const std::string& stored, std::string& password);

 private:
  std::unordered_map<std::string, std::string> lkPhone1_, lkPhone2_;
  mutable std::mutex lkMutex_;
};

extern TdmRec* dmRec;
