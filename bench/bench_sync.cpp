// Merge and rebuild of the record synchronisation on big device files, beside
// the sqlite3 shell running the same statements on copies of the same files.
// Prints wall times and peak resident memory. Usage: bench_sync [history] [today]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "downloads/URecDownloadDm.h"
#include "support/DeviceDbFixture.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// VmHWM is the high-water mark of resident memory in kB, which never falls by itself; hence
// ResetPeakRss before a measured section. Returns -1 when the line is absent.
long PeakRssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
  return -1;
}

// On Linux, writing 5 here lowers the high-water mark to the current resident size. If the write
// does not succeed nothing is reported, and the peak then covers the life of the process so far.
void ResetPeakRss() {
  std::ofstream f("/proc/self/clear_refs");
  f << "5";
}

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Builds the files in a child process, so that this process's peak stays its own.
void BuildFiles(const std::string& history, const std::string& today, long nHistory, long nToday) {
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    WriteDeviceDbGenerated(history, 1, nHistory);
    WriteDeviceDbGenerated(today, nHistory + 1, nToday);
    // _exit leaves without flushing the stdio buffers or running the exit handlers copied from the
    // parent.
    _exit(0);
  }
  int st = 0;
  waitpid(pid, &st, 0);
  // A child that crashed or returned non-zero ends the benchmark, as there would be no complete
  // files to measure.
  if (!WIFEXITED(st) || WEXITSTATUS(st) != 0) {
    std::fprintf(stderr, "building the device files failed\n");
    std::exit(1);
  }
}

// Makes an SQL text literal for the attach statements, doubling inner quotes: a'b becomes 'a''b'.
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
  long nHistory = argc > 1 ? std::atol(argv[1]) : 1000000;
  long nToday = argc > 2 ? std::atol(argv[2]) : 100000;
  fs::path dir = fs::temp_directory_path() / ("tolvek_bench_sync_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string history = (dir / HistoryDbName).string();
  std::string today = (dir / TodayDbName).string();
  std::string local = (dir / "record.db").string();

  std::printf("device files: %s %ld records, %s %ld records\n", HistoryDbName, nHistory, TodayDbName, nToday);
  BuildFiles(history, today, nHistory, nToday);
  WriteLocalRecordDb(local, 1000);
  // The copies must be taken before our run, which merges into the history file and rebuilds the
  // local one; the shell then starts from the same state.
  fs::copy_file(history, dir / "shell_history.db");
  fs::copy_file(today, dir / "shell_today.db");
  fs::copy_file(local, dir / "shell_record.db");
  std::printf("history file %.1f MB, today file %.1f MB\n", fs::file_size(history) / 1e6, fs::file_size(today) / 1e6);

  // --- ours ---
  ResetPeakRss();
  long rssBefore = PeakRssKb();
  auto t0 = Clock::now();
  // The merge has to finish before the rebuild, which reads the history file by its path and
  // should find today's records there. Syncing is off on both connections, as in the shell's
  // script.
  TdmRecDownload dm;
  dm.ConnRecDDatabase = history;
  dm.Connect();
  dm.ConnRecD.Exec("PRAGMA synchronous = OFF");
  dm.MergeTodayRecords(today);
  auto t1 = Clock::now();
  sql::Database conn;
  conn.Open(local);
  conn.Exec("PRAGMA synchronous = OFF");
  RebuildRecordCall(conn, history);
  auto t2 = Clock::now();
  // Read before the count query below, so that query adds to neither our peak nor our time. The
  // shell's time does include its own count and its process start.
  long rssPeak = PeakRssKb();
  long rows = 0;
  {
    sql::Statement st(conn, "select count(*) from RecordCall");
    if (st.Step()) rows = static_cast<long>(st.Int64(0));
  }
  std::printf("tolvek : merge %.3f s, rebuild %.3f s, total %.3f s, RecordCall %ld rows, peak RSS %ld KB (before %ld KB)\n",
              Seconds(t0, t1), Seconds(t1, t2), Seconds(t0, t2), rows, rssPeak, rssBefore);

  // --- the sqlite3 shell, same statements on the copies ---
  std::string script = (dir / "shell.sql").string();
  {
    std::ofstream f(script);
    f << "PRAGMA synchronous = OFF;\n"
      << "attach " << Quote((dir / "shell_today.db").string()) << " as toMerge;"
      << "BEGIN; insert into RecordQuery select * from toMerge.RecordQuery;COMMIT; detach toMerge;\n"
      << ".open " << Quote((dir / "shell_record.db").string()) << "\n"
      << "PRAGMA synchronous = OFF;\n"
      << "attach " << Quote((dir / "shell_history.db").string()) << " as tempMerge;\n"
      << "BEGIN;Drop TABLE if EXISTS RecordCall;\n"
      << RecordCallCreateSql << ";\n"
      << "INSERT INTO RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime,"
         "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
         "select U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime,U32_RecordTime, "
         "U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp from tempMerge.RecordQuery;\n"
      << "COMMIT;\nDetach tempMerge;\n"
      << "select count(*) from RecordCall;\n";
  }
  std::string outFile = (dir / "shell.out").string();
  // Needed before the fork: freopen in the child flushes the stream it closes, so text still
  // buffered here would be printed twice.
  std::fflush(stdout);
  auto s0 = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (!std::freopen(script.c_str(), "r", stdin) || !std::freopen(outFile.c_str(), "w", stdout)) _exit(127);
    std::string db = (dir / "shell_history.db").string();
    // -bail stops at the first SQL error and gives a non-zero exit code. The 127 below is reached
    // only if the shell cannot be started.
    execl(SQLITE3_SHELL, SQLITE3_SHELL, "-bail", db.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  // wait4 also returns this one child's resource usage; Linux gives ru_maxrss in kilobytes.
  wait4(pid, &status, 0, &ru);
  auto s1 = Clock::now();
  int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::string out;
  {
    std::ifstream f(outFile);
    std::getline(f, out);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  std::printf("sqlite3: merge+rebuild %.3f s, RecordCall %s rows, peak RSS %ld KB, exit %d\n", Seconds(s0, s1),
              out.c_str(), ru.ru_maxrss, rc);

  fs::remove_all(dir);
  return 0;
}
