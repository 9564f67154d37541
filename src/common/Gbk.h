#pragma once
// The one GBK codec of the program. Texts are held as GBK bytes in memory and in
// device frames; the databases and the widgets take UTF-8 / QString.
#include <QString>
#include <string>
#include <string_view>

namespace gbk {

// UTF-8 -> GBK; a character GBK cannot hold becomes "?".
std::string FromUtf8(std::string_view utf8);
// GBK -> UTF-8; a byte sequence that is not GBK becomes "?".
std::string ToUtf8(std::string_view gbk);

// Convenience for widgets and message texts.
QString ToQ(std::string_view gbk);
std::string FromQ(const QString& text);

// Length in bytes of the GBK character that starts at s[i] (1 or 2; a lead byte
// at the very end counts as 1).
size_t CharLen(std::string_view s, size_t i);
// The longest prefix of s that has at most maxBytes bytes and does not end in the
// middle of a double-byte character.
std::string Cut(std::string_view s, size_t maxBytes);

}  // namespace gbk
