// Figures of the record browser on a large record.db: a generated year of 1,000,000 call
// records and 10,000 customers; the count, first and last page and statistics of a level-0
// query for one day and a level-2 query for one month with a number filter, each beside the
// same SQL run by the sqlite3 shell; and the resident memory while paging through all pages.
//
//   bench_records [folder]     (default: a fresh temporary folder)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/UGlobals.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "records/URecordQuery.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

long RssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

constexpr int64_t kYearStart = 1672502400;  // 2023-01-01 00:00 local (UTC+8)
constexpr int kRecords = 1000000;
constexpr int kCustomers = 10000;

void Generate(TdmRec& dm) {
  std::mt19937 rng(42);
  sql::Transaction tr(dm.Conn);
  {
    sql::Statement c(dm.Conn, "insert into Customer(cname, cphone1, cphone2) values (?,?,?)");
    for (int i = 0; i < kCustomers; ++i) {
      c.Bind(1, "\xbf\xcd\xbb\xa7" + std::to_string(i));  // "客户" in GBK
      c.Bind(2, "139" + std::to_string(10000000 + i));
      c.Bind(3, i % 3 == 0 ? "0755" + std::to_string(2000000 + i) : std::string());
      c.Run();
      c.Reset();
    }
  }
  {
  sql::Statement st(dm.Conn,
                    "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                    "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
                    "values (?,?,?,?,?,0,0,?,?,?)");
  std::uniform_int_distribution<int> chan(0, 199), cust(0, kCustomers * 2), dur(0, 900), type(0, 9), lvl(1, 3);
  // Calls spread over the year in time order, as the device writes them.
  const double step = 365.0 * 86400 / kRecords;
  for (int i = 0; i < kRecords; ++i) {
    const int ch = chan(rng);
    const std::string seat = std::to_string(8000 + ch);
    const int c = cust(rng);
    const std::string other = c < kCustomers ? "139" + std::to_string(10000000 + c) : "138" + std::to_string(c);
    const int t = type(rng);
    const int callType = t < 2 ? 1 : t < 6 ? 2 : 3;
    const int64_t start = kYearStart + static_cast<int64_t>(i * step);
    const bool out = callType == 3;
    st.Bind(1, ch).Bind(2, out ? seat : other).Bind(3, out ? other : seat).Bind(4, start);
    st.Bind(5, callType == 1 ? 0 : dur(rng)).Bind(6, callType);
    st.Bind(7, std::to_string(ch) + "_" + std::to_string(start) + "_0.wav").Bind(8, lvl(rng));
    st.Run();
    st.Reset();
  }
  }
  tr.Commit();
}

std::string Inline(const std::string& sqlText, const std::vector<std::string>& values) {
  std::string out;
  size_t k = 0;
  for (char ch : sqlText) {
    if (ch == '?' && k < values.size()) {
      out += '\'';
      for (char v : values[k++]) out += v == '\'' ? std::string("''") : std::string(1, v);
      out += '\'';
    } else {
      out += ch;
    }
  }
  return out;
}

// Wall time of the sqlite3 shell running the statements on the file (process start included).
double ShellMs(const std::string& db, const std::string& script) {
  const std::string file = db + ".bench.sql";
  {
    std::ofstream f(file);
    f << script << "\n";
  }
  const std::string cmd = std::string(SQLITE3_SHELL) + " '" + db + "' < '" + file + "' > /dev/null";
  const auto a = Clock::now();
  const int rc = std::system(cmd.c_str());
  const auto b = Clock::now();
  if (rc != 0) std::printf("  (sqlite3 shell failed: %d)\n", rc);
  return Ms(a, b);
}

void RunQuery(TdmRec& dm, const std::string& dbPath, const char* title, const TRecordFilterInput& in,
              const TRecordScope& scope, const std::string& userName) {
  std::printf("\n%s\n", title);
  const auto cond = BuildRecordCondition(in, scope);
  const std::string c = cond->Text();
  const auto v = cond->Values();
  TCustomerLookups lk{[&](const std::string& n) { return dm.LookupPhone1(n); },
                      [&](const std::string& n) { return dm.LookupPhone2(n); }};

  auto a = Clock::now();
  const TRecordTotals t = CountRecords(dm.Conn, c, v);
  auto b = Clock::now();
  const int32_t pages = PageCountFor(t.Count, 20);
  std::printf("  %lld records, %d pages of 20\n", static_cast<long long>(t.Count), pages);
  const double shellBase = ShellMs(dbPath, "select 1;");
  std::printf("  sqlite3 shell start-up alone      %9.1f ms\n", shellBase);
  std::printf("  count and total                   %9.1f ms   shell %9.1f ms\n", Ms(a, b),
              ShellMs(dbPath, Inline(RecordCountSql(c), v) + ";"));

  TCallLogModel model;
  for (int page : {1, static_cast<int>(pages)}) {
    const std::string sqlText = RecordPageSql(c, 20, page);
    a = Clock::now();
    dm.RefreshLookups();
    model.Open(dm.Conn, sqlText, v, lk, "192.168.1.253");
    b = Clock::now();
    std::printf("  page %-6d (with lookups)          %9.1f ms   shell %9.1f ms\n", page, Ms(a, b),
                ShellMs(dbPath, Inline(sqlText, v) + ";"));
  }

  a = Clock::now();
  dm.RunCreateTmpStat();
  InsertSeatStatistics(dm.Conn, c, v, userName);
  const TStatTotals s = ReadStatTotals(dm.Conn);
  b = Clock::now();
  std::printf("  statistics (%lld calls)           %9.1f ms   shell %9.1f ms\n", static_cast<long long>(s.TotalCnt),
              Ms(a, b),
              ShellMs(dbPath, std::string(
                                  "CREATE TEMPORARY TABLE tempStatic(U16_ChannelID INTEGER, I8_CallingNumber Char(16), "
                                  "MisscallCnt int, IncallCnt int, OutCallCnt int, TotalCnt int, Totaltime int);") +
                                  Inline(StatisticsInsertSql(c), [&] {
                                    std::vector<std::string> all = {userName, userName, userName};
                                    all.insert(all.end(), v.begin(), v.end());
                                    return all;
                                  }()) +
                                  ";" + TmpStatTotalsSql + ";"));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp;
  const std::string folder = argc > 1 ? argv[1] : tmp.path().toStdString();
  QDir().mkpath(QString::fromStdString(folder));
  const std::string db = folder + "/record.db";
  TdmRec dm;
  if (!QFile::exists(QString::fromStdString(db))) {
    if (!QFile::copy(QStringLiteral(TOLVEK_BINARY_DIR "/app/Data/record.db"), QString::fromStdString(db))) {
      // No built record.db: make one from the shipped schema.
      const std::string cmd = std::string(SQLITE3_SHELL) + " '" + db + "' < '" TOLVEK_SOURCE_DIR "/data/record.sql'";
      if (std::system(cmd.c_str()) != 0) {
        std::printf("cannot make record.db from data/record.sql\n");
        return 1;
      }
    }
    dm.Conn.Open(db);
    dm.Conn.Exec("PRAGMA synchronous = OFF");
    const auto a = Clock::now();
    Generate(dm);
    std::printf("generated %d records and %d customers in %.1f s\n", kRecords, kCustomers,
                Ms(a, Clock::now()) / 1000);
  } else {
    dm.Conn.Open(db);
  }
  std::printf("file %s, %.1f MB\n", db.c_str(), QFile(QString::fromStdString(db)).size() / 1048576.0);
  dm.RefreshLookups();

  // Level 0, seat 8005, one day in June.
  TRecordFilterInput day;
  day.StartTime = kYearStart + 160 * 86400;
  day.EndTime = day.StartTime + 86400;
  TRecordScope seat;
  seat.UserLevel = 0;
  seat.LineNo = "8005";
  RunQuery(dm, db, "level 0, one day, seat 8005", day, seat, "8005");

  // Level 2, one month, called numbers containing "1391000".
  TRecordFilterInput month;
  month.StartTime = kYearStart + 151 * 86400;
  month.EndTime = month.StartTime + 30 * 86400;
  month.CalledNo = "1391000";
  TRecordScope manager;
  manager.UserLevel = 2;
  RunQuery(dm, db, "level 2, one month, called number like %1391000%", month, manager, "8005");

  // Resident memory while paging through every page of the level-2 one-day query.
  {
    TRecordFilterInput in = day;
    const auto cond = BuildRecordCondition(in, manager);
    const TRecordTotals t = CountRecords(dm.Conn, cond->Text(), cond->Values());
    const int32_t pages = PageCountFor(t.Count, 50);
    TCallLogModel model;
    TCustomerLookups lk{[&](const std::string& n) { return dm.LookupPhone1(n); },
                        [&](const std::string& n) { return dm.LookupPhone2(n); }};
    const long before = RssKb();
    long peak = before;
    const auto a = Clock::now();
    for (int p = 1; p <= pages; ++p) {
      model.Open(dm.Conn, RecordPageSql(cond->Text(), 50, p), cond->Values(), lk, "192.168.1.253");
      peak = std::max(peak, RssKb());
    }
    std::printf("\npaging level 2, one day: %lld records, %d pages of 50 in %.1f s (%.1f ms a page)\n",
                static_cast<long long>(t.Count), pages, Ms(a, Clock::now()) / 1000,
                Ms(a, Clock::now()) / std::max(pages, 1));
    std::printf("  resident memory: %ld kB before, %ld kB peak, %ld kB after\n", before, peak, RssKb());
  }
  return 0;
}
