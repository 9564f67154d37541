#pragma once
// FTP client of the download threads, on libcurl.
//
// One object per downloading thread. It keeps one curl easy handle, and with it
// one control connection, from Connect until Disconnect, so that consecutive
// files of the same device share one login. Every operation runs on the thread
// that owns the object; only Abort() may be called from another thread.
//
// Paths: directories are always changed to absolutely ("CWD /a/b", one command).
// Every directory segment and file name is percent-encoded before it goes into
// the URL, and a host, user, password, segment or name holding CR, LF or NUL is
// refused before anything is sent. A file name must not contain '/' and a
// segment must not be "." or "..". User name and password never appear in a
// URL, an error text or a log line.
//
// Errors are reported as FtpError; an abort asked through Abort() ends the
// running transfer with FtpAborted (a FtpError).
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

class FtpError : public std::runtime_error {
 public:
  FtpError(const std::string& what, int curlCode = 0, long replyCode = 0)
      : std::runtime_error(what), curlCode_(curlCode), replyCode_(replyCode) {}
  int CurlCode() const { return curlCode_; }     // CURLcode, 0 when not from libcurl
  long ReplyCode() const { return replyCode_; }  // last FTP reply code, 0 when none
 private:
  int curlCode_;
  long replyCode_;
};

class FtpAborted : public FtpError {
 public:
  using FtpError::FtpError;
};

struct FtpOptions {
  // Active data connections (PORT/EPRT from the control connection's own
  // address), as the devices expect; false uses passive mode.
  bool activeMode = true;
  long connectTimeoutMs = 10000;     // TCP connect + login
  long responseTimeoutMs = 15000;    // one server reply
  long acceptTimeoutMs = 10000;      // the server connecting back in active mode
  // A transfer slower than lowSpeedBytes per second for lowSpeedSeconds fails.
  long lowSpeedBytes = 1;
  long lowSpeedSeconds = 60;
};

// Transfer events; they run on the downloading thread, inside Retrieve.
struct FtpWorkEvents {
  // The transfer begins; expected is the byte count announced for it, or -1.
  std::function<void(int64_t expected)> begin;
  // Bytes received so far (called at least on every change).
  std::function<void(int64_t done)> work;
  // The transfer has ended, successfully or not.
  std::function<void()> end;
};

class FtpClient {
 public:
  explicit FtpClient(FtpOptions options = {});
  ~FtpClient();  // disconnects (QUIT) when connected
  FtpClient(const FtpClient&) = delete;
  FtpClient& operator=(const FtpClient&) = delete;

  void SetHost(const std::string& host, uint16_t port = 21);
  void SetCredentials(const std::string& user, const std::string& password);
  void SetWorkEvents(FtpWorkEvents events);
  // Takes effect at the next Connect.
  void SetOptions(const FtpOptions& options) { options_ = options; }

  // Connects and logs in with the host and credentials set. Throws FtpError
  // (also for a refused login); the client stays disconnected then, and the
  // failure is written to Log.log with host, port and user (never the password).
  void Connect();
  bool Connected() const { return connected_; }
  // Sends QUIT when connected and forgets the connection. Never throws.
  void Disconnect();

  // Changes to the absolute directory (for example "/202107/channel12").
  // Needs a connection; throws FtpError when the server refuses it.
  void ChangeDir(const std::string& absoluteDir);
  const std::string& CurrentDir() const { return dir_; }

  // SIZE of a file in the current directory (the login's own folder before any
  // ChangeDir: no CWD is sent then); -1 when the server gives none. One
  // command, "SIZE <name>", and nothing else (no REST).
  // Throws FtpError only for a broken connection or a refused name.
  int64_t Size(const std::string& name);

  // RETR of a file in the current directory into localPath. The data go to a
  // temporary file beside localPath, which replaces localPath only once the
  // transfer has completed and, when expectedSize >= 0, has exactly that many
  // bytes. On any failure or abort the temporary file is removed, an existing
  // localPath is left untouched, and FtpError / FtpAborted is thrown.
  void Retrieve(const std::string& name, const std::string& localPath, int64_t expectedSize = -1);

  // Asks the running transfer to stop (thread-safe, also from the
  // user-interface thread). A request is cleared when the next Retrieve starts.
  void Abort() { abort_.store(true); }
  bool AbortRequested() const { return abort_.load(); }
  // Ends whatever runs now or later (connect, replies, transfers) until
  // ClearCancel; for shutting a thread down. Honoured before an operation
  // starts, while it runs, and after a transfer has received its last byte
  // (the file is then not put in place): each ends with FtpAborted.
  // Thread-safe.
  void Cancel() { cancel_.store(true); }
  void ClearCancel() { cancel_.store(false); }

  // The temporary name Retrieve writes to for localPath.
  static std::string TempPathFor(const std::string& localPath);
  // Percent-encodes one path segment (every byte but A-Z a-z 0-9 - . _ ~).
  static std::string EncodeSegment(const std::string& segment);

 private:
  struct Impl;
  void Perform(const std::string& url, bool noBody, void* sink);
  std::string BaseUrl() const;
  std::string DirUrl() const;

  FtpOptions options_;
  FtpWorkEvents events_;
  std::string host_;
  uint16_t port_ = 21;
  std::string user_;
  std::string password_;
  std::string dir_;  // current absolute directory, "" before ChangeDir
  bool connected_ = false;
  std::atomic<bool> abort_{false};
  std::atomic<bool> cancel_{false};
  Impl* impl_ = nullptr;
};
