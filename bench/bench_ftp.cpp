// Download throughput over loopback FTP: one 200 MB file, and 1,000 recordings
// of about 2.4 MB (the cost per file is the ceiling there), fetched by our
// FTP layer, by the curl tool and by Python's ftplib reusing one connection,
// from the same server in the same run. Prints the figures.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/FtpClient.h"
#include "support/FtpServer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

static void WriteFile(const fs::path& p, size_t size) {
  fs::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary);
  std::string block(1 << 16, 'r');
  for (size_t done = 0; done < size; done += block.size()) f.write(block.data(), std::min(block.size(), size - done));
}

static double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  // A folder of this run's own: two runs at once never share one.
  const fs::path base = fs::temp_directory_path() / ("tolvek-bench-ftp-" + std::to_string(::getpid()));
  fs::remove_all(base);
  const fs::path root = base / "root", out = base / "out";
  WriteFile(root / "big" / "big.wav", 200u << 20);
  std::vector<std::string> names;
  for (int i = 0; i < files; ++i) {
    names.push_back("12_" + std::to_string(1626969600 + i) + "_0.wav");
    WriteFile(root / "202107" / "channel12" / names.back(), 2400 * 1024);
  }
  fs::create_directories(out);
  FtpServer server({"rec", "pw", root.string(), 0});
  if (!server.Start()) {
    std::fprintf(stderr, "server: %s\n", server.Error().c_str());
    return 1;
  }
  const std::string url = "ftp://127.0.0.1:" + std::to_string(server.Port());
  const double mb = 200.0;

  // Our layer.
  {
    FtpClient c;
    c.SetHost("127.0.0.1", server.Port());
    c.SetCredentials("rec", "pw");
    c.Connect();
    c.ChangeDir("/big");
    auto t0 = Clock::now();
    c.Retrieve("big.wav", (out / "big.wav").string(), c.Size("big.wav"));
    std::printf("FtpClient  200 MB: %.1f MB/s\n", mb / Seconds(t0));
    c.ChangeDir("/202107/channel12");
    t0 = Clock::now();
    for (const auto& n : names) c.Retrieve(n, (out / n).string(), c.Size(n));
    std::printf("FtpClient  %d x 2.4 MB: %.1f files/s\n", files, files / Seconds(t0));
  }
  // The curl tool: one process, one connection, every URL on the command line.
  {
    auto t0 = Clock::now();
    std::string cmd = "curl -s -u rec:pw -P - --disable-epsv " + url + "/big/big.wav -o " + (out / "c-big").string();
    if (std::system(cmd.c_str()) == 0) std::printf("curl       200 MB: %.1f MB/s\n", mb / Seconds(t0));
    fs::path list = base / "curl.cfg";
    {
      std::ofstream cfg(list);
      for (const auto& n : names)
        cfg << "url = \"" << url << "/202107/channel12/" << n << "\"\noutput = \"" << (out / ("c-" + n)).string() << "\"\n";
    }
    t0 = Clock::now();
    cmd = "curl -s -u rec:pw -P - --disable-epsv -K " + list.string();
    if (std::system(cmd.c_str()) == 0) std::printf("curl       %d x 2.4 MB: %.1f files/s\n", files, files / Seconds(t0));
  }
  // Python's ftplib on one connection, active mode.
  {
    fs::path py = base / "fetch.py";
    {
      std::ofstream f(py);
      f << "import ftplib,sys,time\n"
           "f=ftplib.FTP();f.connect('127.0.0.1',int(sys.argv[1]));f.login('rec','pw');f.set_pasv(False)\n"
           "t=time.time();o=open(sys.argv[2]+'/p-big','wb');f.retrbinary('RETR /big/big.wav',o.write,1<<16);o.close()\n"
           "print('ftplib     200 MB: %.1f MB/s'%(200/(time.time()-t)))\n"
           "f.cwd('/202107/channel12');names=sys.argv[3:];t=time.time()\n"
           "for n in names:\n"
           "  o=open(sys.argv[2]+'/p-'+n,'wb');f.size(n);f.retrbinary('RETR '+n,o.write,1<<16);o.close()\n"
           "print('ftplib     %d x 2.4 MB: %.1f files/s'%(len(names),len(names)/(time.time()-t)))\n"
           "f.quit()\n";
    }
    std::string cmd = "/usr/bin/python3 " + py.string() + " " + std::to_string(server.Port()) + " " + out.string();
    for (const auto& n : names) cmd += " " + n;
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) std::printf("ftplib failed\n");
  }
  server.Stop();
  fs::remove_all(base);
  return 0;
}
