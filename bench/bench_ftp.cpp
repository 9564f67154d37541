// Download throughput over loopback FTP through the paths the user's clicks
// run, beside the plain tools on the same data from the same server in the
// same run:
//   recordings: "下载录音" — TDownloadRecFileThread working off RecFileQueue
//     with its progress dialog — beside the curl program (one process, one
//     connection, every URL) and /usr/bin/python3 ftplib on one connection;
//   one 200 MB file: "同步本地记录" — TDownloadDBThread fetching the device's
//     history file — beside curl and ftplib fetching the same file.
// Every tool's time includes its connect and login; the order of the tools is
// rotated every round and every tool's output is deleted before the next one.
// Prints min and median of each and the ratios of the medians.
//
//   bench_ftp [files=200] [rounds=5]
#include <unistd.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <vector>

#include "common/UGlobals.h"
#include "common/Util.h"
#include "data/URecdm.h"
#include "downloads/UDownloadDBThread.h"
#include "downloads/UDownloadRecFileThread.h"
#include "downloads/UEditUp.h"
#include "downloads/URecDownloadDm.h"
#include "platform/FtpClient.h"
#include "support/DeviceDbFixture.h"
#include "support/FtpServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Every box is answered at once: the bench has nobody to click.
class SilentPresenter : public IMessagePresenter {
 public:
  bool Show(const MsgBoxRequest&) override { return true; }
  bool Input(const InputBoxRequest&, QString&) override { return false; }
  bool ChooseFile(const FileDialogRequest&, QString&) override { return false; }
  int RunDialog(QDialog&) override { return 0; }
};

void WriteFile(const fs::path& p, size_t size, char seed) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  std::string block(1 << 16, seed);
  for (size_t done = 0; done < size; done += block.size()) f.write(block.data(), std::min(block.size(), size - done));
}

// A device history file of about `bytes`: a few RecordQuery rows and padding,
// so that the sync's merge and rebuild are short beside the transfer.
void WriteBigHistory(const std::string& path, size_t bytes) {
  WriteDeviceDb(path, MakeDeviceRecords(1, 3));
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "CREATE TABLE pad(b BLOB); BEGIN", nullptr, nullptr, nullptr);
  for (size_t done = 0; done < bytes; done += 1 << 20)
    sqlite3_exec(db, "INSERT INTO pad VALUES (randomblob(1048576))", nullptr, nullptr, nullptr);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Runs the UI thread's events until done() holds (or 10 minutes pass).
template <class Done>
void PumpUntil(Done done) {
  const auto until = Clock::now() + std::chrono::minutes(10);
  while (!done() && Clock::now() < until) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
}

// The moment cond() first holds, seen by a thread of its own (the UI thread
// may be inside a hand-over meanwhile).
class Watch {
 public:
  template <class Cond>
  explicit Watch(Cond cond) : thread_([this, cond] {
      while (!cond()) std::this_thread::sleep_for(std::chrono::microseconds(200));
      at_ = Clock::now();
      done_ = true;
    }) {}
  ~Watch() { thread_.join(); }
  bool Done() const { return done_.load(); }
  Clock::time_point At() const { return at_; }

 private:
  Clock::time_point at_;
  std::atomic<bool> done_{false};
  std::thread thread_;
};

std::string Run(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

struct Figures {
  std::vector<double> v;
  double Min() const { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
  double Max() const { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }
  double Median() const {
    if (v.empty()) return 0;
    std::vector<double> s = v;
    std::sort(s.begin(), s.end());
    return s.size() % 2 ? s[s.size() / 2] : (s[s.size() / 2 - 1] + s[s.size() / 2]) / 2;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int files = argc > 1 ? std::atoi(argv[1]) : 200;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const size_t fileBytes = 2400 * 1024, bigBytes = 200u << 20;

  // A folder of this run's own: two runs at once never share one.
  const fs::path base = fs::temp_directory_path() / ("tolvek-bench-ftp-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path root = base / "root", out = base / "out";
  AppPath = (base / "app").string() + "/";
  DataPath = AppPath + "Data/";
  RecordsPath = DataPath + "Records/";
  fs::create_directories(DataPath);
  fs::create_directories(out);

  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) {
    // 1626969600 is 2021-07-23 in Asia/Shanghai: /202107/channel12.
    names.push_back("12_" + std::to_string(1626969600 + i) + "_0.wav");
    WriteFile(root / "202107" / "channel12" / names.back(), fileBytes, static_cast<char>('a' + i % 26));
  }
  WriteBigHistory((root / HistoryDbName).string(), bigBytes);
  WriteDeviceDb((root / TodayDbName).string(), MakeDeviceRecords(4, 2));
  const double bigMB = static_cast<double>(fs::file_size(root / HistoryDbName)) / (1 << 20);

  FtpServer server({"rec", "pw", root.string(), 0});
  if (!server.Start()) {
    std::fprintf(stderr, "server: %s\n", server.Error().c_str());
    return 1;
  }
  const std::string url = "ftp://127.0.0.1:" + std::to_string(server.Port());

  SetMessagePresenter(std::make_unique<SilentPresenter>());
  WriteLocalRecordDb(DataPath + "record.db", 0);
  auto db = std::make_unique<TdmRec>();
  dmRec = db.get();
  if (!dmRec->OpenDatabase()) {
    std::fprintf(stderr, "record.db does not open\n");
    return 1;
  }
  dmRec->Conn.Exec("DELETE FROM RecDevices");
  TDeviceRow row;
  row.nid = 1;
  row.cip_address = "127.0.0.1";
  row.cftp_user = "rec";
  row.cftp_password = "pw";
  row.cftp_password_null = false;
  dmRec->PostDevice(row);
  auto recDm = std::make_unique<TdmRecDownload>();
  dmRecDownload = recDm.get();

  TRecFileQueue queue;
  auto fileThread = std::make_unique<TDownloadRecFileThread>(queue);
  fileThread->SetFtpPort(server.Port());
  auto syncThread = std::make_unique<TDownloadDBThread>();
  DownloadDBThread = syncThread.get();
  syncThread->FtpPort = server.Port();
  int syncFinishes = 0;
  syncThread->OnSyncCall = [&](const char* call, const QString&) {
    if (std::string(call) == "finish") ++syncFinishes;
  };

  const fs::path localDir = fs::path(RecordsPath) / "127.0.0.1" / "202107" / "channel12";
  const fs::path script = base / "fetch.py";
  {
    std::ofstream f(script);
    f << "import ftplib,sys,time\n"
         "port,outdir,mode=int(sys.argv[1]),sys.argv[2],sys.argv[3]\n"
         "t=time.perf_counter()\n"
         "f=ftplib.FTP();f.connect('127.0.0.1',port);f.login('rec','pw');f.set_pasv(False);f.voidcmd('TYPE I')\n"
         "if mode=='big':\n"
         "  n='" << HistoryDbName << "';f.size(n)\n"
         "  with open(outdir+'/'+n,'wb') as o: f.retrbinary('RETR '+n,o.write,1<<16)\n"
         "else:\n"
         "  f.cwd('/202107/channel12')\n"
         "  for n in sys.argv[4:]:\n"
         "    f.size(n)\n"
         "    with open(outdir+'/'+n,'wb') as o: f.retrbinary('RETR '+n,o.write,1<<16)\n"
         "print(time.perf_counter()-t)\n"
         "f.quit()\n";
  }
  const fs::path curlList = base / "curl.cfg";
  {
    std::ofstream cfg(curlList);
    for (const auto& n : names)
      cfg << "url = \"" << url << "/202107/channel12/" << n << "\"\noutput = \"" << (out / n).string() << "\"\n";
  }
  auto sumOfLines = [](const std::string& text) {
    double sum = 0;
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      sum += std::atof(text.substr(pos, end - pos).c_str());
      pos = end + 1;
    }
    return sum;
  };

  // --- the tools -------------------------------------------------------------
  auto ourFiles = [&]() -> double {
    fs::remove_all(RecordsPath);
    std::vector<std::string> items;
    for (int i = 0; i < files; ++i) items.push_back("1," + names[i] + ",r" + std::to_string(i) + "_0000.wav");
    queue.Append(items);
    TFormEditUp::Start(QString::fromUtf8("设备录音下载"), QString(), queue.Count());
    const auto t0 = Clock::now();
    double s;
    {
      Watch end([&] { return queue.Empty() && fileThread->Suspended(); });
      fileThread->Resume();
      PumpUntil([&] { return end.Done(); });
      s = Seconds(end.At() - t0);
    }
    PumpUntil([&] { return FormEditUp->btnClose->isEnabled() && !FormEditUp->isVisible(); });
    int present = 0;
    for (int i = 0; i < files; ++i) present += fs::exists(localDir / ("r" + std::to_string(i) + "_0000.wav"));
    if (present != files || FormEditUp->CompletedParts() != files)
      std::printf("  (ours: %d of %d files, %d steps)\n", present, files, FormEditUp->CompletedParts());
    return s;
  };
  // The FTP layer alone on the same files (no thread, no dialog): where the
  // download path's time goes.
  auto layerFiles = [&]() -> double {
    fs::remove_all(out);
    fs::create_directories(out);
    const auto t0 = Clock::now();
    try {
      FtpClient c;
      c.SetHost("127.0.0.1", server.Port());
      c.SetCredentials("rec", "pw");
      c.Connect();
      c.ChangeDir("/202107/channel12");
      for (const auto& n : names) c.Retrieve(n, (out / n).string(), c.Size(n));
    } catch (const std::exception& e) {
      std::printf("  (layer: %s)\n", e.what());
      return 0;
    }
    return Seconds(Clock::now() - t0);
  };
  auto curlFiles = [&]() -> double {
    fs::remove_all(out);
    fs::create_directories(out);
    return sumOfLines(Run("curl -s -u rec:pw -P - --disable-epsv -w '%{time_total}\\n' -K " + curlList.string()));
  };
  auto pyFiles = [&]() -> double {
    fs::remove_all(out);
    fs::create_directories(out);
    std::string cmd = "/usr/bin/python3 " + script.string() + " " + std::to_string(server.Port()) + " " +
                      out.string() + " files";
    for (const auto& n : names) cmd += " " + n;
    return std::atof(Run(cmd).c_str());
  };
  auto ourSync = [&]() -> double {
    fs::remove(DataPath + HistoryDbName);
    fs::remove(DataPath + TodayDbName);
    dmRecDownload->Disconnect();
    const int before = syncFinishes;
    TFormEditUp::Start(QString::fromUtf8("正在同步本地通话记录..."), QString(), 3);
    syncThread->Task.HostIP = std::string_view("127.0.0.1");
    syncThread->Task.FtpUser = std::string_view("rec");
    syncThread->Task.FtpPassword = std::string_view("pw");
    const auto t0 = Clock::now();
    double s;
    {
      const std::string target = DataPath + HistoryDbName;
      Watch end([&] {
        std::error_code ec;
        return fs::exists(target, ec);  // put in place under its name only once complete
      });
      syncThread->Resume();
      PumpUntil([&] { return end.Done(); });
      s = Seconds(end.At() - t0);
    }
    PumpUntil([&] { return syncFinishes > before && syncThread->Idle(); });
    return s;
  };
  auto curlBig = [&]() -> double {
    fs::remove_all(out);
    fs::create_directories(out);
    return std::atof(Run("curl -s -u rec:pw -P - --disable-epsv -w '%{time_total}' -o " + (out / "big").string() +
                         " " + url + "/" + HistoryDbName)
                         .c_str());
  };
  auto pyBig = [&]() -> double {
    fs::remove_all(out);
    fs::create_directories(out);
    return std::atof(
        Run("/usr/bin/python3 " + script.string() + " " + std::to_string(server.Port()) + " " + out.string() + " big")
            .c_str());
  };

  struct Tool {
    const char* name;
    std::function<double()> run;
    Figures rate;
  };
  std::vector<Tool> fileTools = {{"download thread + dialog", ourFiles, {}},
                                 {"curl", curlFiles, {}},
                                 {"ftplib", pyFiles, {}},
                                 {"FtpClient alone", layerFiles, {}}};
  std::vector<Tool> bigTools = {{"sync thread", ourSync, {}}, {"curl", curlBig, {}}, {"ftplib", pyBig, {}}};
  for (int r = 0; r < rounds; ++r) {
    for (size_t k = 0; k < fileTools.size(); ++k) {
      Tool& t = fileTools[(r + k) % fileTools.size()];
      const double s = t.run();
      if (s > 0) t.rate.v.push_back(files / s);
    }
    for (int k = 0; k < 3; ++k) {
      Tool& t = bigTools[(r + k) % 3];
      const double s = t.run();
      if (s > 0) t.rate.v.push_back(bigMB / s);
    }
    std::fprintf(stderr, "round %d of %d done\n", r + 1, rounds);
  }

  std::printf("%d recordings of %zu KB each, %d rounds, connect and login included\n", files, fileBytes / 1024,
              rounds);
  for (const Tool& t : fileTools)
    std::printf("  %-26s files/s  min %7.1f  median %7.1f  max %7.1f\n", t.name, t.rate.Min(), t.rate.Median(),
                t.rate.Max());
  std::printf("  download thread / ftplib (median): %.2fx   (target >= 1.0x)\n",
              fileTools[0].rate.Median() / fileTools[2].rate.Median());
  std::printf("one file of %.0f MB, %d rounds, connect and login included\n", bigMB, rounds);
  for (const Tool& t : bigTools)
    std::printf("  %-26s MB/s     min %7.1f  median %7.1f  max %7.1f\n", t.name, t.rate.Min(), t.rate.Median(),
                t.rate.Max());
  std::printf("  sync thread / curl (median): %.2fx   (target >= 0.9x)\n",
              bigTools[0].rate.Median() / bigTools[1].rate.Median());

  fileThread.reset();
  syncThread.reset();
  DownloadDBThread = nullptr;
  delete FormEditUp;
  dmRecDownload = nullptr;
  recDm.reset();
  dmRec = nullptr;
  db.reset();
  server.Stop();
  fs::remove_all(base);
  return 0;
}
