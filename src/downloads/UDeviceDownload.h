#pragma once
// The per-device download of the device page, without a window: the question
// by download right, the default time range, the statement by download right
// and the queueing of the found records into RecFileQueue.
//
// The names of the recording files (parsing a device name, the local base
// name, the items of one record) belong to the record browser; the page
// reaches them through DevicePageHooks, set where the program is put together.
#include <QIcon>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/Util.h"
#include "devicelink/UFrames.h"

class TRecFileQueue;
namespace sql {
class Database;
}

struct TDevicePageHooks {
  // The RecFileQueue items of one call record for device nid: one per segment,
  // "<nid>,<remote name>,<local name>"; empty when the file name does not parse
  // (or the record cannot be queued). Texts are GBK as stored.
  std::function<std::vector<std::string>(int64_t nid, const std::string& fileName,
                                         const std::string& calling, const std::string& called,
                                         int64_t startTime)>
      QueueItems;
  // Opens the progress dialog with the caption and the number of queued items and
  // wakes the recording-file thread. Empty: the page does that itself.
  std::function<void(const QString& caption)> StartDownload;
  // Glyph of the per-row download buttons.
  std::function<QIcon()> DownloadIcon;
};
extern TDevicePageHooks DevicePageHooks;

// "确定下载设备号[%d] 本席录音？" (1), "... 本组录音？" (2), "... 所有录音？" (3), translated;
// nullopt for any other right (0 is handled before).
std::optional<QString> DownloadQuestion(int downloadLevel, int64_t nid);

// Start of yesterday and start of today for a local date-time.
void DefaultDownloadRange(TDateTime now, TDateTime& start, TDateTime& end);

// The statement of the download right (1 own seat, 2 own group, 3 all), both ends
// of the range included; empty for another right. Right 2 takes the lines
// 0..lineCount-1 (at most the table) whose group equals the group of channelNo,
// all channels when none matched, and the own channel alone when channelNo lies
// outside the group table. Only integers enter the text.
std::string DeviceDownloadSql(int downloadLevel, int64_t startSeconds, int64_t endSeconds,
                              uint16_t channelNo, uint16_t lineCount,
                              const std::array<uint8_t, LineTableSize>& lineGroups);

// Runs sqlText on db and appends, row by row, the items of every record whose
// file name parses (QueueItems) to queue. Returns the number of items appended.
// Throws (sql::Error, std::exception) on a failure; items appended before it stay.
int QueueDeviceRecordings(sql::Database& db, const std::string& sqlText, int64_t nid,
                          TRecFileQueue& queue);
