#pragma once
// A real FTP server on 127.0.0.1 for tests: Debian's pyftpdlib
// (tests/support/ftp_server.py) run by /usr/bin/python3 in a child process.
//
//   FtpServer ftp({.user = "rec", .password = "pw", .root = dir});
//   ASSERT_TRUE(ftp.Start()) << ftp.Error();
//   ... connect to ftp.Host():ftp.Port() ...
//
// The server listens on a free port chosen by the kernel and serves `root`
// read-write to one account. Scripted behaviour may be changed while it runs;
// each call returns once the server has applied it. Stop() (or the destructor)
// ends the child process.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

class FtpServer {
 public:
  struct Options {
    std::string user = "rec";
    std::string password = "secret";
    std::string root;                 // folder served; must exist
    int64_t throttleBytesPerSec = 0;  // 0: unthrottled data connections
  };

  explicit FtpServer(Options options);
  ~FtpServer();
  FtpServer(const FtpServer&) = delete;
  FtpServer& operator=(const FtpServer&) = delete;

  // Starts the server and waits until it listens (10 s at most).
  bool Start();
  void Stop();
  bool Running() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }

  std::string Host() const { return "127.0.0.1"; }
  uint16_t Port() const { return port_; }
  const Options& GetOptions() const { return options_; }

  // --- scripted behaviour (name: a file name without folder) ---
  // The next `times` RETR of `name` answer "550 Scripted failure." and send nothing.
  void FailRetr(const std::string& name, int times = 1);
  // The next `times` RETR of `name` send only the first `bytes` bytes and then
  // report "226 Transfer complete." as if the file had ended.
  void TruncateRetr(const std::string& name, int64_t bytes, int times = 1);
  // The next RETR of `name` sends `afterBytes` bytes, then sends nothing until
  // ReleaseRetr(name) (or ClearScripts, or two minutes), then the rest.
  void HoldRetr(const std::string& name, int64_t afterBytes);
  // True once a transfer of `name` waits at its gate.
  bool Held(const std::string& name) const;
  void ReleaseRetr(const std::string& name);
  // Every RETR of `name` answers 550 (cleared by ClearScripts).
  void AlwaysFailRetr(const std::string& name);
  // While on, every login is refused with "530 Login incorrect.".
  void RefuseLogin(bool on);
  // Changes the rate of data connections opened from now on (0: unthrottled).
  void SetThrottle(int64_t bytesPerSec);
  void ClearScripts();

  // --- what the server saw ---
  // Every command line received, in order, with the argument of PASS
  // replaced by "****" (e.g. "USER rec", "PASS ****", "CWD /202107/channel12").
  std::vector<std::string> Commands() const;
  // Only the commands whose verb is one of `verbs` (e.g. {"CWD","SIZE","RETR"}).
  std::vector<std::string> Commands(const std::vector<std::string>& verbs) const;
  int LoginCount() const;    // successful logins so far
  int ConnectCount() const;  // control connections accepted so far
  void ClearLog();

 private:
  bool Control(const std::string& line);

  Options options_;
  std::string error_;
  std::string logPath_;
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
  uint16_t port_ = 0;
};
