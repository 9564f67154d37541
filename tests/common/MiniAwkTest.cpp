/*
 * Compares the fields TAwkParser finds with expected lists, both for separator characters and for
 * the blank mode chosen by an empty separator text. Further tests cover reparsing, the limit of
 * 255 fields and SplitThree.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/MiniAwk.h"
#include "common/Util.h"

namespace {

std::vector<std::string> Fields(const TAwkParser& p) {
  std::vector<std::string> out;
  // n is an int because a uint8_t counter would wrap from 255 to 0 and never pass a Count of 255.
  for (int n = 1; n <= p.Count(); ++n) out.push_back(p.GetField(static_cast<uint8_t>(n)));
  return out;
}

struct SplitCase {
  const char* seps;
  std::string line;
  std::vector<std::string> fields;
};

TEST(TAwkParser, SplitsLikeTheFieldRules) {
  // Each separator ends a field, so "a," has two fields, yet an empty line has none. "_," means
  // either character, not the pair. In blank mode runs of spaces separate, outer spaces are
  // dropped and a tab is ordinary text.
  const std::vector<SplitCase> cases = {
      {",", "a,b", {"a", "b"}},
      {",", ",b", {"", "b"}},
      {",", "a,,b", {"a", "", "b"}},
      {",", "a,", {"a", ""}},
      {",", ",", {"", ""}},
      {",", "", {}},
      {",", "abc", {"abc"}},
      {"_,", "a_b,c", {"a", "b", "c"}},
      {"_", "12__0", {"12", "", "0"}},
      {"", "  a  b  ", {"a", "b"}},
      {"", "   ", {}},
      {"", "a", {"a"}},
      {"", "a\tb c", {"a\tb", "c"}},
      {"", " a", {"a"}},
  };
  for (const auto& c : cases) {
    TAwkParser p(c.seps, c.line);
    EXPECT_EQ(Fields(p), c.fields) << "seps='" << c.seps << "' line='" << c.line << "'";
    EXPECT_EQ(p.GetField(0), c.line);
    EXPECT_EQ(p.GetField(static_cast<uint8_t>(p.Count() + 1)), "");
  }
}

TEST(TAwkParser, ParseReusesTheSeparators) {
  TAwkParser p(",", "a,b,c");
  EXPECT_EQ(p.Count(), 3);
  p.Parse("x,,");
  EXPECT_EQ(Fields(p), (std::vector<std::string>{"x", "", ""}));
  // An empty line must also clear the fields of the parse before it.
  p.Parse("");
  EXPECT_EQ(p.Count(), 0);
  EXPECT_EQ(p.GetField(1), "");
}

TEST(TAwkParser, RecordsAtMost255Fields) {
  // 300 fields "0".."299": the first 254 stand alone, field 255 holds the rest.
  std::string line;
  for (int i = 0; i < 300; ++i) line += (i ? "," : "") + std::to_string(i);
  TAwkParser p(",", line);
  ASSERT_EQ(p.Count(), 255);
  EXPECT_EQ(p.GetField(1), "0");
  EXPECT_EQ(p.GetField(254), "253");
  std::string rest;
  for (int i = 254; i < 300; ++i) rest += (i > 254 ? "," : "") + std::to_string(i);
  EXPECT_EQ(p.GetField(255), rest);

  // Exactly 255 fields, the last one empty, still fit.
  std::string exact(254, ',');
  // 254 commas enclose 255 empty fields, so nothing is left over to merge.
  TAwkParser q(",", exact);
  EXPECT_EQ(q.Count(), 255);
  EXPECT_EQ(q.GetField(255), "");

  // Blank mode: blanks before the 255th field are skipped.
  std::string words;
  for (int i = 0; i < 256; ++i) words += "  w" + std::to_string(i);
  TAwkParser b("", words);
  ASSERT_EQ(b.Count(), 255);
  EXPECT_EQ(b.GetField(254), "w253");
  // Blanks inside the merged last field stay as written.
  EXPECT_EQ(b.GetField(255), "w254  w255");

  // Blank mode, exactly 255 fields and blanks at the end: the last field is a word alone.
  std::string exactWords;
  for (int i = 0; i < 255; ++i) exactWords += "w" + std::to_string(i) + "  ";
  // The second line lacks the two closing blanks; both must give the same fields.
  for (const std::string& line : {exactWords, exactWords.substr(0, exactWords.size() - 2)}) {
    TAwkParser e("", line);
    ASSERT_EQ(e.Count(), 255);
    EXPECT_EQ(e.GetField(254), "w253");
    EXPECT_EQ(e.GetField(255), "w254");
    EXPECT_EQ(e.GetField(0), line);
  }
}

TEST(SplitThree, JoinsTheRestWithStars) {
  struct Case {
    std::string text, first, second, rest;
  };
  // Two fields are too few and leave all three outputs empty, while "a,b," passes with an empty
  // third field. Fields from the third on are joined with '*'.
  const std::vector<Case> cases = {
      {"a,b", "", "", ""},
      {"a,b,c,d", "a", "b", "c*d"},
      {"a,b,", "a", "b", ""},
      {"1,2,3", "1", "2", "3"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // Preset to "x" so that an output left untouched fails the comparison.
    std::string f = "x", s = "x", r = "x";
    SplitThree(c.text, ",", f, s, r);
    EXPECT_EQ(f, c.first) << c.text;
    EXPECT_EQ(s, c.second) << c.text;
    EXPECT_EQ(r, c.rest) << c.text;
  }
}

}  // namespace
