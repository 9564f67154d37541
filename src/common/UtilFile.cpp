/*
 * Checks, copies, creates and deletes files through std::filesystem and POSIX calls.
 * DeleteMatchingFiles splits its mask into folder and pattern and tests each entry name with
 * MatchesMask. ForceDirs calls itself for the parent first, so folders are made from the top down.
 */
#include "common/UtilFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

bool FileExists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

bool CopyFileReplacing(const std::string& source, const std::string& target) {
  namespace fs = std::filesystem;
  if (source.empty() || target.empty()) return false;
  std::error_code ec;
  if (!fs::is_regular_file(fs::path(source), ec)) return false;
  const fs::path to(target);
  fs::path temp = to;
  // Beside target, so that the rename below stays within one file system; "a.db" is first written
  // as "a.db.part~".
  temp += ".part~";
  fs::remove(temp, ec);
  if (!fs::copy_file(fs::path(source), temp, fs::copy_options::overwrite_existing, ec)) {
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, to, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    return false;
  }
  return true;
}

void ForceDirs(const std::string& input) {
  std::string path = input;
  if (path.empty()) return;
  if (path.back() == '/') path.pop_back();
  if (path.empty()) return;  // the root folder
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    // The slash is kept here and stripped again by the call: for "a/b" the parent is "a/", which
    // is made as "a" before mkdir runs on "a/b".
    std::string parent = path.substr(0, slash + 1);
    if (parent != path) ForceDirs(parent);
  }
  ::mkdir(path.c_str(), 0777);  // the result is not looked at: a failure leaves it missing
}

bool MatchesMask(const std::string& text, const std::string& mask) {
  size_t t = 0, m = 0, starM = std::string::npos, starT = 0;
  while (t < text.size()) {
    if (m < mask.size() && (mask[m] == '?' || mask[m] == text[t])) {
      ++t;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starT = t;
    } else if (starM != std::string::npos) {
      // The last star takes one byte more and the mask restarts behind it: "ab.c" against "*.c" is
      // retried from byte 1 and then byte 2, where ".c" fits.
      m = starM + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

bool DeleteMatchingFiles(const std::string& mask) {
  namespace fs = std::filesystem;
  size_t slash = mask.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : mask.substr(0, slash + 1);
  const std::string pattern = slash == std::string::npos ? mask : mask.substr(slash + 1);
  if (pattern.empty()) return false;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) return false;
  bool matched = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    if (!MatchesMask(name, pattern)) continue;
    matched = true;
    if (name[0] == '.') continue;
    std::error_code tec;
    // Looks at the link itself, so a link to a folder is unlinked while the folder it points to
    // stays.
    if (it->symlink_status(tec).type() == fs::file_type::directory) continue;
    if (::unlink((folder + name).c_str()) != 0) return false;
  }
  return matched;
}
