#pragma once
// Customer export to and import from an .xlsx workbook: the logic behind the
// customer toolbar's "导出" and "导入". The page asks for the file and the import
// options, drives pbMisc through the progress callback and shows the outcome with
// ShowCustomerExportOutcome / ShowCustomerImportOutcome.
//
// The sheet: row 0 the headers, each later row one customer, 12 columns:
// 0 running number, 1 cname, 2 Sex, 3 company, 4 cphone1, 5 cphone2, 6 caddr, 7 cQQ,
// 8 csid, 9 cremark, 10 customer_type, 11 ctypename. Columns 0, 2 and 10 are numbers,
// the others texts; the import reads columns 1 to 10.
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/XlsxReader.h"
#include "platform/XlsxWriter.h"

namespace sql {
class Database;
}

// The 12 header texts (UTF-8, untranslated).
const std::vector<const char*>& CustomerSheetHeaders();

// "select a.*, b.ctypename, b.clevel from Customer a left join CustomerType b on
// a.customer_type=b.id %s order by id" with "where " + filter, or nothing for an
// empty filter.
std::string CustomerExportSql(const std::string& filter);

struct TCustomerExportResult {
  bool Ok = false;
  int64_t Rows = 0;
  std::string Error;  // what failed, for the log; the page shows its own text
};

// Writes every customer of the list filter (all pages, by ID) to fileName (already
// passed through xlsx::ExportFileName). keyPattern is bound to every marker of the
// filter (its only marker is :Key, used by each of the search's tests) when the filter
// has markers. Ok only when the workbook was written and closed.
TCustomerExportResult ExportCustomers(sql::Database& db, const std::string& filter,
                                      const std::string& keyPattern, const std::string& fileName,
                                      const xlsx::TProgress& progress = {});
// "客户资料导出成功！" or "错误" / "客户资料导出失败！".
void ShowCustomerExportOutcome(const TCustomerExportResult& r);

// The options of TFrmImportOption.
struct TImportOptions {
  bool CustomRange = false;  // "自定义"; else "全部"
  int32_t FirstRow = 1;      // sheet row indexes, 1..65535
  int32_t LastRow = 1;
  bool AppendRows = false;   // "追加"; else "覆盖" (the existing customers are replaced)
};

enum class TImportStatus {
  Done,           // rows imported (some may have failed: FailedRows)
  FileMissing,    // "找不到文件 %s"
  TooManyColumns, // "文件格式有误，请检查文件内容"
  NoRows,         // "文件记录为零，请检查文件内容"
  ClearFailed,    // "清理客户资料失败！"
  ReadFailed,     // "客户资料导入失败！" and CR LF and the reason
};

struct TImportResult {
  TImportStatus Status = TImportStatus::ReadFailed;
  int64_t Imported = 0;
  std::vector<int64_t> FailedRows;  // sheet row indexes whose insert failed
  std::string Error;
};

// Imports the customers of the first sheet of fileName. The file is read and checked
// (a readable first sheet, at most 12 columns, a row below the header) before anything
// is changed; the clearing of an overwrite and every insert run in one transaction, so
// a refused or unreadable file leaves the customers as they were. A custom range stops
// at the sheet's last used row. A row whose insert fails is listed and the import goes
// on. Texts are cut to the widths of TCustomerInfo.
TImportResult ImportCustomers(sql::Database& db, const std::string& fileName, const TImportOptions& opt,
                              const xlsx::TProgress& progress = {});

// "导入完成! " CR LF CR LF, then for failed rows "序号: [3, 7]" CR LF
// "以上ID的客户由于出错未导入，请检查这些客户的资料！".
QString ImportReportText(const std::vector<int64_t>& failedRows);
// Shows the box of an import outcome (the report for Done).
void ShowCustomerImportOutcome(const TImportResult& r, const std::string& fileName);

// Cell reading of the import. As text: a text as it is, a number in its shortest
// decimal form, a boolean TRUE / FALSE, nothing for a missing cell. As a number: the
// value rounded to the nearest integer (halves to even); a text that holds a number
// counts as it; 0 for anything else and for a value that is not finite or lies
// outside 32 bits.
std::string CellAsText(const xlsx::TCell* cell);
int32_t CellAsInt(const xlsx::TCell* cell);
