#pragma once
// TAwkParser: cuts one line into fields at a set of separator characters.
// With separators given, every separator ends a field (empty fields count); without
// separators (blank mode) runs of spaces separate fields and never make empty ones.
// Characters are bytes. A line yields at most 255 fields: once 255 fields are recorded
// the rest of the line, separators included, belongs to field 255 (in blank mode without
// the blanks that end the line).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

class TAwkParser {
 public:
  static constexpr int MaxFields = 255;

  TAwkParser(std::string_view separators, std::string_view line);

  // Splits a new line with the stored separators.
  void Parse(std::string_view line);
  // n = 0: the whole line; n > Count(): empty; otherwise field n (1-based).
  std::string GetField(uint8_t n) const;
  uint8_t Count() const { return FCount; }
  const std::string& Line() const { return FLine; }

 private:
  std::string FSeparators;
  std::string FLine;
  uint8_t FCount = 0;
  std::array<int32_t, 256> FStart{};   // 1-based start of field n+1; 0 = no position of its own
  std::array<int32_t, 256> FLength{};  // characters of field n+1
};
