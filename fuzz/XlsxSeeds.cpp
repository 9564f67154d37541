// Writes the seed inputs of the .xlsx fuzz target into the folder given: small sheets
// with shared and inline strings, numbers, booleans, CDATA and comments, and one
// whole workbook file.
#include <cstdio>
#include <string>

#include "support/RawWorkbook.h"

namespace {

// Creates or replaces one seed file. Binary mode keeps NUL bytes and line ends as given.
void Put(const std::string& dir, const char* name, const std::string& bytes) {
  FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  const std::string head(rawxlsx::kSheetHead), tail(rawxlsx::kSheetTail);
  // Cells with t="s" refer to these entries by position from 0; entry 1 is split into two runs,
  // "ri" and "ch".
  const std::string sst = std::string(rawxlsx::kSharedHead) +
                          "<si><t>name</t></si><si><r><t>ri</t></r><r><t>ch</t></r></si><si><t>_x0041_</t></si>" +
                          std::string(rawxlsx::kSharedTail);
  // Row 3 is left out to give a gap in the numbering, and the cells of row 4 carry no reference,
  // so their columns must come from their order. The comment there holds a "</row>" that must not
  // end the row.
  const std::string rows =
      "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\" t=\"s\"><v>1</v></c></row>"
      "<row r=\"2\"><c r=\"A2\"><v>1.5</v></c><c r=\"B2\" t=\"inlineStr\"><is><t>x</t></is></c>"
      "<c r=\"C2\" t=\"b\"><v>1</v></c><c r=\"D2\" t=\"e\"><v>#N/A</v></c><c r=\"M2\" t=\"s\"><v>2</v></c></row>"
      "<row r=\"4\"><c t=\"str\"><f>A1</f><v>y</v></c><!-- </row> --><c><v><![CDATA[7]]></v></c></row>";
  // The lengths are passed explicitly because a plain "\0\0" literal would convert to an empty
  // string and the target would find no split.
  Put(dir, "shared", std::string(1, '\0') + head + rows + tail + std::string("\0\0", 2) + sst);
  // Lead byte 2 is even with bit 1 set: same workbook, but only 12 columns kept, so M2, the
  // thirteenth, falls outside.
  Put(dir, "shared-cols", std::string(1, '\2') + head + rows + tail + std::string("\0\0", 2) + sst);
  Put(dir, "inline", std::string(1, '\0') + head +
                         "<row><c t=\"inlineStr\"><is><t>a</t></is></c></row><row r=\"3\"/>" + tail);
  const std::string file = dir + "/.whole.xlsx";
  if (rawxlsx::Write(file, head + rows + tail, sst)) {
    std::string bytes;
    if (FILE* f = std::fopen(file.c_str(), "rb")) {
      char buf[4096];
      size_t n;
      while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
      std::fclose(f);
    }
    std::remove(file.c_str());
    // An odd lead byte makes the target use the remaining bytes as the file itself.
    Put(dir, "whole", std::string(1, '\1') + bytes);
  }
  return 0;
}
