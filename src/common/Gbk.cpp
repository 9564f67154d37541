/*
 * Converts text between GBK and UTF-8 with iconv and cuts GBK text at character boundaries. Pure
 * ASCII is copied straight through, since both encodings share those bytes; other text goes to a
 * per-thread Converter. Its Run puts '?' for bad input and steps over it by a length function that
 * must match the source encoding. The QString helpers take the route through UTF-8.
 */
#include "common/Gbk.h"

#include <cerrno>
#include <iconv.h>

namespace gbk {
namespace {

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// One iconv descriptor per direction and thread, opened on first use.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // skipBad(in, left) returns how many input bytes to skip for one bad character.
  template <typename SkipFn>
  std::string Run(std::string_view in, SkipFn skipBad) {
    std::string out;
    // Without a usable descriptor the text comes back unconverted.
    if (cd_ == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    // The descriptor is reused between calls, so state left by the previous text has to be
    // cleared.
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    out.resize(in.size() * 2 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    size_t used = 0;
    while (srcLeft > 0) {
      // Computed anew in each round, because a resize may have moved the buffer.
      char* dst = out.data() + used;
      size_t dstLeft = out.size() - used;
      size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      used = out.size() - dstLeft;
      if (r != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
      } else {  // EILSEQ or EINVAL: replace one character by '?'
        // The skip is at least 1 while input is left, so the loop always advances.
        size_t skip = skipBad(src, srcLeft);
        src += skip;
        srcLeft -= skip;
        if (used + 1 > out.size()) out.resize(out.size() * 2);
        out[used++] = '?';
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
      }
    }
    out.resize(used);
    return out;
  }

 private:
  iconv_t cd_;
};

// Judges by the lead byte: 0xE4 gives 3, a stray 0x80 gives 1. Capping at left keeps srcLeft from
// wrapping below zero.
size_t Utf8SeqLen(const char* p, size_t left) {
  unsigned char c = static_cast<unsigned char>(*p);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  return n > left ? left : n;
}

size_t GbkSeqLen(const char* p, size_t left) {
  unsigned char c = static_cast<unsigned char>(*p);
  return (c >= 0x81 && c <= 0xFE && left >= 2) ? 2 : 1;
}

}  // namespace

std::string FromUtf8(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  thread_local Converter conv("GBK", "UTF-8");
  return conv.Run(utf8, Utf8SeqLen);
}

std::string ToUtf8(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  thread_local Converter conv("UTF-8", "GBK");
  return conv.Run(text, GbkSeqLen);
}

QString ToQ(std::string_view text) {
  std::string u = ToUtf8(text);
  return QString::fromUtf8(u.data(), static_cast<qsizetype>(u.size()));
}

std::string FromQ(const QString& text) { return FromUtf8(text.toStdString()); }

size_t CharLen(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  return (c >= 0x81 && c <= 0xFE && i + 1 < s.size()) ? 2 : 1;
}

std::string Cut(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  size_t i = 0;
  // Walks from the start because a trail byte can look like a lead byte. With 'a' plus one
  // double-byte character and maxBytes 2, the result is "a".
  while (i < s.size()) {
    size_t n = CharLen(s, i);
    if (i + n > maxBytes) break;
    i += n;
  }
  return std::string(s.substr(0, i));
}

}  // namespace gbk
