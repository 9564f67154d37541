/*
 * Reads the first sheet of an .xlsx workbook as a stream of rows, holding in memory just the
 * shared strings its kept cells use. Open finds the parts through the package relations and counts
 * the strings. ScanFirstSheet then makes up to three passes: over the sheet to mark the used
 * strings, over the strings to load those, and over the sheet again to hand out rows. ReadEntry
 * unzips, StreamPart feeds expat, and handlers derived from TSax keep the state. TSharedTexts
 * carries the marks and texts between passes; Extent can do the marking beforehand.
 */
#include "platform/XlsxReader.h"

#include <minizip/unzip.h>
#include <expat.h>
#include <pugixml.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <set>

namespace xlsx {

namespace {

// Bytes unzipped and parsed per step. TSax::Fed runs after each step, so its check is as coarse as
// this.
constexpr size_t kChunk = 64 * 1024;
// The workbook and its relations are read whole into a tree; they are small.
constexpr uint64_t kMaxMetaPartBytes = 4u << 20;
// Nesting of elements in a streamed part; a sheet needs seven.
constexpr int kMaxDepth = 64;

// The name of an element or attribute without its namespace prefix.
const char* Local(const char* name) {
  const char* c = std::strrchr(name, ':');
  return c ? c + 1 : name;
}
bool Is(const pugi::xml_node& n, const char* local) { return std::strcmp(Local(n.name()), local) == 0; }

// Gives an empty attribute when none fits; pugixml reads its value as "", so callers compare
// without a test first.
pugi::xml_attribute Attr(const pugi::xml_node& n, const char* local) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (std::strcmp(Local(a.name()), local) == 0) return a;
  return {};
}

// An empty node comes back when there is no such child, and looking for a child of that is fine
// too, so calls can be nested.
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

// Handles code points up to 0xFFFF, which is all four hex digits can name, so three bytes are
// enough: 0x20AC becomes E2 82 AC.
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
std::string Unescape(std::string_view s) {
  std::string out;
  // Texts without the mark, the common case, are copied whole.
  if (s.find("_x") == std::string_view::npos) {
    out = s;
    return out;
  }
  const size_t n = s.size();
  out.reserve(n);
  for (size_t i = 0; i < n;) {
    // An escape is seven bytes long; testing i + 7 first keeps s[i + 6] inside the text.
    if (i + 7 <= n && s[i] == '_' && s[i + 1] == 'x' && s[i + 6] == '_') {
      uint32_t cp = 0;
      bool hex = true;
      for (size_t k = 2; k < 6 && hex; ++k) {
        const int h = HexDigit(s[i + k]);
        hex = h >= 0;
        cp = cp * 16 + static_cast<uint32_t>(h);
      }
      // Surrogates have no UTF-8 form of their own, so such an escape stays in the text as
      // written. A bad digit has spoilt cp, but then hex is false and cp is not used.
      if (hex && !(cp >= 0xD800 && cp <= 0xDFFF)) {
        AppendUtf8(out, cp);
        // Skipping the whole escape keeps its result from starting another one: "_x005F_x0041_"
        // gives "_x0041_", not "A".
        i += 7;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

// An attribute of an expat start tag by its name without prefix; "" when absent.
const char* Att(const XML_Char** atts, const char* local) {
  // expat passes names and values in turn, closed by a null, hence the step of two. The result is
  // null when no name fits.
  for (; atts && atts[0]; atts += 2)
    if (std::strcmp(Local(atts[0]), local) == 0) return atts[1];
  return nullptr;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The whole text must be a number: " 1.5 " passes, "1.5x" and "" do not. from_chars ignores the
// locale, so the decimal sign is a point everywhere; it takes no leading plus, which is why that
// is cut off.
bool ParseDouble(std::string_view s, double& v) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

// Takes plain decimal digits with blanks around them; a sign, a fraction or a value beyond 64 bits
// fails.
bool ParseIndex(std::string_view s, uint64_t& v) {
  s = Trim(s);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  return ec == std::errc() && p == s.data() + s.size();
}

// Joins a relation's target to the folder of the part that names it.
std::string ResolveTarget(const std::string& baseDir, std::string_view target) {
  // A target with a leading slash counts from the root of the archive, so the folder is left out.
  std::string joined = !target.empty() && target.front() == '/' ? std::string(target.substr(1))
                                                                 : baseDir + std::string(target);
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= joined.size()) {
    size_t j = joined.find('/', i);
    if (j == std::string::npos) j = joined.size();
    std::string seg = joined.substr(i, j - i);
    // "xl/" with "../docs/a.xml" gives "docs/a.xml". A ".." with nothing left to drop is ignored,
    // so a path cannot climb above the root.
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

// Keeps the closing slash, so that ResolveTarget can append to it directly: "xl/workbook.xml"
// gives "xl/", and a part at the root gives "".
std::string DirOf(const std::string& part) {
  const size_t s = part.rfind('/');
  return s == std::string::npos ? std::string() : part.substr(0, s + 1);
}

// "xl/workbook.xml" has its relations in "xl/_rels/workbook.xml.rels".
std::string RelsOf(const std::string& part) {
  const size_t s = part.rfind('/');
  return s == std::string::npos ? "_rels/" + part + ".rels"
                                : part.substr(0, s + 1) + "_rels/" + part.substr(s + 1) + ".rels";
}

// Used on relation types, whose URIs start differently in the transitional and strict formats but
// end alike.
bool EndsWith(std::string_view s, std::string_view e) {
  return s.size() >= e.size() && s.substr(s.size() - e.size()) == e;
}

}  // namespace


namespace {

// The shared strings: how many there are, which of them the kept cells use (one bit
// each, once a scan has noted it), and the texts of the used ones in index order:
// text i is blob[offs[i], offs[i + 1]); rank[w] counts the used ones before word w.
struct TSharedTexts {
  // count must be set before cells are checked or noted: it bounds the indexes and sizes refs.
  uint64_t count = 0;
  // Set after a noting pass that reached the end of the sheet; until then refs may lack strings.
  bool refsKnown = false;
  bool loaded = false;
  std::vector<uint64_t> refs;
  std::vector<uint32_t> rank;
  std::vector<uint32_t> offs;
  std::string blob;

  // Swapping with empty temporaries gives the memory back, which clear() need not do.
  void Reset() {
    count = 0;
    refsKnown = loaded = false;
    std::vector<uint64_t>().swap(refs);
    std::vector<uint32_t>().swap(rank);
    std::vector<uint32_t>().swap(offs);
    std::string().swap(blob);
  }
  // k must be below count; EndCell checks that. With 130 strings refs has 3 words, and string 70
  // is bit 6 of word 1.
  void Note(uint64_t k) {
    if (refs.empty()) refs.assign(static_cast<size_t>((count + 63) / 64), 0);
    refs[k / 64] |= uint64_t{1} << (k % 64);
  }
  bool Used(uint64_t k) const { return k / 64 < refs.size() && (refs[k / 64] >> (k % 64) & 1); }
  // Numbers the used ones; returns how many there are.
  uint64_t Rank() {
    // With strings 3, 5 and 70 used, rank becomes {0, 2} and the result is 3.
    rank.assign(refs.size(), 0);
    uint64_t n = 0;
    for (size_t w = 0; w < refs.size(); ++w) {
      rank[w] = static_cast<uint32_t>(n);
      n += static_cast<uint64_t>(std::popcount(refs[w]));
    }
    offs.clear();
    offs.reserve(static_cast<size_t>(n) + 1);
    // The leading 0 lets each text end where the next offset says, the first one included.
    offs.push_back(0);
    return n;
  }
  // The position is the used strings in earlier words plus those at lower bits of this word. With
  // 3, 5 and 70 used, string 5 gets 0 + 1 = 1 and string 70 gets 2 + 0 = 2. The view points into
  // blob and lasts as long as blob is unchanged.
  std::string_view Text(uint64_t k) const {
    if (!Used(k) || !loaded) return {};
    const size_t i =
        rank[k / 64] + static_cast<size_t>(std::popcount(refs[k / 64] & ((uint64_t{1} << (k % 64)) - 1)));
    if (i + 1 >= offs.size()) return {};
    return std::string_view(blob).substr(offs[i], offs[i + 1] - offs[i]);
  }
};

// What the streamed passes share: the parser, a refusal, the nesting, and the position
// of the last event (so that a tag, comment or text that never ends is noticed).
struct TSax {
  XML_Parser p = nullptr;
  std::string error;     // why the pass was refused; empty while fine
  bool stopped = false;  // stopped on purpose: the caller has enough
  int depth = 0;
  uint64_t lastEvent = 0;
  static constexpr size_t kMaxNames = 4096;
  static constexpr size_t kMaxNameBytes = 1024;
  // The most bytes that may go by without an event before Fed refuses the part.
  uint64_t maxPending = 0;

  // If the parser cannot be created p stays null: the derived constructors then set no handlers,
  // and StreamPart reports it.
  explicit TSax(uint64_t pending) : maxPending(pending) {
    p = XML_ParserCreate(nullptr);
    if (!p) return;
    XML_SetUserData(p, this);
    // Without a document type a part can declare no entities, so its text cannot grow by expanding
    // them.
    XML_SetStartDoctypeDeclHandler(p, [](void* u, const XML_Char*, const XML_Char*, const XML_Char*, int) {
      static_cast<TSax*>(u)->Refuse("a document type is not allowed in a workbook part");
    });
  }
  virtual ~TSax() {
    if (p) XML_ParserFree(p);
  }
  // The parser holds a pointer to this object and is freed by it; a copy would share the parser
  // and free it twice.
  TSax(const TSax&) = delete;
  TSax& operator=(const TSax&) = delete;

  // The first reason wins, as Busy is false afterwards. expat may still call some handlers after a
  // stop, so they test Busy themselves.
  void Refuse(std::string why) {
    if (!Busy()) return;
    error = std::move(why);
    XML_StopParser(p, XML_FALSE);
  }
  // Ends the pass without an error, for a row callback that wants no more.
  void Stop() {
    if (!Busy()) return;
    stopped = true;
    XML_StopParser(p, XML_FALSE);
  }
  bool Busy() const { return error.empty() && !stopped; }
  // expat gives -1 when it has no position, which counts as 0 here.
  void Mark() { lastEvent = static_cast<uint64_t>(std::max<XML_Index>(0, XML_GetCurrentByteIndex(p))); }
  // On entering an element: false when the pass is over.
  bool Enter(const XML_Char* name, const XML_Char** atts) {
    // Marked before anything can be refused, so lastEvent is the start of this tag; StartRow
    // relies on that. The depth raised below is lowered again by the End handlers.
    Mark();
    if (!Busy()) return false;
    if (++depth > kMaxDepth) {
      Refuse("elements nest too deep");
      return false;
    }
    if (!Known(name)) return false;
    for (; atts && atts[0]; atts += 2)
      if (!Known(atts[0])) return false;
    return true;
  }
  // The parser keeps every element and attribute name it has met for the whole part:
  // their number and length are bounded.
  bool Known(const XML_Char* name) {
    // These names fill most of a sheet, so they skip the set.
    static constexpr const char* kCommon[] = {"c", "v", "row", "r", "t", "s", "is", "si", "spans", "f"};
    for (const char* c : kCommon)
      if (std::strcmp(name, c) == 0) return true;
    const size_t len = std::strlen(name);
    if (len > kMaxNameBytes) {
      Refuse("an element or attribute name is longer than " + std::to_string(kMaxNameBytes) + " bytes");
      return false;
    }
    // While there is room a name already present is simply not added twice. Once the set is full,
    // just the names in it pass.
    if (names.size() < kMaxNames) {
      names.emplace(name, len);
      return true;
    }
    if (names.count(std::string_view(name, len)) == 0) {
      Refuse("more than " + std::to_string(kMaxNames) + " different element and attribute names");
      return false;
    }
    return true;
  }
  std::set<std::string, std::less<>> names;
  // After each chunk; fed counts every byte so far.
  virtual void Fed(uint64_t fed) {
    // The min keeps the unsigned difference from wrapping when the last event lies at or past fed.
    if (Busy() && fed - std::min(fed, lastEvent) > maxPending)
      Refuse("a tag, comment or text does not end within " + std::to_string(maxPending >> 10) + " KiB");
  }

  // The pointer was stored as a TSax*, so it must be turned back into that before it goes down to
  // the derived type.
  template <class T>
  static T& Of(void* u) {
    return *static_cast<T*>(static_cast<TSax*>(u));
  }
};

// Reads the zip entry name chunk by chunk through take(data, n, total, stop), the last
// call with n == 0; take returns "" to go on or what failed, and sets stop to leave the
// rest unread. "" when the entry was read whole and its check sum is right (or take
// stopped), else what failed.
template <class Take>
std::string ReadEntry(unzFile zip, const std::string& name, uint64_t maxBytes, Take&& take) {
  // The 2 asks minizip to ignore case in names, so a relation that spells a part's name in other
  // letters still finds it.
  if (unzLocateFile(zip, name.c_str(), 2) != UNZ_OK) return "the workbook has no part " + name;
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    return "cannot read the entry " + name;
  if (info.uncompressed_size > maxBytes) return "the part " + name + " is too large";
  if (unzOpenCurrentFile(zip) != UNZ_OK) return "cannot open the entry " + name;
  // Closes the entry on every early return below; the normal end closes it by hand to see the
  // result.
  struct Closer {
    unzFile z;
    bool open = true;
    ~Closer() {
      if (open) unzCloseCurrentFile(z);
    }
  } closer{zip};

  std::vector<char> buf(kChunk);
  uint64_t total = 0;
  bool stop = false;
  for (;;) {
    const int n = unzReadCurrentFile(zip, buf.data(), static_cast<unsigned>(buf.size()));
    if (n < 0) return "the entry " + name + " is damaged";
    total += static_cast<uint64_t>(n);
    // The size in the header is not trusted.
    if (total > maxBytes) return "the part " + name + " is too large";
    // Called for the empty last read too, before the loop ends: the XML parser needs that call to
    // learn that the input is complete.
    if (std::string why = take(buf.data(), n, total, stop); !why.empty()) return why;
    if (n == 0) break;
    // Leaving here skips the check sum, which minizip can judge only when the whole entry has been
    // read.
    if (stop) return {};
  }
  closer.open = false;
  if (unzCloseCurrentFile(zip) != UNZ_OK) return "the entry " + name + " is damaged (CRC)";
  return {};
}

// Streams the zip entry name through sax. "" when the part was read (or the pass
// stopped on purpose), else what failed.
std::string StreamPart(unzFile zip, const std::string& name, uint64_t maxBytes, TSax& sax) {
  if (!sax.p) return "cannot create an XML parser";
  return ReadEntry(zip, name, maxBytes, [&](const char* data, int n, uint64_t total, bool& stop) -> std::string {
    if (sax.Busy()) {
      // The last argument tells expat that the input ends, which it must know to report an element
      // left open.
      if (XML_Parse(sax.p, data, n, n == 0) != XML_STATUS_OK) {
        // XML_Parse fails in the same way for a refusal, a wanted stop and bad XML. The order of
        // these tests tells them apart, and a wanted stop falls through as success.
        if (!sax.error.empty()) return sax.error + " in " + name;
        if (!sax.stopped) {
          const XML_Error code = XML_GetErrorCode(sax.p);
          if (code == XML_ERROR_NO_ELEMENTS || code == XML_ERROR_UNCLOSED_TOKEN || code == XML_ERROR_PARTIAL_CHAR)
            return "the part " + name + " ends early";
          return "bad XML in " + name + " (line " + std::to_string(XML_GetCurrentLineNumber(sax.p)) +
                 "): " + XML_ErrorString(code);
        }
      }
      sax.Fed(total);
      if (!sax.error.empty()) return sax.error + " in " + name;
    }
    stop = sax.stopped;  // the caller has enough; the rest is not read
    return {};
  });
}

// The shared strings: counts the items, or keeps the texts of the used ones.
struct TSharedSax final : TSax {
  TSharedTexts& s;
  // False in the counting pass, where no text is stored.
  bool keep;
  uint64_t maxText;
  uint64_t count = 0;
  int runDepth = -1;
  bool inItem = false, inText = false, want = false;
  std::string raw;

  // The row limit becomes maxPending, so it bounds a single shared string as well.
  TSharedSax(TSharedTexts& texts, bool keepTexts, const TReaderLimits& l)
      : TSax(l.MaxRowBytes), s(texts), keep(keepTexts), maxText(l.MaxSharedTextBytes) {
    if (!p) return;
    XML_SetElementHandler(p, &TSharedSax::Start, &TSharedSax::End);
    XML_SetCharacterDataHandler(p, &TSharedSax::Chars);
  }
  static void Start(void* u, const XML_Char* name, const XML_Char** atts) {
    auto& x = Of<TSharedSax>(u);
    if (!x.Enter(name, atts)) return;
    const char* n = Local(name);
    // The root is depth 1, an item 2, its plain text 3, and the text inside a run 4.
    if (x.depth == 2 && std::strcmp(n, "si") == 0) {
      x.inItem = true;
      x.want = x.keep && x.s.Used(x.count);
      x.raw.clear();
    } else if (x.inItem && x.depth == 3 && std::strcmp(n, "t") == 0) {
      x.inText = true;
    } else if (x.inItem && x.depth == 3 && std::strcmp(n, "r") == 0) {
      // Only runs open the way to a text at depth 4, so phonetic hints, which also hold a text
      // there, stay out.
      x.runDepth = 3;
    } else if (x.runDepth == 3 && x.depth == 4 && std::strcmp(n, "t") == 0) {
      x.inText = true;
    }
  }
  static void End(void* u, const XML_Char*) {
    auto& x = Of<TSharedSax>(u);
    x.Mark();
    if (!x.Busy()) return;
    if (x.inText && (x.depth == 3 || x.depth == 4)) x.inText = false;
    if (x.depth == x.runDepth) x.runDepth = -1;
    if (x.inItem && x.depth == 2) {
      x.inItem = false;
      if (x.want) {
        // Within the bound Chars holds raw to: unescaping never lengthens a text.
        x.s.blob += Unescape(x.raw);
        // The end of this text is the start of the next. Items come in index order, so the offsets
        // match the order that Rank counted.
        x.s.offs.push_back(static_cast<uint32_t>(x.s.blob.size()));
      }
      // Counted whether used or not, since cells name a string by its place among all items.
      ++x.count;
    }
    --x.depth;
  }
  static void Chars(void* u, const XML_Char* t, int len) {
    auto& x = Of<TSharedSax>(u);
    x.Mark();
    if (!x.Busy() || !x.inText || !x.want) return;
    // Both limits are tested before appending, so neither raw nor blob outgrows them. expat may
    // deliver one text in several pieces, hence the sum with what is already there.
    if (x.raw.size() + static_cast<size_t>(len) > x.maxPending) {
      x.Refuse("a shared string is longer than " + std::to_string(x.maxPending >> 20) + " MiB");
      return;
    }
    if (x.s.blob.size() + x.raw.size() + static_cast<size_t>(len) > x.maxText) {
      x.Refuse("the shared strings the sheet uses hold more than " + std::to_string(x.maxText >> 20) +
               " MiB of text");
      return;
    }
    x.raw.append(t, static_cast<size_t>(len));
  }
};

// The sheet: <sheetData> holding <row>s holding <c>s holding a <v> or an <is> (a <t>,
// or runs <r> of a <t> each). With texts false, shared-string cells are noted in the
// shared texts and handed on with an empty text.
struct TSheetSax final : TSax {
  const TReaderLimits& lim;
  TSharedTexts& shared;
  const TRowFn& fn;
  // True when shared texts are to be put into the cells, false in the pass that notes which are
  // used.
  bool texts;
  std::string error2;

  int dataDepth = -1;  // depth of the open <sheetData>
  bool sawData = false;
  int64_t lastRow = -1;
  // The rightmost column with a value in any row, whether or not its cells are kept.
  int64_t lastValueCol = -1;

  bool inRow = false;
  uint64_t rowStart = 0;
  bool rowHasValue = false;
  int64_t lastCol = -1;
  std::vector<TCell> cells;

  bool inCell = false;
  bool keep = false;
  uint32_t col = 0;
  std::string type;
  bool hasV = false, hasIs = false;
  std::string v, is;
  int isDepth = -1, runDepth = -1;
  // Where Chars appends; null while no wanted text is open.
  std::string* target = nullptr;
  size_t targetCap = 0;

  TSheetSax(const TReaderLimits& l, TSharedTexts& s, const TRowFn& f, bool withTexts)
      : TSax(l.MaxRowBytes), lim(l), shared(s), fn(f), texts(withTexts) {
    if (!p) return;
    XML_SetElementHandler(p, &TSheetSax::Start, &TSheetSax::End);
    XML_SetCharacterDataHandler(p, &TSheetSax::Chars);
  }

  // A row with a great many small cells keeps moving lastEvent, so the base check does not see it;
  // its whole length is checked here.
  void Fed(uint64_t fed) override {
    TSax::Fed(fed);
    CheckRow(fed);
  }
  void CheckRow(uint64_t at) {
    if (Busy() && inRow && at - std::min(at, rowStart) > lim.MaxRowBytes)
      Refuse("a row does not end within " + std::to_string(lim.MaxRowBytes >> 20) + " MiB");
  }

  void StartRow(const XML_Char** atts) {
    // Row numbers are optional and count from 1: without one this row follows the last, so the
    // first gets 1. lastRow itself counts from 0.
    uint64_t r = static_cast<uint64_t>(lastRow + 1) + 1;
    if (const char* ra = Att(atts, "r")) {
      if (!ParseIndex(ra, r) || r == 0) return Refuse("bad row number");
    }
    if (r > lim.MaxRows) return Refuse("row number out of range");
    // Numbers must rise strictly, so the callback gets rows in order and a repeated row is
    // refused.
    if (static_cast<int64_t>(r - 1) <= lastRow) return Refuse("rows out of order");
    lastRow = static_cast<int64_t>(r - 1);
    inRow = true;
    // Enter has just marked this tag, so lastEvent is where the row begins.
    rowStart = lastEvent;
    rowHasValue = false;
    lastCol = -1;
    cells.clear();
  }
  void StartCell(const XML_Char** atts) {
    // A cell without a reference takes the column after the previous cell.
    uint32_t c = static_cast<uint32_t>(lastCol + 1), rr = 0;
    if (const char* ref = Att(atts, "r")) {
      const std::string shown = std::string(ref).substr(0, 24);
      if (!ParseCellRef(ref, c, rr)) return Refuse("bad cell reference " + shown);
      // ParseCellRef counts rows from 0, as lastRow does, so the two compare directly.
      if (rr != static_cast<uint32_t>(lastRow)) return Refuse("cell outside its row: " + shown);
    }
    if (c >= lim.MaxCols) return Refuse("column out of range");
    if (static_cast<int64_t>(c) <= lastCol) return Refuse("cells out of order within a row");
    lastCol = c;
    col = c;
    inCell = true;
    // Cells further right are still checked and counted for the extent, but not stored.
    keep = c < lim.KeepCols;
    const char* t = Att(atts, "t");
    type = t ? t : "";
    hasV = hasIs = false;
    v.clear();
    is.clear();
    isDepth = runDepth = -1;
  }
  void Collect(std::string* s, size_t cap) {
    target = s;
    targetCap = cap;
  }
  // Turns what was collected into a cell by its type. A cell without a value returns early, so one
  // that has just a style neither makes its row count nor widens the extent.
  void EndCell() {
    inCell = false;
    TCell cell;
    cell.Col = col;
    if (type == "inlineStr") {
      if (!hasIs) return;
      cell.Kind = TCellKind::Text;
      if (keep) cell.Text = Unescape(is);
    } else {
      if (!hasV) return;
      if (type == "s") {
        uint64_t k = 0;
        // Checked for cells that are not kept too, so a bad index anywhere in the sheet is
        // refused.
        if (!ParseIndex(v, k) || k >= shared.count) return Refuse("shared string index out of range");
        cell.Kind = TCellKind::Text;
        if (keep) {
          if (texts)
            cell.Text = shared.Text(k);
          else
            shared.Note(k);
        }
      } else if (type == "b") {
        cell.Kind = TCellKind::Bool;
        cell.Number = Trim(v) == "1" ? 1 : 0;
      } else if (type == "e") {
        cell.Kind = TCellKind::Error;
        cell.Text = v;
      } else if (type == "str" || type == "d") {
        cell.Kind = TCellKind::Text;
        cell.Text = Unescape(v);
      } else {
        double d = 0;
        // Cells without a type or with another one land here: a number if the whole text parses,
        // else the text itself. For a cell not kept v was never filled, but its result is thrown
        // away below.
        if (ParseDouble(v, d)) {
          cell.Kind = TCellKind::Number;
          cell.Number = d;
        } else {
          cell.Kind = TCellKind::Text;
          cell.Text = v;
        }
      }
    }
    // Done for cells not kept as well, so a row with values only beyond KeepCols reaches the
    // callback with an empty list.
    rowHasValue = true;
    lastValueCol = std::max<int64_t>(lastValueCol, col);
    if (keep) cells.push_back(std::move(cell));
  }

  static void Start(void* u, const XML_Char* name, const XML_Char** atts) {
    auto& x = Of<TSheetSax>(u);
    if (!x.Enter(name, atts)) return;
    // Checks the row at each tag, not just after each chunk.
    x.CheckRow(x.lastEvent);
    const char* n = Local(name);
    // Usually the worksheet is depth 1, the sheet data 2, a row 3, a cell 4, its value 5, a run 6
    // and the run's text 7. All tests go by distance from dataDepth.
    const int d = x.depth;
    if (x.dataDepth < 0) {
      // sawData lets only the first such element be read, and Scan uses it to tell a sheet without
      // one.
      if (!x.sawData && std::strcmp(n, "sheetData") == 0) {
        x.dataDepth = d;
        x.sawData = true;
      }
    } else if (d == x.dataDepth + 1) {
      if (std::strcmp(n, "row") != 0) return x.Refuse("unexpected element in the sheet data");
      x.StartRow(atts);
    } else if (d == x.dataDepth + 2) {
      if (std::strcmp(n, "c") == 0) x.StartCell(atts);
    } else if (x.inCell && d == x.dataDepth + 3) {
      if (std::strcmp(n, "v") == 0) {
        x.hasV = true;
        // A cell not kept only needs its shared-string index checked.
        if (x.keep || x.type == "s") x.Collect(&x.v, x.keep ? SIZE_MAX : 32);
      } else if (std::strcmp(n, "is") == 0) {
        x.hasIs = true;
        x.isDepth = d;
      }
    } else if (x.isDepth > 0 && d == x.isDepth + 1) {
      if (std::strcmp(n, "t") == 0 && x.keep) x.Collect(&x.is, SIZE_MAX);
      if (std::strcmp(n, "r") == 0) x.runDepth = d;
    } else if (x.runDepth > 0 && d == x.runDepth + 1) {
      if (std::strcmp(n, "t") == 0 && x.keep) x.Collect(&x.is, SIZE_MAX);
    }
  }
  static void End(void* u, const XML_Char*) {
    auto& x = Of<TSheetSax>(u);
    x.Mark();
    if (!x.Busy()) return;
    const int d = x.depth--;
    // Any end tag stops the collecting, so blanks between elements do not get into a value.
    x.target = nullptr;
    if (x.dataDepth < 0) return;
    if (d == x.runDepth) x.runDepth = -1;
    if (d == x.isDepth) x.isDepth = -1;
    if (d == x.dataDepth + 2 && x.inCell) {
      x.EndCell();
    } else if (d == x.dataDepth + 1 && x.inRow) {
      x.CheckRow(x.lastEvent);
      x.inRow = false;
      // Rows without values are not handed on. The noting pass has an empty fn and runs to the
      // end; otherwise a callback that returns false stops the pass.
      if (x.Busy() && x.rowHasValue && x.fn && !x.fn(static_cast<uint32_t>(x.lastRow), x.cells)) x.Stop();
    } else if (d == x.dataDepth) {
      x.dataDepth = -1;
    }
  }
  static void Chars(void* u, const XML_Char* t, int len) {
    auto& x = Of<TSheetSax>(u);
    x.Mark();
    if (!x.Busy() || !x.target) return;
    // Text beyond the cap is dropped, not refused. The cap of 32 set for cells not kept has room
    // for the 20 digits of the largest 64-bit index.
    const size_t room = x.targetCap - std::min(x.targetCap, x.target->size());
    x.target->append(t, std::min(room, static_cast<size_t>(len)));
  }
};

}  // namespace

// "AB12" gives 1 * 26 + 2 = 28, so column 27 and row 11, both counted from 0. The outputs are
// written on success only, so StartCell's defaults survive a failure.
bool ParseCellRef(std::string_view ref, uint32_t& col, uint32_t& row) {
  size_t i = 0;
  uint64_t c = 0;
  while (i < ref.size() && ((ref[i] >= 'A' && ref[i] <= 'Z') || (ref[i] >= 'a' && ref[i] <= 'z'))) {
    // Clearing this bit makes an ASCII letter upper case.
    const char ch = static_cast<char>(ref[i] & ~0x20);
    c = c * 26 + static_cast<uint64_t>(ch - 'A' + 1);
    // Tested at each letter, so c cannot overflow however long the reference is.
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

// Owns the open archive and what Open learned about it, and closes the archive when it is
// destroyed.
struct TXlsxReader::Impl {
  unzFile zip = nullptr;
  std::string sheetPart;
  std::string sharedPart;
  TSharedTexts shared;
  int64_t lastValueCol = -1;  // of the last scan, the cells beyond KeepCols included
  ~Impl() {
    if (zip) unzClose(zip);
  }
};

TXlsxReader::TXlsxReader(TReaderLimits limits) : d_(std::make_unique<Impl>()), limits_(limits) {}
TXlsxReader::~TXlsxReader() = default;

// Returns false so that a caller can store the message and leave in one statement.
bool TXlsxReader::Fail(std::string msg) {
  error_ = std::move(msg);
  return false;
}

bool TXlsxReader::ReadPart(const std::string& name, std::string& out, bool required, bool& found) {
  found = false;
  out.clear();
  // A missing optional part is a success with found false; a missing required one goes on and
  // fails in ReadEntry.
  if (!required && unzLocateFile(d_->zip, name.c_str(), 2) != UNZ_OK) return true;
  const std::string err = ReadEntry(d_->zip, name, std::min(limits_.MaxPartBytes, kMaxMetaPartBytes),
                                    [&](const char* data, int n, uint64_t, bool&) {
                                      out.append(data, static_cast<size_t>(n));
                                      return std::string();
                                    });
  if (!err.empty()) return Fail(err);
  found = true;
  return true;
}

bool TXlsxReader::Open(const std::string& path) {
  error_.clear();
  if (d_->zip) {
    unzClose(d_->zip);
    d_->zip = nullptr;
  }
  // Marks and texts belong to one workbook; kept over, they would give the next one wrong strings.
  d_->shared.Reset();
  d_->sheetPart.clear();
  d_->sharedPart.clear();
  sheetName_.clear();
  d_->zip = unzOpen64(path.c_str());
  if (!d_->zip) return Fail("not an .xlsx file (no zip archive): " + path);

  std::string text;
  bool found = false;
  pugi::xml_document doc;
  const unsigned opts = pugi::parse_default | pugi::parse_ws_pcdata_single;

  // The main part, through the package relations.
  std::string workbookPart = "xl/workbook.xml";
  // Optional: without it, or without a matching relation, the usual workbook path is used.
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
  // Copied now, because loading the relations into doc below destroys the nodes these values lie
  // in.
  sheetName_ = Attr(sheet, "name").value();
  // The local name "id" finds the relation's "r:id"; the sheet's own "sheetId" does not match it.
  const std::string rid = Attr(sheet, "id").value();

  const std::string relsPart = RelsOf(workbookPart);
  if (!ReadPart(relsPart, text, true, found)) return false;
  pr = doc.load_buffer(text.data(), text.size(), opts);
  if (!pr) return Fail("bad XML in " + relsPart + ": " + pr.description());
  const std::string base = DirOf(workbookPart);
  for (pugi::xml_node r : doc.document_element().children()) {
    if (!Is(r, "Relationship")) continue;
    // An external target lies outside the archive, so it cannot be one of its parts.
    if (std::strcmp(Attr(r, "TargetMode").value(), "External") == 0) continue;
    const std::string target = ResolveTarget(base, Attr(r, "Target").value());
    if (rid == Attr(r, "Id").value()) d_->sheetPart = target;
    if (EndsWith(Attr(r, "Type").value(), "/sharedStrings")) d_->sharedPart = target;
  }
  if (d_->sheetPart.empty()) return Fail("the first sheet has no relation " + rid);
  // Counted before any scan, because EndCell checks indexes against the count. With no such part
  // the count is 0 and a cell that names a shared string is refused.
  if (!d_->sharedPart.empty() && !CountShared()) return false;
  // The sheet part must be there; it is read when scanned.
  if (unzLocateFile(d_->zip, d_->sheetPart.c_str(), 2) != UNZ_OK)
    return Fail("the workbook has no part " + d_->sheetPart);
  return true;
}

bool TXlsxReader::CountShared() {
  TSharedSax sax(d_->shared, false, limits_);
  const std::string err = StreamPart(d_->zip, d_->sharedPart, limits_.MaxPartBytes, sax);
  if (!err.empty()) return Fail(err);
  d_->shared.count = sax.count;
  return true;
}

bool TXlsxReader::LoadShared() {
  TSharedTexts& s = d_->shared;
  // Rank must run before the pass, which appends to the offsets it starts. When no string is used
  // the part is not read again.
  if (s.Rank() > 0) {
    TSharedSax sax(s, true, limits_);
    const std::string err = StreamPart(d_->zip, d_->sharedPart, limits_.MaxPartBytes, sax);
    if (!err.empty()) return Fail(err);
    // Both passes must see the same number of items, or the indexes would not fit the texts.
    if (sax.count != s.count) return Fail("the part " + d_->sharedPart + " changed while read");
  }
  s.loaded = true;
  return true;
}

bool TXlsxReader::Scan(const TRowFn& fn, bool texts) {
  TSheetSax sax(limits_, d_->shared, fn, texts);
  d_->lastValueCol = -1;
  const std::string err = StreamPart(d_->zip, d_->sheetPart, limits_.MaxPartBytes, sax);
  if (!err.empty()) return Fail(err);
  if (!sax.sawData) return Fail("the sheet " + d_->sheetPart + " has no cell data");
  d_->lastValueCol = sax.lastValueCol;
  // A pass stopped early has not seen the later rows, so its marks are not complete.
  if (!texts && !sax.stopped) d_->shared.refsKnown = true;
  return true;
}

bool TXlsxReader::ScanFirstSheet(const TRowFn& fn) {
  // After a failed Open this repeats its reason.
  if (!d_->zip || d_->sheetPart.empty()) return Fail(error_.empty() ? "no workbook open" : error_);
  TSharedTexts& s = d_->shared;
  // Once loaded the texts stay until the next Open, so further scans make a single pass.
  if (!s.loaded && s.count > 0) {
    // Which shared strings the kept cells use, then their texts.
    if (!s.refsKnown && !Scan(nullptr, false)) return false;
    if (!LoadShared()) return false;
  }
  return Scan(fn, true);
}

bool TXlsxReader::Extent(TSheetExtent& out) {
  if (!d_->zip || d_->sheetPart.empty()) return Fail(error_.empty() ? "no workbook open" : error_);
  TSheetExtent e;
  // The shared texts are not needed to measure; the pass notes which a later scan needs.
  const bool texts = d_->shared.loaded || d_->shared.count == 0;
  const bool ok = Scan(
      [&](uint32_t row, const std::vector<TCell>&) {
        // Rows arrive in rising order, so the last call leaves the largest. With values in rows 1,
        // 2 and 9, LastRow is 8 and Rows is 3.
        e.LastRow = row;
        ++e.Rows;
        return true;
      },
      texts);
  if (!ok) return false;
  // Taken from the scan, because the callback sees only the kept cells and would miss columns
  // beyond KeepCols.
  e.LastCol = d_->lastValueCol;
  out = e;
  return true;
}

}  // namespace xlsx
