// libFuzzer target: workbooks through the .xlsx reader as the customer import drives
// it (open, measure, scan the kept columns). The first input byte picks the form of
// the rest: even, a sheet part and a shared strings part (split at the first "\0\0",
// no shared strings part when there is none) packed into a workbook; odd, the bytes of
// the file itself. Bit 1 of it picks the import's column limit or the reader's own.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/XlsxReader.h"
#include "support/RawWorkbook.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

const std::string& FilePath() {
  static const std::string path = "/tmp/tolvek-xlsx-fuzz-" + std::to_string(getpid()) + ".xlsx";
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::string& path = FilePath();
  if (mode % 2 == 0) {
    const size_t cut = rest.find(std::string_view("\0\0", 2));
    const std::string_view sheet = rest.substr(0, cut);
    const std::string_view shared = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 2);
    if (!rawxlsx::Write(path, sheet, shared)) return 0;
  } else {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(rest.data(), 1, rest.size(), f);
    std::fclose(f);
  }

  xlsx::TReaderLimits limits;
  if (mode & 2) limits.KeepCols = 12;
  xlsx::TXlsxReader reader(limits);
  xlsx::TSheetExtent ext;
  if (reader.Open(path) && reader.Extent(ext)) {
    int64_t rows = 0, last = -1;
    const bool ok = reader.ScanFirstSheet([&](uint32_t row, const std::vector<xlsx::TCell>& cells) {
      Check(static_cast<int64_t>(row) > last);
      last = row;
      int64_t col = -1;
      for (const xlsx::TCell& c : cells) {
        Check(static_cast<int64_t>(c.Col) > col && c.Col < limits.KeepCols);
        col = c.Col;
      }
      ++rows;
      return true;
    });
    // A second pass reads what the first measured.
    Check(ok || !reader.Error().empty());
    if (ok) Check(rows == ext.Rows && last == ext.LastRow);
  } else {
    Check(!reader.Error().empty());
  }
  std::remove(path.c_str());
  return 0;
}
