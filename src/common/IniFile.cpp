/*
 * Reads and changes single settings in an INI text file, holding no parsed copy: each read or
 * write goes through the file again. Reading walks the lines, tracks whether the current section
 * matches and returns the first matching key. Writing edits the same list of lines in place, which
 * keeps comments, blank lines and unrelated keys, and then replaces the whole file through a
 * temporary one. The integer calls are thin layers over the string calls.
 */
#include "common/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "common/Util.h"

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Ignores case for ASCII letters only; other bytes, such as those of double-byte text, must match
// exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The file's lines without their line ends; nullopt when it cannot be read.
std::optional<std::vector<std::string>> ReadLines(const std::string& fileName) {
  std::error_code ec;
  // A folder opens as a stream that reads as empty; it is no settings file.
  if (std::filesystem::is_directory(fileName, ec)) return std::nullopt;
  std::ifstream in(fileName, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    // Binary mode leaves the "\r" of a CRLF line end in place. It is dropped here so that values
    // don't carry it and the writer doesn't double it.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// "[name]" -> name
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[') return std::nullopt;
  // The first "]" closes the name and whatever follows is ignored: "[ Main ] x" gives "Main".
  const size_t close = line.find(']');
  if (close == std::string_view::npos) return std::nullopt;
  return Trim(line.substr(1, close - 1));
}

// "key=value" -> key, value (nullopt for comments and other lines)
bool KeyValueOf(std::string_view line, std::string_view& key, std::string_view& value) {
  const std::string_view t = Trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return false;
  // Splits at the first "=", so "a=b=c" gives key "a" and value "b=c". An empty value is accepted,
  // an empty key is not.
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos) return false;
  key = Trim(line.substr(0, eq));
  value = Trim(line.substr(eq + 1));
  return !key.empty();
}

// Readers see either the old content or the new, never a half-written file, because the finished
// temporary file is renamed over the target. On failure the target keeps its old content.
bool WriteAtomically(const std::string& fileName, const std::string& content) {
  std::error_code ec;
  const std::filesystem::path target(fileName);
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  // The temporary file sits beside the target since rename cannot cross file systems.
  std::string tmpl = fileName + ".XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  const int fd = mkostemp(buf.data(), O_CLOEXEC);  // created with mode 0600
  if (fd < 0) return false;
  const std::string tmpName(buf.data());
  bool ok = true;
  size_t done = 0;
  while (ok && done < content.size()) {
    const ssize_t w = ::write(fd, content.data() + done, content.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      ok = false;
    } else {
      // A write may take only part of the data; the loop goes on from the first byte not yet
      // written.
      done += static_cast<size_t>(w);
    }
  }
  // The mode given at creation is narrowed by the umask; this sets it exactly.
  if (ok && ::fchmod(fd, 0600) != 0) ok = false;
  // Flushed before the rename, so that a crash cannot leave the new name on content that never
  // reached the disk.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(tmpName.c_str(), fileName.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmpName.c_str());
  return ok;
}

}  // namespace

std::string TIniFile::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  const auto lines = ReadLines(fileName_);
  if (!lines) return std::string(def);
  bool inSection = false;
  for (const std::string& line : *lines) {
    if (auto s = SectionOf(line)) {
      inSection = SameName(*s, section);
      continue;
    }
    std::string_view k, v;
    // The first match wins, even if the key or the section occurs again further down. A key with
    // an empty value returns "", not def.
    if (inSection && KeyValueOf(line, k, v) && SameName(k, key)) return std::string(v);
  }
  return std::string(def);
}

int32_t TIniFile::ReadInteger(std::string_view section, std::string_view key, int32_t def) const {
  const std::string text = ReadString(section, key, "");
  int32_t v = 0;
  // A missing key reads as empty text and goes through the same conversion; def is returned
  // whenever that conversion is refused.
  return TryTextToInt(text, v) ? v : def;
}

bool TIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  std::string clean;
  // Line breaks are removed because one inside the value would start a new line, which could then
  // be read as another key or section.
  for (char c : value)
    if (c != '\r' && c != '\n') clean += c;
  const std::string newLine = std::string(key) + "=" + clean;

  // A file that is there but cannot be read is left alone: rewriting it from
  // nothing would lose every other key.
  auto existing = ReadLines(fileName_);
  if (!existing && ::access(fileName_.c_str(), F_OK) == 0) return false;
  std::vector<std::string> lines = existing.value_or(std::vector<std::string>{});
  bool inSection = false, sectionFound = false, done = false;
  size_t insertAt = 0;  // after the last key line of the section
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    if (auto s = SectionOf(lines[i])) {
      inSection = SameName(*s, section);
      if (inSection) {
        sectionFound = true;
        // A section without keys gets the new line directly under its header.
        insertAt = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    std::string_view k, v;
    if (KeyValueOf(lines[i], k, v)) {
      if (SameName(k, key)) {
        // k and v point into the line replaced here and must not be used afterwards; done ends the
        // loop.
        lines[i] = newLine;
        done = true;
      } else {
        // Comments and blank lines don't move the insert position. For "[A]", "x=1", "", "[B]" it
        // stays 2, so a new key of A lands before the blank line.
        insertAt = i + 1;
      }
    }
  }
  if (!done) {
    if (sectionFound) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insertAt), newLine);
    } else {
      // Sets the new section off with one blank line, unless the file is empty or already ends
      // with one.
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(newLine);
    }
  }
  std::string content;
  // Every line gets CRLF, so a file with bare "\n" line ends is converted on its first write.
  for (const std::string& l : lines) content += l + "\r\n";
  return WriteAtomically(fileName_, content);
}

bool TIniFile::WriteInteger(std::string_view section, std::string_view key, int32_t value) {
  return WriteString(section, key, std::to_string(value));
}
