#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

#include "support/ScriptedPresenter.h"
#include "support/WholeFile.h"
#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "common/UtilBoxes.h"

namespace {
// 1970-01-01 as a date-time value.
constexpr double kEpoch = 25569.0;

// Sets the time zone for one scope and restores it at the end. Guards nest: the Berlin one inside
// the Shanghai test puts Shanghai back. The flag had separates a variable that was unset from one
// set to empty text, which need different restoring.
struct TzGuard {
  std::string old;
  bool had;
  explicit TzGuard(const char* tz) {
    const char* o = std::getenv("TZ");
    had = o != nullptr;
    if (o) old = o;
    // The old value is copied before this call, because setenv may invalidate the pointer that
    // getenv returned.
    setenv("TZ", tz, 1);
  }
  ~TzGuard() {
    if (had) setenv("TZ", old.c_str(), 1);
    else unsetenv("TZ");
  }
};
}  // namespace

TEST(Util, TimeConversionUsesStandardBiasOnly) {
  TzGuard tz("Asia/Shanghai");  // bias -480 minutes
  EXPECT_EQ(LocalToUnixTime(kEpoch + 8.0 / 24), 0);
  EXPECT_DOUBLE_EQ(UnixTimeToLocal(0), kEpoch + 8.0 / 24);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", UnixTimeToLocal(0)), "1970-01-01 08:00:00");
  {
    // Summer time never enters: 2021-07-01 12:00 in Berlin is stored with the winter bias (-60).
    TzGuard berlin("Europe/Berlin");
    const double local = kEpoch + 18809 + 0.5;  // 2021-07-01 12:00 local
    // Day 18809 at noon, less one hour, is 11:00 UTC. Counting summer time would give 10:00, a
    // result 3600 smaller.
    EXPECT_EQ(LocalToUnixTime(local), int64_t(18809) * 86400 + 43200 - 3600);
  }
  // Round trips do not drift, also when repeated.
  for (int64_t s : {int64_t(0), int64_t(1), int64_t(-1), int64_t(1700000000), int64_t(1700000001),
                    int64_t(4102444799), int64_t(-2208988800)}) {
    // A double holding a day count near 45000 resolves less than a microsecond, so rounding finds
    // the same second again. Cutting off the fraction could lose a second per pass, which 100
    // passes would make plain.
    int64_t v = s;
    for (int i = 0; i < 100; ++i) v = LocalToUnixTime(UnixTimeToLocal(v));
    EXPECT_EQ(v, s);
  }
  // A second's worth of fraction rounds to the nearest second.
  EXPECT_EQ(LocalToUnixTime(UnixTimeToLocal(100) + 0.4 / 86400), 100);
  EXPECT_EQ(LocalToUnixTime(UnixTimeToLocal(100) + 0.6 / 86400), 101);
  // The current time agrees with the system clock.
  EXPECT_NEAR(static_cast<double>(LocalToUnixTime(NowLocal())), static_cast<double>(time(nullptr)), 2.0);
}

TEST(Util, FormatDateTimeLetters) {
  // 2024-03-05 07:08:09.045
  const double v = kEpoch + 19787 + (7 * 3600 + 8 * 60 + 9 + 0.045) / 86400.0;
  // mm is the month and nn the minutes. A single letter drops the leading zero, as in 3/5. Text in
  // either kind of quotes is copied without them, so the quoted mm stays while the last one
  // becomes 03.
  struct Case { const char* fmt; const char* want; } cases[] = {
      {"yyyy-mm-dd hh:nn:ss", "2024-03-05 07:08:09"},
      {"yyyymmddhhnnss", "20240305070809"},
      {"yyyymm", "202403"},
      {"yy/m/d h:n:s", "24/3/5 7:8:9"},
      {"hh:nn:ss.zzz", "07:08:09.045"},
      {"yyyy/mm/dd hh:nn:ss", "2024/03/05 07:08:09"},
      {"'mm'\"dd\" mm", "mmdd 03"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.fmt, v), c.want) << c.fmt;
  // Letters inside a double-byte character are not format letters: the GBK
  // trail byte of "年" is 0xEA, of "m"-ending characters too.
  const std::string fmt = gbk::FromUtf8("yyyy年mm月dd日");
  EXPECT_EQ(gbk::ToUtf8(FormatDateTime(fmt, v)), "2024年03月05日");
  const std::string trailM = std::string("\x81m") + "mm";  // a character whose trail byte is 'm'
  // The format holds three m bytes in a row. The first belongs to the character begun by 0x81 and
  // is copied with it; the other two form the month.
  EXPECT_EQ(FormatDateTime(trailM, v), std::string("\x81m") + "03");
  // 23:59:59.9996 rounds into the next day instead of printing 24:00.
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", kEpoch + 19787 + 86399.9996 / 86400), "2024-03-06 00:00:00");
}

TEST(Util, NumberAndTextHelpers) {
  struct Hms { int32_t s; const char* want; } hms[] = {
      {0, "00:00:00"}, {59, "00:00:59"}, {3599, "00:59:59"}, {3600, "01:00:00"}, {360000, "100:00:00"}};
  for (const auto& c : hms) EXPECT_EQ(SecondsToHMS(c.s), c.want) << c.s;

  struct Zero { int32_t v, d; const char* want; } zero[] = {
      {7, 2, "07"}, {123, 2, "123"}, {0, 3, "000"}, {-7, 3, "-007"}, {5, 0, "5"}};
  for (const auto& c : zero) EXPECT_EQ(IntToStrZero(c.v, c.d), c.want) << c.v << "/" << c.d;

  struct Int { const char* text; bool ok; int32_t v; } ints[] = {
      {"42", true, 42}, {"-17", true, -17}, {"+5", true, 5}, {" 8", true, 8}, {"2147483647", true, INT32_MAX},
      {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"", false, 0}, {"-", false, 0},
      {"12a", false, 0}, {"1.5", false, 0}, {"8 ", false, 0}, {"99999999999999999999", false, 0}};
  for (const auto& c : ints) {
    int32_t v = 1234;
    EXPECT_EQ(TryTextToInt(c.text, v), c.ok) << c.text;
    EXPECT_EQ(v, c.ok ? c.v : 1234) << c.text;  // untouched on failure
    EXPECT_EQ(StrToIntOrZero(c.text), c.ok ? c.v : 0) << c.text;
    // StrToInt also takes trailing blanks; anything else that fails is a conversion error.
    if (c.ok || std::string_view(c.text) == "8 ")
      EXPECT_EQ(StrToInt(c.text), c.ok ? c.v : 8) << c.text;
    else
      EXPECT_THROW(StrToInt(c.text), EConvertError) << c.text;
  }
  try {
    StrToInt("12a");
    ADD_FAILURE() << "no conversion error";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'12a' is not a valid integer value");
  }

  EXPECT_EQ(PhoneToFileText("*86#(0)12-3"), "A86B0123");
  EXPECT_EQ(PhoneToFileText(gbk::FromUtf8("电话13800")), "13800");
  EXPECT_EQ(RemoveCR("a\r\nb\r"), "a\nb");
  EXPECT_EQ(LastCharPos('.', "192.168.1.253"), 10);
  EXPECT_EQ(LastCharPos('.', "abc"), -1);
  EXPECT_EQ(LastCharPos('.', ""), -1);
}

TEST(Util, FixedCharsToStr) {
  auto field = [](std::initializer_list<uint8_t> head, size_t n = 16, uint8_t fill = 0) {
    std::vector<uint8_t> f(n, fill);
    std::copy(head.begin(), head.end(), f.begin());
    return f;
  };
  auto f1 = field({'a', 'b', '\n', 'c'});
  EXPECT_EQ(FixedCharsToStr(f1.data(), f1.size()), "abc");
  auto full = field({}, 16, 'x');
  // Sixteen bytes without a closing zero count as no text, not as sixteen characters.
  EXPECT_EQ(FixedCharsToStr(full.data(), full.size()), "");
  auto first0 = field({0, 'a', 'b'});
  EXPECT_EQ(FixedCharsToStr(first0.data(), first0.size()), "");
  auto twoLf = field({'\n', 'x', '\n'});
  EXPECT_EQ(FixedCharsToStr(twoLf.data(), twoLf.size()), "x");
  // 15 characters and the closing zero: the widest text a 16-byte field holds.
  auto widest = field({}, 16, 'y');
  widest[15] = 0;
  EXPECT_EQ(FixedCharsToStr(widest.data(), widest.size()), std::string(15, 'y'));
  EXPECT_EQ(FixedCharsToStr(nullptr, 0), "");
}

TEST(Util, ScrambleRoundTripAndKeyCycle) {
  const std::string key = ScrambleKey;
  ASSERT_EQ(key.size(), 15u);
  for (size_t len : {0u, 1u, 7u, 8u, 9u, 17u}) {
    std::string plain;
    for (size_t i = 0; i < len; ++i) plain += static_cast<char>(0x41 + i * 13 + (i % 2 ? 0x80 : 0));
    const std::string s = ScrambleText(plain, key);
    ASSERT_EQ(s.size(), 2 * len);
    EXPECT_TRUE(std::regex_match(s, std::regex("[0-9A-F]*"))) << s;
    EXPECT_EQ(UnscrambleText(s, key), plain) << len;
    // Every eighth byte from the first is stored as itself.
    for (size_t i = 0; i < len; i += 8) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02X", static_cast<uint8_t>(plain[i]));
      EXPECT_EQ(s.substr(2 * i, 2), hex) << i;
    }
    // Byte 1 is combined with key character 1, byte 9 again with it.
    if (len > 1) {
      EXPECT_EQ(static_cast<uint8_t>(std::stoi(s.substr(2, 2), nullptr, 16)),
                static_cast<uint8_t>(plain[1]) ^ static_cast<uint8_t>(key[0]));
    }
    if (len > 9) {
      EXPECT_EQ(static_cast<uint8_t>(std::stoi(s.substr(18, 2), nullptr, 16)),
                static_cast<uint8_t>(plain[9]) ^ static_cast<uint8_t>(key[0]));
    }
  }
  // Key characters 8..15 take no part; characters 1..7 do.
  EXPECT_EQ(ScrambleText("password", "ABCDEFGxxxxxxxx"), ScrambleText("password", "ABCDEFGyyyyyyyy"));
  EXPECT_NE(UnscrambleText(ScrambleText("password", "ABCDEFGxxxxxxxx"), "ABCDEFHxxxxxxxx"), "password");
  // Odd length loses the last digit, lower-case digits are read, bad pairs throw.
  EXPECT_EQ(UnscrambleText(ScrambleText("ab", key) + "F", key), "ab");
  EXPECT_EQ(UnscrambleText("7", key), "");
  EXPECT_EQ(UnscrambleText("", key), "");
  std::string lower = ScrambleText("xyz", key);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(UnscrambleText(lower, key), "xyz");
  EXPECT_THROW(UnscrambleText("ZZ", key), std::invalid_argument);
  EXPECT_THROW(UnscrambleText("41G1", key), std::invalid_argument);
}

TEST(Util, WriteLogFromTwoThreadsKeepsLinesWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string oldApp = AppPath;
  AppPath = dir.path().toStdString() + "/";
  const std::string payload(300, 'x');
  auto writer = [&](char tag) {
    // The message has a line break in its middle. The pattern below wants the digits followed at
    // once by the x run, so WriteLog must take the break out for one call to make one line.
    for (int i = 0; i < 400; ++i) WriteLog(std::string(1, tag) + "-" + std::to_string(i) + "\r\n" + payload, "logs/t.log");
  };
  std::thread a(writer, 'A'), b(writer, 'B');
  a.join();
  b.join();
  WriteLog("default name");
  // An unusable folder is ignored without an exception.
  AppPath = "/proc/no-such-folder/";
  EXPECT_NO_THROW(WriteLog("lost"));
  AppPath = dir.path().toStdString() + "/";

  const std::string all = ReadWholeFile(AppPath + "logs/t.log");
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all.substr(all.size() - 2), "\r\n");
  const std::regex line(R"(\d\d/\d\d \d\d:\d\d:\d\d [AB]-\d+x{300})");
  size_t count = 0, pos = 0;
  while (pos < all.size()) {
    const size_t end = all.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos);
    EXPECT_TRUE(std::regex_match(all.substr(pos, end - pos), line)) << all.substr(pos, 60);
    ++count;
    pos = end + 2;
  }
  EXPECT_EQ(count, 800u);
  std::ifstream def(AppPath + "Log.log", std::ios::binary);
  std::string defLine;
  // getline removes the line feed, but binary mode keeps the carriage return, hence the \r at the
  // end of the pattern.
  std::getline(def, defLine);
  EXPECT_TRUE(std::regex_match(defLine, std::regex(R"(\d\d/\d\d \d\d:\d\d:\d\d default name\r)"))) << defLine;
  AppPath = oldApp;
}

// The version of the program file is the version the project is built with (its
// CMakeLists.txt), four numbers; the program under another name (a link) has it too.
std::string ProjectVersion() {
  const std::string text = ReadWholeFile(std::string(TOLVEK_SOURCE_DIR) + "/CMakeLists.txt");
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"(project\(\s*\w+\s+VERSION\s+([0-9.]+))"))) return {};
  return m[1];
}

TEST(Util, VersionPathAndAddresses) {
  const std::string version = ProjectVersion();
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(GetFileVersionText(GetModulePath()), version);
  EXPECT_LE(version.size(), 16u);
  EXPECT_TRUE(std::regex_match(version, std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
  {
    QTemporaryDir dir;
    const QString link = dir.filePath("linked");
    ASSERT_TRUE(QFile::link(QString::fromStdString(GetModulePath()), link));
    EXPECT_EQ(GetFileVersionText(link.toStdString()), version);
  }
  EXPECT_EQ(GetFileVersionText("/bin/sh"), "");
  EXPECT_EQ(GetFileVersionText("/no/such/file"), "");
  EXPECT_EQ(QString::fromStdString(GetModulePath()), QCoreApplication::applicationFilePath());

  QStringList list{"keep"};
  const int n = GetLocalIPList(list);
  ASSERT_GT(n, 0);
  EXPECT_EQ(n, list.size());
  EXPECT_TRUE(list.contains("127.0.0.1"));
  for (const QString& a : list) EXPECT_TRUE(std::regex_match(a.toStdString(), std::regex(R"(\d+\.\d+\.\d+\.\d+)")));
  // The test screen has no taskbar: its work area reaches the bottom.
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  ASSERT_EQ(screen->availableGeometry().bottom(), screen->geometry().bottom());
  EXPECT_EQ(TaskbarHeight(), 0);
}

TEST(Util, DelayPumpsEventsAtLeastOnce) {
  bool ran = false;
  // A queued call runs when events are processed, so ran shows that Delay(0) pumped them before
  // returning.
  QMetaObject::invokeMethod(qApp, [&] { ran = true; }, Qt::QueuedConnection);
  const uint32_t t0 = TickCount();
  Delay(0);
  EXPECT_TRUE(ran);
  EXPECT_NE(TickCount(), t0);
  const uint32_t t1 = TickCount();
  Delay(30);
  // The unsigned difference stays right even when the tick count wraps to 0 in between.
  EXPECT_GT(TickCount() - t1, 30u);
}

TEST(Util, MessageBoxesGoThroughThePresenter) {
  ScopedScriptedPresenter p;
  ShowInfo(QStringLiteral("系统已运行!"));
  ShowMsgBox("Cap", "Text", 7);  // unknown kind: no icon
  ShowMsgBox("Cap", "Done", mbkSuccess);
  p.Answer(false);
  EXPECT_FALSE(ConfirmBox("Q?"));
  EXPECT_TRUE(ConfirmBox("Q?"));  // queue empty: OK
  p.Answer(false);
  EXPECT_FALSE(ConfirmBoxEx(QStringLiteral("提示"), QStringLiteral("是否确定要退出系统？"), QStringLiteral("退出"),
                            QStringLiteral("取消")));
  // Boxes are kept in the order shown: three messages at 0 to 2, the ConfirmBox calls at 3 and 4,
  // ConfirmBoxEx at 5.
  ASSERT_EQ(p.boxes().size(), 6u);
  const auto& info = p.boxes()[0];
  EXPECT_EQ(info.title, QStringLiteral("提示"));
  EXPECT_EQ(info.icon, mbkInfo);
  EXPECT_FALSE(info.withCancel);
  EXPECT_EQ(info.okCaption, QStringLiteral("确定"));
  EXPECT_EQ(p.boxes()[1].icon, mbkNone);
  EXPECT_EQ(p.boxes()[1].title, "Cap");
  EXPECT_EQ(p.boxes()[2].icon, mbkSuccess);
  EXPECT_EQ(p.boxes()[3].icon, mbkQuestion);
  EXPECT_TRUE(p.boxes()[3].withCancel);
  EXPECT_EQ(p.boxes()[3].cancelCaption, QStringLiteral("取消"));
  EXPECT_EQ(p.boxes()[5].okCaption, QStringLiteral("退出"));
  EXPECT_EQ(p.boxes()[5].text, QStringLiteral("是否确定要退出系统？"));

  QString value = "old";
  p.Type(std::nullopt);  // cancelled: value kept
  EXPECT_FALSE(InputBoxEx("c", "p", "n", value));
  EXPECT_EQ(value, "old");
  p.Type(QStringLiteral("新类型"));
  EXPECT_TRUE(InputBoxEx("c", "p", "n", value));
  EXPECT_EQ(value, QStringLiteral("新类型"));
  ASSERT_EQ(p.inputs().size(), 2u);
  EXPECT_EQ(p.inputs()[0].value, "old");
}

TEST(Util, InputBoxLayout) {
  EXPECT_EQ(MulDiv(7, 3, 2), 11);   // 10.5 away from zero
  EXPECT_EQ(MulDiv(-7, 3, 2), -11);
  EXPECT_EQ(MulDiv(2000000000, 3, 3), 2000000000);  // exact 64-bit product
  struct Case { std::string note; int t; } cases[] = {
      {"", 0},
      {std::string(84, 'n'), 12},
      {std::string(10, 'a') + "\r\n" + std::string(10, 'b'), 9},
      {"a\n\n\nb", 6},  // a run of breaks counts once
  };
  for (const auto& c : cases) {
    const InputBoxLayout l = ComputeInputBoxLayout(6, 13, c.note);
    EXPECT_EQ(l.noteLines, c.t) << c.note;
    // The note height t lowers the window's end and the buttons alike. For t = 12, 82 * 13 / 8 =
    // 133.25 gives 133, and 62 * 13 / 8 = 100.75 gives 101.
    EXPECT_EQ(l.clientHeight, MulDiv(c.t + 70, 13, 8));
    EXPECT_EQ(l.buttonTop, MulDiv(c.t + 50, 13, 8));
  }
  const InputBoxLayout l = ComputeInputBoxLayout(6, 13, "");
  // The two buttons are centred: 57 on the left, 270 - (138 + 75) = 57 on the right, and 138 - (57
  // + 75) = 6 between them.
  EXPECT_EQ(l.clientWidth, 270);
  EXPECT_EQ(l.editWidth, 246);
  EXPECT_EQ(l.okLeft, 57);
  EXPECT_EQ(l.cancelLeft, 138);
  EXPECT_EQ(l.buttonWidth, 75);
}

// The input box holds 255 bytes of GBK, where a Chinese character takes two.
TEST(Util, InputBoxLimitCountsGbkBytes) {
  TGbkLengthValidator v(255);
  const QString han = QStringLiteral("录");
  struct Case {
    QString text;
    QValidator::State state;
  } cases[] = {
      {QString(255, 'a'), QValidator::Acceptable},
      {QString(256, 'a'), QValidator::Invalid},
      {han.repeated(127) + "a", QValidator::Acceptable},
      {han.repeated(128), QValidator::Invalid},  // 128 characters, 256 bytes
      {QString(), QValidator::Acceptable},
  };
  for (auto& c : cases) {
    int pos = 0;
    EXPECT_EQ(v.validate(c.text, pos), c.state) << c.text.size();
  }
  QString cut = "a" + han.repeated(200);
  v.fixup(cut);
  EXPECT_EQ(cut, "a" + han.repeated(127));  // 255 bytes, no half character

  // In a line edit: typing beyond the limit is refused.
  QLineEdit edit;
  edit.setValidator(&v);
  edit.setText(han.repeated(127));
  edit.end(false);
  edit.insert(han);
  EXPECT_EQ(edit.text(), han.repeated(127));
  edit.insert("b");
  EXPECT_EQ(edit.text(), han.repeated(127) + "b");
  edit.setValidator(nullptr);
}

// A handler connected through Guarded: what it throws ends up in the error box "错误",
// with its text; nothing leaves the slot; arguments of the signal still reach it.
TEST(Util, GuardedHandlersShowWhatTheyThrow) {
  ScopedScriptedPresenter boxes;
  QObject sender;
  int got = -1;
  QObject::connect(&sender, &QObject::objectNameChanged, &sender, Guarded([&](const QString& name) {
                     got = name.size();
                     if (name == "convert") StrToInt("abc");
                     if (name == "plain") throw std::runtime_error("kaputt");
                     if (name == "other") throw 42;
                     if (name == "memory") throw std::bad_alloc();
                   }));
  QObject::connect(&sender, &QObject::objectNameChanged, &sender, Guarded([] {}));  // fewer arguments
  sender.setObjectName("fine");
  EXPECT_EQ(got, 4);
  EXPECT_TRUE(boxes.boxes().empty());
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"convert", "'abc' is not a valid integer value"}, {"plain", "kaputt"}, {"other", "未知错误"},
                 {"memory", "内存不足，操作未完成！"}};
  for (const auto& c : cases) {
    boxes.boxes().clear();
    sender.setObjectName(c.name);
    ASSERT_EQ(boxes.boxes().size(), 1u) << c.name;
    EXPECT_EQ(boxes.boxes()[0].title, QStringLiteral("错误")) << c.name;
    EXPECT_EQ(boxes.boxes()[0].text, QString::fromUtf8(c.text)) << c.name;
    EXPECT_EQ(boxes.boxes()[0].icon, mbkError) << c.name;
  }
}
