#include "platform/FtpClient.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "common/Gbk.h"
#include "common/Util.h"

namespace {

// curl_global_init has to run before the first handle is made, and call_once covers clients built
// on several threads at the same moment.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Text that may go into an FTP command: no CR, LF or NUL.
bool SafeCommandText(const std::string& s) {
  for (char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

// The host goes into the URL unencoded, so a '/', '@' or ':' in it would change how libcurl splits
// the address. IPv6 literals are refused by the same rule.
bool SafeHost(const std::string& h) {
  if (h.empty()) return false;
  for (unsigned char c : h) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
          c == '-'))
      return false;
  }
  return true;
}

// Called before the request starts, so a refused name throws without costing the connection.
void CheckName(const std::string& name) {
  if (name.empty() || !SafeCommandText(name) || name.find('/') != std::string::npos || name == "." ||
      name == "..")
    throw FtpError("refused remote file name");
}

// libcurl hands the body over in pieces of at most 16 KB; with stdio's own
// 4 KB buffer each piece became two or three write calls (about 300 per
// 2.4 MB recording), which cost more than the transfer itself on a fast link.
// The file gets a buffer of this size instead, so that it is written in large
// blocks; a failed write still shows at fwrite or at fclose.
constexpr size_t kFileBufferBytes = 256 * 1024;

// State of one download, handed to libcurl as the write callback's user pointer; written is
// compared with the expected size afterwards.
struct Sink {
  FILE* file = nullptr;
  int64_t written = 0;
  bool failed = false;
};

size_t WriteToFile(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink == nullptr || sink->file == nullptr) return n;  // no body expected
  if (std::fwrite(data, 1, n, sink->file) != n) {
    sink->failed = true;
    // Any count other than n makes libcurl end the transfer with a write error, so a full disk
    // stops the download at once.
    return 0;
  }
  sink->written += static_cast<int64_t>(n);
  return n;
}

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// The server's reply lines of one operation (libcurl hands them to the header
// function); only the last one is kept.
size_t KeepReply(char* data, size_t size, size_t count, void* user) {
  auto* last = static_cast<std::string*>(user);
  const size_t n = size * count;
  if (last) last->assign(data, n);
  return n;
}

}  // namespace

struct FtpClient::Impl {
  CURL* curl = nullptr;
  char errbuf[CURL_ERROR_SIZE] = {};
  FtpClient* owner = nullptr;
  bool inTransfer = false;
  bool binary = false;  // "TYPE I" sent on this connection
  int64_t lastDone = -1;
  std::unique_ptr<char[]> fileBuffer;  // stdio buffer of the file being received

  // libcurl calls this repeatedly during a request. A nonzero return ends the request with
  // CURLE_ABORTED_BY_CALLBACK, which Perform turns into FtpAborted.
  static int Progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t) {
    auto* self = static_cast<Impl*>(user);
    FtpClient* c = self->owner;
    if (self->inTransfer && dlnow != self->lastDone) {
      self->lastDone = dlnow;
      if (c->events_.work) {
        // An exception must not unwind through libcurl's C code.
        try {
          c->events_.work(static_cast<int64_t>(dlnow));
        } catch (...) {
        }
      }
    }
    if (c->cancel_.load()) return 1;
    return c->abort_.load() && self->inTransfer ? 1 : 0;
  }
};

FtpClient::FtpClient(FtpOptions options) : options_(options) {
  GlobalInit();
  impl_ = new Impl;
  impl_->owner = this;
}

FtpClient::~FtpClient() {
  // The handle points at the error buffer and progress data inside impl_, so it must be cleaned up
  // before impl_ is deleted.
  Disconnect();
  delete impl_;
}

void FtpClient::SetHost(const std::string& host, uint16_t port) {
  host_ = host;
  port_ = port;
}

void FtpClient::SetCredentials(const std::string& user, const std::string& password) {
  user_ = user;
  password_ = password;
}

void FtpClient::SetWorkEvents(FtpWorkEvents events) { events_ = std::move(events); }

std::string FtpClient::EncodeSegment(const std::string& segment) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : segment) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // Byte 0xE5 gives "%E5": the high four bits pick 'E', the low four '5'. The loop variable is
      // unsigned because a negative char would index outside hex.
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string FtpClient::TempPathFor(const std::string& localPath) { return localPath + ".part"; }

std::string FtpClient::BaseUrl() const { return "ftp://" + host_ + ":" + std::to_string(port_) + "/"; }

std::string FtpClient::DirUrl() const {
  // Before any ChangeDir the files are those of the folder the login starts in: no CWD.
  if (dir_.empty()) return BaseUrl();
  // "%2F" makes the path absolute: one "CWD /a/b" instead of steps from the login folder.
  std::string url = BaseUrl() + "%2F";
  // Skips the leading slash that ChangeDir guarantees. "/202107/channel12" ends as
  // "%2F202107/channel12/", ready for a file name; the root "/" skips the loop and gives just
  // "%2F".
  size_t pos = 1;
  while (pos < dir_.size()) {
    size_t next = dir_.find('/', pos);
    if (next == std::string::npos) next = dir_.size();
    url += EncodeSegment(dir_.substr(pos, next - pos)) + "/";
    pos = next + 1;
  }
  return url;
}

void FtpClient::Perform(const std::string& url, bool noBody, void* sink) {
  if (cancel_.load()) throw FtpAborted("cancelled");
  CURL* c = impl_->curl;
  impl_->errbuf[0] = 0;
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_NOBODY, noBody ? 1L : 0L);
  // A download asks for no SIZE of its own: the caller has it (Size) and passes it in.
  curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, sink ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, sink ? &WriteToFile : &Discard);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, sink);
  CURLcode rc = curl_easy_perform(c);
  if (cancel_.load()) throw FtpAborted("cancelled", rc);
  if (rc == CURLE_OK) return;
  long reply = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &reply);
  std::string what = impl_->errbuf[0] ? impl_->errbuf : curl_easy_strerror(rc);
  if (reply) what += " (reply " + std::to_string(reply) + ")";
  if (rc == CURLE_ABORTED_BY_CALLBACK) throw FtpAborted("transfer aborted", rc, reply);
  throw FtpError(what, rc, reply);
}

void FtpClient::Connect() {
  Disconnect();
  if (!SafeHost(host_)) throw FtpError("invalid FTP host");
  if (!SafeCommandText(user_) || !SafeCommandText(password_))
    throw FtpError("refused FTP account (control characters)");
  CURL* c = curl_easy_init();
  if (!c) throw FtpError("cannot create an FTP handle");
  impl_->curl = c;
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, impl_->errbuf);
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
  curl_easy_setopt(c, CURLOPT_USERNAME, user_.c_str());
  curl_easy_setopt(c, CURLOPT_PASSWORD, password_.c_str());
  curl_easy_setopt(c, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_SINGLECWD));
  if (options_.activeMode) {
    curl_easy_setopt(c, CURLOPT_FTPPORT, "-");  // the control connection's local address
    curl_easy_setopt(c, CURLOPT_FTP_USE_EPRT, 0L);
  } else {
    curl_easy_setopt(c, CURLOPT_FTPPORT, nullptr);
  }
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, options_.connectTimeoutMs);
  curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, (options_.responseTimeoutMs + 999) / 1000);
  curl_easy_setopt(c, CURLOPT_ACCEPTTIMEOUT_MS, options_.acceptTimeoutMs);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, options_.lowSpeedBytes);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, options_.lowSpeedSeconds);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &Impl::Progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, impl_);
  curl_easy_setopt(c, CURLOPT_BUFFERSIZE, 256L * 1024L);
  try {
    Perform(BaseUrl(), true, nullptr);
  } catch (const FtpError& e) {
    Disconnect();
    // Host, port, account and the reason; never the password.
    if (!cancel_.load())
      WriteLog(gbk::FromUtf8("FTP连接失败, host=" + host_ + ":" + std::to_string(port_) + ", user=" + user_ +
                             ", " + e.what()));
    throw;
  }
  connected_ = true;
  dir_.clear();
}

void FtpClient::Disconnect() {
  if (impl_ && impl_->curl) {
    curl_easy_cleanup(impl_->curl);  // sends QUIT on a live connection
    impl_->curl = nullptr;
  }
  if (impl_) impl_->binary = false;
  connected_ = false;
  dir_.clear();
}

void FtpClient::ChangeDir(const std::string& absoluteDir) {
  if (!connected_) throw FtpError("not connected");
  if (absoluteDir.empty() || absoluteDir[0] != '/' || !SafeCommandText(absoluteDir))
    throw FtpError("refused FTP directory");
  std::string dir;
  size_t pos = 1;
  while (pos <= absoluteDir.size()) {
    size_t next = absoluteDir.find('/', pos);
    if (next == std::string::npos) next = absoluteDir.size();
    std::string seg = absoluteDir.substr(pos, next - pos);
    if (seg == "." || seg == "..") throw FtpError("refused FTP directory");
    if (!seg.empty()) dir += "/" + seg;
    pos = next + 1;
  }
  dir = dir.empty() ? "/" : dir;
  // Already there on this connection: libcurl would send nothing, so no
  // round of the transfer machinery is spent on it either.
  if (dir == dir_) return;
  dir_ = dir;
  try {
    Perform(DirUrl(), true, nullptr);
  } catch (...) {
    Disconnect();
    throw;
  }
}

int64_t FtpClient::Size(const std::string& name) {
  if (!connected_) throw FtpError("not connected");
  CheckName(name);
  // A plain "SIZE <name>" in the current directory, one round trip. (A
  // header-only request on the file would send "REST 0" after it as well.)
  // The leading '*' lets a refusal (550, no such file) come back as a reply.
  // Servers answer SIZE only in binary mode: "TYPE I" goes first, once per
  // connection (the transfers are binary anyway).
  const std::string command = "*SIZE " + name;
  curl_slist* quote = nullptr;
  if (!impl_->binary) quote = curl_slist_append(quote, "TYPE I");
  quote = curl_slist_append(quote, command.c_str());
  std::string reply;
  CURL* c = impl_->curl;
  curl_easy_setopt(c, CURLOPT_QUOTE, quote);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &KeepReply);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &reply);
  auto reset = [&] {
    curl_easy_setopt(c, CURLOPT_QUOTE, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, nullptr);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, nullptr);
    curl_slist_free_all(quote);
  };
  try {
    Perform(DirUrl(), true, nullptr);
  } catch (...) {
    reset();
    Disconnect();
    throw;
  }
  reset();
  impl_->binary = true;
  // "213 <bytes>"; anything else (550 and the like) means no size.
  if (reply.size() < 5 || reply.compare(0, 4, "213 ") != 0) return -1;
  char* end = nullptr;
  const long long len = std::strtoll(reply.c_str() + 4, &end, 10);
  if (end == reply.c_str() + 4 || len < 0) return -1;
  return static_cast<int64_t>(len);
}

void FtpClient::Retrieve(const std::string& name, const std::string& localPath, int64_t expectedSize) {
  if (cancel_.load()) throw FtpAborted("cancelled");
  if (!connected_) throw FtpError("not connected");
  CheckName(name);
  abort_.store(false);
  const std::string temp = TempPathFor(localPath);
  Sink sink;
  sink.file = std::fopen(temp.c_str(), "wb");
  if (!sink.file) throw FtpError("cannot create the local file");
  // Must outlive the fclose below, which writes what it still holds.
  if (!impl_->fileBuffer) impl_->fileBuffer = std::make_unique<char[]>(kFileBufferBytes);
  std::setvbuf(sink.file, impl_->fileBuffer.get(), _IOFBF, kFileBufferBytes);

  impl_->inTransfer = true;
  impl_->lastDone = -1;
  if (events_.begin) {
    try {
      events_.begin(expectedSize);
    } catch (...) {
    }
  }
  std::string failure;
  bool aborted = false;
  int curlCode = 0;
  long reply = 0;
  try {
    Perform(DirUrl() + EncodeSegment(name), false, &sink);
  } catch (const FtpAborted& e) {
    aborted = true;
    failure = e.what();
    curlCode = e.CurlCode();
    reply = e.ReplyCode();
  } catch (const FtpError& e) {
    failure = e.what();
    curlCode = e.CurlCode();
    reply = e.ReplyCode();
  }
  impl_->inTransfer = false;
  if (std::fclose(sink.file) != 0 && failure.empty()) failure = "cannot write the local file";
  sink.file = nullptr;
  if (failure.empty() && sink.failed) failure = "cannot write the local file";
  if (failure.empty() && (abort_.load() || cancel_.load())) {
    // Asked to stop while the last bytes came in: the file is not put in place.
    aborted = true;
    failure = "transfer aborted";
  }
  if (failure.empty() && expectedSize >= 0 && sink.written != expectedSize)
    failure = "short transfer: " + std::to_string(sink.written) + " of " + std::to_string(expectedSize) +
              " bytes";
  if (failure.empty() && std::rename(temp.c_str(), localPath.c_str()) != 0)
    failure = "cannot rename the local file";
  if (events_.end) {
    try {
      events_.end();
    } catch (...) {
    }
  }
  if (failure.empty()) return;
  std::remove(temp.c_str());
  // The control connection may be gone or out of step after a failed transfer.
  Disconnect();
  if (aborted) throw FtpAborted(failure, curlCode, reply);
  throw FtpError(failure, curlCode, reply);
}
