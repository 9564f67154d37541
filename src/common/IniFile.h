#pragma once
// A small INI file of our own. Sections and keys match without regard to ASCII
// letter case; lines that are not touched (other keys, comments, blank lines)
// are kept as they are. Every call opens the file, does its one operation and
// closes it again; a write replaces the file atomically (temporary file in the
// same folder, then rename) with mode 0600. Texts are bytes (GBK).
#include <cstdint>
#include <string>
#include <string_view>

class TIniFile {
 public:
  explicit TIniFile(std::string fileName) : fileName_(std::move(fileName)) {}
  const std::string& FileName() const { return fileName_; }

  // The value of key in section, or def when the file, section or key is missing.
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;
  // The value as a 32-bit integer, or def when missing or not an integer.
  int32_t ReadInteger(std::string_view section, std::string_view key, int32_t def) const;

  // Sets key in section: an existing line of that key (in any letter case) is
  // replaced in place, with the key spelled as given; otherwise the key is added
  // at the end of its section, the section at the end of the file. CR and LF in
  // the value are dropped. False when the file could not be written.
  bool WriteString(std::string_view section, std::string_view key, std::string_view value);
  bool WriteInteger(std::string_view section, std::string_view key, int32_t value);

 private:
  std::string fileName_;
};
