// Figures of the record browser on a large record.db: 1,000,000 call records over a year,
// 200 seats, 10,000 customers. For a manager, a team leader and a seat, over the whole
// year and over one day: the count, page 1, the last page, GO to a middle page, the
// statistics (what a seat's query runs) and a LIKE filter, each through the code the click
// runs, beside the sqlite3 shell running the statement itself on the same file (its
// start-up subtracted); the whole-year manager query also beside the shell reading the
// table without an index (what every query cost before the indexes). Then every page of a
// week, one after the other as the next-page button goes, and the resident memory.
//
//   bench_records [folder]     (default: a fresh temporary folder; a folder that already
//                               holds the generated record.db is reused)
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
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
double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

long StatusKb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(std::string(key).size()));
  return -1;
}

constexpr int64_t kYearStart = 1672502400;  // 2023-01-01 00:00 local (UTC+8)
constexpr int kRecords = 1000000;
constexpr int kSeats = 200;
constexpr int kCustomers = 10000;
constexpr int kRuns = 5;

void Generate(sql::Database& db) {
  std::mt19937 rng(42);
  sql::Transaction tr(db);
  {
    sql::Statement c(db, "insert into Customer(cname, cphone1, cphone2) values (?,?,?)");
    for (int i = 0; i < kCustomers; ++i) {
      c.Bind(1, "\xbf\xcd\xbb\xa7" + std::to_string(i));  // "客户" in GBK
      c.Bind(2, "139" + std::to_string(10000000 + i));
      c.Bind(3, i % 3 == 0 ? "0755" + std::to_string(2000000 + i) : std::string());
      c.Run();
      c.Reset();
    }
  }
  sql::Statement st(db,
                    "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                    "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
                    "values (?,?,?,?,?,0,0,?,?,?)");
  std::uniform_int_distribution<int> chan(0, kSeats - 1), cust(0, kCustomers * 2), dur(0, 900), type(0, 9), lvl(1, 3);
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

std::string g_db;

// Wall time of the sqlite3 shell running the statements on the file (process start included).
double ShellRun(const std::string& script) {
  const std::string file = g_db + ".bench.sql";
  {
    std::ofstream f(file);
    f << script << "\n";
  }
  const std::string cmd = std::string(SQLITE3_SHELL) + " '" + g_db + "' < '" + file + "' > /dev/null";
  const auto a = Clock::now();
  const int rc = std::system(cmd.c_str());
  const auto b = Clock::now();
  if (rc != 0) std::printf("  (sqlite3 shell failed: %d)\n", rc);
  return Ms(a, b);
}

struct Figures {
  double min = 0, median = 0;
};
Figures Of(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return {v.front(), v[v.size() / 2]};
}

double g_shellStart = 0;

// The statement reading RecordCall without an index, as on a file without the indexes.
std::string WithoutIndexesForShell(std::string sqlText) {
  const std::string from = "from RecordCall ";
  const size_t at = sqlText.find(from);
  if (at != std::string::npos) sqlText.insert(at + from.size(), "NOT INDEXED ");
  return sqlText;
}

// Runs ours and the shell kRuns times each, alternating which goes first; the shell's
// figures have its start-up (the median of "select 1;") subtracted.
void Compare(const char* what, const std::function<void()>& ours, const std::string& shellScript, double target) {
  std::vector<double> a, b;
  for (int r = 0; r < kRuns; ++r) {
    auto runOurs = [&] {
      const auto t0 = Clock::now();
      ours();
      a.push_back(Ms(t0, Clock::now()));
    };
    auto runShell = [&] { b.push_back(std::max(0.0, ShellRun(shellScript) - g_shellStart)); };
    if (r % 2) {
      runShell();
      runOurs();
    } else {
      runOurs();
      runShell();
    }
  }
  const Figures fa = Of(a), fb = Of(b);
  std::printf("  %-28s ours min %8.1f med %8.1f ms | shell min %8.1f med %8.1f ms", what, fa.min, fa.median, fb.min,
              fb.median);
  if (target > 0) std::printf(" | target <= %.0f ms: %s", target, fa.median <= target ? "met" : "MISSED");
  std::printf("\n");
}

void RunQuery(TdmRec& dm, const char* title, const TRecordFilterInput& in, const TRecordScope& scope,
              double target, bool statistics) {
  std::printf("\n%s\n", title);
  const auto cond = BuildRecordCondition(in, scope);
  const std::string c = cond->Text();
  const auto v = cond->Values();
  TRecordTotals t = CountRecords(dm.Conn, *cond);
  const int32_t pages = PageCountFor(t.Count, 20);
  const int32_t mid = (pages + 1) / 2;
  std::printf("  %lld records, %d pages of 20, plan %s\n", static_cast<long long>(t.Count), pages,
              t.Plan == TRecordPlan::Scan ? "scan" : "indexed");
  Compare("count and total (query)", [&] { t = CountRecords(dm.Conn, *cond); },
          Inline(RecordCountSql(c), v) + ";", target);

  TCallLogModel model;
  auto load = [&](int32_t page) {
    LoadRecordPage(dm.Conn, model, &t, c, v, 20, page, dm.PageLookups(), "192.168.1.253");
  };
  Compare("page 1 (with names)", [&] { load(1); }, Inline(RecordPageSql(c, 20, 1), v) + ";", target);
  {
    // From page 1 to the last page and to a middle page: the clicks after a query.
    std::vector<double> last, middle, next;
    for (int r = 0; r < kRuns; ++r) {
      load(1);
      auto t0 = Clock::now();
      load(pages);
      last.push_back(Ms(t0, Clock::now()));
      load(1);
      t0 = Clock::now();
      load(mid);
      middle.push_back(Ms(t0, Clock::now()));
      t0 = Clock::now();
      load(std::min(mid + 1, pages));
      next.push_back(Ms(t0, Clock::now()));
    }
    std::vector<double> sl, sm;
    for (int r = 0; r < kRuns; ++r) {
      sl.push_back(std::max(0.0, ShellRun(Inline(RecordPageSql(c, 20, pages), v) + ";") - g_shellStart));
      sm.push_back(std::max(0.0, ShellRun(Inline(RecordPageSql(c, 20, mid), v) + ";") - g_shellStart));
    }
    auto line = [&](const char* what, const std::vector<double>& o, const std::vector<double>& s) {
      const Figures fo = Of(o);
      std::printf("  %-28s ours min %8.1f med %8.1f ms", what, fo.min, fo.median);
      if (!s.empty()) {
        const Figures fs = Of(s);
        std::printf(" | shell min %8.1f med %8.1f ms", fs.min, fs.median);
      } else {
        std::printf(" |                                   ");
      }
      if (target > 0) std::printf(" | target <= %.0f ms: %s", target, fo.median <= target ? "met" : "MISSED");
      std::printf("\n");
    };
    line(("last page " + std::to_string(pages)).c_str(), last, sl);
    line(("GO to page " + std::to_string(mid)).c_str(), middle, sm);
    line("next page after it", next, {});
  }
  if (statistics) {
    const std::string userName = scope.LineNo;
    std::vector<std::string> all = {userName, userName, userName};
    all.insert(all.end(), v.begin(), v.end());
    Compare("statistics",
            [&] {
              dm.RunCreateTmpStat();
              InsertSeatStatistics(dm.Conn, c, v, userName, t.Plan);
              ReadStatTotals(dm.Conn);
            },
            std::string("CREATE TEMPORARY TABLE tempStatic(U16_ChannelID INTEGER, I8_CallingNumber Char(16), "
                        "MisscallCnt int, IncallCnt int, OutCallCnt int, TotalCnt int, Totaltime int);") +
                Inline(StatisticsInsertSql(c), all) + ";" + TmpStatTotalsSql + ";",
            target);
  }
  // The same query narrowed by part of the called number (LIKE).
  TRecordFilterInput like = in;
  like.CalledNo = "1391000";
  const auto lc = BuildRecordCondition(like, scope);
  TRecordTotals lt = CountRecords(dm.Conn, *lc);
  Compare("LIKE: count", [&] { lt = CountRecords(dm.Conn, *lc); },
          Inline(RecordCountSql(lc->Text()), lc->Values()) + ";", target);
  TCallLogModel lm;
  Compare("LIKE: page 1",
          [&] { LoadRecordPage(dm.Conn, lm, &lt, lc->Text(), lc->Values(), 20, 1, dm.PageLookups(), "192.168.1.253"); },
          Inline(RecordPageSql(lc->Text(), 20, 1), lc->Values()) + ";", target);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir tmp;
  const std::string folder = argc > 1 ? argv[1] : tmp.path().toStdString();
  QDir().mkpath(QString::fromStdString(folder));
  g_db = folder + "/record.db";
  if (!QFile::exists(QString::fromStdString(g_db))) {
    const std::string cmd = std::string(SQLITE3_SHELL) + " '" + g_db + "' < '" TOLVEK_SOURCE_DIR "/data/record.sql'";
    if (std::system(cmd.c_str()) != 0) {
      std::printf("cannot make record.db from data/record.sql\n");
      return 1;
    }
    sql::Database db;
    db.Open(g_db);
    db.Exec("PRAGMA synchronous = OFF");
    const auto a = Clock::now();
    Generate(db);
    std::printf("generated %d records (%d seats) and %d customers in %.1f s\n", kRecords, kSeats, kCustomers,
                Ms(a, Clock::now()) / 1000);
  }
  DataPath = folder + "/";
  TdmRec dm;
  if (!dm.OpenDatabase()) {
    std::printf("cannot open %s\n", g_db.c_str());
    return 1;
  }
  std::printf("file %s, %.1f MB\n", g_db.c_str(), QFile(QString::fromStdString(g_db)).size() / 1048576.0);
  {
    std::vector<double> s;
    for (int r = 0; r < kRuns; ++r) s.push_back(ShellRun("select 1;"));
    g_shellStart = Of(s).median;
    std::printf("sqlite3 shell start-up (subtracted below): median %.1f ms\n", g_shellStart);
  }

  TRecordFilterInput year;
  year.StartTime = kYearStart;
  year.EndTime = kYearStart + 365 * 86400;
  TRecordFilterInput day;
  day.StartTime = kYearStart + 200 * 86400;
  day.EndTime = day.StartTime + 86400;
  TRecordScope manager;
  manager.UserLevel = 2;
  TRecordScope leader;
  leader.UserLevel = 1;
  for (int i = 0; i < 10; ++i) leader.Accounts.push_back(std::to_string(8010 + i));
  TRecordScope seat;
  seat.UserLevel = 0;
  seat.LineNo = "8005";

  RunQuery(dm, "manager (level 2), one day", day, manager, 50, false);
  RunQuery(dm, "team leader of 10 seats (level 1), one day", day, leader, 50, false);
  RunQuery(dm, "seat 8005 (level 0), one day", day, seat, 50, true);
  RunQuery(dm, "seat 8005 (level 0), whole year", year, seat, 50, true);
  RunQuery(dm, "team leader of 10 seats (level 1), whole year", year, leader, 0, false);
  RunQuery(dm, "manager (level 2), whole year", year, manager, 0, false);
  {
    // The whole-year manager count beside the shell reading the table without an index.
    const auto cond = BuildRecordCondition(year, manager);
    std::printf("\nmanager, whole year, beside the table read without an index (the cost before the indexes)\n");
    Compare("count and total", [&] { CountRecords(dm.Conn, *cond); },
            Inline(WithoutIndexesForShell(RecordCountSql(cond->Text())), cond->Values()) + ";", 0);
  }

  // Every page of one week of a manager, each as the next-page click loads it.
  {
    TRecordFilterInput week;
    week.StartTime = kYearStart + 100 * 86400;
    week.EndTime = week.StartTime + 7 * 86400;
    const auto cond = BuildRecordCondition(week, manager);
    const TRecordTotals t = CountRecords(dm.Conn, *cond);
    const int32_t pages = PageCountFor(t.Count, 20);
    TCallLogModel model;
    std::vector<double> each;
    const long before = StatusKb("VmRSS:");
    long peak = before;
    const auto a = Clock::now();
    for (int p = 1; p <= pages; ++p) {
      const auto t0 = Clock::now();
      LoadRecordPage(dm.Conn, model, &t, cond->Text(), cond->Values(), 20, p, dm.PageLookups(), "192.168.1.253");
      each.push_back(Ms(t0, Clock::now()));
      peak = std::max(peak, StatusKb("VmRSS:"));
    }
    const double total = Ms(a, Clock::now());
    const Figures f = Of(each);
    const double worst = *std::max_element(each.begin(), each.end());
    std::printf("\nevery page of a week (manager, plan %s): %lld records, %d pages of 20 in %.1f s\n",
                t.Plan == TRecordPlan::Scan ? "scan" : "indexed", static_cast<long long>(t.Count), pages,
                total / 1000);
    std::printf("  a page: min %.1f, median %.1f, worst %.1f ms | target <= 50 ms: %s\n", f.min, f.median, worst,
                worst <= 50 ? "met" : "MISSED");
    std::printf("  resident memory: %ld kB before, %ld kB peak, %ld kB after; peak of the process %ld kB\n", before,
                peak, StatusKb("VmRSS:"), StatusKb("VmHWM:"));
  }
  return 0;
}
