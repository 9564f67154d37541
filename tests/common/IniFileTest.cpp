#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>

#include "common/IniFile.h"
#include "support/WholeFile.h"

TEST(IniFile, ReadsWithoutCaseAndReplacesInPlace) {
  QTemporaryDir dir;
  const std::string f = dir.path().toStdString() + "/sub/Prop.ini";
  TIniFile ini(f);
  // Missing file: defaults.
  EXPECT_EQ(ini.ReadString("System", "Host", "d"), "d");
  EXPECT_EQ(ini.ReadInteger("System", "PopupIn", 1), 1);

  ::mkdir((dir.path().toStdString() + "/sub").c_str(), 0700);
  WriteWholeFile(f, "; comment\r\n[Other]\r\nPopupOut=7\r\n\r\n[SYSTEM]\r\nPopupOut = 0 \r\nFoo=bar\r\nNum=x1\r\n[Tail]\nA=b\n");
  // Finds "PopupOut = 0 " under [SYSTEM], blanks trimmed, and not the 7 of [Other].
  EXPECT_EQ(ini.ReadInteger("System", "popupout", 1), 0);
  EXPECT_EQ(ini.ReadString("system", "FOO", ""), "bar");
  EXPECT_EQ(ini.ReadInteger("System", "Num", 5), 5);   // not an integer
  EXPECT_EQ(ini.ReadInteger("Other", "PopupOut", 1), 7);
  EXPECT_EQ(ini.ReadString("System", "A", "none"), "none");  // key of another section

  ASSERT_TRUE(ini.WriteInteger("System", "Popupout", 1));
  // The line break is dropped from the value; if kept, it would add a key of its own.
  ASSERT_TRUE(ini.WriteString("System", "New", "v\r\nInjected=1"));
  ASSERT_TRUE(ini.WriteString("Fresh", "K", "1"));
  const std::string text = ReadWholeFile(f);
  // The changed key takes the spelling of the write call, the new key ends its section, the new
  // section follows a blank line, and bare LF becomes CRLF.
  EXPECT_EQ(text,
            "; comment\r\n[Other]\r\nPopupOut=7\r\n\r\n[SYSTEM]\r\nPopupout=1\r\nFoo=bar\r\nNum=x1\r\nNew=vInjected=1\r\n"
            "[Tail]\r\nA=b\r\n\r\n[Fresh]\r\nK=1\r\n");
  EXPECT_EQ(ini.ReadString("System", "Injected", "no"), "no");
  struct stat st {};
  ASSERT_EQ(::stat(f.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // No temporary file is left behind.
  EXPECT_EQ(QDir(dir.path() + "/sub").entryList(QDir::Files).size(), 1);
}

// A settings file that is there but cannot be read is not rewritten from nothing: a folder
// in the file's place (which fails for root too) and, for other users, a write-only file.
TEST(IniFile, AFileThatCannotBeReadIsNotRewritten) {
  {
    QTemporaryDir dir;
    const std::string f = dir.path().toStdString() + "/Prop.ini";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(f)));
    WriteWholeFile(f + "/inside", "keep");
    TIniFile ini(f);
    EXPECT_EQ(ini.ReadString("System", "User", "none"), "none");
    EXPECT_FALSE(ini.WriteString("System", "User", "801"));
    EXPECT_EQ(ReadWholeFile(f + "/inside"), "keep");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"Prop.ini"});
  }
  if (::geteuid() != 0) {  // root reads every file whatever its mode
    QTemporaryDir dir;
    const std::string f = dir.path().toStdString() + "/Prop.ini";
    WriteWholeFile(f, "[System]\r\nHost=10.0.0.1\r\nOther=keep\r\n");
    ASSERT_EQ(::chmod(f.c_str(), 0200), 0);  // write-only
    TIniFile ini(f);
    EXPECT_FALSE(ini.WriteString("System", "User", "801"));
    ASSERT_EQ(::chmod(f.c_str(), 0600), 0);
    EXPECT_EQ(ReadWholeFile(f), "[System]\r\nHost=10.0.0.1\r\nOther=keep\r\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 1);
  }
}
