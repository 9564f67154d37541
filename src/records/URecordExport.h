#pragma once
// Record and statistics export to an .xlsx workbook: the logic behind "结果导出" of
// the record tab (tbCallLog) and of the statistics tab (MlSkinToolbar1). The page
// checks that there is something to export, asks for the file, drives pbMisc through
// the progress callback and shows the outcome with ShowRecordExportOutcome /
// ShowStatExportOutcome.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/Sqlite.h"
#include "platform/XlsxWriter.h"

enum class TExportStatus { Ok, NothingToExport, Failed };

struct TExportOutcome {
  TExportStatus Status = TExportStatus::Failed;
  int64_t Rows = 0;   // data rows written
  std::string Error;  // what failed, for the log; the page shows its own text
};

// Data rows a sheet holds below its header.
constexpr int64_t MaxExportRows = 1048575;

// The 8 and 5 header texts (UTF-8, untranslated).
const std::vector<const char*>& RecordSheetHeaders();
const std::vector<const char*>& StatSheetHeaders();

// "select * from RecordCall %s order by I32_Id" with "where " + filter (nothing for
// an empty filter).
std::string RecordExportSql(const std::string& filter);

// False when the last record count is closed (nullopt) or 0: "当前无记录可导出！".
bool HasRecordsToExport(const std::optional<int64_t>& count);

// Writes the records that match filter (the last query's condition; values bound to
// its markers in order) to fileName (already passed through xlsx::ExportFileName),
// with the total row "合计" and SecondsToHMS(totalTime). count is the last query's
// count: nothing to export when closed or 0; more than MaxExportRows fails, as does
// finding more rows than that while writing.
TExportOutcome ExportRecords(sql::Database& db, const std::string& filter, const std::vector<std::string>& values,
                             const std::optional<int64_t>& count, int64_t totalTime,
                             const std::string& fileName, const xlsx::TProgress& progress = {});

// The sums of tempStatic shown in the statistics footer.
struct TStatExportTotals {
  int64_t Rows = 0;      // rows in tempStatic (the progress total)
  int64_t Incall = 0;    // tIncall
  int64_t OutCall = 0;   // tOutCall
  int64_t TotalCnt = 0;  // TotalCnt
  int64_t TotalTime = 0; // ttl
};

// Writes "select * from tempStatic" with the total row. shownRows is the number of rows
// the statistics grid holds: nothing to export when 0. totals nullopt (the last
// statistics run failed) fails.
TExportOutcome ExportStatistics(sql::Database& db, int64_t shownRows, const std::optional<TStatExportTotals>& totals,
                                const std::string& fileName, const xlsx::TProgress& progress = {});

// The rows of tempStatic, the temporary table of the connection that ran the
// statistics, for the export that runs on a connection of its own: read there
// and put into that connection's own tempStatic (made by the statistics script).
// Texts stay as stored. Throws sql::Error.
struct TStatTableCopy {
  std::vector<std::string> Columns;
  std::vector<std::vector<sql::Value>> Rows;  // texts UTF-8
};
TStatTableCopy ReadStatTable(sql::Database& db);
void WriteStatTable(sql::Database& db, const TStatTableCopy& copy);

// The boxes: "当前无记录可导出！" (untranslated), "录音记录导出成功！" / "录音统计记录导出成功！",
// or "错误" with "录音记录导出失败！" / "录音统计记录导出失败！".
void ShowRecordExportOutcome(const TExportOutcome& r);
void ShowStatExportOutcome(const TExportOutcome& r);

// Cell texts of a record row.
std::string ExportCallTypeText(int64_t code);  // translated; "未知" untranslated
std::string ExportLevelText(int64_t code);
// The start time (Unix seconds as text, 64-bit; 0 when not a whole number) as local time
// formatted with gbkFormat (the translated "yyyy-mm-dd hh:nn:ss"); a GBK text.
std::string ExportStartTimeText(std::string_view unixSecondsText, const std::string& gbkFormat);
