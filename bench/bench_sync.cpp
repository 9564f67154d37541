// The record synchronisation on big files: the merge of the current day's file into the
// history file, and the replacement of a local RecordCall of 1,000,000 records by the
// history's 1,000,000 (with the indexes), each beside the sqlite3 shell running the same
// statements on copies of the same files; and, while our rebuild runs, how long a
// one-row statement of the user interface waits (a thread issuing one after another on
// the program's connection). Our connections keep record.db's durable setting
// (synchronous = NORMAL in WAL mode); the shell runs as before with synchronous = OFF,
// so that ratio includes what durability costs, and once more with the same
// durability. Runs rotate which tool goes first; min and median.
//
//   bench_sync [history records] [today records] [rounds]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "data/URecdm.h"
#include "downloads/URecDownloadDm.h"
#include "support/DeviceDbFixture.h"
#include "BenchFigures.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using bench::Figures;
using bench::Of;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double, std::milli>(b - a).count(); }

// Makes an SQL text literal for the attach statements, doubling inner quotes: a'b becomes 'a''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

// Wall time of the shell running the script on db.
double Shell(const std::string& db, const std::string& script, const std::string& scriptFile) {
  {
    std::ofstream f(scriptFile);
    f << script;
  }
  std::fflush(stdout);
  const auto a = Clock::now();
  const pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(scriptFile.c_str(), "r", stdin) || !std::freopen("/dev/null", "w", stdout)) _exit(127);
    execl(SQLITE3_SHELL, SQLITE3_SHELL, "-bail", db.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = Ms(a, Clock::now());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::printf("  (sqlite3 shell failed)\n");
  return ms;
}

void CopyFresh(const fs::path& from, const fs::path& to) {
  for (const char* s : {"", "-wal", "-shm", "-journal"}) fs::remove(to.string() + s);
  fs::copy_file(from, to);
}

const char* const kFill =
    "INSERT INTO RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime,"
    "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
    "select U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime,U32_RecordTime, "
    "U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp from tempMerge.RecordQuery;\n";

}  // namespace

int main(int argc, char** argv) {
  const long nHistory = argc > 1 ? std::atol(argv[1]) : 1000000;
  const long nToday = argc > 2 ? std::atol(argv[2]) : 100000;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 4;
  const fs::path dir = fs::temp_directory_path() / ("tolvek_bench_sync_" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path history = dir / HistoryDbName, today = dir / TodayDbName, local = dir / "local.db";
  const fs::path work = dir / "record.db", workHistory = dir / "work_history.db";

  std::printf("device files: %ld + %ld records; local RecordCall: %ld records\n", nHistory, nToday, nHistory);
  WriteDeviceDbGenerated(history.string(), 1, nHistory);
  WriteDeviceDbGenerated(today.string(), nHistory + 1, nToday);
  // The local record.db as shipped (with the indexes), holding a year of records already.
  {
    const std::string cmd = std::string(SQLITE3_SHELL) + " '" + local.string() + "' < '" TOLVEK_SOURCE_DIR
                            "/data/record.sql'";
    if (std::system(cmd.c_str()) != 0) return 1;
    sql::Database db;
    db.Open(local.string());
    db.Exec("PRAGMA synchronous = OFF");
    sql::Statement at(db, "ATTACH ?1 AS tempMerge");
    at.BindUtf8(1, history.string());
    at.Run();
    db.Exec(kFill);
    db.Exec("DETACH tempMerge");
  }
  std::printf("history file %.1f MB, today file %.1f MB, local record.db %.1f MB\n", fs::file_size(history) / 1e6,
              fs::file_size(today) / 1e6, fs::file_size(local) / 1e6);

  // --- the merge of the current day's file ---
  std::vector<double> mergeOurs, mergeShell;
  const std::string mergeScript = "PRAGMA synchronous = OFF;\nattach " + Quote(today.string()) +
                                  " as toMerge;BEGIN; insert into RecordQuery select * from toMerge.RecordQuery;"
                                  "COMMIT; detach toMerge;\n";
  for (int r = 0; r < rounds; ++r) {
    auto ours = [&] {
      CopyFresh(history, workHistory);
      const auto a = Clock::now();
      TdmRecDownload dm;
      dm.ConnRecDDatabase = workHistory.string();
      dm.Connect();
      dm.ConnRecD.Exec("PRAGMA synchronous = OFF");
      dm.MergeTodayRecords(today.string());
      mergeOurs.push_back(Ms(a, Clock::now()));
    };
    auto shell = [&] {
      CopyFresh(history, workHistory);
      mergeShell.push_back(Shell(workHistory.string(), mergeScript, (dir / "merge.sql").string()));
    };
    bench::Rotated(r, ours, shell);
  }

  // --- the rebuild of RecordCall, with a user-interface statement running meanwhile ---
  std::vector<double> rebuildOurs, rebuildShell, rebuildShellDurable, waitMax, waitMedian;
  long statements = 0;
  std::string shellScript = "PRAGMA synchronous = OFF;\nattach " + Quote(history.string()) + " as tempMerge;\n" +
                            "BEGIN;Drop TABLE if EXISTS RecordCall;COMMIT;\n" + RecordCallCreateSql + ";\n" + kFill;
  for (const auto& ix : TdmRec::RecordCallIndexes()) shellScript += TdmRec::RecordCallIndexSql(ix, "RecordCall", "") + ";\n";
  shellScript += "Detach tempMerge;\n";
  // The same with record.db's durability (WAL, synchronous = NORMAL; the shell's
  // closing checkpoint syncs the file as our rebuild's final checkpoint does).
  const std::string durableScript =
      "PRAGMA journal_mode = WAL;\nPRAGMA synchronous = NORMAL;\n" + shellScript.substr(shellScript.find('\n') + 1);
  for (int r = 0; r < rounds; ++r) {
    auto ours = [&] {
      CopyFresh(local, work);
      sql::Database ui;  // the program's connection, as TdmRec::OpenDatabase leaves it
      ui.Open(work.string());
      ui.Exec("PRAGMA journal_mode = WAL");
      TdmRec::UseSafeSync(ui);
      std::atomic<bool> done{false};
      std::vector<double> waits;
      std::thread reader([&] {
        std::mt19937 rng(1);
        std::uniform_int_distribution<int64_t> id(1, nHistory);
        while (!done.load()) {
          const auto a = Clock::now();
          sql::Statement st(ui, "select * from RecordCall where I32_Id = ?");
          st.Bind(1, id(rng));
          st.Step();
          waits.push_back(Ms(a, Clock::now()));
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
      });
      const auto a = Clock::now();
      RebuildRecordCall(ui, history.string());
      rebuildOurs.push_back(Ms(a, Clock::now()));
      done.store(true);
      reader.join();
      const Figures w = Of(waits);
      waitMax.push_back(*std::max_element(waits.begin(), waits.end()));
      waitMedian.push_back(w.median);
      statements += static_cast<long>(waits.size());
    };
    auto shell = [&] {
      CopyFresh(local, work);
      rebuildShell.push_back(Shell(work.string(), shellScript, (dir / "rebuild.sql").string()));
    };
    auto shellDurable = [&] {
      CopyFresh(local, work);
      rebuildShellDurable.push_back(Shell(work.string(), durableScript, (dir / "rebuild.sql").string()));
    };
    const std::function<void()> order[3] = {ours, shell, shellDurable};
    for (int k = 0; k < 3; ++k) order[(k + r) % 3]();
  }
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);

  const Figures mo = Of(mergeOurs), ms = Of(mergeShell), ro = Of(rebuildOurs), rs = Of(rebuildShell);
  const Figures wm = Of(waitMax), wmed = Of(waitMedian), rd = Of(rebuildShellDurable);
  std::printf("\nmerge of %ld records:    ours min %8.0f med %8.0f ms | shell min %8.0f med %8.0f ms | ratio %.2f\n",
              nToday, mo.min, mo.median, ms.min, ms.median, mo.median / ms.median);
  std::printf("rebuild of %ld records: ours min %8.0f med %8.0f ms | shell min %8.0f med %8.0f ms | ratio %.2f "
              "(target <= 1.10: %s)\n",
              nHistory, ro.min, ro.median, rs.min, rs.median, ro.median / rs.median,
              ro.median / rs.median <= 1.10 ? "met" : "MISSED");
  std::printf("rebuild beside the shell with the same durability (WAL, NORMAL): shell min %8.0f med %8.0f ms | "
              "ratio %.2f (target <= 1.10: %s)\n",
              rd.min, rd.median, ro.median / rd.median, ro.median / rd.median <= 1.10 ? "met" : "MISSED");
  std::printf("a one-row UI statement during our rebuild (%ld statements in %d rebuilds): longest wait min %.1f "
              "med %.1f ms, median wait %.2f ms (target <= 50 ms: %s)\n",
              statements, rounds, wm.min, wm.median, wmed.median, wm.median <= 50 ? "met" : "MISSED");
  std::printf("peak resident memory of this process %ld kB\n", ru.ru_maxrss);
  fs::remove_all(dir);
  return 0;
}
