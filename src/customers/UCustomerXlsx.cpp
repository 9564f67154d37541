/*
 * Moves the customer table to and from a workbook. The export runs one joined query and writes a
 * sheet row per result row; the import measures the sheet first, then streams it through a single
 * prepared insert inside one transaction. Both follow the column order of the header list: the
 * export maps it to result columns by name, the import to insert parameters by number, so a change
 * of order has to be made in all three places. Failures travel as a status or text in the result
 * structs, which separate functions turn into message boxes.
 */
#include "customers/UCustomerXlsx.h"

#include <QFileInfo>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "common/Gbk.h"
#include "common/Util.h"
#include "data/Sqlite.h"

namespace {

constexpr int kColumns = 12;
// Zero-based, so it goes with kColumns = 12: a sheet that uses a thirteenth column is refused.
constexpr int64_t kLastImportColumn = 11;

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// SQLite numbers parameters from 1, hence the bounds; a statement without markers skips the loop
// and the pattern goes unused.
void BindKey(sql::Statement& st, const std::string& keyPattern) {
  for (int i = 1; i <= st.BindCount(); ++i) st.Bind(i, keyPattern);
}

// ASCII text has the same bytes in UTF-8 and GBK, which lets BindCut measure and cut it without a
// conversion. An empty text counts as ASCII.
bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Binds a text read from the sheet (UTF-8), cut to maxBytes of the code page.
void BindCut(sql::Statement& st, int marker, const std::string& utf8, size_t maxBytes) {
  // One byte is one character here, so the cut cannot split a character: of 60 letters with
  // maxBytes 50 the first 50 stay.
  if (IsAscii(utf8)) {
    st.BindUtf8(marker, std::string_view(utf8).substr(0, std::min(utf8.size(), maxBytes)));
    return;
  }
  // Other text is converted before it is measured, because the limit counts code page bytes: 20
  // common Chinese characters take 60 bytes in UTF-8 but 40 in GBK, and so fit into 50.
  st.Bind(marker, gbk::Cut(gbk::FromUtf8(utf8), maxBytes));
}

}  // namespace

const std::vector<const char*>& CustomerSheetHeaders() {
  static const std::vector<const char*> h = {"序号",     "客户名称", "性别(1-男 2-女)", "公司名称",
                                             "联系号码1", "联系号码2", "地址",            "QQ\\微信",
                                             "身份证",   "备注",     "客户类型ID",      "客户类型"};
  return h;
}

std::string CustomerExportSql(const std::string& filter) {
  const std::string cond = filter.empty() ? std::string() : "where " + filter;
  // The left join keeps customers whose type has no row in CustomerType; their ctypename is null
  // and the export leaves that cell out.
  return "select a.*, b.ctypename, b.clevel from Customer a left join CustomerType b on "
         "a.customer_type=b.id " +
         cond + " order by id";
}

TCustomerExportResult ExportCustomers(sql::Database& db, const std::string& filter, const std::string& keyPattern,
                                      const std::string& fileName, const xlsx::TProgress& progress) {
  TCustomerExportResult res;
  try {
    int64_t total = 0;
    {
      // Uses the same join and condition as the export query, so total is the row count the
      // progress runs towards. The join has to stay, as the filter may name columns of b.
      sql::Statement cnt(db, "select count(*) from Customer a left join CustomerType b on a.customer_type=b.id " +
                                 (filter.empty() ? std::string() : "where " + filter));
      BindKey(cnt, keyPattern);
      if (cnt.Step()) total = cnt.Int64(0);
    }
    sql::Statement st(db, CustomerExportSql(filter));
    BindKey(st, keyPattern);
    // Sheet column -> result column; -1 for the running number.
    static const char* const fields[kColumns] = {nullptr,   "cname",   "Sex",   "company", "cphone1",
                                                 "cphone2", "caddr",   "cQQ",   "csid",    "cremark",
                                                 "customer_type", "ctypename"};
    int at[kColumns];
    // The order of the columns behind a.* is that of the table, so their positions are looked up
    // by name, once before the loop.
    for (int c = 0; c < kColumns; ++c) at[c] = fields[c] ? st.ColumnIndex(fields[c]) : -1;

    xlsx::TXlsxWriter w;
    std::vector<std::string> headers;
    for (const char* h : CustomerSheetHeaders()) headers.push_back(Utf8(_(h)));
    if (!w.Create(fileName) || !w.WriteHeader(headers)) {
      res.Error = w.Error();
      return res;
    }
    xlsx::TProgressStep step(progress, total);
    uint32_t row = 0;
    while (st.Step()) {
      // Tested before the increment, so row MaxRowIndex itself is still written and only a further
      // customer ends the export with an error.
      if (row >= xlsx::MaxRowIndex) {
        res.Error = "more customers than a sheet holds";
        return res;
      }
      ++row;
      bool ok = w.WriteNumber(row, 0, row);
      for (int c = 1; c < kColumns && ok; ++c) {
        const int k = at[c];
        // A null value leaves no cell, which the import reads back as an empty text or as 0.
        if (k < 0 || st.IsNull(k)) continue;
        const auto col = static_cast<uint16_t>(c);
        if (c == 2 || c == 10)
          ok = w.WriteNumber(row, col, static_cast<double>(st.Int64(k)));
        else
          ok = w.WriteText(row, col, st.TextUtf8(k));
      }
      if (!ok) {
        res.Error = w.Error();
        return res;
      }
      step.Step(row);
    }
    step.Finish(row);
    // Set before Close, so a failed result can carry a row count too; success is told by Ok alone.
    res.Rows = row;
    if (!w.Close()) {
      res.Error = w.Error();
      return res;
    }
    res.Ok = true;
  } catch (const std::exception& e) {
    // A statement that throws ends here, so the caller reads Error instead of catching; Ok is
    // still false.
    res.Error = e.what();
  }
  return res;
}

void ShowCustomerExportOutcome(const TCustomerExportResult& r) {
  if (r.Ok)
    ShowInfo(_("客户资料导出成功！"));
  else
    ShowMsgBox(_("错误"), _("客户资料导出失败！"), mbkError);
}

std::string CellAsText(const xlsx::TCell* cell) {
  if (!cell) return {};
  switch (cell->Kind) {
    case xlsx::TCellKind::Number: {
      char buf[64];
      // The shortest form of a double fits well within 64 characters, so the empty text below is
      // only a fallback.
      auto r = std::to_chars(buf, buf + sizeof buf, cell->Number);
      return r.ec == std::errc() ? std::string(buf, r.ptr) : std::string();
    }
    case xlsx::TCellKind::Bool: return cell->Number != 0 ? "TRUE" : "FALSE";
    case xlsx::TCellKind::Text:
    case xlsx::TCellKind::Error: return cell->Text;
    default: return {};
  }
}

int32_t CellAsInt(const xlsx::TCell* cell) {
  if (!cell) return 0;
  double v = 0;
  switch (cell->Kind) {
    case xlsx::TCellKind::Number:
    case xlsx::TCellKind::Bool: v = cell->Number; break;
    case xlsx::TCellKind::Text: {
      std::string_view s = cell->Text;
      while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
      while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
      // from_chars accepts neither leading blanks nor a plus sign, so both are taken off before
      // the call.
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
      // The whole text has to be a number: "12" gives 12, while in "12a" parsing stops before the
      // a and the cell counts as 0.
      if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return 0;
      break;
    }
    default: return 0;
  }
  // from_chars also reads the words inf and nan, which must not reach the cast below.
  if (!std::isfinite(v)) return 0;
  const double r = std::nearbyint(v);  // halves to even in the default rounding mode
  // Casting a double outside the range of int32_t is undefined, so the rounded value is tested
  // first: 2147483647.4 rounds down and passes, 2147483647.6 rounds up and gives 0.
  if (r < static_cast<double>(std::numeric_limits<int32_t>::min()) ||
      r > static_cast<double>(std::numeric_limits<int32_t>::max()))
    return 0;
  return static_cast<int32_t>(r);
}

TImportResult ImportCustomers(sql::Database& db, const std::string& fileName, const TImportOptions& opt,
                              const xlsx::TProgress& progress) {
  TImportResult res;
  if (!QFileInfo(QString::fromUtf8(fileName.c_str())).isFile()) {
    res.Status = TImportStatus::FileMissing;
    return res;
  }
  // The columns past the last one the import reads are only measured, so a file
  // cannot make the reader hold them.
  xlsx::TReaderLimits limits;
  limits.KeepCols = kColumns;
  xlsx::TXlsxReader reader(limits);
  xlsx::TSheetExtent ext;
  // The whole first sheet is read and checked before anything changes.
  if (!reader.Open(fileName) || !reader.Extent(ext)) {
    res.Status = TImportStatus::ReadFailed;
    res.Error = reader.Error();
    return res;
  }
  if (ext.LastCol > kLastImportColumn) {
    res.Status = TImportStatus::TooManyColumns;
    return res;
  }
  // Row 0 is the header, so a last row of 0 means a sheet without customers.
  if (ext.LastRow <= 0) {
    res.Status = TImportStatus::NoRows;
    return res;
  }
  // The wanted range is clamped to the rows below the header that the sheet uses. With 20 as the
  // last used row, 0 to 50 becomes 1 to 20, and 30 to 40 becomes 30 to 20, which is empty.
  const int64_t first = opt.CustomRange ? std::max<int64_t>(1, opt.FirstRow) : 1;
  const int64_t last = opt.CustomRange ? std::min<int64_t>(opt.LastRow, ext.LastRow) : ext.LastRow;

  try {
    sql::DurableCommits durable(db);  // an import survives a power cut once reported
    // Declared after durable and before ins, so on leaving the block the statement goes first,
    // then the transaction, and durable last.
    sql::Transaction tr(db);
    if (!opt.AppendRows) {
      try {
        db.Exec("Delete from Customer");
      } catch (const sql::Error& e) {
        res.Status = TImportStatus::ClearFailed;
        res.Error = e.what();
        return res;  // rolled back
      }
    }
    // Prepared once and run again for each row. The parameters follow this column list, not the
    // sheet: cphone1 is sheet column 4 but parameter 6.
    sql::Statement ins(db,
                       "insert into Customer(cname, Sex, company, cQQ, csid, cphone1, cphone2, cremark, "
                       "create_time, modify_time, customer_type, caddr) "
                       "values(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
    // Taken once, so all rows of one import carry the same create and modification time.
    const std::string now = FormatDateTime("yyyy-mm-dd hh:nn:ss", NowLocal());
    xlsx::TProgressStep step(progress, ext.LastRow);
    // next is the lowest sheet row not yet handled; done counts attempts, failed ones included.
    // slot points at the cells of the current row by column, null where there is none, and has to
    // be refilled before each insertRow.
    int64_t done = 0, next = first;
    const xlsx::TCell* slot[kColumns];

    // Inserts the customer that slot describes. A failing statement is caught here and costs only
    // its own row; any other exception reaches the outer catch and undoes the whole import.
    auto insertRow = [&](int64_t r) {
      auto text = [&](int c) { return CellAsText(slot[c]); };
      int32_t sex = CellAsInt(slot[2]);
      if (sex < 0 || sex > 2) sex = 0;
      try {
        // Comes before the binding, because SQLite refuses new values on a statement that has been
        // run and not reset.
        ins.Reset();
        BindCut(ins, 1, text(1), 50);    // cname
        ins.Bind(2, sex);
        BindCut(ins, 3, text(3), 100);   // company
        BindCut(ins, 4, text(7), 50);    // cQQ
        BindCut(ins, 5, text(8), 50);    // csid
        BindCut(ins, 6, text(4), 50);    // cphone1
        BindCut(ins, 7, text(5), 50);    // cphone2
        BindCut(ins, 8, text(9), 255);   // cremark
        ins.BindUtf8(9, now);
        ins.BindUtf8(10, now);
        ins.Bind(11, CellAsInt(slot[10]));
        BindCut(ins, 12, text(6), 100);  // caddr
        ins.Run();
        ++res.Imported;
      } catch (const sql::Error&) {
        res.FailedRows.push_back(r);
      }
      step.Step(++done);
    };

    // An empty range needs no scan and counts as read. Otherwise rows are expected in ascending
    // order. Take the range 1 to 4 and cells in rows 2 and 5 only: row 2 first inserts row 1 as
    // empty, then itself; row 5 inserts 3 and 4 as empty and then asks to stop.
    const bool read = last < first || reader.ScanFirstSheet([&](uint32_t row, const std::vector<xlsx::TCell>& cells) {
      // Rows of the range that hold no cell read as empty cells.
      for (; next < row && next <= last; ++next) {
        std::fill(std::begin(slot), std::end(slot), nullptr);
        insertRow(next);
      }
      // Tested after the loop above, since the first row past the range still has to fill the gap
      // at the range's end.
      if (row > last) return false;
      // This also skips the header, as first is at least 1.
      if (row < first) return true;
      std::fill(std::begin(slot), std::end(slot), nullptr);
      for (const xlsx::TCell& c : cells)
        if (c.Col < kColumns) slot[c.Col] = &c;
      insertRow(row);
      next = row + 1;
      return true;
    });
    if (!read) {
      res.Status = TImportStatus::ReadFailed;
      res.Error = reader.Error();
      return res;  // rolled back: the customers stay as they were
    }
    // Covers what is left of the range when the scan ended without a row beyond next; for an empty
    // range it does nothing.
    for (; next <= last; ++next) {
      std::fill(std::begin(slot), std::end(slot), nullptr);
      insertRow(next);
    }
    step.Finish(done);
    tr.Commit();
    res.Status = TImportStatus::Done;
  } catch (const std::exception& e) {
    res.Status = TImportStatus::ReadFailed;
    res.Error = e.what();
    // The transaction was left without a completed commit, so the counts gathered so far no longer
    // describe the table.
    res.Imported = 0;
    res.FailedRows.clear();
  }
  return res;
}

// In a sheet written by ExportCustomers these row indexes equal the running numbers in column 0.
QString ImportReportText(const std::vector<int64_t>& failedRows) {
  QString s = _("导入完成! ") + "\r\n\r\n";
  if (!failedRows.empty()) {
    s += _("序号: [");
    for (size_t i = 0; i < failedRows.size(); ++i) {
      if (i) s += ", ";
      s += QString::number(failedRows[i]);
    }
    s += "]\r\n";
    s += _("以上ID的客户由于出错未导入，请检查这些客户的资料！");
  }
  return s;
}

void ShowCustomerImportOutcome(const TImportResult& r, const std::string& fileName) {
  switch (r.Status) {
    case TImportStatus::Done: ShowInfo(ImportReportText(r.FailedRows)); break;
    case TImportStatus::FileMissing:
      ShowInfo(_("找不到文件 %s").replace(QStringLiteral("%s"), QString::fromUtf8(fileName.c_str())));
      break;
    case TImportStatus::TooManyColumns:
      ShowMsgBox(_("错误"), _("文件格式有误，请检查文件内容"), mbkNone);
      break;
    case TImportStatus::NoRows: ShowMsgBox(_("错误"), _("文件记录为零，请检查文件内容"), mbkNone); break;
    case TImportStatus::ClearFailed: ShowMsgBox(_("提示"), _("清理客户资料失败！"), mbkError); break;
    case TImportStatus::ReadFailed: {
      // The reason (what the reader refused) on a line of its own.
      QString text = _("客户资料导入失败！");
      if (!r.Error.empty()) text += "\r\n" + QString::fromUtf8(r.Error.c_str());
      ShowMsgBox(_("错误"), text, mbkError);
      break;
    }
  }
}
