#pragma once
// The one check of a device address typed by the user or read from RecDevices: a dotted
// quad, four decimal numbers 0..255 without leading zeros, blanks and control characters
// around it removed. Everything else ("127.1", "0x7f.0.0.1", "192.168.1", "127.0.0.01",
// IPv6 texts, host names) is refused before it becomes a host or a folder name.
#include <optional>
#include <string>
#include <string_view>

// The address as it is to be used (trimmed), or nullopt when the text is no dotted quad.
std::optional<std::string> CheckedIPv4(std::string_view text);
inline bool IsDottedQuadIPv4(std::string_view text) { return CheckedIPv4(text).has_value(); }
