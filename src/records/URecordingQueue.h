#pragma once
// The items of RecFileQueue for one call record: "<nid>,<remote name>,<local name>",
// one per segment from 0 to LastSegment.
#include <string>
#include <vector>

#include "common/UGlobals.h"

// The extension is the record's own (GBK): remote names keep its bytes, local names get it
// in the file system's encoding (SegmentFileName).
// Empty when a remote or local name holds a comma (it would shift the fields), and when the
// recording has more than MaxRecordingSegments segments.
std::vector<std::string> RecordingQueueItems(int nid, const std::string& fileName,
                                             const std::string& baseName,
                                             const std::string& extension, const TRecFile& rec);
