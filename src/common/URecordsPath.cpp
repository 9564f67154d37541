#include "common/URecordsPath.h"

#include <mutex>

#include "common/UGlobals.h"

namespace {
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
}  // namespace

void SetRecordsPath(const std::string& path) {
  std::lock_guard g(Lock());
  RecordsPath = path;
}

std::string RecordsPathCopy() {
  std::lock_guard g(Lock());
  return RecordsPath;
}
