/*
 * Checks conversion between UTF-8 and GBK, the '?' put in for what cannot be converted, and
 * cutting at a byte limit.
 */
#include <gtest/gtest.h>

#include "common/Gbk.h"
#include "common/UGlobals.h"

TEST(Gbk, RoundTripAndReplacement) {
  const std::string zhang = gbk::FromUtf8("张三");
  EXPECT_EQ(zhang, std::string("\xD5\xC5\xC8\xFD"));
  EXPECT_EQ(gbk::ToUtf8(zhang), "张三");
  EXPECT_EQ(gbk::FromUtf8("a😀b"), "a?b");        // not in GBK
  EXPECT_EQ(gbk::ToUtf8(std::string("a\x81")), "a?");  // lone lead byte
  EXPECT_EQ(gbk::ToQ(zhang), QString::fromUtf8("张三"));
}

TEST(Gbk, CutNeverSplitsACharacter) {
  const std::string s = gbk::FromUtf8("a张三");  // 1 + 2 + 2 bytes
  // A limit of 2 gives 1, because the first two-byte character would end at byte 3; 4 gives 3
  // likewise.
  struct Case { size_t max; size_t want; } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 5}, {9, 5}};
  for (auto c : cases) EXPECT_EQ(gbk::Cut(s, c.max).size(), c.want) << c.max;
  // 16 of the 19 characters remain.
  ShortString<16> host = "192.168.100.200.250";
  EXPECT_EQ(host.str(), "192.168.100.200.");
}
