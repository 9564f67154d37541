// Folder creation and deletion by name or mask.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <fstream>

#include "common/UtilFile.h"

namespace fs = std::filesystem;

TEST(UtilFileTest, ForceDirsCreatesEveryLevelWithOrWithoutTrailingSlash) {
  QTemporaryDir tmp;
  const std::string root = tmp.path().toStdString();
  // The second tail ends in a slash, where the last path part is empty; y/z must still be made.
  for (const std::string tail : {"/a/b/c", "/x/y/z/"}) {
    ForceDirs(root + tail);
    EXPECT_TRUE(fs::is_directory(root + tail)) << tail;
    ForceDirs(root + tail);  // again: nothing to do
    EXPECT_TRUE(fs::is_directory(root + tail));
  }
  ForceDirs("");
}

TEST(UtilFileTest, DeleteMatchingFiles) {
  QTemporaryDir tmp;
  const std::string d = tmp.path().toStdString() + "/";
  for (const char* n : {"r_0000.wav", "r_0001.wav", "s_0000.wav", ".hidden.wav"}) std::ofstream(d + n) << "x";
  fs::create_directory(d + "dir.wav");
  // The expected result says whether the mask matched an entry, not whether a file was deleted. A
  // mask that matches just a folder gives true and leaves it in place.
  struct Case {
    std::string mask;
    bool result;
    std::vector<std::string> gone, kept;
  };
  // The rows share one folder and depend on their order: row three removes the r_ files, row four
  // s_0000.wav, and so the last mask finds nothing.
  const Case cases[] = {
      {"nothere.wav", false, {}, {"r_0000.wav"}},
      {"dir.*", true, {}, {"dir.wav"}},  // matches only a folder: nothing deleted
      {"r_000?.wav", true, {"r_0000.wav", "r_0001.wav"}, {"s_0000.wav"}},
      {"*.wav", true, {"s_0000.wav"}, {".hidden.wav", "dir.wav"}},
      {"s_0000.wav", false, {}, {}},  // already gone
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    EXPECT_EQ(DeleteMatchingFiles(d + c.mask), c.result);
    for (const auto& g : c.gone) EXPECT_FALSE(fs::exists(d + g)) << g;
    for (const auto& k : c.kept) EXPECT_TRUE(fs::exists(d + k)) << k;
  }
}
