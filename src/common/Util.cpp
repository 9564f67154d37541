// Time conversion, number formatting, text helpers, program version and path,
// local addresses and the log file.
#include "common/Util.h"

#include <fcntl.h>
#include <libintl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDate>
#include <QGuiApplication>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QScreen>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <mutex>

#include "common/Gbk.h"
#include "common/UGlobals.h"

#ifndef TOLVEK_VERSION
#define TOLVEK_VERSION ""
#endif
#ifndef TOLVEK_SCRAMBLE_KEY
#error "TOLVEK_SCRAMBLE_KEY must be defined by the build"
#endif

namespace {

constexpr double kUnixEpochDays = 25569.0;  // 1970-01-01 as a date-time value
constexpr double kSecondsPerDay = 86400.0;

// Standard-time bias in seconds (UTC = local + bias); read anew on every call.
// glibc's `timezone` holds the standard offset west of UTC, without daylight saving.
long StandardBiasSeconds() {
  // tzset changes process-wide state, so callers take turns and each reads timezone straight after
  // its own refresh.
  static std::mutex tzLock;
  std::lock_guard<std::mutex> g(tzLock);
  tzset();
  return timezone;
}

}  // namespace

// Counts seconds from the Unix epoch in local time, then adds the bias. Local noon on 1970-01-01
// is 25569.5, or 43200 seconds; eight hours east of UTC the bias is -28800, which gives 14400.
int64_t LocalToUnixTime(TDateTime local) {
  // nearbyint rounds a half to the even neighbour in the default rounding mode.
  const double secs = std::nearbyint((local - kUnixEpochDays) * kSecondsPerDay);
  return static_cast<int64_t>(secs) + StandardBiasSeconds();
}

TDateTime UnixTimeToLocal(int64_t seconds) {
  // In floating point: a stored or device-given time near the ends of the 64-bit range must
  // not overflow when the bias is applied.
  return (static_cast<double>(seconds) - static_cast<double>(StandardBiasSeconds())) / kSecondsPerDay +
         kUnixEpochDays;
}

TDateTime NowLocal() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm tmv {};
  time_t t = ts.tv_sec;
  localtime_r(&t, &tmv);
  const qint64 days = QDate(1899, 12, 30).daysTo(QDate(tmv.tm_year + 1900, tmv.tm_mon + 1, tmv.tm_mday));
  // Nanoseconds are cut to whole milliseconds before they enter the fraction of the day.
  const double secs = tmv.tm_hour * 3600.0 + tmv.tm_min * 60.0 + tmv.tm_sec + (ts.tv_nsec / 1000000) / 1000.0;
  return static_cast<double>(days) + secs / kSecondsPerDay;
}

// Pads with zeros to at least the given number of digits and never shortens: 7 with 2 gives "07",
// 123 with 2 gives "123". A minus sign is not counted, so -5 with 2 gives "-05". The cap of 40
// keeps the result within buf.
std::string IntToStrZero(int32_t value, int32_t digits) {
  char buf[64];
  if (digits < 0) digits = 0;
  if (digits > 40) digits = 40;
  std::snprintf(buf, sizeof buf, "%.*d", static_cast<int>(digits), static_cast<int>(value));
  return buf;
}

// 3725 gives "01:02:05". Hours are not wrapped into days, so 360000 seconds give "100:00:00".
std::string SecondsToHMS(int32_t seconds) {
  return IntToStrZero(seconds / 3600, 2) + ":" + IntToStrZero((seconds % 3600) / 60, 2) + ":" +
         IntToStrZero(seconds % 60, 2);
}

// Sets value only on success, which lets callers keep a default in it. Leading blanks and one sign
// are accepted; trailing blanks, a lone sign and empty text are refused.
bool TryTextToInt(std::string_view text, int32_t& value) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;  // leading blanks are allowed
  text.remove_prefix(i);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
    // Stops before the 64-bit sum can overflow on a long run of digits. One more than INT32_MAX
    // may pass here because "-2147483648" needs it; the range check below refuses the same digits
    // without the minus.
    if (v > int64_t(INT32_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToIntOrZero(std::string_view text) {
  int32_t v = 0;
  return TryTextToInt(text, v) ? v : 0;
}

int32_t StrToInt(std::string_view text) {
  const std::string trimmed = TrimText(text);
  int32_t v = 0;
  if (!TryTextToInt(trimmed, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

std::string TrimText(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && static_cast<unsigned char>(text[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(text[e - 1]) <= ' ') --e;
  return std::string(text.substr(b, e - b));
}

// Milliseconds of the monotonic clock, so setting the system time does not disturb it. The value
// wraps to 0 after about 49.7 days; compare two ticks by their difference, not by size.
uint32_t TickCount() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void Delay(uint32_t milliseconds) {
  const uint32_t start = TickCount();
  for (;;) {
    // Handlers of pending events run inside this call, so the caller's state may have changed by
    // the time Delay returns. Events are handled at least once, even for a delay of 0.
    QCoreApplication::processEvents();
    // Unsigned subtraction stays right across the wrap: from 0xFFFFFFF0 to 0x10 is 32 ms.
    const int32_t diff = static_cast<int32_t>(TickCount() - start);
    const int64_t absDiff = diff < 0 ? -int64_t(diff) : int64_t(diff);
    if (absDiff > int64_t(milliseconds)) break;
  }
}

// Keeps the digits, maps '*' to 'A' and '#' to 'B', and drops everything else: "*12-3#" becomes
// "A123B".
std::string PhoneToFileText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c >= '0' && c <= '9')
      out += c;
    else if (c == '*')
      out += 'A';
    else if (c == '#')
      out += 'B';
  }
  return out;
}

std::string RemoveCR(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

// Adding 1 makes the position 1-based: the last '/' in "a/b/c" is at 4. The same number is also
// the length of the text up to and including that character.
int32_t LastCharPos(char c, std::string_view text) {
  const size_t p = text.rfind(c);
  return p == std::string_view::npos ? -1 : static_cast<int32_t>(p + 1);
}

std::string GetModulePath() {
  char buf[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. If the
  // link cannot be read, Qt's idea of the program path is used.
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return QCoreApplication::applicationFilePath().toStdString();
  return std::string(buf, static_cast<size_t>(n));
}

std::string GetFileVersionText(const std::string& fileName) {
  // Only the program file itself carries a version: the one compiled in.
  std::error_code ec;
  // Both paths are resolved first, so a symbolic link or a relative path to the running program
  // still compares equal.
  const auto self = std::filesystem::weakly_canonical(GetModulePath(), ec);
  if (ec) return {};
  const auto other = std::filesystem::weakly_canonical(fileName, ec);
  if (ec || other != self || !std::filesystem::exists(other, ec)) return {};
  return TOLVEK_VERSION;
}

int32_t TaskbarHeight() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return 0;
  const QRect all = screen->geometry();
  const QRect work = screen->availableGeometry();
  // Compares bottom edges only: a screen ending at 1080 with a work area ending at 1040 gives 40,
  // while a bar at the top or side gives 0.
  const int h = (all.y() + all.height()) - (work.y() + work.height());
  return h > 0 ? h : 0;
}

// Takes the bytes before the first zero and leaves out line feeds. A field with no zero within its
// n bytes counts as invalid and gives an empty text, not its full content.
std::string FixedCharsToStr(const uint8_t* field, size_t n) {
  if (!field || n == 0) return {};
  const void* zero = std::memchr(field, 0, n);
  if (!zero) return {};
  const size_t len = static_cast<size_t>(static_cast<const uint8_t*>(zero) - field);
  std::string out;
  out.reserve(len);
  for (size_t i = 0; i < len; ++i)
    if (field[i] != '\n') out += static_cast<char>(field[i]);
  return out;
}

// Replaces list only when at least one IPv4 address was found; on a result of 0 the caller's list
// is unchanged.
int32_t GetLocalIPList(QStringList& list) {
  // Addresses of the interfaces that are up; loopback last, as a host look-up
  // would give the network addresses first.
  QStringList found, loopback;
  for (const QNetworkInterface& iface : QNetworkInterface::allInterfaces()) {
    const auto flags = iface.flags();
    if (!(flags & QNetworkInterface::IsUp)) continue;
    for (const QNetworkAddressEntry& e : iface.addressEntries()) {
      const QHostAddress a = e.ip();
      if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
      (a.isLoopback() ? loopback : found).append(a.toString());
    }
  }
  found += loopback;
  if (found.isEmpty()) return 0;
  list = found;
  return static_cast<int32_t>(list.size());
}

namespace {

// Length of the run of one format letter from i on, in either case. c must be the lower-case form,
// as the upper-case one is derived from it.
int DigitsOf(std::string_view f, size_t i, char c) {
  int n = 0;
  while (i + n < f.size() && (f[i + n] == c || f[i + n] == c - 'a' + 'A')) ++n;
  return n;
}

void AppendNum(std::string& out, int v, int width) {
  out += IntToStrZero(v, width);
}

}  // namespace

std::string FormatDateTime(std::string_view format, TDateTime value) {
  // Decode as the date-time type does: whole days for the date, the absolute
  // fraction (rounded to milliseconds) for the time of day.
  double days = std::trunc(value);
  // The fraction counts forward even for negative values: -1.25 is day -1 at 06:00, that is
  // 1899-12-29 06:00.
  int64_t ms = static_cast<int64_t>(std::llround(std::fabs(value - days) * 86400000.0));
  // Rounding can reach a full 24 hours just before midnight; the surplus becomes one more day,
  // away from zero, so the hour never shows as 24.
  if (ms >= 86400000) {
    ms -= 86400000;
    days += value < 0 ? -1 : 1;
  }
  const QDate d = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
  const int year = d.year(), month = d.month(), day = d.day();
  const int hour = static_cast<int>(ms / 3600000), minute = static_cast<int>(ms / 60000 % 60),
            second = static_cast<int>(ms / 1000 % 60), milli = static_cast<int>(ms % 1000);

  std::string out;
  size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    // Has to come before the letter tests, since the second byte of a GBK character can equal an
    // ASCII format letter.
    const size_t cl = gbk::CharLen(format, i);
    if (cl > 1) {  // a double-byte character is literal text
      out.append(format.substr(i, cl));
      i += cl;
      continue;
    }
    if (c == '"' || c == '\'') {  // quoted literal
      // A quote that is never closed makes the rest of the format literal.
      size_t j = i + 1;
      while (j < format.size() && format[j] != c) j += gbk::CharLen(format, j);
      out.append(format.substr(i + 1, std::min(j, format.size()) - i - 1));
      i = j < format.size() ? j + 1 : j;
      continue;
    }
    const char lc = static_cast<char>(c | 0x20);
    // The run length serves as the minimum number of digits: at seven o'clock "h" gives "7" and
    // "hh" gives "07". Characters that are not letters end in the default branch, which copies
    // them.
    int n = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? DigitsOf(format, i, lc) : 0;
    switch (lc) {
      case 'y':
        if (n >= 4) { AppendNum(out, year, 4); n = 4; }
        else { AppendNum(out, year % 100, 2); n = n >= 2 ? 2 : n; }
        break;
      case 'm': n = std::min(n, 2); AppendNum(out, month, n); break;
      case 'd': n = std::min(n, 2); AppendNum(out, day, n); break;
      case 'h': n = std::min(n, 2); AppendNum(out, hour, n); break;
      case 'n': n = std::min(n, 2); AppendNum(out, minute, n); break;
      case 's': n = std::min(n, 2); AppendNum(out, second, n); break;
      case 'z': if (n >= 3) { AppendNum(out, milli, 3); n = 3; } else { AppendNum(out, milli, 0); n = 1; } break;
      default: out += c; n = 1; break;
    }
    // Each branch leaves n at 1 or more, so the loop always moves on.
    i += static_cast<size_t>(n);
  }
  return out;
}

// ---- log file -------------------------------------------------------------

namespace {
// Created on first use, so it is ready even when something logs during static initialisation.
std::mutex& LogLock() {
  static std::mutex m;
  return m;
}
}  // namespace

void WriteLog(std::string_view text, std::string_view fileName) noexcept {
  try {
    std::string folder = AppPath;
    // Before AppPath is set, the log goes to the folder of the program file.
    if (folder.empty()) {
      folder = std::filesystem::path(GetModulePath()).parent_path().string();
      if (!folder.empty() && folder.back() != '/') folder += '/';
    }
    const std::string path = folder + std::string(fileName.empty() ? std::string_view("Log.log") : fileName);

    time_t now = time(nullptr);
    struct tm tmv {};
    localtime_r(&now, &tmv);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d/%02d %02d:%02d:%02d ", tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour,
                  tmv.tm_min, tmv.tm_sec);
    std::string line = stamp;
    line.reserve(line.size() + text.size() + 2);
    // Line breaks are dropped so that one call stays one line in the file.
    for (char c : text)
      if (c != '\r' && c != '\n') line += c;
    line += "\r\n";

    std::lock_guard<std::mutex> g(LogLock());
    std::error_code ec;
    const auto parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    // O_APPEND places each write at the current end of the file, also when another process has it
    // open.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    size_t done = 0;
    while (done < line.size()) {
      const ssize_t w = ::write(fd, line.data() + done, line.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        // A write error gives up on the rest of the line, but the descriptor is still closed
        // below.
        break;
      }
      done += static_cast<size_t>(w);
    }
    ::close(fd);
  } catch (...) {
    // Logging never disturbs its caller.
  }
}

// ---- translation ----------------------------------------------------------

void InitTranslation(const std::string& localeFolder) {
  bindtextdomain("default", localeFolder.c_str());
  // Must stay UTF-8, because _() decodes the looked-up text as UTF-8 whatever the locale's own
  // character set is.
  bind_textdomain_codeset("default", "UTF-8");
  textdomain("default");
}

std::string CurrentLanguage() {
  // The first variable that yields a text wins. LANGUAGE may hold a list, of which the first entry
  // counts: "zh_CN:en" gives "zh_CN". If that entry is empty, the next variable is tried.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    if (v && *v) {
      std::string s(v);
      const size_t colon = s.find(':');
      if (colon != std::string::npos) s.resize(colon);
      if (!s.empty()) return s;
    }
  }
  return "C";
}

QString _(const char* utf8) {
  if (!utf8) return {};
  // gettext answers an empty text with the header of the catalogue, so it must not be looked up.
  if (!*utf8) return QString();
  return QString::fromUtf8(dgettext("default", utf8));
}

// ---- password scrambling --------------------------------------------------

const char* const ScrambleKey = TOLVEK_SCRAMBLE_KEY;
static_assert(sizeof(TOLVEK_SCRAMBLE_KEY) - 1 == 15, "the scramble key has 15 characters");

namespace {
// The pattern repeats every 8 bytes: for i = 0 to 9 it is 0, key characters 1 to 7, 0, then
// character 1 again. Positions beyond a shorter key give 0. Texts already stored depend on this
// pattern.
uint8_t KeyByte(std::string_view key, size_t i) {
  const size_t j = i % 8;  // k[0] = 0, k[j] = key character j (1-based)
  if (j == 0 || j > key.size()) return 0;
  return static_cast<uint8_t>(key[j - 1]);
}
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}
}  // namespace

// XORs each byte with its key byte and writes it as two upper-case hex digits. "AB" with key "1"
// gives "4173": 0x41 meets 0, and 0x42 XOR 0x31 is 0x73.
std::string ScrambleText(std::string_view plain, std::string_view key) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(plain.size() * 2);
  for (size_t i = 0; i < plain.size(); ++i) {
    const uint8_t b = static_cast<uint8_t>(plain[i]) ^ KeyByte(key, i);
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

// Reverses ScrambleText by the same XOR, so it needs the same key; a different key raises no error
// but gives different text.
std::string UnscrambleText(std::string_view scrambled, std::string_view key) {
  // Whole pairs only: an odd last digit is ignored, and empty input gives an empty result.
  const size_t n = scrambled.size() / 2;
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const int hi = HexValue(scrambled[2 * i]), lo = HexValue(scrambled[2 * i + 1]);
    if (hi < 0 || lo < 0)
      throw std::invalid_argument("'" + std::string(scrambled.substr(2 * i, 2)) + "' is not a valid hexadecimal value");
    out += static_cast<char>(static_cast<uint8_t>(hi * 16 + lo) ^ KeyByte(key, i));
  }
  return out;
}
