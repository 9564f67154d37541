#include "records/URecordingQueue.h"

#include "common/URecFileNames.h"

std::vector<std::string> RecordingQueueItems(int nid, const std::string& fileName,
                                             const std::string& baseName,
                                             const std::string& extension, const TRecFile& rec) {
  // The count comes from the device's name: an absurd one is refused before anything is built.
  if (!SegmentCountAllowed(rec)) return {};
  std::vector<std::string> items;
  const int64_t count = SegmentCount(rec);
  items.reserve(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    const std::string remote = RemoteSegmentName(fileName, rec, i, extension);
    const std::string local = SegmentFileName(baseName, i, extension);
    if (remote.find(',') != std::string::npos || local.find(',') != std::string::npos) return {};
    items.push_back(std::to_string(nid) + "," + remote + "," + local);
  }
  return items;
}
