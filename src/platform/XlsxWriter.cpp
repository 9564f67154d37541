/*
 * Builds a one-sheet workbook through libxlsxwriter and offers small helpers for text width,
 * export names and progress. Create opens the workbook, cell writes go to the library row by row,
 * and Close sets the column widths and writes the file. Each write also passes the width of its
 * text to Measure, which keeps the largest per column until Close needs it. A non-null wb marks an
 * open workbook, and the writes refuse to run without one. Failures return false and leave their
 * message in error_.
 */
#include "platform/XlsxWriter.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "common/Gbk.h"

namespace xlsx {

namespace {

bool IsWide(uint32_t cp) {
  return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) || (cp >= 0x3041 && cp <= 0x33FF) ||
         (cp >= 0x3400 && cp <= 0x4DBF) || (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
         (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFE30 && cp <= 0xFE4F) ||
         (cp >= 0xFF00 && cp <= 0xFF60) || (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Length of the UTF-8 sequence at s[i] and its code point; 0 when the bytes there
// are not a well-formed sequence.
size_t Utf8Seq(std::string_view s, size_t i, uint32_t& cp) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t n;
  uint32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    n = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    n = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    n = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    // A stray continuation byte (0x80 to 0xBF) or a lead byte from 0xF8 up.
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogates and values
  // above 0x10FFFF are not valid in UTF-8 either.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return n;
}

const char* LxwMessage(int rc) { return lxw_strerror(static_cast<lxw_error>(rc)); }

}  // namespace

size_t DisplayWidth(std::string_view s) {
  size_t w = 0;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    const size_t n = Utf8Seq(s, i, cp);
    if (n == 0) {
      // A malformed byte counts one column, matching the "?" that WriteText puts in its place.
      ++w, ++i;
      continue;
    }
    w += IsWide(cp) ? 2 : 1;
    i += n;
  }
  return w;
}

std::string ExportFileName(std::string_view chosen) {
  static constexpr std::string_view ext = ".XLSX";
  // Starting from the length test keeps the subtraction below from wrapping around on names
  // shorter than the extension.
  bool has = chosen.size() >= ext.size();
  for (size_t k = 0; has && k < ext.size(); ++k) {
    char c = chosen[chosen.size() - ext.size() + k];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    has = c == ext[k];
  }
  std::string out(chosen);
  if (!has) out += ".xlsx";
  return out;
}

// The step is at least 1, so small or zero totals work: 1000 gives 3, 100 gives 1. Only a
// reference to fn is kept, so the caller's function must outlive this object.
TProgressStep::TProgressStep(const TProgress& fn, int64_t total)
    : fn_(fn), total_(total), every_(std::max<int64_t>(1, total / 256)), next_(every_) {}

void TProgressStep::Step(int64_t done) {
  if (done < next_) return;
  // Counted from done, not from the old threshold, so a jump causes one call: with a step of 3, a
  // jump to 10 sets the next call at 13.
  next_ = done + every_;
  if (fn_) fn_(done, total_);
}

void TProgressStep::Finish(int64_t done) {
  if (fn_) fn_(done, total_);
}

// The sheet and the format belong to wb and are freed with it.
struct TXlsxWriter::Impl {
  lxw_workbook* wb = nullptr;
  lxw_worksheet* ws = nullptr;
  lxw_format* header = nullptr;
  std::vector<size_t> widths;  // longest text per column, in column units
  std::string scratch;         // the cleaned text of the current cell
};

TXlsxWriter::TXlsxWriter() : d_(std::make_unique<Impl>()) {}

TXlsxWriter::~TXlsxWriter() {
  if (d_->wb) lxw_workbook_free(d_->wb);  // frees without writing the file
}

// Returns false in every case, so callers can write "return Fail(...)". Row and column appear in
// the message 0-based, as passed in.
bool TXlsxWriter::Fail(int rc, const char* what, uint32_t row, uint16_t col) {
  char buf[96];
  std::snprintf(buf, sizeof buf, " (row %u, column %u): ", row, static_cast<unsigned>(col));
  error_ = std::string(what) + buf + LxwMessage(rc);
  return false;
}

void TXlsxWriter::Measure(uint16_t col, size_t width) {
  // Columns may arrive in any order; skipped ones get 0, which means nothing to fit.
  if (d_->widths.size() <= col) d_->widths.resize(static_cast<size_t>(col) + 1, 0);
  d_->widths[col] = std::max(d_->widths[col], width);
}

double TXlsxWriter::FittedWidth(uint16_t col) const {
  if (col >= d_->widths.size() || d_->widths[col] == 0) return 0;
  // Two units of padding, capped at 255, the widest column a sheet allows: 10 gives 12, 300 gives
  // 255.
  return std::min<double>(255, static_cast<double>(d_->widths[col]) + 2);
}

bool TXlsxWriter::Create(const std::string& path) {
  if (d_->wb) {
    error_ = "a workbook is already open";
    return false;
  }
  error_.clear();
  // Close leaves the widths in place, so a new workbook has to drop those of the previous one.
  d_->widths.clear();
  lxw_workbook_options opt{};
  opt.constant_memory = LXW_TRUE;
  opt.use_zip64 = LXW_FALSE;
  d_->wb = workbook_new_opt(path.c_str(), &opt);
  if (!d_->wb) {
    error_ = "cannot create the workbook for " + path;
    return false;
  }
  d_->ws = workbook_add_worksheet(d_->wb, nullptr);
  d_->header = workbook_add_format(d_->wb);
  if (!d_->ws || !d_->header) {
    error_ = "cannot create the sheet";
    lxw_workbook_free(d_->wb);
    // Cleared so that the destructor does not free the workbook again and Create can be retried.
    d_->wb = nullptr;
    return false;
  }
  return true;
}

bool TXlsxWriter::WriteHeader(const std::vector<std::string>& texts, const THeaderStyle& style) {
  if (!d_->wb) {
    error_ = "no workbook";
    return false;
  }
  // In constant_memory mode a cell's format is fixed when its row is written, so the
  // header cells get their style now.
  if (style.Fill) {
    format_set_pattern(d_->header, LXW_PATTERN_SOLID);
    format_set_bg_color(d_->header, 0x377EF0);
  }
  if (style.WhiteFont) format_set_font_color(d_->header, 0xFFFFFF);
  for (size_t c = 0; c < texts.size(); ++c) {
    // Checked before the narrowing cast, where index 65536 would become column 0.
    if (c > MaxColIndex) return Fail(LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE, "header", 0, MaxColIndex);
    const auto col = static_cast<uint16_t>(c);
    const std::string_view t = texts[c];
    // An empty title still gets a formatted blank cell, so the header's style has no gap.
    const lxw_error rc = t.empty() ? worksheet_write_blank(d_->ws, 0, col, d_->header)
                                   : worksheet_write_string(d_->ws, 0, col, texts[c].c_str(), d_->header);
    if (rc != LXW_NO_ERROR) return Fail(rc, "header", 0, col);
    Measure(col, DisplayWidth(t));
  }
  return true;
}

bool TXlsxWriter::WriteGbk(uint32_t row, uint16_t col, std::string_view text) {
  bool ascii = true;
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  // ASCII bytes are the same in GBK and UTF-8, so such text skips the conversion. A GBK trail byte
  // may be below 0x80, but its lead byte never is, so one high byte settles it.
  if (ascii) return WriteText(row, col, text);
  return WriteText(row, col, gbk::ToUtf8(text));
}

bool TXlsxWriter::WriteText(uint32_t row, uint16_t col, std::string_view s) {
  if (!d_->wb) {
    error_ = "no workbook";
    return false;
  }
  if (s.empty()) return true;
  // One pass: keep well-formed UTF-8 (others become "?"; NUL too, as the sheet cannot
  // hold it), count the width and cut at MaxCellChars UTF-16 units.
  std::string& out = d_->scratch;
  out.clear();
  size_t width = 0, units = 0;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = 0;
    size_t n = Utf8Seq(s, i, cp);
    const size_t u = cp >= 0x10000 ? 2 : 1;
    if (n == 0 || cp == 0) {
      if (units + 1 > MaxCellChars) break;
      out += '?';
      ++width, ++units;
      i += n == 0 ? 1 : n;
      continue;
    }
    // A code point beyond 0xFFFF takes two units and is never split: at 32766 units it would reach
    // 32768, so the text ends there.
    if (units + u > MaxCellChars) break;
    out.append(s.data() + i, n);
    width += IsWide(cp) ? 2 : 1;
    units += u;
    i += n;
  }
  const lxw_error rc = worksheet_write_string(d_->ws, row, col, out.c_str(), nullptr);
  if (rc != LXW_NO_ERROR) return Fail(rc, "text cell", row, col);
  Measure(col, width);
  return true;
}

bool TXlsxWriter::WriteNumber(uint32_t row, uint16_t col, double value) {
  if (!d_->wb) {
    error_ = "no workbook";
    return false;
  }
  const lxw_error rc = worksheet_write_number(d_->ws, row, col, value, nullptr);
  if (rc != LXW_NO_ERROR) return Fail(rc, "number cell", row, col);
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  // The width is that of the shortest text that reads back as the same value, so 0.1 counts 3.
  Measure(col, r.ec == std::errc() ? static_cast<size_t>(r.ptr - buf) : 11);
  return true;
}

bool TXlsxWriter::Close() {
  if (!d_->wb) {
    // Keeps an earlier message, such as the one from a failed Create.
    if (error_.empty()) error_ = "no workbook";
    return false;
  }
  bool ok = true;
  // A constant_memory sheet writes its column list when the file is assembled, so
  // widths set after the rows still take effect.
  for (size_t c = 0; c < d_->widths.size() && ok; ++c) {
    if (d_->widths[c] == 0) continue;
    const lxw_error rc =
        worksheet_set_column(d_->ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c),
                             FittedWidth(static_cast<uint16_t>(c)), nullptr);
    if (rc != LXW_NO_ERROR) ok = Fail(rc, "column width", 0, static_cast<uint16_t>(c));
  }
  lxw_workbook* wb = d_->wb;
  // Detached before the workbook is freed on either path below, so the destructor cannot free it
  // twice and later writes report that there is no workbook.
  d_->wb = nullptr;
  d_->ws = nullptr;
  if (!ok) {
    lxw_workbook_free(wb);
    return false;
  }
  const lxw_error rc = workbook_close(wb);  // frees the workbook in every case
  if (rc != LXW_NO_ERROR) {
    error_ = std::string("writing the file: ") + LxwMessage(rc);
    return false;
  }
  return true;
}

}  // namespace xlsx
