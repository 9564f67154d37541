#include "support/RawWorkbook.h"

#include <minizip/zip.h>

namespace rawxlsx {

namespace {

constexpr std::string_view kTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Override PartName=\"/xl/workbook.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
    "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
    "<Override PartName=\"/xl/sharedStrings.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/>"
    "</Types>";
constexpr std::string_view kRootRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"xl/workbook.xml\"/></Relationships>";
constexpr std::string_view kWorkbook =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
    "<sheets><sheet name=\"Sheet1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
constexpr std::string_view kWorkbookRelsHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
    "Target=\"worksheets/sheet1.xml\"/>";
constexpr std::string_view kSharedRel =
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings\" "
    "Target=\"sharedStrings.xml\"/>";

bool Entry(zipFile z, const char* name, const TPartFn& fn) {
  zip_fileinfo info{};
  if (zipOpenNewFileInZip64(z, name, &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6, 1) != ZIP_OK)
    return false;
  bool ok = true;
  std::string pending;
  const auto flush = [&] {
    if (ok && !pending.empty())
      ok = zipWriteInFileInZip(z, pending.data(), static_cast<unsigned>(pending.size())) == ZIP_OK;
    pending.clear();
  };
  fn([&](std::string_view s) {
    pending.append(s);
    if (pending.size() >= (1u << 20)) flush();
  });
  flush();
  return zipCloseFileInZip(z) == ZIP_OK && ok;
}

TPartFn Text(std::string_view s) {
  return [s](const TPut& put) { put(s); };
}

}  // namespace

bool Write(const std::string& path, const TPartFn& sheet, const TPartFn& shared) {
  zipFile z = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (!z) return false;
  const std::string rels =
      std::string(kWorkbookRelsHead) + (shared ? std::string(kSharedRel) : std::string()) + "</Relationships>";
  bool ok = Entry(z, "[Content_Types].xml", Text(kTypes)) && Entry(z, "_rels/.rels", Text(kRootRels)) &&
            Entry(z, "xl/workbook.xml", Text(kWorkbook)) && Entry(z, "xl/_rels/workbook.xml.rels", Text(rels)) &&
            Entry(z, "xl/worksheets/sheet1.xml", sheet);
  if (ok && shared) ok = Entry(z, "xl/sharedStrings.xml", shared);
  return zipClose(z, nullptr) == ZIP_OK && ok;
}

bool Write(const std::string& path, std::string_view sheet, std::string_view shared) {
  return Write(path, Text(sheet), shared.empty() ? TPartFn() : Text(shared));
}

}  // namespace rawxlsx
