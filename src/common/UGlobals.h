#pragma once
// Record types and process-wide variables shared by every unit of the client.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/Gbk.h"

// A byte-counted text of at most N bytes of GBK. Assigning a longer text keeps
// its first N bytes, never half of a double-byte character.
template <size_t N>
class ShortString {
 public:
  static constexpr size_t Capacity = N;
  ShortString() = default;
  ShortString(std::string_view s) : s_(gbk::Cut(s, N)) {}  // NOLINT(implicit)
  ShortString(const char* s) : ShortString(std::string_view(s)) {}  // NOLINT(implicit)
  ShortString(const std::string& s) : ShortString(std::string_view(s)) {}  // NOLINT(implicit)
  ShortString& operator=(std::string_view s) {
    s_ = gbk::Cut(s, N);
    return *this;
  }
  ShortString& operator=(const std::string& s) { return *this = std::string_view(s); }
  ShortString& operator=(const char* s) { return *this = std::string_view(s); }
  const std::string& str() const { return s_; }
  operator const std::string&() const { return s_; }  // NOLINT(implicit)
  bool empty() const { return s_.empty(); }
  size_t size() const { return s_.size(); }
  const char* c_str() const { return s_.c_str(); }
  bool operator==(const ShortString&) const = default;
  bool operator==(std::string_view o) const { return s_ == o; }
  bool operator==(const std::string& o) const { return s_ == o; }
  bool operator==(const char* o) const { return s_ == o; }

 private:
  std::string s_;
};

// Settings and login data. Plain value record: the login works on a copy.
// Texts are GBK.
struct TParas {
  ShortString<20> UserName;
  ShortString<20> Password;
  ShortString<16> HostIP;
  ShortString<16> LoginCode;
  uint16_t ChannelNo = 0;
  ShortString<16> ChannelName;
  ShortString<16> LineNo;
  uint8_t UserLevel = 0;
  uint8_t SyncLevel = 0;
  uint8_t DownloadLevel = 0;
  uint8_t ListenLevel = 0;
  uint16_t LineCount = 0;
  uint16_t MonitorLineCount = 0;
  uint16_t PanelCount = 0;
  std::string ClientVersion;
  std::string LocalIP;
  int32_t AutoDownload = 0;
  int64_t AutoDownloadTime = 0;
  int32_t SavePassword = 0;
};

// The parts of a device recording file name (filled only by ParseRecordFileName).
struct TRecFile {
  std::string Channel;    // channel (line) number
  std::string StartTime;  // decimal Unix seconds
  std::string Month;      // "yyyymm" of the local start time
  int32_t Index = 0;      // number of the recording's last segment
};

// The one settings-and-login record of the process. Written on the
// user-interface thread only.
extern TParas Paras;
// Folders, in the file system's own encoding (UTF-8), each with a trailing '/':
// AppPath the program folder, DataPath = AppPath + "Data/", RecordsPath the folder of downloaded recordings.
extern std::string AppPath;
extern std::string DataPath;
extern std::string RecordsPath;
// Call pop-up options: 1 on, 0 off.
extern int32_t PopupIn;
extern int32_t PopupOut;
