#pragma once
// A small .xlsx writer for the exports, on libxlsxwriter in constant_memory mode:
// one sheet, rows written top to bottom, a styled header row, column widths fitted
// to the longest text of each column when the workbook is closed. Texts are UTF-8;
// the Gbk variants convert from the program's code page. Every write is checked;
// the file is complete only when Close() returned true.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

// Largest row and column index of a sheet, and the longest text a cell holds
// (in UTF-16 units, as the spreadsheet counts).
constexpr uint32_t MaxRowIndex = 1048575;
constexpr uint16_t MaxColIndex = 16383;
constexpr size_t MaxCellChars = 32767;

// Width of a text in column units: characters of the wide East Asian ranges count 2,
// others 1.
size_t DisplayWidth(std::string_view utf8);

// The name an export writes to: the chosen name unchanged when its last five
// characters are ".xlsx" in any case, else the name with ".xlsx" appended
// ("a.xls" becomes "a.xls.xlsx").
std::string ExportFileName(std::string_view chosen);

// Progress of a long export or import: rows done of total. Called now and then
// (about every 1/256 of the total) and once at the end, not for every row.
using TProgress = std::function<void(int64_t done, int64_t total)>;

// Calls a TProgress when the done count has moved on far enough.
class TProgressStep {
 public:
  TProgressStep(const TProgress& fn, int64_t total);
  void Step(int64_t done);  // done rows so far
  void Finish(int64_t done);

 private:
  const TProgress& fn_;
  int64_t total_, every_, next_;
};

struct THeaderStyle {
  bool Fill = true;       // solid fill RGB (55, 126, 240)
  bool WhiteFont = true;  // font colour RGB (255, 255, 255)
};

class TXlsxWriter {
 public:
  TXlsxWriter();
  // Frees an unclosed workbook; its file is then not complete.
  ~TXlsxWriter();
  TXlsxWriter(const TXlsxWriter&) = delete;
  TXlsxWriter& operator=(const TXlsxWriter&) = delete;

  // A new workbook with one sheet for the file. Nothing is written to disk before Close.
  bool Create(const std::string& path);

  // Row 0: the texts with the header style. Must come before any other row.
  bool WriteHeader(const std::vector<std::string>& utf8Texts, const THeaderStyle& style = {});
  // One cell. Rows go top to bottom: a row above one already written fails. An empty
  // text writes no cell. Texts longer than MaxCellChars are cut to that; bytes that
  // are not UTF-8 become "?".
  bool WriteText(uint32_t row, uint16_t col, std::string_view utf8);
  bool WriteGbk(uint32_t row, uint16_t col, std::string_view gbk);
  bool WriteNumber(uint32_t row, uint16_t col, double value);

  // Sets the fitted widths, writes and closes the file. True only when the file was
  // written completely. The writer is finished afterwards, whatever the result.
  bool Close();

  // The message of the last failure (empty when none).
  const std::string& Error() const { return error_; }
  // Fitted width of a column so far (0 when the column has no cell).
  double FittedWidth(uint16_t col) const;

 private:
  bool Fail(int rc, const char* what, uint32_t row, uint16_t col);
  void Measure(uint16_t col, size_t width);

  struct Impl;
  std::unique_ptr<Impl> d_;
  std::string error_;
};

}  // namespace xlsx
