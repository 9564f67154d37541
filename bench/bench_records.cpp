// Figures of the record browser on a large record.db: N call records spread evenly over Y
// years, 200 seats, 10,000 customers (default 1,000,000 over one year; the large case is
// 10,000,000 over five years). For a manager, a team leader and a seat, over one year (the
// middle one of the span) and over one day: the plan decision, the count, page 1, the last
// page, GO to a middle page, the statistics (what a seat's query runs) and a LIKE filter,
// each through the code the click runs, beside the sqlite3 shell running the statement as
// it stands on the same warmed file (timed by the shell itself with ".timer on", so its
// start-up is outside the figure). Then every page of a week, one after the other as the
// next-page button goes, and the resident memory. Every target prints PASS or MISS.
//
//   bench_records [records [years [folder]]]
//
// The generated file is kept under the build folder (bench-data/records-<N>-<Y>y), so that
// a second run starts at once; a folder given holds it instead.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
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
#include "BenchFigures.h"

using bench::Figures;
using bench::Of;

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

constexpr int64_t kSpanStart = 1672502400;  // 2023-01-01 00:00 local (UTC+8)
constexpr int64_t kYear = 365 * 86400;
constexpr int kSeats = 200;
constexpr int kCustomers = 10000;
constexpr int kRuns = 5;

int64_t g_records = 1000000;
int g_years = 1;
std::string g_db;
int g_pass = 0, g_miss = 0;

const char* Verdict(bool ok) {
  ++(ok ? g_pass : g_miss);
  return ok ? "PASS" : "MISS";
}

// Fills RecordCall without its indexes (they are built afterwards from the sorted keys,
// which is much quicker than keeping them up to date row by row).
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
  // Calls spread over the span in time order, as the device writes them.
  const double step = static_cast<double>(g_years) * kYear / static_cast<double>(g_records);
  for (int64_t i = 0; i < g_records; ++i) {
    const int ch = chan(rng);
    const std::string seat = std::to_string(8000 + ch);
    const int c = cust(rng);
    const std::string other = c < kCustomers ? "139" + std::to_string(10000000 + c) : "138" + std::to_string(c);
    const int t = type(rng);
    const int callType = t < 2 ? 1 : t < 6 ? 2 : 3;
    const int64_t start = kSpanStart + static_cast<int64_t>(static_cast<double>(i) * step);
    const bool out = callType == 3;
    st.Bind(1, ch).Bind(2, out ? seat : other).Bind(3, out ? other : seat).Bind(4, start);
    st.Bind(5, callType == 1 ? 0 : dur(rng)).Bind(6, callType);
    st.Bind(7, std::to_string(ch) + "_" + std::to_string(start) + "_0.wav").Bind(8, lvl(rng));
    st.Run();
    st.Reset();
  }
  tr.Commit();
}

// Replaces each ? in order with the next value as a quoted text literal, doubling inner quotes:
// O'Neil becomes 'O''Neil'. It does not parse SQL, so a ? inside a literal would take a value too;
// once the values run out, further marks are copied unchanged.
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

std::string Trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ';' || s.back() == ' ')) s.pop_back();
  return s;
}

// One sqlite3 shell process on the file running `statements` `reps` times over, each timed
// by the shell itself; the figure of a repetition is the sum of its statements' times (ms).
std::vector<double> ShellTimes(const std::vector<std::string>& statements, int reps) {
  const std::string file = g_db + ".bench.sql";
  {
    std::ofstream f(file);
    f << ".timer on\n.output /dev/null\n";
    for (int r = 0; r < reps; ++r)
      for (const std::string& s : statements) f << Trimmed(s) << ";\n";
  }
  const std::string cmd = std::string(SQLITE3_SHELL) + " '" + g_db + "' < '" + file + "' 2>&1";
  std::vector<double> each;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char line[512];
    while (std::fgets(line, sizeof line, p)) {
      double real = 0;
      if (std::sscanf(line, "Run Time: real %lf", &real) == 1) {
        each.push_back(real * 1000);
      } else {
        std::printf("  (sqlite3 shell: %s)", line);
      }
    }
    pclose(p);
  }
  std::vector<double> out;
  const size_t k = statements.size();
  for (size_t i = 0; i + k <= each.size(); i += k) {
    double sum = 0;
    for (size_t j = 0; j < k; ++j) sum += each[i + j];
    out.push_back(sum);
  }
  return out;
}

struct Target {
  double ms = 0;        // our median at most this (0: none)
  double ofShell = 0;   // our median at most this times the shell's fastest (0: none)
};

// Runs ours and the shell kRuns times each, alternating which goes first; `prepare` runs
// before each of ours, untimed (the click before it). The shell runs its statements twice
// in each of its processes; its fastest and median over all of them are shown.
void Compare(const std::string& what, const std::function<void()>& prepare, const std::function<void()>& ours,
             const std::vector<std::string>& shell, Target target) {
  std::vector<double> a, b;
  for (int r = 0; r < kRuns; ++r) {
    auto runOurs = [&] {
      if (prepare) prepare();
      const auto t0 = Clock::now();
      ours();
      a.push_back(Ms(t0, Clock::now()));
    };
    auto runShell = [&] {
      if (shell.empty()) return;
      for (double v : ShellTimes(shell, 2)) b.push_back(v);
    };
    bench::Rotated(r, runOurs, runShell);
  }
  const Figures fa = Of(a), fb = Of(b);
  std::printf("  %-26s ours min %7.1f med %7.1f ms", what.c_str(), fa.min, fa.median);
  if (!b.empty()) {
    std::printf(" | shell min %7.1f med %7.1f ms", fb.min, fb.median);
    if (fb.min >= 1) {
      std::printf(" (%.2fx)", fa.median / fb.min);
    } else {
      std::printf(" (<1 ms) ");
    }
  }
  if (target.ms > 0) std::printf(" | <= %.0f ms: %s", target.ms, Verdict(fa.median <= target.ms));
  if (target.ofShell > 0 && !b.empty())
    std::printf(" | <= %.1fx shell: %s", target.ofShell, Verdict(fa.median <= target.ofShell * std::max(fb.min, 0.5)));
  if (target.ms <= 0 && target.ofShell <= 0) std::printf(" | no target");
  std::printf("\n");
}

// The targets of one query: every action (absolute), and the manager's year beside the
// shell; page 1 and the next page of the manager's year have no target of their own.
struct QueryTargets {
  double every = 0;
  bool managerYear = false;
};

void RunQuery(TdmRec& dm, const char* title, const TRecordFilterInput& in, const TRecordScope& scope,
              QueryTargets qt, bool statistics) {
  std::printf("\n%s\n", title);
  const auto cond = BuildRecordCondition(in, scope);
  const std::string c = cond->Text();
  const auto v = cond->Values();
  const Target every{qt.every, 0};
  const Target main = qt.managerYear ? Target{250, 1.1} : every;
  const Target minor = qt.managerYear ? Target{} : every;
  {
    std::vector<double> d;
    TRecordPlanChoice choice;
    for (int r = 0; r < 3 * kRuns; ++r) {
      const auto t0 = Clock::now();
      choice = ChooseRecordPlanFor(dm.Conn, *cond);
      d.push_back(Ms(t0, Clock::now()));
    }
    const Figures f = Of(d);
    const double worst = *std::max_element(d.begin(), d.end());
    std::printf("  plan decision: %s, about %lld rows through an index; min %.2f med %.2f worst %.2f ms | <= 5 ms: %s\n",
                choice.Plan == TRecordPlan::Scan ? "scan" : "indexed", static_cast<long long>(choice.IndexRows), f.min,
                f.median, worst, Verdict(worst <= 5));
  }
  TRecordTotals t = CountRecords(dm.Conn, *cond);
  const int32_t pages = PageCountFor(t.Count, 20);
  const int32_t mid = (pages + 1) / 2;
  std::printf("  %lld records, %d pages of 20\n", static_cast<long long>(t.Count), pages);
  auto inl = [&](const std::string& s) { return Inline(s, v); };
  Compare("count and total (query)", {}, [&] { t = CountRecords(dm.Conn, *cond); }, {inl(RecordCountSql(c))}, main);

  TCallLogModel model;
  auto load = [&](int32_t page) {
    LoadRecordPage(dm.Conn, model, &t, c, v, 20, page, dm.PageLookups(), "192.168.1.253");
  };
  // Page 1 on a fresh count, as the query button runs it (what the first page finds out
  // about the result is inside its figure).
  Compare("page 1 (with names)", [&] { t = CountRecords(dm.Conn, *cond); }, [&] { load(1); },
          {inl(RecordPageSql(c, 20, 1))}, minor);
  Compare("last page " + std::to_string(pages), [&] { load(1); }, [&] { load(pages); },
          {inl(RecordPageSql(c, 20, pages))}, main);
  Compare("GO to page " + std::to_string(mid), [&] { load(1); }, [&] { load(mid); }, {inl(RecordPageSql(c, 20, mid))},
          main);
  Compare("next page after it", [&] { load(mid); }, [&] { load(std::min(mid + 1, pages)); },
          {inl(RecordPageSql(c, 20, std::min(mid + 1, pages)))}, minor);
  if (statistics) {
    const std::string userName = scope.LineNo;
    std::vector<std::string> all = {userName, userName, userName};
    all.insert(all.end(), v.begin(), v.end());
    Compare(
        "statistics", {},
        [&] {
          dm.RunCreateTmpStat();
          InsertSeatStatistics(dm.Conn, c, v, userName, t.Plan);
          ReadStatTotals(dm.Conn);
        },
        {"DROP TABLE IF EXISTS temp.tempStatic",
         "CREATE TEMPORARY TABLE tempStatic(U16_ChannelID INTEGER, I8_CallingNumber Char(16), "
         "MisscallCnt int, IncallCnt int, OutCallCnt int, TotalCnt int, Totaltime int)",
         Inline(StatisticsInsertSql(c), all), TmpStatTotalsSql},
        every);
  }
  // The same query narrowed by part of the called number (LIKE).
  TRecordFilterInput like = in;
  like.CalledNo = "1391000";
  const auto lc = BuildRecordCondition(like, scope);
  TRecordTotals lt = CountRecords(dm.Conn, *lc);
  Compare("LIKE: count", {}, [&] { lt = CountRecords(dm.Conn, *lc); },
          {Inline(RecordCountSql(lc->Text()), lc->Values())}, main);
  TCallLogModel lm;
  Compare(
      "LIKE: page 1", [&] { lt = CountRecords(dm.Conn, *lc); },
      [&] { LoadRecordPage(dm.Conn, lm, &lt, lc->Text(), lc->Values(), 20, 1, dm.PageLookups(), "192.168.1.253"); },
      {Inline(RecordPageSql(lc->Text(), 20, 1), lc->Values())}, minor);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1) g_records = std::max<int64_t>(1000, std::atoll(argv[1]));
  if (argc > 2) g_years = std::max(1, std::atoi(argv[2]));
  const std::string folder = argc > 3 ? std::string(argv[3])
                                      : std::string(TOLVEK_BINARY_DIR) + "/bench-data/records-" +
                                            std::to_string(g_records) + "-" + std::to_string(g_years) + "y";
  QDir().mkpath(QString::fromStdString(folder));
  g_db = folder + "/record.db";
  if (!QFile::exists(QString::fromStdString(g_db))) {
    // Built under another name and renamed when complete: a run cut short leaves no half file.
    const std::string part = folder + "/record.db.part";
    QFile::remove(QString::fromStdString(part));
    const std::string cmd = std::string(SQLITE3_SHELL) + " '" + part + "' < '" TOLVEK_SOURCE_DIR "/data/record.sql'";
    if (std::system(cmd.c_str()) != 0) {
      std::printf("cannot make record.db from data/record.sql\n");
      return 1;
    }
    const auto a = Clock::now();
    {
      sql::Database db;
      db.Open(part);
      db.Exec("PRAGMA synchronous = OFF");
      db.Exec("PRAGMA journal_mode = OFF");
      for (const auto& ix : TdmRec::RecordCallIndexes()) db.Exec("DROP INDEX IF EXISTS \"" + std::string(ix.Name) + "\"");
      Generate(db);
      TdmRec::EnsureRecordCallIndexes(db);
    }
    if (!QFile::rename(QString::fromStdString(part), QString::fromStdString(g_db))) {
      std::printf("cannot rename %s\n", part.c_str());
      return 1;
    }
    std::printf("generated %lld records over %d year(s) (%d seats) and %d customers in %.1f s\n",
                static_cast<long long>(g_records), g_years, kSeats, kCustomers, Ms(a, Clock::now()) / 1000);
  }
  DataPath = folder + "/";
  TdmRec dm;
  if (!dm.OpenDatabase()) {
    std::printf("cannot open %s\n", g_db.c_str());
    return 1;
  }
  std::printf("file %s, %.1f MB, %lld records over %d year(s)\n", g_db.c_str(),
              QFile(QString::fromStdString(g_db)).size() / 1048576.0, static_cast<long long>(g_records), g_years);
  std::printf("ours: median of %d; shell: fastest and median of %d runs in %d processes, by its own timer "
              "(whole milliseconds; the ratio is our median to its fastest)\n",
              kRuns, 2 * kRuns, kRuns);
  {
    // Warm the file: both sides then read it from the page cache.
    sql::Statement st(dm.Conn, "select count(*), sum(U32_RecordTime) from RecordCall NOT INDEXED");
    st.Step();
    for (const auto& ix : TdmRec::RecordCallIndexes()) {
      sql::Statement w(dm.Conn, std::string("select count(*) from RecordCall INDEXED BY \"") + ix.Name + "\" where " +
                                    ix.Columns[0] + " is not null");
      try {
        w.Step();
      } catch (const sql::Error&) {
      }
    }
  }

  // The middle year of the span, a day and a week in it.
  const int64_t yearStart = kSpanStart + (g_years - 1) / 2 * kYear;
  TRecordFilterInput year;
  year.StartTime = yearStart;
  year.EndTime = yearStart + kYear - 1;
  TRecordFilterInput day;
  day.StartTime = yearStart + 200 * 86400;
  day.EndTime = day.StartTime + 86400;
  TRecordScope manager;
  manager.UserLevel = 2;
  TRecordScope leader;
  leader.UserLevel = 1;
  for (int i = 0; i < 10; ++i) leader.Accounts.push_back(std::to_string(8010 + i));
  TRecordScope seat;
  seat.UserLevel = 0;
  seat.LineNo = "8005";

  RunQuery(dm, "manager (level 2), one day", day, manager, {5, false}, false);
  RunQuery(dm, "team leader of 10 seats (level 1), one day", day, leader, {5, false}, false);
  RunQuery(dm, "seat 8005 (level 0), one day", day, seat, {5, false}, true);
  RunQuery(dm, "seat 8005 (level 0), one year", year, seat, {20, false}, true);
  RunQuery(dm, "team leader of 10 seats (level 1), one year", year, leader, {0, false}, false);
  RunQuery(dm, "manager (level 2), one year", year, manager, {0, true}, false);

  // Every page of one week of a manager, each as the next-page click loads it.
  {
    TRecordFilterInput week;
    week.StartTime = yearStart + 100 * 86400;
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
    std::printf("  a page: min %.1f, median %.1f, worst %.1f ms | worst <= 30 ms: %s\n", f.min, f.median, worst,
                Verdict(worst <= 30));
    // Then back and forth over the manager's year: the far pages, the middle, and steps.
    const auto yc = BuildRecordCondition(year, manager);
    const TRecordTotals yt = CountRecords(dm.Conn, *yc);
    const int32_t ypages = PageCountFor(yt.Count, 20);
    for (int32_t p : {1, ypages, ypages / 2, ypages / 2 + 1, ypages / 3, 2, ypages - 1}) {
      LoadRecordPage(dm.Conn, model, &yt, yc->Text(), yc->Values(), 20, p, dm.PageLookups(), "192.168.1.253");
      peak = std::max(peak, StatusKb("VmRSS:"));
    }
    const long after = StatusKb("VmRSS:");
    std::printf("  resident memory while paging: %ld kB before, %ld kB peak, %ld kB after | growth <= 8 MB: %s\n",
                before, peak, after, Verdict(peak - before <= 8 * 1024));
    std::printf("  peak of the process %ld kB\n", StatusKb("VmHWM:"));
  }
  std::printf("\n%d PASS, %d MISS\n", g_pass, g_miss);
  return 0;
}
