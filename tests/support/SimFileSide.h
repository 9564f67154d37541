#pragma once
// The simulated device's file side: an FTP server on 127.0.0.1 (Debian's
// pyftpdlib, tests/support/sim_ftp_server.py, run by /usr/bin/python3) serving
// a folder laid out as a device's: the record databases "SqlHistoryDB.db" and
// "SqlRecordDB.db" (table RecordQuery) in the folder the login starts in, and
// each recording's segment files in "/<yyyymm>/channel<channel>/".
//
//   SimFileSide files({.user = "rec", .password = "123456", .port = 0});
//   if (!files.Start(&error)) ...
//   files.AddCallRecord(record);  // then send the record's notice
//
// The listening socket is bound here, before the interpreter starts, so a
// capability to bind port 21 is needed by this process only.
#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "devicelink/UFrames.h"
#include "support/DeviceDbFixture.h"

struct SimFileSideOptions {
  std::string user = "rec";
  std::string password = "123456";
  uint16_t port = 21;  // 0: any free port
  std::string root;    // folder to fill and serve; empty: a new temporary folder, removed at Stop
};

class SimFileSide {
 public:
  explicit SimFileSide(SimFileSideOptions options = {});
  ~SimFileSide();
  SimFileSide(const SimFileSide&) = delete;
  SimFileSide& operator=(const SimFileSide&) = delete;

  // Binds 127.0.0.1:port, writes the (empty) record databases and starts the
  // server; false with a reason when the port cannot be had or the server does not start.
  bool Start(std::string* error = nullptr);
  void Stop();
  bool Running() const { return pid_ > 0; }
  uint16_t Port() const { return port_; }
  const std::string& Root() const { return root_; }
  const SimFileSideOptions& Options() const { return opt_; }

  // Stores the recording of a call record, every segment its file name names,
  // as an A-law 1 kHz tone of the record's length shared out over the segments,
  // and adds the record to today's database. False (with a reason) for a file
  // name that does not parse or a file that cannot be written. Any thread.
  bool AddCallRecord(const TCallRecord& record, std::string* error = nullptr);
  // The remote paths ("/yyyymm/channelN/name") written so far.
  std::vector<std::string> Files() const;

 private:
  bool WriteDatabases(std::string* error);

  SimFileSideOptions opt_;
  std::string root_;
  bool ownRoot_ = false;
  uint16_t port_ = 0;
  pid_t pid_ = -1;
  int toChild_ = -1;

  mutable std::mutex mu_;  // guards the two below and the files on disk
  std::vector<DeviceRecord> today_;
  std::vector<std::string> files_;
};
