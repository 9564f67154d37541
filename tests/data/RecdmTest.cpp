// The local record database: opening, text conversion, device keys, device
// passwords at rest, the statistics script, the customer lookups and the
// connection lock shared between threads.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <tuple>
#include <set>
#include <thread>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "data/URecdm.h"
#include "platform/Credentials.h"
#include "support/GlobalStateGuard.h"

namespace {

std::string ShippedDb() { return std::string(TOLVEK_SHIPPED_DB); }

// A file that cannot be opened gives the same empty array as an empty file. A caller that searches
// the result has to check for emptiness first, because a search in nothing also finds nothing.
QByteArray ReadAll(const std::string& path) {
  QFile f(QString::fromStdString(path));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

class RecdmTest : public ::testing::Test {
 protected:
  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = tmp_.path().toStdString() + "/";
    savedDataPath_ = DataPath;
    // The trailing slash matters: DbPath() appends the file name with no separator.
    DataPath = root_ + "Data/";
    QDir().mkpath(QString::fromStdString(DataPath));
    cred::SetCredentialDir(root_ + "config/tolvek");
  }
  void TearDown() override {
    // A test may have closed the connection by now or failed to open it, so Close() has to accept
    // a connection that is not open.
    dm_.Conn.Close();
    DataPath = savedDataPath_;
    cred::SetCredentialDir({});
  }
  std::string DbPath() const { return DataPath + "record.db"; }
  void InstallShippedDb() {
    ASSERT_TRUE(QFile::copy(QString::fromStdString(ShippedDb()), QString::fromStdString(DbPath())))
        << "the build makes " << ShippedDb();
  }
  // A failed ASSERT leaves this helper and not the test that called it, so the first failure in
  // the log is the one to read.
  void OpenShipped() {
    InstallShippedDb();
    ASSERT_TRUE(dm_.OpenDatabase());
  }

  QTemporaryDir tmp_;
  std::string root_;
  std::string savedDataPath_;
  TdmRec dm_;
};

// SQLite by default creates a missing file on opening, which would turn a wrong path into an empty
// database. The last check keeps OpenDatabase from doing that.
TEST_F(RecdmTest, OpenFailsOnMissingFileAndLeavesNoFileBehind) {
  EXPECT_FALSE(dm_.OpenDatabase());
  EXPECT_FALSE(dm_.Conn.IsOpen());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(DbPath())));
}

TEST_F(RecdmTest, OpenFailsOnFileThatIsNotADatabaseAndKeepsIt) {
  // 28 bytes repeated 200 times make 5600, far beyond SQLite's 100-byte file header, so the file
  // is refused for its content and not for its length.
  const QByteArray junk = QByteArray("this is not a database file\n").repeated(200);
  {
    QFile f(QString::fromStdString(DbPath()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(junk);
  }
  // SQLite judges the header lazily, with the first statement that needs the file, so a false
  // result here takes more than the plain open call.
  EXPECT_FALSE(dm_.OpenDatabase());
  EXPECT_FALSE(dm_.Conn.IsOpen());
  EXPECT_EQ(ReadAll(DbPath()), junk);  // nothing lost or rewritten
}

TEST_F(RecdmTest, OpensTheShippedDatabaseInWalWithSafeSync) {
  OpenShipped();
  const auto pragma = [&](const char* name) {
    sql::Statement st(dm_.Conn, std::string("PRAGMA ") + name);
    return st.Step() ? st.TextUtf8(0) : std::string("(none)");
  };
  // A power cut leaves the file whole; the customer book's changes are synced
  // through at their commit, and the connection's setting is back afterwards.
  EXPECT_EQ(pragma("journal_mode"), "wal");
  EXPECT_EQ(pragma("synchronous"), "1");
  {
    sql::DurableCommits durable(dm_.Conn);
    EXPECT_EQ(pragma("synchronous"), "2");
  }
  EXPECT_EQ(pragma("synchronous"), "1");

  // The shipped file: the four tables, RecordCall as the synchronisation makes
  // it, and device 1 that the login updates.
  sql::Statement def(dm_.Conn, "select sql from sqlite_master where type='table' and name='RecordCall'");
  ASSERT_TRUE(def.Step());
  EXPECT_EQ(def.Text(0), TdmRec::CreateRecordCallSql);
  for (const char* t : {"Customer", "CustomerType", "RecDevices"}) {
    sql::Statement st(dm_.Conn, "select count(*) from sqlite_master where type='table' and name=?");
    st.Bind(1, t);
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int(0), 1) << t;
  }
  auto dev = dm_.ReadDevice(1);
  ASSERT_TRUE(dev.has_value());
  EXPECT_EQ(*dev->nid, 1);

  // Reopening is allowed and keeps working.
  EXPECT_TRUE(dm_.OpenDatabase());
  EXPECT_TRUE(dm_.ReadDevice(1).has_value());
}

TEST_F(RecdmTest, BoundTextIsStoredAsUtf8AndReadBackAsGbk) {
  OpenShipped();
  const std::string nameGbk = gbk::FromUtf8("张三");
  ASSERT_EQ(nameGbk.size(), 4u);  // two double-byte characters
  {
    sql::Statement ins(dm_.Conn, "insert into Customer (cname, cphone1) values (?, ?)");
    ins.Bind(1, nameGbk).Bind(2, "13800000000");
    EXPECT_GT(ins.Insert(), 0);
  }
  // hex() shows the bytes as stored, past both conversions: 张 is E5BCA0 and 三 is E4B889. Comparing
  // cname alone would not do, since GBK bytes written and read back unchanged would give the same
  // text.
  sql::Statement st(dm_.Conn, "select cname, hex(cname) from Customer where cphone1 = ?");
  st.Bind(1, "13800000000");
  ASSERT_TRUE(st.Step());
  EXPECT_EQ(st.Text(0), nameGbk);
  EXPECT_EQ(st.TextUtf8(0), "张三");
  EXPECT_EQ(st.TextUtf8(1), "E5BCA0E4B889");  // UTF-8 bytes in the file
}

// The key comes from SQLite's AUTOINCREMENT counter in sqlite_sequence: one more than seq, or 1
// when the table has no row there. A key already set in the row wins over both.
TEST_F(RecdmTest, NewDeviceKey) {
  OpenShipped();
  struct Case {
    const char* name;
    const char* prepare;  // run on the shipped file first
    std::optional<int64_t> given;
    std::optional<int64_t> expected;
  } cases[] = {
      {"sequence 3 gives 4", "update sqlite_sequence set seq = 3 where name = 'RecDevices'", std::nullopt, 4},
      {"no sequence row gives 1", "delete from sqlite_sequence where name = 'RecDevices'", std::nullopt, 1},
      {"a given key is kept", "update sqlite_sequence set seq = 3 where name = 'RecDevices'", 17, 17},
  };
  for (const Case& c : cases) {
    dm_.Conn.Exec(c.prepare);
    TDeviceRow row;
    row.nid = c.given;
    dm_.tbDeviceBeforePost(row);
    EXPECT_EQ(row.nid, c.expected) << c.name;
  }
  // A failing look-up leaves the key empty, and the post then fails.
  dm_.Conn.Close();
  TDeviceRow row;
  // tbDeviceBeforePost does not throw on the closed database; the empty key is the sign of
  // failure, and PostDevice is the one that raises the error.
  dm_.tbDeviceBeforePost(row);
  EXPECT_FALSE(row.nid.has_value());
  EXPECT_THROW(dm_.PostDevice(row), sql::Error);
}

// PostDevice writes the new key back into the caller's row. With seq at 3 the first row gets 4;
// that insert moves seq to 4, so the next row gets 5. Together with the shipped device 1 that
// makes three rows.
TEST_F(RecdmTest, PostedDeviceGetsTheNextKeyAndTheSequenceFollows) {
  OpenShipped();
  dm_.Conn.Exec("update sqlite_sequence set seq = 3 where name = 'RecDevices'");
  TDeviceRow row;
  row.cip_address = "192.168.1.20";
  dm_.PostDevice(row);
  EXPECT_EQ(row.nid, 4);
  TDeviceRow next;
  dm_.PostDevice(next);
  EXPECT_EQ(next.nid, 5);
  EXPECT_EQ(dm_.LoadDevices().size(), 3u);
}

TEST_F(RecdmTest, DevicePasswordsAreProtectedAtRest) {
  OpenShipped();
  const std::string ftpPassword = "Ftp#Secret-" + gbk::FromUtf8("密码") + "-42";
  const std::string webPassword = "WebAdmin-9f3k";
  TDeviceRow row = *dm_.ReadDevice(1);
  row.cip_address = "192.168.1.10";
  row.cftp_user = "admin";
  row.cftp_password = ftpPassword;
  row.cftp_password_null = false;
  row.cweb_password = webPassword;
  row.cweb_password_null = false;
  dm_.PostDevice(row);
  dm_.Conn.Close();  // everything on disk

  QByteArray file = ReadAll(DbPath());
  ASSERT_FALSE(file.isEmpty());
  // Bound text reaches the file as UTF-8, so a leaked password with Chinese characters would show
  // up in that form and not as GBK. Both forms are searched for.
  for (const std::string& secret : {ftpPassword, gbk::ToUtf8(ftpPassword), webPassword})
    EXPECT_EQ(file.indexOf(QByteArray::fromStdString(secret)), -1) << "password bytes in the file";

  // The key file: 32 bytes, readable by the user alone.
  struct stat st {};
  ASSERT_EQ(::stat(cred::KeyFilePath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(st.st_size, 32);

  ASSERT_TRUE(dm_.OpenDatabase());
  TDeviceRow back = *dm_.ReadDevice(1);
  // ReadDevice hands out the stored, protected form; turning it back into the password is a
  // separate step through RevealPassword.
  EXPECT_TRUE(cred::IsProtected(back.cftp_password));
  EXPECT_TRUE(cred::IsProtected(back.cweb_password));
  std::string pw;
  ASSERT_TRUE(TdmRec::RevealPassword(back.cftp_password, pw));
  EXPECT_EQ(pw, ftpPassword);
  ASSERT_TRUE(TdmRec::RevealPassword(back.cweb_password, pw));
  EXPECT_EQ(pw, webPassword);

  // Saving the row again keeps the protected values working (not protected twice).
  dm_.PostDevice(back);
  // RevealPassword takes off one layer. Had PostDevice protected the value again, pw would now
  // hold the protected text of the first save instead of the password.
  ASSERT_TRUE(TdmRec::RevealPassword(dm_.ReadDevice(1)->cftp_password, pw));
  EXPECT_EQ(pw, ftpPassword);
}

TEST_F(RecdmTest, PlainStoredPasswordReadsAsItselfAndIsProtectedOnNextSave) {
  OpenShipped();
  dm_.Conn.Exec("update RecDevices set cftp_user = 'ftp', cftp_password = 'plain-pass', cweb_password = '' where nid = 1");
  TDeviceRow row = *dm_.ReadDevice(1);
  std::string pw;
  ASSERT_TRUE(TdmRec::RevealPassword(row.cftp_password, pw));
  EXPECT_EQ(pw, "plain-pass");
  // A value without the marker passes through unchanged, the empty one too, and counts as a
  // success.
  ASSERT_TRUE(TdmRec::RevealPassword(row.cweb_password, pw));
  EXPECT_EQ(pw, "");
  EXPECT_FALSE(row.cweb_password_null);

  dm_.PostDevice(row);
  TDeviceRow saved = *dm_.ReadDevice(1);
  EXPECT_TRUE(cred::IsProtected(saved.cftp_password));
  EXPECT_TRUE(cred::IsProtected(saved.cweb_password));  // empty but not null: protected too
  ASSERT_TRUE(TdmRec::RevealPassword(saved.cftp_password, pw));
  EXPECT_EQ(pw, "plain-pass");
  // A null password stays null.
  TDeviceRow fresh;
  dm_.PostDevice(fresh);
  TDeviceRow back = *dm_.ReadDevice(*fresh.nid);
  EXPECT_TRUE(back.cftp_password_null);
  EXPECT_TRUE(back.cweb_password_null);
}

TEST_F(RecdmTest, TamperedOrForeignProtectedValueFails) {
  const std::string good = cred::Protect("hunter2");
  std::string pw = "left over";
  ASSERT_TRUE(cred::Reveal(good, pw));
  ASSERT_EQ(pw, "hunter2");

  std::string flipped = good;
  // The last characters of a base64 text can be padding or carry bits that decoding drops, so a
  // change there might go unnoticed. Six from the end stays clear of both.
  char& c = flipped[flipped.size() - 6];
  c = c == 'A' ? 'B' : 'A';
  // Cutting 8 characters removes two whole base64 groups of four, so the shortened text can still
  // decode and the refusal has to come from a check on the content.
  const std::string cases[] = {
      flipped,                                           // one character changed
      good.substr(0, good.size() - 8),                   // cut short
      std::string(cred::ProtectedMarker) + "%%%not-base64%%%",
      std::string(cred::ProtectedMarker),                // marker alone
  };
  for (const std::string& bad : cases) {
    pw = "left over";
    EXPECT_FALSE(cred::Reveal(bad, pw)) << bad;
    EXPECT_TRUE(pw.empty()) << "a failed value must never come out as a password";
  }

  // Another user's key (here: another key folder) cannot turn the value back.
  cred::SetCredentialDir(root_ + "other-user");
  pw = "left over";
  EXPECT_FALSE(cred::Reveal(good, pw));
  EXPECT_TRUE(pw.empty());
  EXPECT_FALSE(QFile::exists(QString::fromStdString(cred::KeyFilePath())))
      << "reading never creates a key";
}

TEST_F(RecdmTest, StatisticsScriptTwiceLeavesOneEmptyTable) {
  OpenShipped();
  // The script is a list of statements run in order. The drop has to come first, or the second run
  // would meet the table that the first one made.
  ASSERT_EQ(TdmRec::UniScript_CreateTmpStat.size(), 2u);
  EXPECT_EQ(TdmRec::UniScript_CreateTmpStat[0], "DROP TABLE if EXISTS tempStatic;");
  dm_.RunCreateTmpStat();
  dm_.Conn.Exec("insert into tempStatic values (1, '8001', 0, 1, 2, 3, 60)");
  dm_.RunCreateTmpStat();
  sql::Statement n(dm_.Conn, "select count(*) from tempStatic");
  ASSERT_TRUE(n.Step());
  EXPECT_EQ(n.Int(0), 0);
  // Temporary tables are listed in sqlite_temp_master and live with the connection, so this also
  // shows that the table does not become part of record.db.
  sql::Statement t(dm_.Conn, "select count(*) from sqlite_temp_master where name = 'tempStatic'");
  ASSERT_TRUE(t.Step());
  EXPECT_EQ(t.Int(0), 1);
  sql::Statement cols(dm_.Conn, "select * from tempStatic");
  EXPECT_EQ(cols.ColumnCount(), 7);
}

TEST_F(RecdmTest, CustomerLookupsMatchExactlyAndFirstRowWins) {
  OpenShipped();
  const std::string zhang = gbk::FromUtf8("张三"), li = gbk::FromUtf8("李四"), wang = gbk::FromUtf8("王五");
  struct Row {
    std::string name, p1, p2;
  } rows[] = {{zhang, "8001", "9001"}, {li, "8001", ""}, {wang, "", "8002"}};
  for (const Row& r : rows) {
    sql::Statement ins(dm_.Conn, "insert into Customer (cname, cphone1, cphone2) values (?, ?, ?)");
    ins.Bind(1, r.name).Bind(2, r.p1).Bind(3, r.p2).Run();
  }
  // The rows went in directly on the connection, past TdmRec, so the lookups are refreshed before
  // they are asked.
  dm_.RefreshLookups();
  EXPECT_EQ(dm_.LookupPhone1("8001"), zhang);  // first row in table order
  EXPECT_EQ(dm_.LookupPhone1("8002"), "");
  EXPECT_EQ(dm_.LookupPhone2("8002"), wang);
  EXPECT_EQ(dm_.LookupPhone2("9001"), zhang);
  EXPECT_EQ(dm_.LookupPhone1(""), "");          // empty numbers take part in no lookup
  EXPECT_EQ(dm_.LookupPhone1("8001 "), "");     // no trimming
}

// Two threads insert one row at a time while a third runs whole transactions,
// all on the one connection: every insert gets its own row id, and no call
// ever reports misuse.
TEST_F(RecdmTest, SharedConnectionSerialisesUnitsOfWork) {
  OpenShipped();
  constexpr int PerThread = 300;
  std::atomic<int> misuse{0}, otherErrors{0};
  // One list per thread, so filling them needs no lock; they are read after the joins.
  std::vector<std::pair<int64_t, std::string>> got[3];

  auto inserter = [&](int t) {
    for (int i = 0; i < PerThread; ++i) {
      try {
        std::string number = "T" + std::to_string(t) + "-" + std::to_string(i);
        sql::Statement ins(dm_.Conn,
                           "insert into RecordCall (U16_ChannelID, I8_CallingNumber, I8_CalledNumber, "
                           "I64_StartingTime, U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, "
                           "I8_FileName, U8_LevelSetUp) values (?, ?, '', 0, 0, 0, 0, 2, '', 1)");
        ins.Bind(1, t).Bind(2, number);
        // SQLite keeps one last row id for the whole connection. If another thread could insert
        // between this insert and the reading of its id, the wrong id would be paired with the
        // number; the pairs kept here reveal that after the joins.
        got[t].emplace_back(ins.Insert(), number);
      } catch (const sql::Error& e) {
        ((e.code() & 0xff) == SQLITE_MISUSE ? misuse : otherErrors)++;
      }
    }
  };
  auto transactor = [&] {
    // 30 rounds of 10 rows make 300. The expression round * 10 + k runs from 0 to 299, so no
    // number repeats.
    for (int round = 0; round < PerThread / 10; ++round) {
      try {
        // A transaction belongs to the connection, not to the thread. The two inserters must be
        // held off until the commit, or their rows would become part of it.
        sql::Transaction tr(dm_.Conn);
        for (int k = 0; k < 10; ++k) {
          std::string number = "T2-" + std::to_string(round * 10 + k);
          sql::Statement ins(dm_.Conn,
                             "insert into RecordCall (U16_ChannelID, I8_CallingNumber, I8_CalledNumber, "
                             "I64_StartingTime, U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, "
                             "I8_FileName, U8_LevelSetUp) values (2, ?, '', 0, 0, 0, 0, 2, '', 1)");
          ins.Bind(1, number);
          got[2].emplace_back(ins.Insert(), number);
        }
        sql::Statement count(dm_.Conn, "select count(*) from RecordCall");
        count.Step();
        tr.Commit();
      } catch (const sql::Error& e) {
        ((e.code() & 0xff) == SQLITE_MISUSE ? misuse : otherErrors)++;
      }
    }
  };
  std::thread a(inserter, 0), b(inserter, 1), c(transactor);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(misuse.load(), 0);
  EXPECT_EQ(otherErrors.load(), 0);

  std::set<int64_t> ids;
  for (auto& list : got) {
    EXPECT_EQ(list.size(), static_cast<size_t>(PerThread));
    for (auto& [id, number] : list) {
      EXPECT_TRUE(ids.insert(id).second) << "row id handed out twice: " << id;
      sql::Statement st(dm_.Conn, "select I8_CallingNumber from RecordCall where I32_Id = ?");
      st.Bind(1, id);
      ASSERT_TRUE(st.Step());
      EXPECT_EQ(st.Text(0), number) << "row id " << id << " belongs to another insert";
    }
  }
  sql::Statement n(dm_.Conn, "select count(*) from RecordCall");
  ASSERT_TRUE(n.Step());
  // The sum of 3 * 300 = 900 holds because the shipped RecordCall table starts out empty.
  EXPECT_EQ(n.Int(0), 3 * PerThread);
}

// A file SQLite can open only for reading (it falls back silently) is a failed open: every
// later write, the live call records included, would fail. Root ignores file modes, so
// the file is made immutable (which root cannot write either); where that attribute is not
// available and the test runs as another user, a mode of 0444 does the same. The engine's
// own read-only open (a URI with mode=ro) is refused by the sql layer on any machine.
TEST_F(RecdmTest, ReadOnlyDatabaseIsAFailedOpen) {
  InstallShippedDb();
  {
    sql::Database db;
    EXPECT_THROW(db.Open("file:" + DbPath() + "?mode=ro"), sql::Error);
    EXPECT_FALSE(db.IsOpen());
    db.Open(DbPath());  // the same file for writing opens
    EXPECT_TRUE(db.IsOpen());
  }
  const QByteArray before = ReadAll(DbPath());
  const std::string chattr = "chattr +i '" + DbPath() + "' 2>/dev/null";
  const bool immutable = std::system(chattr.c_str()) == 0;
  if (!immutable) {
    if (::geteuid() == 0) GTEST_SKIP() << "no immutable attribute here, and root writes a 0444 file";
    ASSERT_EQ(::chmod(DbPath().c_str(), 0444), 0);
  }
  const bool opened = dm_.OpenDatabase();
  const bool connOpen = dm_.Conn.IsOpen();
  if (immutable) std::system(("chattr -i '" + DbPath() + "'").c_str());
  EXPECT_FALSE(opened);
  EXPECT_FALSE(connOpen);
  EXPECT_EQ(ReadAll(DbPath()), before);
}

TEST_F(RecdmTest, EmptyOrForeignDatabaseIsAFailedOpenAndIsLeftAsItWas) {
  struct Case {
    const char* name;
    const char* schema;  // nullptr: a 0-byte file
  } cases[] = {
      {"0 bytes", nullptr},
      {"another program's database", "CREATE TABLE notes(id INTEGER PRIMARY KEY, body TEXT);"},
      {"three of the four tables",
       "CREATE TABLE RecordCall(I32_Id INTEGER PRIMARY KEY); CREATE TABLE Customer(ID INTEGER PRIMARY KEY);"
       "CREATE TABLE RecDevices(nid INTEGER PRIMARY KEY);"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(QString::fromStdString(DbPath()));
    {
      QFile f(QString::fromStdString(DbPath()));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    if (c.schema) {
      sql::Database db;
      db.Open(DbPath());
      db.Exec(c.schema);
    }
    const QByteArray before = ReadAll(DbPath());
    EXPECT_FALSE(dm_.OpenDatabase());
    EXPECT_FALSE(dm_.Conn.IsOpen());
    EXPECT_EQ(ReadAll(DbPath()), before);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(DbPath() + "-wal")));
  }
}

// An older record.db without the RecordCall indexes gets them at open, in one go; the next
// open finds them and changes nothing.
TEST_F(RecdmTest, OpenAddsTheRecordCallIndexesOnce) {
  InstallShippedDb();
  {
    sql::Database db;
    db.Open(DbPath());
    ASSERT_EQ(TdmRec::MissingRecordCallIndexes(db, "RecordCall").size(), 0u) << "the shipped file has them";
    for (const auto& ix : TdmRec::RecordCallIndexes()) db.Exec(std::string("DROP INDEX ") + ix.Name);
    db.Exec("INSERT INTO RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
            "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
            "VALUES (1, '8001', '139', 1700000000, 5, 0, 0, 2, '1_1700000000_0.wav', 1)");
    ASSERT_EQ(TdmRec::MissingRecordCallIndexes(db, "RecordCall").size(), 3u);
  }
  ASSERT_TRUE(dm_.OpenDatabase());
  EXPECT_TRUE(TdmRec::MissingRecordCallIndexes(dm_.Conn, "RecordCall").empty());
  const auto cookie = [&] {
    sql::Statement st(dm_.Conn, "PRAGMA schema_version");
    return st.Step() ? st.Int64(0) : -1;
  };
  const int64_t after = cookie();
  ASSERT_TRUE(dm_.OpenDatabase());
  EXPECT_EQ(cookie(), after);  // nothing added the second time
  sql::Statement n(dm_.Conn, "select count(*) from RecordCall");
  ASSERT_TRUE(n.Step());
  EXPECT_EQ(n.Int(0), 1);
  // The queries of a seat in a time range and of a time range use them.
  for (const char* where : {"I8_CallingNumber = '8001' and I64_StartingTime >= 1 and I64_StartingTime <= 2",
                            "I8_CalledNumber = '8001' and I64_StartingTime >= 1 and I64_StartingTime <= 2",
                            "I64_StartingTime >= 1 and I64_StartingTime <= 2"}) {
    sql::Statement plan(dm_.Conn, std::string("EXPLAIN QUERY PLAN select * from RecordCall where ") + where);
    std::string detail;
    while (plan.Step()) detail += plan.Text(3) + ";";
    EXPECT_NE(detail.find("USING INDEX idx_RecordCall_"), std::string::npos) << where << ": " << detail;
  }
}

// A record.db of an earlier version has narrower indexes (the time alone, a number and the
// time): the open puts today's in their place and leaves an index of someone else alone.
TEST_F(RecdmTest, OpenReplacesTheIndexesOfEarlierVersions) {
  InstallShippedDb();
  {
    sql::Database db;
    db.Open(DbPath());
    for (const auto& ix : TdmRec::RecordCallIndexes()) db.Exec(std::string("DROP INDEX \"") + ix.Name + "\"");
    db.Exec("CREATE INDEX \"idx_RecordCall_Calling\" ON \"RecordCall\" (\"I8_CallingNumber\", \"I64_StartingTime\")");
    db.Exec("CREATE INDEX \"idx_RecordCall_Called_b\" ON \"RecordCall\" (\"I8_CalledNumber\", \"I64_StartingTime\")");
    db.Exec("CREATE INDEX \"idx_RecordCall_Time\" ON \"RecordCall\" (\"I64_StartingTime\")");
    db.Exec("CREATE INDEX \"their_time\" ON \"RecordCall\" (\"I64_StartingTime\")");
    ASSERT_EQ(TdmRec::MissingRecordCallIndexes(db, "RecordCall").size(), 3u);
  }
  ASSERT_TRUE(dm_.OpenDatabase());
  EXPECT_TRUE(TdmRec::MissingRecordCallIndexes(dm_.Conn, "RecordCall").empty());
  std::vector<std::string> names;
  sql::Statement st(dm_.Conn, "select name from sqlite_master where type = 'index' and tbl_name = 'RecordCall' "
                              "order by name");
  while (st.Step()) names.push_back(st.Text(0));
  const std::vector<std::string> want = {"idx_RecordCall_Called", "idx_RecordCall_Calling", "idx_RecordCall_Filter",
                                         "their_time"};
  EXPECT_EQ(names, want);
}

// A new device never overwrites one that holds its key: with no sequence row the new row
// gets key 1, which device 1 holds, and the post fails instead of replacing device 1.
TEST_F(RecdmTest, NewDeviceNeverOverwritesAnExistingOne) {
  OpenShipped();
  TDeviceRow one = *dm_.ReadDevice(1);
  one.cip_address = "192.168.1.10";
  one.cftp_user = "admin";
  dm_.PostDevice(one);
  dm_.Conn.Exec("delete from sqlite_sequence where name = 'RecDevices'");
  TDeviceRow fresh;
  fresh.cip_address = "192.168.1.20";
  EXPECT_THROW(dm_.PostDevice(fresh), sql::Error);
  EXPECT_FALSE(fresh.nid.has_value());
  const TDeviceRow kept = *dm_.ReadDevice(1);
  EXPECT_EQ(kept.cip_address, "192.168.1.10");
  EXPECT_EQ(kept.cftp_user, "admin");
  EXPECT_EQ(dm_.LoadDevices().size(), 1u);
  // An existing row is updated by its key; a row with a key no row holds is inserted.
  one.cftp_user = "operator";
  dm_.PostDevice(one);
  EXPECT_EQ(dm_.ReadDevice(1)->cftp_user, "operator");
  TDeviceRow seven;
  seven.nid = 7;
  seven.cip_address = "192.168.1.77";
  dm_.PostDevice(seven);
  EXPECT_EQ(dm_.ReadDevice(7)->cip_address, "192.168.1.77");
  EXPECT_EQ(dm_.LoadDevices().size(), 2u);
}

// The record views' customer names for the numbers of a page only: the first customer in
// table order per number and column, exact texts, empty numbers in no lookup.
TEST_F(RecdmTest, PageLookupsResolveOnlyTheGivenNumbers) {
  OpenShipped();
  const std::string zhang = gbk::FromUtf8("张三"), li = gbk::FromUtf8("李四"), wang = gbk::FromUtf8("王五");
  for (const auto& [name, p1, p2] : {std::tuple{zhang, "8001", "9001"}, std::tuple{li, "8001", ""},
                                     std::tuple{wang, "", "8002"}, std::tuple{li, "", ""}}) {
    sql::Statement ins(dm_.Conn, "insert into Customer (cname, cphone1, cphone2) values (?, ?, ?)");
    ins.Bind(1, name).Bind(2, p1).Bind(3, p2).Run();
  }
  TNameMap p1, p2;
  dm_.ResolveCustomerNames({"8001", "8002", "9001", "8001 ", "", "7777"}, p1, p2);
  EXPECT_EQ(p1, (TNameMap{{"8001", zhang}}));
  EXPECT_EQ(p2, (TNameMap{{"8002", wang}, {"9001", zhang}}));
}

}  // namespace
