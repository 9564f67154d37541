/*
 * Records the 1-based start and the length of each field in fixed tables and copies a field's text
 * only when GetField asks for it. Parse resets these tables, so one parser can take line after
 * line. SplitThree builds on it for texts with a variable tail.
 */
#include "common/MiniAwk.h"

#include "common/Util.h"

TAwkParser::TAwkParser(std::string_view separators, std::string_view line)
    : FSeparators(separators) {
  Parse(line);
}

void TAwkParser::Parse(std::string_view line) {
  const bool blankMode = FSeparators.empty();
  bool isSep[256] = {};
  if (blankMode) {
    isSep[static_cast<unsigned char>(' ')] = true;
  } else {
    for (char c : FSeparators) isSep[static_cast<unsigned char>(c)] = true;
  }

  FLine.assign(line);
  FStart.fill(0);
  FLength.fill(0);
  const int32_t len = static_cast<int32_t>(FLine.size());
  int j = 0;
  bool inside = false;
  for (int32_t i = 1; i <= len; ++i) {
    const bool sep = isSep[static_cast<unsigned char>(FLine[i - 1])];
    if (j == MaxFields - 1) {
      // The last field the tables can hold takes the rest of the line.
      if (!inside) {
        if (sep && blankMode) continue;
        FStart[j] = i;
        inside = true;
      }
      FLength[j] = len - FStart[j] + 1;
      // In blank mode the blanks that end the line belong to no field.
      if (blankMode)
        while (FLength[j] > 1 && FLine[static_cast<size_t>(FStart[j] + FLength[j] - 2)] == ' ') --FLength[j];
      break;
    }
    if (sep) {
      if (inside) {
        inside = false;
        ++j;
        FStart[j] = 0;
      } else if (!blankMode) {
        // A separator with no field open records an empty field: "a,,b" cut at ',' gives "a", ""
        // and "b".
        FStart[j] = i;
        FLength[j] = 0;
        ++j;
        FStart[j] = 0;
      }
    } else if (!inside) {
      inside = true;
      FStart[j] = i;
      FLength[j] = 1;
    } else {
      ++FLength[j];
    }
  }
  // Blanks at the end have already moved j on to a field that never began, so it is taken back.
  // With separators given it stays: "a," has two fields.
  if (blankMode && !inside) --j;
  // A start of 0 in the first slot means nothing was recorded, as for an empty line.
  FCount = FStart[0] > 0 ? static_cast<uint8_t>(j + 1) : 0;
}

std::string TAwkParser::GetField(uint8_t n) const {
  if (n == 0) return FLine;
  if (n > FCount) return {};
  const int32_t start = FStart[n - 1];
  if (start == 0) return {};
  return FLine.substr(static_cast<size_t>(start - 1), static_cast<size_t>(FLength[n - 1]));
}

void SplitThree(std::string_view text, std::string_view separators, std::string& first,
                std::string& second, std::string& rest) {
  first.clear();
  second.clear();
  rest.clear();
  TAwkParser p(separators, text);
  if (p.Count() < 3) return;
  first = p.GetField(1);
  second = p.GetField(2);
  for (int n = 3; n <= p.Count(); ++n) {
    // Fields from the third on are joined with '*' whatever the separator was: "a,b,c,d" gives the
    // rest "c*d".
    if (n > 3) rest += '*';
    rest += p.GetField(static_cast<uint8_t>(n));
  }
}
