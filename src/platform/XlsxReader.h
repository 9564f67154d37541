#pragma once
// A small .xlsx reader for the imports, on minizip: the first sheet in workbook order
// (found through the workbook's relations, read with pugixml), its cells streamed row
// by row through expat. Shared strings, inline strings (what a constant_memory writer
// writes), numbers in the C locale, booleans and error values are read; formulas give
// their cached value. The memory a file can make the reader take is bounded whatever
// the file claims: the parts are streamed, cells at or beyond KeepCols are checked and
// measured but not kept, only the shared strings that kept cells use are held (up to
// MaxSharedTextBytes), a row's text and any one tag, comment or text run are bounded,
// and so are the cell indexes and the row count. Cells within a row come in rising
// column order, rows in rising row order. A broken file (not a zip, a missing part,
// bad XML, a document type) gives a clear error.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace xlsx {

enum class TCellKind { Empty, Number, Text, Bool, Error };

// One cell with a value. Texts are UTF-8.
struct TCell {
  uint32_t Col = 0;  // 0-based
  TCellKind Kind = TCellKind::Empty;
  double Number = 0;  // Number, and Bool as 0 / 1
  std::string Text;   // Text, and the code of an Error ("#N/A")
};

struct TReaderLimits {
  uint64_t MaxPartBytes = 256ull << 20;  // uncompressed size of any one part
  uint32_t MaxRows = 1048576;            // rows of the sheet (row indexes 0..MaxRows-1)
  uint32_t MaxCols = 16384;              // column indexes 0..MaxCols-1
  uint32_t KeepCols = 16384;             // cells from this column on are not handed on
  uint64_t MaxRowBytes = 8ull << 20;     // XML text of one row, and of any one tag or comment
  uint64_t MaxSharedTextBytes = 64ull << 20;  // text of the shared strings the kept cells use
};

// Called for each row that has at least one cell with a value, in sheet order, with
// the 0-based row index and the row's cells below KeepCols in column order (possibly
// none, when every value of the row lies beyond). Returning false stops
// the scan (the scan then still counts as successful).
using TRowFn = std::function<bool(uint32_t row, const std::vector<TCell>& cells)>;

// Last used row and column (0-based) of the cells that hold a value, those beyond
// KeepCols included; -1 when none.
struct TSheetExtent {
  int64_t LastRow = -1;
  int64_t LastCol = -1;
  int64_t Rows = 0;  // rows with at least one value
};

class TXlsxReader {
 public:
  explicit TXlsxReader(TReaderLimits limits = {});
  ~TXlsxReader();
  TXlsxReader(const TXlsxReader&) = delete;
  TXlsxReader& operator=(const TXlsxReader&) = delete;

  // Opens the file and reads the workbook and its relations, and counts the shared
  // strings (their texts are read on the first scan that needs them).
  bool Open(const std::string& path);
  // Streams the first sheet through fn (may be called again for another pass).
  bool ScanFirstSheet(const TRowFn& fn);
  // A full pass over the first sheet that checks it and measures it (and notes which
  // shared strings a later scan needs).
  bool Extent(TSheetExtent& out);

  const std::string& Error() const { return error_; }
  const std::string& FirstSheetName() const { return sheetName_; }

 private:
  bool Fail(std::string msg);
  bool ReadPart(const std::string& name, std::string& out, bool required, bool& found);
  bool Scan(const TRowFn& fn, bool texts);
  bool CountShared();
  bool LoadShared();

  struct Impl;
  std::unique_ptr<Impl> d_;
  TReaderLimits limits_;
  std::string error_;
  std::string sheetName_;
};

// A cell reference ("B7") as 0-based column and row; false when it is not one.
bool ParseCellRef(std::string_view ref, uint32_t& col, uint32_t& row);

}  // namespace xlsx
