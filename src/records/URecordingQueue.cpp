#include "records/URecordingQueue.h"

#include "common/URecFileNames.h"

std::vector<std::string> RecordingQueueItems(int nid, const std::string& fileName,
                                             const std::string& baseName,
                                             const std::string& extension, const TRecFile& rec) {
  std::vector<std::string> items;
  const int32_t last = LastSegment(rec);
  for (int32_t i = 0; i <= last; ++i) {
    const std::string remote = RemoteSegmentName(fileName, rec, i, extension);
    const std::string local = SegmentFileName(baseName, i, extension);
    if (remote.find(',') != std::string::npos || local.find(',') != std::string::npos) return {};
    items.push_back(std::to_string(nid) + "," + remote + "," + local);
  }
  return items;
}
