// Customer export and import through real .xlsx files, read back and written by
// openpyxl, on a copy of the shipped record.db.
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>
#include <malloc.h>

#include <filesystem>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CustomerFixture.h"
#include "customers/UCustomerXlsx.h"
#include "support/Catalogue.h"
#include "support/RawWorkbook.h"
#include "support/WholeFile.h"
#include "support/XlsxTool.h"

// A weak symbol resolves to a null address when no sanitizer runtime is linked in, so the same
// source builds with and without one. HeapInUse has to test the address before calling it.
extern "C" size_t __sanitizer_get_current_allocated_bytes() __attribute__((weak));

namespace {

using custtest::G;

// A sanitizer brings its own allocator, which glibc's counters do not see, so its figure is
// preferred when there is one. Otherwise uordblks gives the bytes in use inside the arenas and
// hblkhd adds blocks mapped directly with mmap. Without the second term large buffers would go
// uncounted.
size_t HeapInUse() {
  if (&__sanitizer_get_current_allocated_bytes) return __sanitizer_get_current_allocated_bytes();
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The most heap f took above what was in use before it, sampled every millisecond.
template <class F>
size_t PeakHeapOf(F&& f) {
  // The base is read before the sampler thread exists, so whatever the thread allocates counts
  // towards the peak. The callable must return normally: an exception would skip the join, and
  // destroying a joinable std::thread ends the process.
  const size_t base = HeapInUse();
  std::atomic<bool> done{false};
  std::atomic<size_t> peak{base};
  std::thread sampler([&] {
    while (!done) {
      const size_t n = HeapInUse();
      // Compare and then store is enough here because the sampler is the only writer of peak. A
      // spike shorter than the sampling interval can be missed, so the result is a lower bound on
      // the true peak.
      if (n > peak) peak = n;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  f();
  done = true;
  sampler.join();
  // One more reading after the join covers a callable that finished between samples but still
  // holds memory. The comparison below keeps the unsigned subtraction from wrapping when the heap
  // ended no higher than it began.
  const size_t end = std::max<size_t>(peak, HeapInUse());
  return end > base ? end - base : 0;
}

// The ten imported columns of a customer, GBK.
struct Row {
  // The member order is relied on by the brace initialisers in Customers() and in the expected
  // rows of CellReadingRules. It differs from the column order of the sheet. The key is left out
  // on purpose, so that a customer imported again under a new ID still compares equal.
  std::string cname, company, cQQ, csid, cphone1, cphone2, cremark, caddr;
  int64_t Sex = 0, type = 0;
  bool operator==(const Row&) const = default;
};

// GoogleTest builds a new fixture object for each test, so every test starts with its own
// temporary folder and sees no workbook written by another.
class CustomerXlsxTest : public custtest::CustomerDbTest {
 protected:
  std::string Path(const char* name) { return tmp_.filePath(name).toStdString(); }

  // Ordering by ID makes the result follow the order of insertion, so tests can compare by index.
  // Sex and customer_type are columns 1 and 8 of the query but go last in Row, hence the jumps in
  // the column numbers below.
  std::vector<Row> Customers() {
    std::vector<Row> out;
    sql::Statement st(Db(),
                      "select cname, Sex, company, cQQ, csid, cphone1, cphone2, cremark, customer_type, caddr "
                      "from Customer order by ID");
    while (st.Step())
      out.push_back(Row{st.Text(0), st.Text(2), st.Text(3), st.Text(4), st.Text(5), st.Text(6), st.Text(7),
                        st.Text(9), st.Int64(1), st.Int64(8)});
    return out;
  }

  // The three customers cover the three type cases: an existing type, type 0, and a number with no
  // type behind it. Each also leaves different fields empty. On the fresh table they get IDs 1 to
  // 3, which later checks depend on.
  void AddThree() {
    const int64_t vip = AddType("贵宾");
    AddCustomer("张三", "13800000001", "", "甲公司", vip);
    AddCustomer("bob", "555", "666", "Bob Ltd", 0);
    AddCustomer("李四", "", "13900000003", "", 99);  // a type that is gone
  }

  // With append false the imported rows replace the customers already there. The first and last
  // row count only when custom is true: the default range 1 to 1 does not stop a plain import from
  // taking the whole file.
  TImportResult Import(const std::string& path, bool append, bool custom = false, int first = 1, int last = 1) {
    TImportOptions o;
    o.AppendRows = append;
    o.CustomRange = custom;
    o.FirstRow = first;
    o.LastRow = last;
    return ImportCustomers(Db(), path, o);
  }

  // QTemporaryDir deletes the folder and all workbooks in it when the fixture is destroyed.
  QTemporaryDir tmp_;
};

TEST_F(CustomerXlsxTest, ExportReadBackByOpenpyxl) {
  AddThree();
  const std::string path = xlsx::ExportFileName(Path("cust"));
  // Starting at -1 tells a callback that was never called apart from one that reported zero.
  int64_t lastDone = -1, total = -1;
  const TCustomerExportResult r =
      ExportCustomers(Db(), "", "", path, [&](int64_t d, int64_t t) { lastDone = d, total = t; });
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.Rows, 3);
  EXPECT_EQ(lastDone, 3);
  EXPECT_EQ(total, 3);
  EXPECT_EQ(path, Path("cust.xlsx"));

  const QJsonObject d = xlsxtool::Dump(path);
  ASSERT_FALSE(d.contains("error")) << d.value("error").toString().toStdString();
  // Three customers plus the header row make 4.
  EXPECT_EQ(d.value("max_row").toInt(), 4);
  EXPECT_EQ(d.value("max_col").toInt(), 12);
  const auto& headers = CustomerSheetHeaders();
  ASSERT_EQ(headers.size(), 12u);
  EXPECT_STREQ(headers[7], "QQ\\微信");
  for (int c = 0; c < 12; ++c) {
    QString type;
    EXPECT_EQ(xlsxtool::Cell(d, 0, c, &type).toString(), QString::fromUtf8(headers[c]));
    const QJsonObject h = d.value("header").toArray().at(c).toObject();
    EXPECT_EQ(h.value("fill").toString(), "solid");
    EXPECT_EQ(h.value("fg").toString(), "FF377EF0");
    EXPECT_EQ(h.value("font").toString(), "FFFFFFFF");
  }
  // Row 1: the first customer; A, C and K numbers, the others texts.
  const struct {
    int col;
    const char* type;
    QJsonValue value;
  } row1[] = {
      {0, "n", 1},  {1, "s", QString::fromUtf8("张三")}, {2, "n", 1}, {3, "s", QString::fromUtf8("甲公司")},
      {4, "s", "13800000001"}, {6, "s", "addr"}, {7, "s", "qq"}, {8, "s", "sid"}, {9, "s", "remark"},
      {11, "s", QString::fromUtf8("贵宾")},
  };
  for (const auto& c : row1) {
    QString type;
    // QJsonValue equality also compares the JSON type, so a number stored as the text "1" would
    // not match 1.
    EXPECT_EQ(xlsxtool::Cell(d, 1, c.col, &type), c.value) << c.col;
    EXPECT_EQ(type, c.type) << c.col;
  }
  QString type;
  EXPECT_EQ(xlsxtool::Cell(d, 1, 5, &type), QJsonValue(QJsonValue::Undefined));  // empty cphone2: no cell
  EXPECT_EQ(xlsxtool::Cell(d, 1, 10, &type).toInt(), 1);
  EXPECT_EQ(type, "n");
  EXPECT_EQ(xlsxtool::Cell(d, 3, 0).toInt(), 3);
  // The type number is exported even though its name cannot be found; only the name cell is
  // absent.
  EXPECT_EQ(xlsxtool::Cell(d, 3, 10).toInt(), 99);
  EXPECT_EQ(xlsxtool::Cell(d, 3, 11), QJsonValue(QJsonValue::Undefined));  // no such type
  const QJsonObject widths = d.value("widths").toObject();
  EXPECT_EQ(widths.size(), 12);
  // A Chinese character counts as two columns: 4 of them make 8, and the 7 ASCII characters bring
  // the header to 15.
  EXPECT_GE(widths.value("C").toDouble(), 15);  // "性别(1-男 2-女)" is 15 columns wide

  ShowCustomerExportOutcome(r);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, QString::fromUtf8("客户资料导出成功！"));
}

TEST_F(CustomerXlsxTest, ExportFollowsTheFilterAndItsKey) {
  AddThree();
  AddCustomer("张小", "1", "", "x", 0);
  const std::string path = Path("f.xlsx");
  // The filter names :Key twice but one value serves both places. The pattern is converted by G
  // because the stored names are GBK and LIKE has to compare the same encoding. It matches 张三 and
  // 张小, which with the header gives 3 rows.
  ASSERT_TRUE(ExportCustomers(Db(), "(cname like :Key or company like :Key)", G("%张%"), path).Ok);
  const QJsonObject d = xlsxtool::Dump(path);
  EXPECT_EQ(d.value("max_row").toInt(), 3);
  EXPECT_EQ(xlsxtool::Cell(d, 1, 1).toString(), QString::fromUtf8("张三"));
  EXPECT_EQ(xlsxtool::Cell(d, 2, 1).toString(), QString::fromUtf8("张小"));
  // Column A is a running number within the export, not the customer's key: this customer was
  // added fourth, yet is numbered 2.
  EXPECT_EQ(xlsxtool::Cell(d, 2, 0).toInt(), 2);

  // An empty list: the header row only, and success.
  ASSERT_TRUE(ExportCustomers(Db(), "cname = :Key", "nobody", Path("e.xlsx")).Ok);
  EXPECT_EQ(xlsxtool::Dump(Path("e.xlsx")).value("max_row").toInt(), 1);
}

TEST_F(CustomerXlsxTest, UnwritableExportPathIsAFailure) {
  AddThree();
  // The parent folders do not exist, and the export is expected to fail rather than create them.
  const TCustomerExportResult r = ExportCustomers(Db(), "", "", Path("no/such/dir/x.xlsx"));
  EXPECT_FALSE(r.Ok);
  ShowCustomerExportOutcome(r);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].title, QString::fromUtf8("错误"));
  EXPECT_EQ(Boxes()[0].text, QString::fromUtf8("客户资料导出失败！"));
  EXPECT_EQ(Boxes()[0].icon, mbkError);
}

TEST_F(CustomerXlsxTest, ExportThenImportRoundTrip) {
  AddThree();
  const std::vector<Row> before = Customers();
  const std::string path = Path("rt.xlsx");
  ASSERT_TRUE(ExportCustomers(Db(), "", "", path).Ok);

  // Append: a second copy of every customer, with new keys.
  TImportResult r = Import(path, true);
  ASSERT_EQ(r.Status, TImportStatus::Done) << r.Error;
  EXPECT_EQ(r.Imported, 3);
  std::vector<Row> after = Customers();
  ASSERT_EQ(after.size(), 6u);
  // The appended copies follow the originals in ID order, so copy i sits at i + 3. Row has no key,
  // which is why the new IDs need a query of their own below.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(after[i + 3], before[i]) << i;
  {
    sql::Statement st(Db(), "select count(distinct ID) from Customer where ID > 3");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Int64(0), 3);
  }

  // Overwrite: only the file's customers remain.
  r = Import(path, false);
  ASSERT_EQ(r.Status, TImportStatus::Done) << r.Error;
  // The table held six customers before this import, so equality with the first three shows that
  // the old rows were removed as well as the file's rows added.
  EXPECT_EQ(Customers(), before);

  ShowCustomerImportOutcome(r, path);
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0].text, QString::fromUtf8("导入完成! \r\n\r\n"));
  EXPECT_EQ(Boxes()[0].icon, mbkInfo);
}

TEST_F(CustomerXlsxTest, CellReadingRules) {
  // Column order: 0 n, 1 cname, 2 Sex, 3 company, 4 cphone1, 5 cphone2, 6 caddr, 7 cQQ, 8 csid,
  // 9 cremark, 10 customer_type, 11 type name.
  const QJsonValue none;
  // Halves round to the even neighbour: Sex 2.5 and 1.5 both give 2, and type 3.5 gives 4. A type
  // outside 32 bits becomes 0, so 2147483648 is refused while -2147483648 is kept. Sex has a
  // narrower range, so 5 and -1 give 0 although both are valid integers.
  QJsonArray rows{QJsonArray{"h"},
                  QJsonArray{1, 1.5, 2.5, "c", 13800138000.0, 0.1, "a", "q", "s", "r", 3.5},
                  QJsonArray{2, "x", 1.5, none, none, none, none, none, none, none, 1e300},
                  QJsonArray{3, "y", "abc", none, none, none, none, none, none, none, -2147483648.0},
                  QJsonArray{4, "z", 5, none, none, none, none, none, none, 1e300, 2147483648.0},
                  QJsonArray{5, "w", -1, none, true, none, none, none, none, none, "12"},
                  QJsonArray{6}};
  const std::string path = Path("conv.xlsx");
  ASSERT_TRUE(xlsxtool::Make(path, QJsonObject{{"rows", rows}}));
  const TImportResult r = Import(path, false);
  ASSERT_EQ(r.Status, TImportStatus::Done) << r.Error;
  const std::vector<Row> got = Customers();
  // The last sheet row holds nothing but its running number and still becomes a customer, with
  // empty texts and zeros.
  ASSERT_EQ(got.size(), 6u);
  const std::vector<Row> want = {
      {"1.5", "c", "q", "s", "13800138000", "0.1", "r", "a", 2, 4},
      {"x", "", "", "", "", "", "", "", 2, 0},
      {"y", "", "", "", "", "", "", "", 0, -2147483648LL},
      {"z", "", "", "", "", "", "1e+300", "", 0, 0},
      {"w", "", "", "", "TRUE", "", "", "", 0, 12},
      {"", "", "", "", "", "", "", "", 0, 0},  // a row with only the running number
  };
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "row " << i + 1;

  // The conversions themselves.
  const auto num = [](double v) { return xlsx::TCell{0, xlsx::TCellKind::Number, v, {}}; };
  const auto txt = [](const char* s) { return xlsx::TCell{0, xlsx::TCellKind::Text, 0, s}; };
  // Rounding comes before the range check: 2147483647.4 becomes 2147483647 and fits, while
  // -2147483649 does not and gives 0. Texts are parsed as numbers, so " 7 " gives 7 and "1e3"
  // gives 1000, but CellAsText returns them with their blanks untouched.
  const struct {
    xlsx::TCell cell;
    const char* text;
    int32_t number;
  } cases[] = {
      {num(2.5), "2.5", 2},          {num(1.5), "1.5", 2},        {num(-2.5), "-2.5", -2},
      {num(1e300), "1e+300", 0},     {num(42), "42", 42},         {num(2147483647.4), "2147483647.4", 2147483647},
      {num(-2147483649.0), "-2147483649", 0}, {txt("abc"), "abc", 0}, {txt(" 7 "), " 7 ", 7},
      {txt("1e3"), "1e3", 1000},     {txt(""), "", 0},
      {xlsx::TCell{0, xlsx::TCellKind::Number, std::numeric_limits<double>::infinity(), {}}, "inf", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CellAsText(&c.cell), c.text) << c.text;
    EXPECT_EQ(CellAsInt(&c.cell), c.number) << c.text;
  }
  // A null pointer stands for a cell the row does not have and reads like an empty one.
  EXPECT_EQ(CellAsText(nullptr), "");
  EXPECT_EQ(CellAsInt(nullptr), 0);
}

TEST_F(CustomerXlsxTest, RefusedFilesLeaveTheCustomersAsTheyWere) {
  AddThree();
  const std::vector<Row> before = Customers();
  // The second row has 13 cells, one more than the 12 columns of an exported sheet.
  QJsonArray wide{QJsonArray{"h"}, QJsonArray{1, "n", 1, "c", "p", "p", "a", "q", "s", "r", 0, "t", "13th"}};
  ASSERT_TRUE(xlsxtool::Make(Path("wide.xlsx"), QJsonObject{{"rows", wide}}));
  ASSERT_TRUE(xlsxtool::Make(Path("head.xlsx"), QJsonObject{{"rows", QJsonArray{QJsonArray{"only", "header"}}}}));
  // The text begins with the signature of a ZIP entry, so it looks like an xlsx at first but has
  // no archive behind it.
  WriteWholeFile(Path("broken.xlsx"), "PK\x03\x04 not really");

  const struct {
    const char* file;
    TImportStatus status;
    const char* title;
    const char* text;
    int icon;
  } cases[] = {
      {"wide.xlsx", TImportStatus::TooManyColumns, "错误", "文件格式有误，请检查文件内容", mbkNone},
      {"head.xlsx", TImportStatus::NoRows, "错误", "文件记录为零，请检查文件内容", mbkNone},
      {"broken.xlsx", TImportStatus::ReadFailed, "错误", "客户资料导入失败！", mbkError},
      {"absent.xlsx", TImportStatus::FileMissing, "提示", nullptr, mbkInfo},
  };
  for (const auto& c : cases) {
    // Clearing the recorded boxes lets the size check below count only the box of this case.
    Boxes().clear();
    // Overwrite mode is the stricter choice: had the old customers been deleted before the file
    // was accepted, the comparison with before would show it.
    const TImportResult r = Import(Path(c.file), false);  // overwrite
    EXPECT_EQ(r.Status, c.status) << c.file;
    EXPECT_EQ(Customers(), before) << c.file;
    ShowCustomerImportOutcome(r, Path(c.file));
    ASSERT_EQ(Boxes().size(), 1u);
    EXPECT_EQ(Boxes()[0].title, QString::fromUtf8(c.title)) << c.file;
    // The message for a missing file contains the path in the temporary folder, which is known
    // only at run time, so the table holds nullptr and the text is built here.
    const QString text = c.text ? QString::fromUtf8(c.text)
                                : QString::fromUtf8("找不到文件 ") + QString::fromStdString(Path(c.file));
    if (c.status == TImportStatus::ReadFailed)  // the reason follows on a line of its own
      EXPECT_EQ(Boxes()[0].text, text + "\r\n" + QString::fromStdString(r.Error)) << c.file;
    else
      EXPECT_EQ(Boxes()[0].text, text) << c.file;
    EXPECT_EQ(Boxes()[0].icon, c.icon) << c.file;
  }
}

TEST_F(CustomerXlsxTest, CustomRangesAndFailedRows) {
  QJsonArray rows{QJsonArray{"h"}};
  // Row numbers in a custom range count from the first row under the header, so the row with
  // number i is sheet row i + 1. Rows 3 and 7 share the name that the trigger below refuses.
  for (int i = 1; i <= 8; ++i)
    rows.append(QJsonArray{i, (i == 3 || i == 7) ? "bad" : ("c" + std::to_string(i)).c_str()});
  const std::string path = Path("range.xlsx");
  ASSERT_TRUE(xlsxtool::Make(path, QJsonObject{{"rows", rows}}));

  // 3 to 2: nothing.
  TImportResult r = Import(path, true, true, 3, 2);
  ASSERT_EQ(r.Status, TImportStatus::Done);
  EXPECT_EQ(r.Imported, 0);
  EXPECT_EQ(ImportReportText(r.FailedRows), QString::fromUtf8("导入完成! \r\n\r\n"));

  // 6 to 100 stops at the last used row 8.
  r = Import(path, true, true, 6, 100);
  ASSERT_EQ(r.Status, TImportStatus::Done);
  // Rows 6, 7 and 8 are taken. Row 7 is named "bad" but goes in, because the trigger does not
  // exist yet.
  EXPECT_EQ(r.Imported, 3);
  std::vector<Row> got = Customers();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].cname, "c6");
  EXPECT_EQ(got[2].cname, "c8");

  // Rows whose insert fails are listed; the others are stored.
  Db().Exec("create temp trigger refuse_bad before insert on Customer when new.cname = 'bad' "
            "begin select raise(abort, 'refused'); end");
  r = Import(path, false);
  ASSERT_EQ(r.Status, TImportStatus::Done) << r.Error;
  // The list holds the row numbers of the file, not database keys. Of 8 rows 2 are refused, which
  // leaves 6, and the three customers of the earlier append are gone because this import
  // overwrites.
  EXPECT_EQ(r.FailedRows, (std::vector<int64_t>{3, 7}));
  EXPECT_EQ(r.Imported, 6);
  EXPECT_EQ(Customers().size(), 6u);
  EXPECT_EQ(ImportReportText(r.FailedRows),
            QString::fromUtf8("导入完成! \r\n\r\n序号: [3, 7]\r\n以上ID的客户由于出错未导入，请检查这些客户的资料！"));
  Db().Exec("drop trigger refuse_bad");
}

TEST_F(CustomerXlsxTest, ImportedTextsAreCutToTheDialogsWidths) {
  std::string longName, longRemark;
  for (int i = 0; i < 30; ++i) longName += "张";  // 60 bytes in GBK
  longRemark = "a" + std::string(300, 'r');
  // Every text here is longer than its limit: 120 characters for company against 100, 60 for the
  // phone against 50, 301 for the remark against 255. The import shortens them and still reports
  // Done.
  QJsonArray rows{QJsonArray{"h"}, QJsonArray{1, QString::fromUtf8(longName.c_str()), 1, QString(120, 'c'),
                                               QString(60, '1'), "", "", "", "", longRemark.c_str()}};
  const std::string path = Path("long.xlsx");
  ASSERT_TRUE(xlsxtool::Make(path, QJsonObject{{"rows", rows}}));
  ASSERT_EQ(Import(path, false).Status, TImportStatus::Done);
  const std::vector<Row> got = Customers();
  ASSERT_EQ(got.size(), 1u);
  // The limit of 50 counts GBK bytes, two for each of these characters, so 25 of the 30 remain.
  // The source string is UTF-8 with three bytes each, hence substr(0, 25 * 3) before the
  // conversion.
  EXPECT_EQ(got[0].cname, G(std::string(longName.substr(0, 25 * 3)).c_str()));  // 25 characters, 50 bytes
  EXPECT_EQ(got[0].company.size(), 100u);
  EXPECT_EQ(got[0].cphone1.size(), 50u);
  EXPECT_EQ(got[0].cremark.size(), 255u);
}

// Workbooks made to take memory or to trip the reading of the sheet in pieces: each is
// imported over the customers with the heap it takes measured; a refusal names its
// reason and leaves the customers as they were, a valid one replaces them whole.
TEST_F(CustomerXlsxTest, HostileWorkbooksAreBoundedOrRefused) {
  using rawxlsx::TPut;
  // Every sheet below starts with this header row, which is not imported, so the data begins at
  // sheet row 2.
  const std::string head = std::string(rawxlsx::kSheetHead) +
                           "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>h</t></is></c></row>";
  const auto row = [](int r, const std::string& name) {
    const std::string n = std::to_string(r);
    return "<row r=\"" + n + "\"><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>" + name + "</t></is></c></row>";
  };

  // Three million tiny shared strings, of which the two rows use the first and the last.
  constexpr int kStrings = 3000000;
  ASSERT_TRUE(rawxlsx::Write(
      Path("sst.xlsx"),
      [&](const TPut& put) {
        put(head);
        put("<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c></row>");
        put("<row r=\"3\"><c r=\"B3\" t=\"s\"><v>" + std::to_string(kStrings - 1) + "</v></c></row>");
        put(rawxlsx::kSheetTail);
      },
      [&](const TPut& put) {
        put(rawxlsx::kSharedHead);
        put("<si><t>first</t></si>");
        // The loop writes kStrings - 2 entries; with the first and last ones the total is
        // kStrings, so index kStrings - 1 used in B3 is the final string.
        for (int i = 1; i < kStrings - 1; ++i) put("<si><t>x</t></si>");
        // The last string is split into two formatted runs, which the reader has to join into
        // "last".
        put("<si><r><t>la</t></r><r><t>st</t></r></si>");
        put(rawxlsx::kSharedTail);
      }));
  // Two million cells all at B2.
  ASSERT_TRUE(rawxlsx::Write(Path("repeat.xlsx"), [&](const TPut& put) {
    put(head);
    put("<row r=\"2\">");
    for (int i = 0; i < 2000000; ++i) put("<c r=\"B2\"><v>1</v></c>");
    put("</row>");
    put(rawxlsx::kSheetTail);
  }));
  // A row that never ends: three million empty elements after its cell.
  ASSERT_TRUE(rawxlsx::Write(Path("endless.xlsx"), [&](const TPut& put) {
    // No closing row tag and no sheet tail are written, so a reader that buffers until the row
    // ends would keep on growing.
    put(head);
    put("<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>n</t></is></c>");
    for (int i = 0; i < 3000000; ++i) put("<x/>");
  }));
  // A CDATA section and a comment holding "</row>" across the first mebibyte of the sheet.
  constexpr int kRows = 20000;
  const auto across = [&](const std::function<std::string(const std::string&)>& inner) {
    std::string sheet = head;
    int r = 2;
    // Filling stops within 4096 bytes of the boundary. That gap must be larger than the start of
    // the special line, or the unsigned padding length below would wrap round.
    for (; sheet.size() < (1u << 20) - 4096; ++r) sheet += row(r, "c" + std::to_string(r));
    const std::string n = std::to_string(r);
    const std::string line = "<row r=\"" + n + "\"><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>s</t></is></c>" +
                             inner(n) + "</row>";
    // Spaces between the rows, so that the first "</row>" of the line (the one inside)
    // straddles the boundary.
    sheet.append((1u << 20) - sheet.size() - (line.find("</row>") + 3), ' ');
    sheet += line;
    EXPECT_EQ(sheet.substr((1u << 20) - 3, 6), "</row>");
    // Ordinary rows continue up to kRows, so a row lost or split at the boundary also shows in
    // what follows. Rows 2 to kRows give kRows - 1 customers.
    for (++r; r <= kRows; ++r) sheet += row(r, "c" + std::to_string(r));
    return sheet + std::string(rawxlsx::kSheetTail);
  };
  ASSERT_TRUE(rawxlsx::Write(Path("cdata.xlsx"), across([](const std::string& n) {
    // Column D is the company, so the text with the tag inside must arrive there as "a</row>b".
    // The comment variant adds no cell, and its company stays empty.
    return "<c r=\"D" + n + "\" t=\"inlineStr\"><is><t><![CDATA[a</row>b]]></t></is></c>";
  })));
  ASSERT_TRUE(rawxlsx::Write(Path("comment.xlsx"), across([](const std::string&) {
    return std::string("<!-- a comment: </row> -->");
  })));

  AddThree();
  const std::vector<Row> before = Customers();
  // The refused files must come before the imported ones: each refusal is compared with before,
  // which no longer holds once a valid file has replaced the customers.
  const struct {
    const char* file;
    const char* reason;  // nullptr: imported
    size_t rows;
    size_t maxHeap;
  } cases[] = {
      {"repeat.xlsx", "cells out of order", 0, 16u << 20},
      {"endless.xlsx", "does not end", 0, 32u << 20},
      {"sst.xlsx", nullptr, 2, 64u << 20},
      {"cdata.xlsx", nullptr, kRows - 1, 64u << 20},
      {"comment.xlsx", nullptr, kRows - 1, 64u << 20},
  };
  for (const auto& c : cases) {
    TImportResult r;
    // The result is assigned through the captured reference, so only the import is measured and
    // the checks run outside the sampled span.
    const size_t heap = PeakHeapOf([&] { r = Import(Path(c.file), false); });
    EXPECT_LE(heap, c.maxHeap) << c.file;
    if (c.reason) {
      EXPECT_EQ(r.Status, TImportStatus::ReadFailed) << c.file;
      EXPECT_NE(r.Error.find(c.reason), std::string::npos) << c.file << ": " << r.Error;
      EXPECT_EQ(Customers(), before) << c.file;
      continue;
    }
    ASSERT_EQ(r.Status, TImportStatus::Done) << c.file << ": " << r.Error;
    EXPECT_EQ(r.Imported, static_cast<int64_t>(c.rows)) << c.file;
    const std::vector<Row> got = Customers();
    ASSERT_EQ(got.size(), c.rows) << c.file;
    if (std::string(c.file) == "sst.xlsx") {
      EXPECT_EQ(got[0].cname, "first");
      EXPECT_EQ(got[1].cname, "last");
    } else {
      for (size_t i = 0; i < got.size(); ++i) {
        // The one row named "s" takes the place of its "c" name without shifting the others, so
        // index i still belongs to sheet row i + 2.
        if (got[i].cname == "s") continue;
        ASSERT_EQ(got[i].cname, "c" + std::to_string(i + 2)) << c.file << " row " << i + 2;
      }
      const auto s = std::find_if(got.begin(), got.end(), [](const Row& x) { return x.cname == "s"; });
      ASSERT_NE(s, got.end()) << c.file;
      EXPECT_EQ(s->company, std::string(c.file) == "cdata.xlsx" ? "a</row>b" : "") << c.file;
    }
  }
}

}  // namespace

// The report's fixed texts come through the catalogue; the row numbers are filled in.
TEST(ImportReport, FixedTextsAreTranslated) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const std::string folder = dir.path().toStdString();
  // This is the gettext layout: folder, language, LC_MESSAGES, then the domain's .mo file.
  std::filesystem::create_directories(folder + "/xx/LC_MESSAGES");
  // The keys must match the program's texts byte for byte, including the blank after the
  // exclamation mark. The line breaks, the numbers and the closing bracket are not part of them.
  testcat::WriteCatalogue(folder + "/xx/LC_MESSAGES/default.mo",
                          {{"导入完成! ", "Imported! "},
                           {"序号: [", "Rows: ["},
                           {"以上ID的客户由于出错未导入，请检查这些客户的资料！", "These rows failed."}});
  // The catalogue has to be written before it is put to use, and it applies while this object
  // lives, that is to the end of the test.
  testcat::ScopedCatalogue use(folder, "xx");
  // With no failed rows the report ends after the first text and its blank line; the row list and
  // the closing sentence appear only when there are numbers to show.
  EXPECT_EQ(ImportReportText({}), QStringLiteral("Imported! \r\n\r\n"));
  EXPECT_EQ(ImportReportText({3, 7}), QStringLiteral("Imported! \r\n\r\nRows: [3, 7]\r\nThese rows failed."));
}
