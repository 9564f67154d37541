#include "platform/XlsxReader.h"

#include <minizip/unzip.h>
#include <pugixml.hpp>

#include <charconv>
#include <cstring>

namespace xlsx {

namespace {

constexpr size_t kBlock = 1 << 20;

// The name of an element or attribute without its namespace prefix.
const char* Local(const char* name) {
  const char* c = std::strrchr(name, ':');
  return c ? c + 1 : name;
}
bool Is(const pugi::xml_node& n, const char* local) { return std::strcmp(Local(n.name()), local) == 0; }

pugi::xml_attribute Attr(const pugi::xml_node& n, const char* local) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (std::strcmp(Local(a.name()), local) == 0) return a;
  return {};
}

pugi::xml_node Child(const pugi::xml_node& n, const char* local) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_element && Is(c, local)) return c;
  return {};
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Spreadsheet texts escape characters XML cannot hold as "_xHHHH_".
std::string Unescape(const char* s) {
  std::string out;
  if (!std::strstr(s, "_x")) {
    out = s;
    return out;
  }
  const size_t n = std::strlen(s);
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    if (i + 7 <= n && s[i] == '_' && s[i + 1] == 'x' && s[i + 6] == '_') {
      uint32_t cp = 0;
      bool hex = true;
      for (size_t k = 2; k < 6 && hex; ++k) {
        const int h = HexDigit(s[i + k]);
        hex = h >= 0;
        cp = cp * 16 + static_cast<uint32_t>(h);
      }
      if (hex && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendUtf8(out, cp);
        i += 7;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// Text of a string item (<si>, <is>): its <t>, or the <t> of each rich-text run.
std::string ItemText(const pugi::xml_node& item) {
  std::string raw;
  for (pugi::xml_node c = item.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (Is(c, "t")) {
      raw += c.child_value();
    } else if (Is(c, "r")) {
      if (pugi::xml_node t = Child(c, "t")) raw += t.child_value();
    }
  }
  return Unescape(raw.c_str());
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

bool ParseDouble(std::string_view s, double& v) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

bool ParseIndex(std::string_view s, uint64_t& v) {
  s = Trim(s);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

// Joins a relation's target to the folder of the part that names it.
std::string ResolveTarget(const std::string& baseDir, std::string_view target) {
  std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                 : baseDir + std::string(target);
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= joined.size()) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    std::string seg = joined.substr(i, j - i);
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!seg.empty() && seg != ".") {
      parts.push_back(seg);
    }
    i = j + 1;
  }
  std::string out;
  for (size_t k = 0; k < parts.size(); ++k) out += (k ? "/" : "") + parts[k];
  return out;
}

std::string DirOf(const std::string& part) {
  const size_t s = part.rfind('/');
  return s == std::string::npos ? std::string() : part.substr(0, s + 1);
}

std::string RelsOf(const std::string& part) {
  const size_t s = part.rfind('/');
  return s == std::string::npos ? "_rels/" + part + ".rels"
                                : part.substr(0, s + 1) + "_rels/" + part.substr(s + 1) + ".rels";
}

bool EndsWith(std::string_view s, std::string_view e) {
  return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

bool IsNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
         c == '.';
}

// Finds the tag "<[prefix:]name" (open) or "</[prefix:]name" (close) whose name
// starts at or after from; returns the position of its '<' or npos.
size_t FindTag(const std::string& buf, size_t from, std::string_view name, bool closing, size_t& nameEnd) {
  for (size_t p = buf.find(name, from); p != std::string::npos; p = buf.find(name, p + 1)) {
    const size_t e = p + name.size();
    if (e >= buf.size()) return std::string::npos;  // cannot tell yet
    const char after = buf[e];
    if (!(after == '>' || after == '/' || after == ' ' || after == '\t' || after == '\r' || after == '\n'))
      continue;
    size_t q = p;
    if (q > 0 && buf[q - 1] == ':') {
      --q;
      while (q > 0 && IsNameChar(buf[q - 1])) --q;
    }
    if (closing) {
      if (q >= 2 && buf[q - 1] == '/' && buf[q - 2] == '<') {
        nameEnd = e;
        return q - 2;
      }
    } else if (q >= 1 && buf[q - 1] == '<') {
      nameEnd = e;
      return q - 1;
    }
  }
  return std::string::npos;
}

// The last "</[prefix:]row>" of buf at or after from; the position after its '>' or npos.
size_t LastRowEnd(const std::string& buf, size_t from) {
  size_t best = std::string::npos, nameEnd = 0;
  for (size_t p = from;;) {
    const size_t t = FindTag(buf, p, "row", true, nameEnd);
    if (t == std::string::npos) break;
    const size_t gt = buf.find('>', nameEnd);
    if (gt == std::string::npos) break;
    best = gt + 1;
    p = gt + 1;
  }
  return best;
}

}  // namespace

bool ParseCellRef(std::string_view ref, uint32_t& col, uint32_t& row) {
  size_t i = 0;
  uint64_t c = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    const char ch = static_cast<char>(ref[i] & ~0x20);
    c = c * 26 + static_cast<uint64_t>(ch - 'A' + 1);
    if (c > 0xFFFFFFFFull) return false;
    ++i;
  }
  if (i == 0 || i == ref.size()) return false;
  uint64_t r = 0;
  auto [p, ec] = std::from_chars(ref.data() + i, ref.data() + ref.size(), r);
  if (ec != std::errc() || p != ref.data() + ref.size() || r == 0 || r > 0xFFFFFFFFull) return false;
  col = static_cast<uint32_t>(c - 1);
  row = static_cast<uint32_t>(r - 1);
  return true;
}

struct TXlsxReader::Impl {
  unzFile zip = nullptr;
  std::vector<std::string> shared;
  std::string sheetPart;
  ~Impl() {
    if (zip) unzClose(zip);
  }
};

TXlsxReader::TXlsxReader(TReaderLimits limits) : d_(std::make_unique<Impl>()), limits_(limits) {}
TXlsxReader::~TXlsxReader() = default;

bool TXlsxReader::Fail(std::string msg) {
  error_ = std::move(msg);
  return false;
}

bool TXlsxReader::ReadPart(const std::string& name, std::string& out, bool required, bool& found) {
  found = false;
  out.clear();
  if (unzLocateFile(d_->zip, name.c_str(), 2) != UNZ_OK) {
    if (required) return Fail("the workbook has no part " + name);
    return true;
  }
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(d_->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return Fail("cannot read the entry " + name);
  if (info.uncompressed_size > limits_.MaxPartBytes) return Fail("the part " + name + " is too large");
  if (unzOpenCurrentFile(d_->zip) != UNZ_OK) return Fail("cannot open the entry " + name);
  out.reserve(static_cast<size_t>(info.uncompressed_size));
  char buf[65536];
  for (;;) {
    const int n = unzReadCurrentFile(d_->zip, buf, sizeof buf);
    if (n < 0) {
      unzCloseCurrentFile(d_->zip);
      return Fail("the entry " + name + " is damaged");
    }
    if (n == 0) break;
    // The size in the header is not trusted.
    if (out.size() + static_cast<size_t>(n) > limits_.MaxPartBytes) {
      unzCloseCurrentFile(d_->zip);
      return Fail("the part " + name + " is too large");
    }
    out.append(buf, static_cast<size_t>(n));
  }
  if (unzCloseCurrentFile(d_->zip) != UNZ_OK) return Fail("the entry " + name + " is damaged (CRC)");
  found = true;
  return true;
}

bool TXlsxReader::Open(const std::string& path) {
  error_.clear();
  if (d_->zip) {
    unzClose(d_->zip);
    d_->zip = nullptr;
  }
  d_->shared.clear();
  d_->sheetPart.clear();
  sheetName_.clear();
  d_->zip = unzOpen64(path.c_str());
  if (!d_->zip) return Fail("not an .xlsx file (no zip archive): " + path);

  std::string text;
  bool found = false;
  pugi::xml_document doc;
  const unsigned opts = pugi::parse_default | pugi::parse_ws_pcdata_single;

  // The main part, through the package relations.
  std::string workbookPart = "xl/workbook.xml";
  if (!ReadPart("_rels/.rels", text, false, found)) return false;
  if (found) {
    if (!doc.load_buffer(text.data(), text.size(), opts))
      return Fail("bad XML in _rels/.rels");
    for (pugi::xml_node r : doc.document_element().children()) {
      if (!Is(r, "Relationship")) continue;
      if (EndsWith(Attr(r, "Type").value(), "/officeDocument")) {
        workbookPart = ResolveTarget("", Attr(r, "Target").value());
        break;
      }
    }
  }

  if (!ReadPart(workbookPart, text, true, found)) return false;
  pugi::xml_parse_result pr = doc.load_buffer(text.data(), text.size(), opts);
  if (!pr) return Fail("bad XML in " + workbookPart + ": " + pr.description());
  pugi::xml_node sheet = Child(Child(doc.document_element(), "sheets"), "sheet");
  if (!sheet) return Fail("the workbook lists no sheet");
  sheetName_ = Attr(sheet, "name").value();
  const std::string rid = Attr(sheet, "id").value();

  const std::string relsPart = RelsOf(workbookPart);
  if (!ReadPart(relsPart, text, true, found)) return false;
  pr = doc.load_buffer(text.data(), text.size(), opts);
  if (!pr) return Fail("bad XML in " + relsPart + ": " + pr.description());
  std::string sharedPart;
  const std::string base = DirOf(workbookPart);
  for (pugi::xml_node r : doc.document_element().children()) {
    if (!Is(r, "Relationship")) continue;
    if (std::strcmp(Attr(r, "TargetMode").value(), "External") == 0) continue;
    const std::string target = ResolveTarget(base, Attr(r, "Target").value());
    if (rid == Attr(r, "Id").value()) d_->sheetPart = target;
    if (EndsWith(Attr(r, "Type").value(), "/sharedStrings")) sharedPart = target;
  }
  if (d_->sheetPart.empty()) return Fail("the first sheet has no relation " + rid);

  if (!sharedPart.empty()) {
    if (!ReadPart(sharedPart, text, true, found)) return false;
    pr = doc.load_buffer_inplace(text.data(), text.size(), opts);
    if (!pr) return Fail("bad XML in " + sharedPart + ": " + pr.description());
    for (pugi::xml_node si : doc.document_element().children())
      if (si.type() == pugi::node_element && Is(si, "si")) d_->shared.push_back(ItemText(si));
  }
  // The sheet part must be there; it is read when scanned.
  if (unzLocateFile(d_->zip, d_->sheetPart.c_str(), 2) != UNZ_OK)
    return Fail("the workbook has no part " + d_->sheetPart);
  return true;
}

bool TXlsxReader::ScanFirstSheet(const TRowFn& fn) {
  if (!d_->zip || d_->sheetPart.empty()) return Fail(error_.empty() ? "no workbook open" : error_);
  const std::string& name = d_->sheetPart;
  if (unzLocateFile(d_->zip, name.c_str(), 2) != UNZ_OK) return Fail("the workbook has no part " + name);
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(d_->zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return Fail("cannot read the entry " + name);
  if (info.uncompressed_size > limits_.MaxPartBytes) return Fail("the part " + name + " is too large");
  if (unzOpenCurrentFile(d_->zip) != UNZ_OK) return Fail("cannot open the entry " + name);
  struct Closer {
    unzFile z;
    bool open = true;
    ~Closer() {
      if (open) unzCloseCurrentFile(z);
    }
  } closer{d_->zip};

  std::string buf;
  uint64_t total = 0;
  bool eof = false;
  auto readMore = [&]() -> bool {
    const size_t old = buf.size();
    buf.resize(old + kBlock);
    const int n = unzReadCurrentFile(d_->zip, buf.data() + old, static_cast<unsigned>(kBlock));
    if (n < 0) {
      buf.resize(old);
      return Fail("the entry " + name + " is damaged");
    }
    buf.resize(old + static_cast<size_t>(n));
    total += static_cast<uint64_t>(n);
    if (total > limits_.MaxPartBytes) return Fail("the part " + name + " is too large");
    if (n == 0) eof = true;
    return true;
  };

  // Up to the opening <sheetData>.
  size_t from = 0, nameEnd = 0;
  bool emptyData = false;
  for (;;) {
    const size_t t = FindTag(buf, from, "sheetData", false, nameEnd);
    if (t != std::string::npos) {
      const size_t gt = buf.find('>', nameEnd);
      if (gt != std::string::npos) {
        emptyData = buf[gt - 1] == '/';
        buf.erase(0, gt + 1);
        break;
      }
    }
    if (eof) return Fail("the sheet " + name + " has no cell data");
    from = buf.size() > 32 ? buf.size() - 32 : 0;
    if (!readMore()) return false;
  }

  std::vector<TCell> cells;
  int64_t lastRow = -1;
  bool stopped = false;
  const unsigned opts = pugi::parse_default | pugi::parse_fragment | pugi::parse_ws_pcdata_single;

  // Parses buf[0, n) as a run of <row> elements.
  auto parseRows = [&](size_t n) -> bool {
    if (n == 0 || stopped) return true;
    pugi::xml_document doc;
    pugi::xml_parse_result pr = doc.load_buffer_inplace(buf.data(), n, opts);
    if (!pr) return Fail("bad XML in " + name + ": " + pr.description());
    for (pugi::xml_node row = doc.first_child(); row && !stopped; row = row.next_sibling()) {
      if (row.type() != pugi::node_element) continue;
      if (!Is(row, "row")) return Fail("unexpected element in the sheet data of " + name);
      uint64_t r = static_cast<uint64_t>(lastRow + 1) + 1;
      if (pugi::xml_attribute ra = Attr(row, "r")) {
        if (!ParseIndex(ra.value(), r) || r == 0) return Fail("bad row number in " + name);
      }
      if (r > limits_.MaxRows) return Fail("row number out of range in " + name);
      if (static_cast<int64_t>(r - 1) <= lastRow) return Fail("rows out of order in " + name);
      lastRow = static_cast<int64_t>(r - 1);
      cells.clear();
      int64_t lastCol = -1;
      for (pugi::xml_node c = row.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element || !Is(c, "c")) continue;
        uint32_t col = static_cast<uint32_t>(lastCol + 1), rr = 0;
        if (pugi::xml_attribute ref = Attr(c, "r")) {
          if (!ParseCellRef(ref.value(), col, rr)) return Fail(std::string("bad cell reference ") + ref.value());
          if (rr != static_cast<uint32_t>(lastRow)) return Fail(std::string("cell outside its row: ") + ref.value());
        }
        if (col >= limits_.MaxCols) return Fail("column out of range in " + name);
        lastCol = col;
        const char* t = Attr(c, "t").value();
        TCell cell;
        cell.Col = col;
        if (std::strcmp(t, "inlineStr") == 0) {
          pugi::xml_node is = Child(c, "is");
          if (!is) continue;
          cell.Kind = TCellKind::Text;
          cell.Text = ItemText(is);
        } else {
          pugi::xml_node v = Child(c, "v");
          if (!v) continue;
          const char* vs = v.child_value();
          if (std::strcmp(t, "s") == 0) {
            uint64_t k = 0;
            if (!ParseIndex(vs, k) || k >= d_->shared.size()) return Fail("shared string index out of range");
            cell.Kind = TCellKind::Text;
            cell.Text = d_->shared[k];
          } else if (std::strcmp(t, "b") == 0) {
            cell.Kind = TCellKind::Bool;
            cell.Number = Trim(vs) == "1" ? 1 : 0;
          } else if (std::strcmp(t, "e") == 0) {
            cell.Kind = TCellKind::Error;
            cell.Text = vs;
          } else if (std::strcmp(t, "str") == 0 || std::strcmp(t, "d") == 0) {
            cell.Kind = TCellKind::Text;
            cell.Text = Unescape(vs);
          } else {
            double d = 0;
            if (ParseDouble(vs, d)) {
              cell.Kind = TCellKind::Number;
              cell.Number = d;
            } else {
              cell.Kind = TCellKind::Text;
              cell.Text = vs;
            }
          }
        }
        cells.push_back(std::move(cell));
      }
      if (!cells.empty() && fn && !fn(static_cast<uint32_t>(lastRow), cells)) stopped = true;
    }
    return true;
  };

  if (!emptyData) {
    from = 0;
    for (;;) {
      size_t closeEnd = 0;
      const size_t close = FindTag(buf, from, "sheetData", true, closeEnd);
      if (close != std::string::npos) {
        if (!parseRows(close)) return false;
        break;
      }
      const size_t rowsEnd = LastRowEnd(buf, from);
      if (rowsEnd != std::string::npos) {
        if (!parseRows(rowsEnd)) return false;
        buf.erase(0, rowsEnd);
        from = 0;
      } else {
        from = buf.size() > 32 ? buf.size() - 32 : 0;
      }
      if (stopped) break;
      if (eof) return Fail("the sheet " + name + " ends early");
      if (!readMore()) return false;
    }
  }
  if (!stopped) {
    // Read to the end so that the entry's check sum is tested.
    while (!eof) {
      buf.clear();
      if (!readMore()) return false;
    }
    closer.open = false;
    if (unzCloseCurrentFile(d_->zip) != UNZ_OK) return Fail("the entry " + name + " is damaged (CRC)");
  }
  return true;
}

bool TXlsxReader::Extent(TSheetExtent& out) {
  TSheetExtent e;
  const bool ok = ScanFirstSheet([&](uint32_t row, const std::vector<TCell>& cells) {
    e.LastRow = row;
    ++e.Rows;
    for (const TCell& c : cells) e.LastCol = std::max<int64_t>(e.LastCol, c.Col);
    return true;
  });
  if (ok) out = e;
  return ok;
}

}  // namespace xlsx
