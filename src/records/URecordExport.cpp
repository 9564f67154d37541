#include "records/URecordExport.h"

#include <charconv>
#include <cstring>

#include "common/Gbk.h"
#include "common/Util.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"

namespace {

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

int64_t WholeOrZero(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  int64_t v = 0;
  if (s.empty()) return 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size() ? v : 0;
}

// The translated texts of the known codes, looked up once per export.
struct TCodeTexts {
  std::string callType[6];  // 0..4, 128
  std::string level[3];     // 1..3
  TCodeTexts() {
    static const int64_t types[6] = {0, 1, 2, 3, 4, 128};
    for (int i = 0; i < 6; ++i) callType[i] = ExportCallTypeText(types[i]);
    for (int i = 0; i < 3; ++i) level[i] = ExportLevelText(i + 1);
  }
  const std::string& CallType(int64_t code) const {
    static const std::string unknown = "未知";
    if (code >= 0 && code <= 4) return callType[code];
    if (code == 128) return callType[5];
    return unknown;
  }
  const std::string& Level(int64_t code) const {
    static const std::string unknown = "未知";
    return code >= 1 && code <= 3 ? level[code - 1] : unknown;
  }
};

bool Fail(TExportOutcome& out, const std::string& why) {
  out.Status = TExportStatus::Failed;
  out.Error = why;
  return false;
}

}  // namespace

const std::vector<const char*>& RecordSheetHeaders() {
  static const std::vector<const char*> h = {"序号",         "通道号",   "主叫号码", "被叫号码",
                                             "录音起始时间", "录音时长", "呼叫类型", "级别"};
  return h;
}

const std::vector<const char*>& StatSheetHeaders() {
  static const std::vector<const char*> h = {"线路号", "呼入(条)", "呼出(条)", "录音总数(条)", "录音总时长"};
  return h;
}

std::string RecordExportSql(const std::string& filter) {
  return "select * from RecordCall " + (filter.empty() ? std::string() : "where " + filter) + " order by I32_Id";
}

bool HasRecordsToExport(const std::optional<int64_t>& count) { return count && *count > 0; }

std::string ExportCallTypeText(int64_t code) {
  switch (code) {
    case 0: case 1: case 2: case 3: case 4: case 128: return Utf8(CallTypeText(code));
    default: return "未知";
  }
}

std::string ExportLevelText(int64_t code) { return code >= 1 && code <= 3 ? Utf8(LevelText(code)) : "未知"; }

std::string ExportStartTimeText(std::string_view text, const std::string& gbkFormat) {
  return FormatDateTime(gbkFormat, UnixTimeToLocal(WholeOrZero(text)));
}

namespace {

// The workbook with its (translated) header row; false, with out failed, when
// it cannot be made.
bool StartSheet(xlsx::TXlsxWriter& w, const std::vector<const char*>& headers, const std::string& fileName,
                TExportOutcome& out) {
  std::vector<std::string> texts;
  for (const char* h : headers) texts.push_back(Utf8(_(h)));
  if (w.Create(fileName) && w.WriteHeader(texts)) return true;
  Fail(out, w.Error());
  return false;
}

// Closes the workbook: the export is done only when the file is complete.
void FinishSheet(xlsx::TXlsxWriter& w, uint32_t rows, TExportOutcome& out) {
  if (!w.Close()) {
    Fail(out, w.Error());
    return;
  }
  out.Status = TExportStatus::Ok;
  out.Rows = rows;
}

}  // namespace

TExportOutcome ExportRecords(sql::Database& db, const std::string& filter, const std::vector<std::string>& values,
                             const std::optional<int64_t>& count, int64_t totalTime, const std::string& fileName,
                             const xlsx::TProgress& progress) {
  TExportOutcome out;
  if (!HasRecordsToExport(count)) {
    out.Status = TExportStatus::NothingToExport;
    return out;
  }
  if (*count > MaxExportRows) {
    Fail(out, "more records than a sheet holds");
    return out;
  }
  try {
    xlsx::TXlsxWriter w;
    if (!StartSheet(w, RecordSheetHeaders(), fileName, out)) return out;
    sql::Statement st(db, RecordExportSql(filter));
    for (size_t i = 0; i < values.size(); ++i) st.Bind(static_cast<int>(i + 1), values[i]);
    const int cId = st.ColumnIndex("I32_Id"), cCh = st.ColumnIndex("U16_ChannelID"),
              cCalling = st.ColumnIndex("I8_CallingNumber"), cCalled = st.ColumnIndex("I8_CalledNumber"),
              cStart = st.ColumnIndex("I64_StartingTime"), cTime = st.ColumnIndex("U32_RecordTime"),
              cType = st.ColumnIndex("U8_CallType"), cLevel = st.ColumnIndex("U8_LevelSetUp");
    if (cId < 0 || cCh < 0 || cCalling < 0 || cCalled < 0 || cStart < 0 || cTime < 0 || cType < 0 || cLevel < 0) {
      Fail(out, "RecordCall lacks a column of the export");
      return out;
    }
    const TCodeTexts codes;
    const std::string timeFormat = gbk::FromQ(_("yyyy-mm-dd hh:nn:ss"));
    xlsx::TProgressStep step(progress, *count);
    uint32_t row = 0;
    while (st.Step()) {
      if (row >= MaxExportRows) {
        Fail(out, "more records than a sheet holds");
        return out;
      }
      ++row;
      bool ok = w.WriteNumber(row, 0, static_cast<double>(st.Int64(cId)));
      if (ok && !st.IsNull(cCh)) ok = w.WriteText(row, 1, ChannelName(static_cast<int32_t>(st.Int64(cCh))));
      if (ok) ok = w.WriteText(row, 2, st.TextUtf8(cCalling));
      if (ok) ok = w.WriteText(row, 3, st.TextUtf8(cCalled));
      if (ok) ok = w.WriteGbk(row, 4, ExportStartTimeText(st.TextUtf8(cStart), timeFormat));
      if (ok && !st.IsNull(cTime)) ok = w.WriteText(row, 5, DurationText(st.Int64(cTime)));
      if (ok && !st.IsNull(cType)) ok = w.WriteText(row, 6, codes.CallType(st.Int64(cType)));
      if (ok && !st.IsNull(cLevel)) ok = w.WriteText(row, 7, codes.Level(st.Int64(cLevel)));
      if (!ok) {
        Fail(out, w.Error());
        return out;
      }
      step.Step(row);
    }
    step.Finish(row);
    // The total row; a failure there is not one of the export.
    if (row < MaxExportRows) {
      w.WriteText(row + 1, 0, "合计");
      w.WriteText(row + 1, 5, DurationText(totalTime));
    }
    FinishSheet(w, row, out);
  } catch (const std::exception& e) {
    Fail(out, e.what());
  }
  return out;
}

TExportOutcome ExportStatistics(sql::Database& db, int64_t shownRows, const std::optional<TStatExportTotals>& totals,
                                const std::string& fileName, const xlsx::TProgress& progress) {
  TExportOutcome out;
  if (shownRows <= 0) {
    out.Status = TExportStatus::NothingToExport;
    return out;
  }
  if (!totals) {
    Fail(out, "the statistics query is closed");
    return out;
  }
  try {
    xlsx::TXlsxWriter w;
    if (!StartSheet(w, StatSheetHeaders(), fileName, out)) return out;
    sql::Statement st(db, "select * from tempStatic");
    const int cNum = st.ColumnIndex("I8_CallingNumber"), cIn = st.ColumnIndex("IncallCnt"),
              cOut = st.ColumnIndex("OutCallCnt"), cTotal = st.ColumnIndex("TotalCnt"),
              cTime = st.ColumnIndex("Totaltime");
    if (cNum < 0 || cIn < 0 || cOut < 0 || cTotal < 0 || cTime < 0) {
      Fail(out, "tempStatic lacks a column of the export");
      return out;
    }
    xlsx::TProgressStep step(progress, totals->Rows);
    uint32_t row = 0;
    while (st.Step()) {
      if (row >= MaxExportRows) {
        Fail(out, "more rows than a sheet holds");
        return out;
      }
      ++row;
      bool ok = w.WriteText(row, 0, st.TextUtf8(cNum));
      const int nums[3] = {cIn, cOut, cTotal};
      for (int k = 0; k < 3 && ok; ++k)
        if (!st.IsNull(nums[k])) ok = w.WriteNumber(row, static_cast<uint16_t>(k + 1), static_cast<double>(st.Int64(nums[k])));
      if (ok && !st.IsNull(cTime)) ok = w.WriteText(row, 4, DurationText(st.Int64(cTime)));
      if (!ok) {
        Fail(out, w.Error());
        return out;
      }
      step.Step(row);
    }
    step.Finish(row);
    // The total row: a failure ends it and is otherwise ignored.
    if (row < MaxExportRows) {
      const uint32_t t = row + 1;
      (void)(w.WriteText(t, 0, "合计") && w.WriteNumber(t, 1, static_cast<double>(totals->Incall)) &&
             w.WriteNumber(t, 2, static_cast<double>(totals->OutCall)) &&
             w.WriteNumber(t, 3, static_cast<double>(totals->TotalCnt)) &&
             w.WriteText(t, 4, DurationText(totals->TotalTime)));
    }
    FinishSheet(w, row, out);
  } catch (const std::exception& e) {
    Fail(out, e.what());
  }
  return out;
}

TStatTableCopy ReadStatTable(sql::Database& db) {
  TStatTableCopy copy;
  sql::Statement st(db, "select * from tempStatic");
  for (int c = 0; c < st.ColumnCount(); ++c) copy.Columns.push_back(st.ColumnName(c));
  while (st.Step()) {
    std::vector<sql::Value> row;
    row.reserve(copy.Columns.size());
    for (int c = 0; c < st.ColumnCount(); ++c) {
      sql::Value v = st.Get(c);
      if (std::holds_alternative<std::string>(v)) v = st.TextUtf8(c);
      row.push_back(std::move(v));
    }
    copy.Rows.push_back(std::move(row));
  }
  return copy;
}

void WriteStatTable(sql::Database& db, const TStatTableCopy& copy) {
  for (const std::string& s : TdmRec::UniScript_CreateTmpStat) db.Exec(s);
  if (copy.Columns.empty()) return;
  std::string names, markers;
  for (size_t c = 0; c < copy.Columns.size(); ++c) {
    names += (c ? ", \"" : "\"") + copy.Columns[c] + "\"";
    markers += (c ? ", ?" : "?") + std::to_string(c + 1);
  }
  sql::Transaction tr(db);
  sql::Statement ins(db, "insert into tempStatic(" + names + ") values(" + markers + ")");
  for (const auto& row : copy.Rows) {
    ins.Reset();
    for (size_t c = 0; c < row.size(); ++c) {
      const int m = static_cast<int>(c + 1);
      if (const auto* text = std::get_if<std::string>(&row[c]))
        ins.BindUtf8(m, *text);
      else
        ins.Bind(m, row[c]);
    }
    ins.Run();
  }
  tr.Commit();
}

void ShowRecordExportOutcome(const TExportOutcome& r) {
  switch (r.Status) {
    case TExportStatus::NothingToExport: ShowInfo(QString::fromUtf8("当前无记录可导出！")); break;
    case TExportStatus::Ok: ShowInfo(_("录音记录导出成功！")); break;
    case TExportStatus::Failed: ShowMsgBox(_("错误"), _("录音记录导出失败！"), mbkError); break;
  }
}

void ShowStatExportOutcome(const TExportOutcome& r) {
  switch (r.Status) {
    case TExportStatus::NothingToExport: ShowInfo(QString::fromUtf8("当前无记录可导出！")); break;
    case TExportStatus::Ok: ShowInfo(_("录音统计记录导出成功！")); break;
    case TExportStatus::Failed: ShowMsgBox(_("错误"), _("录音统计记录导出失败！"), mbkError); break;
  }
}
