// tolvek_simdevice: plays a recording device on 127.0.0.1 so that the program
// can be tried without hardware. Start it, then start tolvek with device
// address 127.0.0.1 and the account and password given here. Commands are read
// from standard input (type "help"). Its file side serves over FTP the
// recording and the record databases of every call record it sends.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/Gbk.h"
#include "support/SimDevice.h"
#include "support/SimFileSide.h"

namespace {

void Usage() {
  std::puts(
      "usage: tolvek_simdevice [options]\n"
      "  --account TEXT      seat account (default 8003)\n"
      "  --password TEXT     seat password (default 123456)\n"
      "  --line TEXT         line number the login answer carries (default: the account)\n"
      "  --channel N         the seat's channel number (default 3)\n"
      "  --lines N           number of lines of the device (default 8)\n"
      "  --level N           seat level 0, 1 or 2 (default 0)\n"
      "  --sync-level N      seat-state right 0..3 (default 1; 2 own group, 3 all lines)\n"
      "  --download-level N  download right 0..3 (default 1: own channel)\n"
      "  --listen-level N    listen right (default 1; 0: none)\n"
      "  --code TEXT         login code handed out (at most 15 characters)\n"
      "  --cmd-port N        command port (default 4012)\n"
      "  --cloud-port N      cloud-seat port (default 4014)\n"
      "  --client-port N     port notices go to before the first request (default 6000)\n"
      "  --demo SECONDS      every SECONDS: a call on the seat's line, its end and its record\n"
      "  --monitor-status N  status of the answer to a listen request (default 1: accepted;\n"
      "                      an accepted start streams a 1 kHz A-law tone to the listener\n"
      "                      when its address is a 127.x.x.x one)\n"
      "  --ftp-user TEXT     FTP account of the device's files (default rec)\n"
      "  --ftp-password TEXT its password (default 123456)\n"
      "  --ftp-port N        FTP port (default 21, the only one Tolvek connects to;\n"
      "                      binding it needs root or the capability to bind low\n"
      "                      ports, see README; without it the simulator runs\n"
      "                      without recordings and record sync)\n"
      "  --quiet             do not print received datagrams\n"
      "Every call record it sends comes with its recording (a 1 kHz A-law tone of\n"
      "the record's length) and goes into the record databases that the record sync\n"
      "fetches; enter the FTP account for device 1 on Tolvek's device page.");
}

void Help() {
  std::puts(
      "commands:\n"
      "  call NUMBER [KIND]   call info on the seat's line (KIND 1/2 incoming, 3 outgoing)\n"
      "  end                  call end on the seat's line\n"
      "  record NUMBER [SEC]  a finished call record of SEC seconds (default 30), with\n"
      "                       its recording and its row in the record databases\n"
      "  sync [STATE]         state sync: every line in seat state STATE (default 1, online)\n"
      "  callstate LINE ST    state sync with line LINE in call state ST (2: in a call)\n"
      "  monitor STATUS       answer listen requests with STATUS (1 accepts and streams)\n"
      "  rtpstop              end the audio stream\n"
      "  login STATUS         answer logins with STATUS (2..8 refuse; -1 checks the password)\n"
      "  keepalive STATUS     answer keep-alives with STATUS (5: not logged in)\n"
      "  silent on|off        answer nothing\n"
      "  delay MS             answer MS milliseconds late\n"
      "  quit");
}

// Writes two digits for a byte, high half first, and a space after it: 0x4F becomes "4F ". The
// last byte gets its space too.
std::string Hex(const TBytes& b) {
  static const char* d = "0123456789ABCDEF";
  std::string s;
  for (uint8_t c : b) {
    s += d[c >> 4];
    s += d[c & 15];
    s += ' ';
  }
  return s;
}

struct Demo {
  SimDevice& dev;
  SimFileSide* files = nullptr;  // null: no file side
  uint32_t key = 1000;
  void Call(const std::string& number, uint8_t kind) { dev.SendCallInfo(number, ++key, kind); }
  void Record(const std::string& number, int seconds) {
    TCallRecord r;
    r.ChannelID = dev.Options().login.channelNo;
    r.CallingNumber = number;
    r.CalledNumber = dev.Options().account;
    int32_t now = static_cast<int32_t>(std::time(nullptr));
    r.StartingTime = now - seconds;
    r.RecordTime = seconds;
    r.CallType = 2;
    r.LevelSetUp = 1;
    r.FileName = std::to_string(r.ChannelID) + "_" + std::to_string(r.StartingTime) + "_0.wav";
    // The files are in place before the notice announces them.
    std::string err;
    if (files && !files->AddCallRecord(r, &err)) std::fprintf(stderr, "tolvek_simdevice: %s\n", err.c_str());
    dev.SendCallRecord(r);
  }
};

}  // namespace

int main(int argc, char** argv) {
  SimDeviceOptions o;
  SimFileSideOptions fo;
  bool lineGiven = false, quiet = false;
  int demo = 0, clientPort = 0, monitorStatus = 1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        Usage();
        std::exit(2);
      }
      return argv[++i];
    };
    auto num = [&]() { return std::atoi(next().c_str()); };
    if (a == "--account") o.account = gbk::FromUtf8(next());
    else if (a == "--password") o.password = gbk::FromUtf8(next());
    else if (a == "--line") o.login.lineNo = gbk::FromUtf8(next()), lineGiven = true;
    else if (a == "--channel") o.login.channelNo = static_cast<uint16_t>(num());
    else if (a == "--lines") o.login.lineCount = o.login.monitorLineCount = static_cast<uint16_t>(num());
    else if (a == "--level") o.login.userLevel = static_cast<uint8_t>(num());
    else if (a == "--sync-level") o.login.syncLevel = static_cast<uint8_t>(num());
    else if (a == "--download-level") o.login.downloadLevel = static_cast<uint8_t>(num());
    else if (a == "--listen-level") o.login.listenLevel = static_cast<uint8_t>(num());
    else if (a == "--code") o.login.loginCode = gbk::Cut(next(), 15);
    else if (a == "--cmd-port") o.commandPort = static_cast<uint16_t>(num());
    else if (a == "--cloud-port") o.cloudPort = static_cast<uint16_t>(num());
    else if (a == "--client-port") clientPort = num();
    else if (a == "--demo") demo = num();
    else if (a == "--monitor-status") monitorStatus = num();
    else if (a == "--ftp-user") fo.user = next();
    else if (a == "--ftp-password") fo.password = next();
    else if (a == "--ftp-port") fo.port = static_cast<uint16_t>(num());
    else if (a == "--quiet") quiet = true;
    else {
      Usage();
      return a == "--help" || a == "-h" ? 0 : 2;
    }
  }
  if (!lineGiven) o.login.lineNo = o.account;
  SimDevice dev(o);
  if (clientPort > 0) dev.SetClientPort(static_cast<uint16_t>(clientPort));
  dev.SetMonitorStatus(static_cast<uint8_t>(monitorStatus));
  std::string err;
  if (!dev.Start(&err)) {
    std::fprintf(stderr, "tolvek_simdevice: %s\n", err.c_str());
    return 1;
  }
  std::printf("simulated device on 127.0.0.1, command port %u, cloud-seat port %u; account %s\n",
              dev.CommandPort(), dev.CloudPort(), gbk::ToUtf8(o.account).c_str());
  SimFileSide files(fo);
  if (files.Start(&err)) {
    std::printf("FTP on 127.0.0.1 port %u, account %s, password %s (folder %s)\n", files.Port(),
                fo.user.c_str(), fo.password.c_str(), files.Root().c_str());
  } else {
    std::printf("no FTP: %s; recordings and the record sync are not served (see README)\n", err.c_str());
  }
  std::puts("type \"help\" for commands");
  std::fflush(stdout);

  std::atomic<bool> done{false};
  Demo d{dev, files.Running() ? &files : nullptr};
  // Prints what arrives (passwords masked) and runs the demo cycle.
  std::thread watcher([&] {
    size_t shown = 0, notesShown = 0;
    auto nextDemo = std::chrono::steady_clock::now() + std::chrono::seconds(demo);
    int phase = 0;
    while (!done) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      auto got = dev.Received();
      for (; shown < got.size(); ++shown)
        if (!quiet)
          std::printf("%s<- %s\n", got[shown].cloud ? "cloud " : "", Hex(MaskSecrets(got[shown].bytes)).c_str());
      auto notes = dev.Notes();
      for (; notesShown < notes.size(); ++notesShown) std::printf("note: %s\n", notes[notesShown].c_str());
      if (demo > 0 && std::chrono::steady_clock::now() >= nextDemo) {
        if (phase == 0) d.Call("13800138000", 1);
        if (phase == 1) dev.SendCallEnd();
        if (phase == 2) d.Record("13800138000", 30);
        phase = (phase + 1) % 3;
        nextDemo = std::chrono::steady_clock::now() + std::chrono::seconds(phase == 0 ? demo : 2);
      }
      std::fflush(stdout);
    }
  });

  std::string lineText;
  while (std::getline(std::cin, lineText)) {
    std::istringstream in(lineText);
    std::string cmd;
    in >> cmd;
    if (cmd.empty()) continue;
    if (cmd == "quit" || cmd == "exit") break;
    if (cmd == "help") {
      Help();
    } else if (cmd == "call") {
      std::string number;
      int kind = 1;
      in >> number >> kind;
      d.Call(gbk::FromUtf8(number), static_cast<uint8_t>(kind));
    } else if (cmd == "end") {
      dev.SendCallEnd();
    } else if (cmd == "record") {
      std::string number;
      int seconds = 30;
      in >> number >> seconds;
      d.Record(gbk::FromUtf8(number), seconds);
    } else if (cmd == "sync") {
      int state = 1;
      in >> state;
      size_t n = o.login.lineCount;
      dev.SendStateSync(0, std::vector<uint8_t>(n, static_cast<uint8_t>(state)),
                        std::vector<uint8_t>(n, 1), std::vector<uint8_t>(n, 0),
                        static_cast<uint16_t>(n));
    } else if (cmd == "callstate") {
      int line = 0, state = 2;
      in >> line >> state;
      dev.SendLineCallState(static_cast<uint16_t>(line), static_cast<uint8_t>(state));
    } else if (cmd == "monitor") {
      int st = 1;
      in >> st;
      dev.SetMonitorStatus(static_cast<uint8_t>(st));
    } else if (cmd == "rtpstop") {
      dev.StopRtp();
    } else if (cmd == "login") {
      int s = -1;
      in >> s;
      dev.SetLoginStatus(s);
    } else if (cmd == "keepalive") {
      int s = 1;
      in >> s;
      dev.SetKeepAliveStatus(static_cast<uint8_t>(s));
    } else if (cmd == "silent") {
      std::string v;
      in >> v;
      dev.SetSilent(v == "on");
    } else if (cmd == "delay") {
      int ms = 0;
      in >> ms;
      dev.SetReplyDelay(std::chrono::milliseconds(ms));
    } else {
      std::puts("unknown command; type \"help\"");
    }
    std::fflush(stdout);
  }
  // Started without a terminal (stdin at its end) in demo mode: keep playing until killed.
  while (demo > 0 && std::cin.eof()) std::this_thread::sleep_for(std::chrono::seconds(1));
  done = true;
  watcher.join();
  dev.Stop();
  files.Stop();
  return 0;
}
