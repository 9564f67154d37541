#include "downloads/UDeviceDownload.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "data/Sqlite.h"
#include "downloads/URecFileQueue.h"

TDevicePageHooks DevicePageHooks;

std::optional<QString> DownloadQuestion(int downloadLevel, int64_t nid) {
  const char* text = nullptr;
  switch (downloadLevel) {
    case 1: text = "确定下载设备号[%d] 本席录音？"; break;
    case 2: text = "确定下载设备号[%d] 本组录音？"; break;
    case 3: text = "确定下载设备号[%d] 所有录音？"; break;
    default: return std::nullopt;
  }
  return _(text).replace(QStringLiteral("%d"), QString::number(nid));
}

void DefaultDownloadRange(TDateTime now, TDateTime& start, TDateTime& end) {
  end = std::floor(now);
  start = std::floor(now - 1);
}

std::string DeviceDownloadSql(int downloadLevel, int64_t startSeconds, int64_t endSeconds,
                              uint16_t channelNo, uint16_t lineCount,
                              const std::array<uint8_t, LineTableSize>& lineGroups) {
  const std::string range = "select * from RecordCall where I64_StartingTime >= " +
                            std::to_string(startSeconds) +
                            " and I64_StartingTime<= " + std::to_string(endSeconds);
  const std::string own = range + " and (U16_ChannelID=" + std::to_string(channelNo) + ")";
  switch (downloadLevel) {
    case 1:
      return own;
    case 2: {
      // The group table has LineTableSize entries: a channel outside it has no
      // known group, so only the seat's own channel is taken.
      if (channelNo >= LineTableSize) return own;
      const uint8_t group = lineGroups[channelNo];
      const size_t lines = std::min<size_t>(lineCount, LineTableSize);
      std::string joined;
      for (size_t j = 0; j < lines; ++j) {
        if (lineGroups[j] != group) continue;
        if (!joined.empty()) joined += " or ";
        joined += "(U16_ChannelID=" + std::to_string(j) + ")";
      }
      if (joined.empty()) return range;
      return range + " and (" + joined + ")";
    }
    case 3:
      return range;
    default:
      return {};
  }
}

int QueueDeviceRecordings(sql::Database& db, const std::string& sqlText, int64_t nid,
                          TRecFileQueue& queue) {
  if (!DevicePageHooks.QueueItems) throw std::runtime_error("recording names are not available");
  sql::Statement q(db, sqlText);
  const int cFile = q.ColumnIndex("I8_FileName"), cCalling = q.ColumnIndex("I8_CallingNumber"),
            cCalled = q.ColumnIndex("I8_CalledNumber"), cStart = q.ColumnIndex("I64_StartingTime");
  int appended = 0;
  while (q.Step()) {
    auto text = [&](int c) { return c >= 0 && !q.IsNull(c) ? q.Text(c) : std::string(); };
    const int64_t start = cStart >= 0 && !q.IsNull(cStart) ? q.Int64(cStart) : 0;
    std::vector<std::string> items =
        DevicePageHooks.QueueItems(nid, text(cFile), text(cCalling), text(cCalled), start);
    if (items.empty()) continue;  // a name that does not parse is skipped
    queue.Append(items);
    appended += static_cast<int>(items.size());
  }
  return appended;
}
