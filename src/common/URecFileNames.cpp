#include "common/URecFileNames.h"

#include "common/URecordsPath.h"

#include <charconv>
#include <limits>

#include "common/Gbk.h"
#include "common/MiniAwk.h"
#include "common/Util.h"

namespace {

// A decimal integer (optional sign) filling the whole text; 0 otherwise.
template <typename Int>
Int DecimalOrZero(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  Int v = 0;
  if (s.empty()) return 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return 0;
  return v;
}

// A path component that cannot climb out of its parent or into another folder.
bool SafeComponent(std::string_view s, bool allowEmpty) {
  if (s.empty()) return allowEmpty;
  if (s == "." || s == "..") return false;
  for (char c : s)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

// A segment number in at least four digits ("0007", "12345").
std::string SegmentDigits(int64_t segment) {
  std::string digits = std::to_string(segment < 0 ? -segment : segment);
  if (digits.size() < 4) digits.insert(0, 4 - digits.size(), '0');
  return segment < 0 ? "-" + digits : digits;
}

}  // namespace

bool ParseRecordFileName(std::string_view fileName, TRecFile& rec) {
  const size_t dot = fileName.find('.');
  const std::string_view stem = dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
  TAwkParser p("_", stem);
  if (p.Count() != 3) return false;
  rec.Channel = p.GetField(1);
  rec.StartTime = p.GetField(2);
  rec.Month = FormatDateTime("yyyymm", UnixTimeToLocal(DecimalOrZero<int64_t>(rec.StartTime)));
  rec.Index = DecimalOrZero<int32_t>(p.GetField(3));
  return true;
}

std::string RecordBaseName(std::string_view callingNumber, std::string_view calledNumber,
                           int64_t startTime) {
  std::string calling;
  calling.reserve(callingNumber.size());
  for (char c : callingNumber) {
    if (c == '\0') continue;
    calling += (c == '/' || c == '\\') ? '_' : c;
  }
  std::string name = gbk::ToUtf8(calling) + "_" + PhoneToFileText(calledNumber) + "_" +
                     FormatDateTime("yyyymmddhhnnss", UnixTimeToLocal(startTime));
  const size_t firstNonDot = name.find_first_not_of('.');
  name.erase(0, firstNonDot == std::string::npos ? name.size() : firstNonDot);
  return name;
}

std::string SegmentFileName(std::string_view baseName, int64_t segment, std::string_view extension) {
  std::string s(baseName);
  s += '_';
  s += SegmentDigits(segment);
  s += gbk::ToUtf8(extension);
  return s;
}

std::string RecordingFolder(std::string_view hostAddress, const TRecFile& rec) {
  if (!SafeComponent(hostAddress, false) || !SafeComponent(rec.Month, false)) return {};
  // "channel" + Channel is never "." or "..", so only separators matter here.
  if (!SafeComponent(rec.Channel, true)) return {};
  std::string s = RecordsPathCopy();  // also read by the download thread
  s += hostAddress;
  s += '/';
  s += rec.Month;
  s += "/channel";
  s += gbk::ToUtf8(rec.Channel);
  s += '/';
  return s;
}

std::string RecordsHostFolder(std::string_view hostAddress) {
  if (!SafeComponent(hostAddress, false)) return {};
  std::string s = RecordsPath;
  s += hostAddress;
  s += '/';
  return s;
}

std::string RemoteSegmentName(std::string_view fileName, const TRecFile& rec, int64_t segment,
                              std::string_view extension) {
  if (rec.Index < 1) return std::string(fileName);
  std::string s = rec.Channel;
  s += '_';
  s += rec.StartTime;
  s += '_';
  s += SegmentDigits(segment);
  s += extension;
  return s;
}

std::string RemoteRecordingDir(const TRecFile& rec) {
  return "/" + rec.Month + "/channel" + rec.Channel;
}

int32_t LastSegment(const TRecFile& rec) { return rec.Index >= 1 ? rec.Index : 0; }

int64_t SegmentCount(const TRecFile& rec) { return static_cast<int64_t>(LastSegment(rec)) + 1; }

bool SegmentCountAllowed(const TRecFile& rec) { return SegmentCount(rec) <= MaxRecordingSegments; }

std::string RecordFileExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view ext = fileName.substr(dot);
  // A tail that could name another folder is no extension.
  if (ext.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return {};
  return std::string(ext);
}

int64_t RecordStartTime(std::string_view text) { return DecimalOrZero<int64_t>(text); }

std::string LastSegmentPath(std::string_view hostAddress, std::string_view fileName,
                            std::string_view callingNumber, std::string_view calledNumber,
                            int64_t startTime) {
  TRecFile rec;
  if (!ParseRecordFileName(fileName, rec)) return {};
  const std::string folder = RecordingFolder(hostAddress, rec);
  if (folder.empty()) return {};
  const std::string base = RecordBaseName(callingNumber, calledNumber, startTime);
  if (base.empty()) return {};
  return folder + SegmentFileName(base, LastSegment(rec), RecordFileExtension(fileName));
}
