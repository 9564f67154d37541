// The .xlsx writer read back by openpyxl, the reader on workbooks of openpyxl and of
// the writer, and broken files.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

#include <string>
#include <vector>

#include "platform/XlsxReader.h"
#include "platform/XlsxWriter.h"
#include "support/RawWorkbook.h"
#include "support/WholeFile.h"
#include "support/XlsxTool.h"

namespace {

// Writes small workbooks into a temporary directory and reads them back, so that the writer and
// the reader are each checked against openpyxl as well as against each other. The files come from
// the writer, from a tool that makes or edits workbooks, or from raw XML parts where a test needs
// content a normal writer would not produce. Read drives a reader through open and scan and keeps
// the cells and the error, and At looks up a single cell in that result. Row and column indexes
// are zero-based on both the writing and the reading side, so A1 is row 0, column 0.
class XlsxTest : public ::testing::Test {
 protected:
  std::string Path(const char* name) { return dir_.filePath(name).toStdString(); }

  struct Sheet {
    std::vector<std::vector<xlsx::TCell>> rows;  // by row index; missing rows empty
    std::string error;
    bool ok = false;
  };
  // A failed Open short-circuits the scan, so ok is false in both cases and the error is whichever
  // step's message the reader holds. The error is copied out because the reader ends with this
  // function.
  static Sheet Read(const std::string& path, xlsx::TReaderLimits limits = {}) {
    Sheet s;
    xlsx::TXlsxReader r(limits);
    s.ok = r.Open(path) && r.ScanFirstSheet([&](uint32_t row, const std::vector<xlsx::TCell>& cells) {
      // Rows without cells may not be reported, so the vector grows to the reported index: row 3
      // after row 0 gives size 4, with rows 1 and 2 left empty.
      if (s.rows.size() <= row) s.rows.resize(row + 1);
      s.rows[row] = cells;
      return true;
    });
    s.error = r.Error();
    return s;
  }
  // The cells are searched by Col because a row lists just the cells it has, so position and
  // column can differ. A missing row and a missing cell both give nullptr. The pointer leads into
  // the Sheet passed in, which must outlive it.
  static const xlsx::TCell* At(const Sheet& s, size_t row, uint32_t col) {
    if (row >= s.rows.size()) return nullptr;
    for (const auto& c : s.rows[row])
      if (c.Col == col) return &c;
    return nullptr;
  }

  // gtest builds a new fixture for each test, so each has its own directory and two tests can both
  // use the name order.xlsx.
  QTemporaryDir dir_;
};

// The suffix is matched without regard to case and the user's spelling is kept. It must be the
// very end of the name: a trailing space makes it a different ending, and "xlsx" without the dot
// does not count. An empty name still gets the extension.
TEST(XlsxFileName, ExtensionRule) {
  const struct {
    const char* chosen;
    const char* written;
  } cases[] = {
      {"/tmp/a", "/tmp/a.xlsx"},           {"/tmp/a.xlsx", "/tmp/a.xlsx"},
      {"/tmp/a.Xlsx", "/tmp/a.Xlsx"},      {"/tmp/A.XLSX", "/tmp/A.XLSX"},
      {"/tmp/a.xls", "/tmp/a.xls.xlsx"},   {"/tmp/a.csv", "/tmp/a.csv.xlsx"},
      {"xlsx", "xlsx.xlsx"},               {".xlsx", ".xlsx"},
      {"", ".xlsx"},                       {"/tmp/记录.XlSx", "/tmp/记录.XlSx"},
      {"/tmp/a.xlsx ", "/tmp/a.xlsx .xlsx"},
  };
  for (const auto& c : cases) EXPECT_EQ(xlsx::ExportFileName(c.chosen), c.written) << c.chosen;
}

TEST(XlsxWidth, WideCharactersCountTwo) {
  EXPECT_EQ(xlsx::DisplayWidth("abc"), 3u);
  EXPECT_EQ(xlsx::DisplayWidth("客户名称"), 8u);
  // The escaped backslash is a single character, so the sum is 2 + 1 + 2 * 2 = 7.
  EXPECT_EQ(xlsx::DisplayWidth("QQ\\微信"), 7u);
  EXPECT_EQ(xlsx::DisplayWidth("ＡＢ"), 4u);  // full-width letters
}

TEST_F(XlsxTest, WriterOutputAsOpenpyxlReadsIt) {
  const std::string path = Path("w.xlsx");
  xlsx::TXlsxWriter w;
  ASSERT_TRUE(w.Create(path));
  ASSERT_TRUE(w.WriteHeader({"序号", "客户名称", "x"}));
  ASSERT_TRUE(w.WriteNumber(1, 0, 1));
  ASSERT_TRUE(w.WriteText(1, 1, "张三丰的公司有限责任"));  // 10 wide characters
  ASSERT_TRUE(w.WriteText(1, 2, ""));                      // writes no cell
  ASSERT_TRUE(w.WriteNumber(2, 0, 2.5));
  ASSERT_TRUE(w.WriteText(2, 1, "13800138000"));
  // The bytes are given in GBK and must come back as Unicode text, which the check on row 3
  // confirms.
  ASSERT_TRUE(w.WriteGbk(3, 1, std::string("\xD5\xC5", 2)));  // GBK 张
  ASSERT_TRUE(w.WriteText(4, 1, std::string(40000, 'y')));     // cut to 32767
  // The literal is in two pieces because a hex escape takes every hex digit that follows, and b is
  // one. The invalid byte is replaced by a question mark and the write still succeeds.
  ASSERT_TRUE(w.WriteText(5, 1, "a\xFF" "b"));                 // not UTF-8
  // Rows must be written in ascending order; row 5 is already out, so row 2 is refused. The
  // refusal sets the error but does not spoil the workbook, as Close succeeds afterwards.
  EXPECT_FALSE(w.WriteText(2, 2, "late"));                     // a row above the last one written
  EXPECT_FALSE(w.Error().empty());
  ASSERT_TRUE(w.Close()) << w.Error();

  const QJsonObject d = xlsxtool::Dump(path);
  ASSERT_FALSE(d.contains("error")) << d.value("error").toString().toStdString();
  EXPECT_EQ(d.value("sheets").toArray().size(), 1);
  // The last row written has index 5, and openpyxl counts rows from 1.
  EXPECT_EQ(d.value("max_row").toInt(), 6);
  QString type;
  EXPECT_EQ(xlsxtool::Cell(d, 0, 0, &type).toString(), QString::fromUtf8("序号"));
  EXPECT_EQ(type, "s");
  EXPECT_EQ(xlsxtool::Cell(d, 0, 1).toString(), QString::fromUtf8("客户名称"));
  EXPECT_EQ(xlsxtool::Cell(d, 1, 0, &type).toDouble(), 1);
  EXPECT_EQ(type, "n");
  EXPECT_EQ(xlsxtool::Cell(d, 1, 2, &type), QJsonValue(QJsonValue::Undefined));
  EXPECT_EQ(xlsxtool::Cell(d, 2, 0, &type).toDouble(), 2.5);
  EXPECT_EQ(xlsxtool::Cell(d, 2, 1, &type).toString(), "13800138000");
  // A phone number written as text has to stay text; as a number it could be shown in another
  // format.
  EXPECT_EQ(type, "s");
  EXPECT_EQ(xlsxtool::Cell(d, 3, 1).toString(), QString::fromUtf8("张"));
  EXPECT_EQ(xlsxtool::Cell(d, 4, 1).toString().size(), 32767);
  EXPECT_EQ(xlsxtool::Cell(d, 5, 1).toString(), "a?b");

  for (const QJsonValue& h : d.value("header").toArray()) {
    const QJsonObject o = h.toObject();
    EXPECT_EQ(o.value("fill").toString(), "solid") << o.value("col").toInt();
    EXPECT_EQ(o.value("fg").toString(), "FF377EF0");
    EXPECT_EQ(o.value("font").toString(), "FFFFFFFF");
  }
  const QJsonObject widths = d.value("widths").toObject();
  // Widths fitted after the rows: column B holds 20 columns of wide text, then the long one.
  EXPECT_GE(widths.value("A").toDouble(), 6);
  EXPECT_GE(widths.value("B").toDouble(), 200);
  // Column C holds a single narrow character and must still be at least 3 wide. Column A is
  // checked likewise: its header takes 4 columns and the bound is 6.
  EXPECT_GE(widths.value("C").toDouble(), 3);
}

TEST_F(XlsxTest, HeaderStyleOnlyWhereAsked) {
  const std::string path = Path("plain.xlsx");
  xlsx::TXlsxWriter w;
  ASSERT_TRUE(w.Create(path));
  // The two flags are positional: the first gives the coloured fill, the second the white font.
  // With true and false the fill is there and the font keeps another colour.
  ASSERT_TRUE(w.WriteHeader({"a", "b"}, xlsx::THeaderStyle{true, false}));
  ASSERT_TRUE(w.Close());
  const QJsonObject d = xlsxtool::Dump(path);
  const QJsonObject h = d.value("header").toArray().at(0).toObject();
  EXPECT_EQ(h.value("fg").toString(), "FF377EF0");
  EXPECT_NE(h.value("font").toString(), "FFFFFFFF");
}

TEST_F(XlsxTest, UnwritableTargetIsAFailure) {
  for (const std::string& path : {std::string("/proc/no/such/dir/x.xlsx"), Path("missing/dir/x.xlsx")}) {
    xlsx::TXlsxWriter w;
    // Create and the writes succeed even though the target cannot be made; the failure shows at
    // Close. A caller that ignores the result of Close would take a lost export for a finished
    // one.
    ASSERT_TRUE(w.Create(path));
    ASSERT_TRUE(w.WriteHeader({"a"}));
    ASSERT_TRUE(w.WriteText(1, 0, "x"));
    EXPECT_FALSE(w.Close()) << path;
    EXPECT_FALSE(w.Error().empty());
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path)));
  }
}

TEST_F(XlsxTest, ReaderOnOpenpyxlWorkbookWithSharedStrings) {
  const std::string path = Path("o.xlsx");
  QJsonObject spec{{"rows", QJsonArray{QJsonArray{"名称", "n", "b"}, QJsonArray{"张三", 42, true},
                                       QJsonArray{QJsonValue(), 1.5, false},
                                       QJsonArray{QJsonValue(), QJsonValue(), QJsonValue(), QJsonValue(), "e"}}},
                   {"more_sheets", QJsonArray{"Other"}},
                   {"move_last_first", false}};
  spec["title"] = "Other0";
  QString err;
  ASSERT_TRUE(xlsxtool::Make(path, spec, &err)) << err.toStdString();

  Sheet s = Read(path);
  ASSERT_TRUE(s.ok) << s.error;
  ASSERT_EQ(s.rows.size(), 4u);
  ASSERT_NE(At(s, 0, 0), nullptr);
  EXPECT_EQ(At(s, 0, 0)->Text, "名称");
  EXPECT_EQ(At(s, 1, 0)->Text, "张三");
  EXPECT_EQ(At(s, 1, 1)->Kind, xlsx::TCellKind::Number);
  EXPECT_EQ(At(s, 1, 1)->Number, 42);
  EXPECT_EQ(At(s, 1, 2)->Kind, xlsx::TCellKind::Bool);
  EXPECT_EQ(At(s, 1, 2)->Number, 1);
  // A JSON null leaves its cell out, so the reader reports no cell here rather than an empty one.
  EXPECT_EQ(At(s, 2, 0), nullptr);
  EXPECT_EQ(At(s, 2, 1)->Number, 1.5);
  EXPECT_EQ(At(s, 3, 4)->Text, "e");

  xlsx::TXlsxReader r;
  ASSERT_TRUE(r.Open(path));
  EXPECT_EQ(r.FirstSheetName(), "Other0");
  xlsx::TSheetExtent e;
  ASSERT_TRUE(r.Extent(e));
  // LastRow and LastCol are zero-based indexes while Rows is a count, hence 3 against 4 for the
  // same four rows.
  EXPECT_EQ(e.LastRow, 3);
  EXPECT_EQ(e.LastCol, 4);
  EXPECT_EQ(e.Rows, 4);
}

TEST_F(XlsxTest, ReaderTakesTheFirstSheetInWorkbookOrder) {
  const std::string path = Path("order.xlsx");
  QJsonObject spec{{"title", "Old"},
                   {"rows", QJsonArray{QJsonArray{"not this one"}}},
                   {"more_sheets", QJsonArray{"Data"}},
                   {"move_last_first", true}};
  ASSERT_TRUE(xlsxtool::Make(path, spec));
  xlsx::TXlsxReader r;
  ASSERT_TRUE(r.Open(path)) << r.Error();
  EXPECT_EQ(r.FirstSheetName(), "Data");
  std::string first;
  ASSERT_TRUE(r.ScanFirstSheet([&](uint32_t, const std::vector<xlsx::TCell>& cells) {
    first = cells.at(0).Text;
    // Returning false ends the scan after the first row. That is a normal stop, not an error, so
    // ScanFirstSheet still returns true.
    return false;
  }));
  EXPECT_EQ(first, "other sheet Data");
}

TEST_F(XlsxTest, ReaderOnOwnWriterWithInlineStringsAcrossManyBlocks) {
  const std::string path = Path("big.xlsx");
  const uint32_t rows = 40000;  // several MiB of sheet XML, read in blocks
  {
    xlsx::TXlsxWriter w;
    ASSERT_TRUE(w.Create(path));
    ASSERT_TRUE(w.WriteHeader({"n", "text", "big"}));
    for (uint32_t r = 1; r <= rows; ++r) {
      ASSERT_TRUE(w.WriteNumber(r, 0, r));
      // The text mixes XML markup characters, quotes, a control character that XML 1.0 cannot hold
      // as it is, and trailing spaces. All must survive the round trip unchanged.
      ASSERT_TRUE(w.WriteText(r, 1, "行 " + std::to_string(r) + " <&> \"' a\x01z  "));
    }
    // The extra last row has a cell in column 2 alone, which shows that the scan reaches the end
    // and that a very large number keeps its value.
    ASSERT_TRUE(w.WriteNumber(rows + 1, 2, 1e300));
    ASSERT_TRUE(w.Close());
  }
  uint32_t seen = 0, bad = 0, lastRow = 0;
  xlsx::TXlsxReader r;
  ASSERT_TRUE(r.Open(path)) << r.Error();
  ASSERT_TRUE(r.ScanFirstSheet([&](uint32_t row, const std::vector<xlsx::TCell>& cells) {
    lastRow = row;
    if (row == 0 || row > rows) return true;
    ++seen;
    // The size test comes first so that the indexing after it stays in range. Mismatches are
    // counted, so a broken reader gives one failed check instead of thousands.
    if (cells.size() != 2 || cells[0].Number != row ||
        cells[1].Text != "行 " + std::to_string(row) + " <&> \"' a\x01z  ")
      ++bad;
    return true;
  })) << r.Error();
  EXPECT_EQ(seen, rows);
  EXPECT_EQ(bad, 0u);
  EXPECT_EQ(lastRow, rows + 1);
  Sheet s = Read(path);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(At(s, rows + 1, 2)->Number, 1e300);
}

TEST_F(XlsxTest, BrokenFilesAreRefusedWithAClearError) {
  const std::string good = Path("good.xlsx");
  {
    xlsx::TXlsxWriter w;
    ASSERT_TRUE(w.Create(good));
    ASSERT_TRUE(w.WriteHeader({"a", "b"}));
    for (uint32_t r = 1; r < 200; ++r) ASSERT_TRUE(w.WriteText(r, 0, "row " + std::to_string(r)));
    ASSERT_TRUE(w.Close());
  }
  const std::string bytes = ReadWholeFile(good);
  ASSERT_GT(bytes.size(), 1000u);

  WriteWholeFile(Path("text.xlsx"), "this is not a zip archive\n");
  // A zip archive keeps its directory at the end, so the first half has lost it and is not
  // recognised as a zip at all.
  WriteWholeFile(Path("half.xlsx"), bytes.substr(0, bytes.size() / 2));
  const char* sheet = "xl/worksheets/sheet1.xml";
  ASSERT_TRUE(xlsxtool::Edit(good, Path("nosheet.xlsx"), QJsonObject{{"drop", QJsonArray{sheet}}}));
  ASSERT_TRUE(xlsxtool::Edit(good, Path("nowb.xlsx"), QJsonObject{{"drop", QJsonArray{"xl/workbook.xml"}}}));
  // A failed ASSERT inside a lambda leaves just the lambda; the test goes on and the case then
  // fails in the loop below.
  const auto withSheet = [&](const char* name, const char* xml) {
    ASSERT_TRUE(xlsxtool::Edit(good, Path(name), QJsonObject{{"replace", QJsonObject{{sheet, xml}}}}));
  };
  const char* head = "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
  withSheet("badxml.xlsx", (std::string(head) + "<row r=\"1\"><c r=\"A1\"><v>1</v></row></sheetData></worksheet>").c_str());
  // Each tag so far is properly nested but the text stops before sheetData closes, which must be
  // told apart from the mismatched tags of the case before.
  withSheet("early.xlsx", (std::string(head) + "<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>").c_str());
  // XFE is 24 * 676 + 6 * 26 + 5 = 16385, one past XFD, the last column. The row case below
  // likewise goes one past 1048576.
  withSheet("farcol.xlsx", (std::string(head) + "<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row></sheetData></worksheet>").c_str());
  withSheet("farrow.xlsx", (std::string(head) + "<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row></sheetData></worksheet>").c_str());
  withSheet("order.xlsx", (std::string(head) + "<row r=\"3\"><c r=\"A3\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v></c></row></sheetData></worksheet>").c_str());
  withSheet("sst.xlsx", (std::string(head) + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>7</v></c></row></sheetData></worksheet>").c_str());

  const struct {
    const char* file;
    const char* errorPart;
  } cases[] = {
      {"absent.xlsx", "no zip"},      {"text.xlsx", "no zip"},
      {"half.xlsx", "no zip"},        {"nosheet.xlsx", "sheet1.xml"},
      {"nowb.xlsx", "workbook.xml"},  {"badxml.xlsx", "bad XML"},
      {"early.xlsx", "ends early"},   {"farcol.xlsx", "column out of range"},
      {"farrow.xlsx", "row number out of range"}, {"order.xlsx", "out of order"},
      {"sst.xlsx", "shared string"},
  };
  for (const auto& c : cases) {
    Sheet s = Read(Path(c.file));
    EXPECT_FALSE(s.ok) << c.file;
    EXPECT_NE(s.error.find(c.errorPart), std::string::npos) << c.file << ": " << s.error;
  }

  // A part larger than the limit is refused before it is read whole.
  Sheet s = Read(good, xlsx::TReaderLimits{1000, 1048576, 16384});
  EXPECT_FALSE(s.ok);
  EXPECT_NE(s.error.find("too large"), std::string::npos) << s.error;
  // The untouched file reads.
  EXPECT_TRUE(Read(good).ok);
}

// What the streamed parts may not hold however small the file: each refused with its
// reason; the last case shows the same kind of content within the bounds read.
TEST_F(XlsxTest, StreamingBoundsRefuseWithTheirReason) {
  const std::string head(rawxlsx::kSheetHead), tail(rawxlsx::kSheetTail);
  const std::string sstHead(rawxlsx::kSharedHead), sstTail(rawxlsx::kSharedTail);
  std::string names, deep, used;
  for (int i = 0; i < 5000; ++i) names += "<n" + std::to_string(i) + "/>";
  // The elements are left open, so the depth limit has to act before the parser meets the closing
  // tag that does not match.
  for (int i = 0; i < 100; ++i) deep += "<d>";
  const std::string longString = sstHead + "<si><t>" + std::string(9u << 20, 'x') + "</t></si>" + sstTail;
  // The cell refers to shared string 0. With it the 9 MiB string is refused; without it, as in the
  // last case, the same string is passed over.
  const std::string cell = "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>";
  const struct {
    const char* name;
    std::string sheet, shared;
    const char* reason;  // nullptr: read
  } cases[] = {
      {"names", head + "<row r=\"1\">" + names + "</row>" + tail, "", "different element"},
      {"longname", head + "<" + std::string(2000, 'a') + "/>" + tail, "", "name is longer"},
      {"deep", head + "<row r=\"1\">" + deep + tail, "", "nest too deep"},
      {"doctype", "<!DOCTYPE worksheet [<!ENTITY e \"x\">]>" + head + tail, "", "document type"},
      {"comment", head + "<!-- " + std::string(9u << 20, 'a') + " -->" + tail, "", "does not end"},
      {"longshared", head + cell + tail, longString, "shared string is longer"},
      {"unusedlong", head + tail, longString, nullptr},
  };
  for (const auto& c : cases) {
    const std::string path = Path((std::string(c.name) + ".xlsx").c_str());
    ASSERT_TRUE(rawxlsx::Write(path, c.sheet, c.shared)) << c.name;
    const Sheet s = Read(path);
    if (!c.reason) {
      EXPECT_TRUE(s.ok) << c.name << ": " << s.error;
      continue;
    }
    EXPECT_FALSE(s.ok) << c.name;
    EXPECT_NE(s.error.find(c.reason), std::string::npos) << c.name << ": " << s.error;
  }
}

// Cells from KeepCols on are measured but neither handed on nor do their shared strings
// get held: a shared text over the limit is refused only when a kept cell uses it.
TEST_F(XlsxTest, CellsBeyondTheKeptColumnsAreMeasuredOnly) {
  const std::string head(rawxlsx::kSheetHead), tail(rawxlsx::kSheetTail);
  const std::string shared = std::string(rawxlsx::kSharedHead) + "<si><t>a</t></si><si><t>" +
                             std::string(2u << 20, 'b') + "</t></si>" + std::string(rawxlsx::kSharedTail);
  // A1 uses the short string, the cell at bigAt the 2 MiB one, and E1 a number that sets the
  // extent.
  const auto sheet = [&](const char* bigAt) {
    return head + "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"" + bigAt +
           "1\" t=\"s\"><v>1</v></c><c r=\"E1\"><v>5</v></c></row>" + tail;
  };
  xlsx::TReaderLimits limits;
  // Columns 0 and 1, A and B, are kept: the big string at D is outside them, at B inside.
  limits.KeepCols = 2;
  limits.MaxSharedTextBytes = 1u << 20;
  for (const char* bigAt : {"D", "B"}) {
    const std::string path = Path((std::string("keep") + bigAt + ".xlsx").c_str());
    ASSERT_TRUE(rawxlsx::Write(path, sheet(bigAt), shared));
    xlsx::TXlsxReader r(limits);
    ASSERT_TRUE(r.Open(path)) << r.Error();
    xlsx::TSheetExtent e;
    // Measuring succeeds in both rounds, even where the scan later fails, because the extent does
    // not need the shared texts. LastCol is 4 from E1, beyond the kept columns.
    ASSERT_TRUE(r.Extent(e)) << r.Error();
    EXPECT_EQ(e.LastCol, 4);
    EXPECT_EQ(e.Rows, 1);
    std::vector<xlsx::TCell> got;
    const bool ok = r.ScanFirstSheet([&](uint32_t, const std::vector<xlsx::TCell>& cells) {
      got = cells;
      return true;
    });
    if (std::string(bigAt) == "B") {
      EXPECT_FALSE(ok);
      EXPECT_NE(r.Error().find("hold more than 1 MiB"), std::string::npos) << r.Error();
      continue;
    }
    ASSERT_TRUE(ok) << r.Error();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Col, 0u);
    EXPECT_EQ(got[0].Text, "a");
  }
}

// Letters count in base 26 with A as 1, then one is taken off: AA is 26 + 1 - 1 = 26. Row 0, a
// missing half, trailing characters and a run of letters too long for 32 bits are all refused.
TEST(XlsxCellRef, Parses) {
  uint32_t c = 0, r = 0;
  ASSERT_TRUE(xlsx::ParseCellRef("A1", c, r));
  EXPECT_EQ(c, 0u);
  EXPECT_EQ(r, 0u);
  ASSERT_TRUE(xlsx::ParseCellRef("XFD1048576", c, r));
  EXPECT_EQ(c, 16383u);
  EXPECT_EQ(r, 1048575u);
  ASSERT_TRUE(xlsx::ParseCellRef("AA10", c, r));
  EXPECT_EQ(c, 26u);
  for (const char* bad : {"", "A", "1", "A0", "A-1", "A1B", "AAAAAAAAA1"})
    EXPECT_FALSE(xlsx::ParseCellRef(bad, c, r)) << bad;
}

}  // namespace
