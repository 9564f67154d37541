#pragma once
// Workbooks written part by part, for files no spreadsheet program writes: a one-sheet
// package whose sheet part (and shared strings part) hold exactly the XML given,
// streamed into the zip so that a large part never has to be held whole.
#include <functional>
#include <string>
#include <string_view>

namespace rawxlsx {

// Called once with put; everything put is the part's text, in order.
using TPut = std::function<void(std::string_view)>;
using TPartFn = std::function<void(const TPut& put)>;

// The package of one sheet "Sheet1". shared may be empty: then there is no shared
// strings part. False when the file cannot be written.
bool Write(const std::string& path, const TPartFn& sheet, const TPartFn& shared = {});
bool Write(const std::string& path, std::string_view sheet, std::string_view shared = {});

// The sheet part's text around the rows: head, then the rows, then Tail().
inline constexpr std::string_view kSheetHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
inline constexpr std::string_view kSheetTail = "</sheetData></worksheet>";
inline constexpr std::string_view kSharedHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
inline constexpr std::string_view kSharedTail = "</sst>";

}  // namespace rawxlsx
