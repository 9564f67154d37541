// Figures of the .xlsx export and import: the record export of 100,000 and 1,000,000
// records and the customer export of 100,000 customers, each through the program's
// routine beside a plain libxlsxwriter loop writing the same cells from the same query;
// the customer import of the same 100,000-row file beside openpyxl (read-only, pure
// Python) reading it, its timer started after the module is imported; workbooks of at
// most 10 MB made to take memory or time (a shared-strings bomb, a row of repeated
// cells, a row without an end, a sheet wider than the import reads, half a million
// customers of distinct shared strings), each imported with its peak memory and time
// against 300 MB and 10 s, or refused with the customers kept. Then the user's clicks
// themselves, in the program's window with its link to a simulated device on loopback:
// "结果导出" of 1,000,000 records and "导入" of 100,000 customers, while the device
// announces a call every 250 ms. For each: the longest interval the user-interface
// thread did not turn its event loop, and how long each call took from its notice to
// its pop-up; the export beside the plain loop over the page's own query.
// Every run is a fresh process (this program re-run with --job), so its peak resident
// memory is its own; tools run in rotated order; min and median are printed.
//
//   bench_xlsx [folder] [rounds] [hostile]   (default: a fresh temporary folder, 5 rounds;
//                                             "hostile": the hostile workbooks only)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include <QApplication>
#include <QDateTimeEdit>
#include <QElapsedTimer>
#include <QTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "customers/UCallHint.h"
#include "customers/UCustomerPage.h"
#include "customers/UCustomerXlsx.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "devicelink/UCommFrm.h"
#include "mainwindow/UMainFrm.h"
#include "records/URecordExport.h"
#include "records/URecordPage.h"
#include "records/URecordQuery.h"
#include "support/DeviceFrames.h"
#include "support/SimDevice.h"
#include "support/RawWorkbook.h"

namespace {

using Clock = std::chrono::steady_clock;
double MsSince(Clock::time_point a) { return std::chrono::duration<double, std::milli>(Clock::now() - a).count(); }

// Both counts are fixed here because the click jobs check against them: the search must find
// kRecords records, and the import must leave kCustomers customers. A record.db already in the
// folder is reused, so after changing either value use a fresh folder.
constexpr int kRecords = 1000000;
constexpr int kCustomers = 100000;

// Reads the whole file in one go. A file that cannot be opened gives an empty string, not an
// error.
std::string ReadText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Builds the database from the shipped schema. The random seed is fixed, so a regenerated database
// holds the same rows and figures from different folders can be compared.
void Generate(const std::string& dbPath) {
  sql::Database db;
  db.Open(dbPath, true);
  db.Exec(ReadText(TOLVEK_SOURCE_DIR "/data/record.sql"));
  std::mt19937 rng(7);
  // One transaction covers all the inserts, as committing row by row would dominate the generation
  // time. The statements live in inner scopes, so they are gone before the commit at the end.
  sql::Transaction tr(db);
  {
    sql::Statement st(db,
                      "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                      "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
                      "values (?,?,?,?,?,0,0,?,?,?)");
    for (int i = 0; i < kRecords; ++i) {
      const int ch = static_cast<int>(rng() % 256);
      // Calls start 31 seconds apart, so the last one starts 999,999 * 31 = 30,999,969 seconds
      // after the first. RunRecordClick derives its search range from the same base and step, and
      // the three must change together.
      const int64_t start = 1672502400 + i * 31;
      st.Bind(1, ch).Bind(2, std::to_string(8000 + rng() % 64)).Bind(3, "139" + std::to_string(10000000 + rng() % 9000000));
      // The start and stop modes are literal zeros in the statement, so placeholder 6 is the call
      // type, 7 the file name and 8 the level.
      st.Bind(4, start).Bind(5, static_cast<int>(rng() % 3600)).Bind(6, static_cast<int>(rng() % 4));
      st.Bind(7, std::to_string(ch) + "_" + std::to_string(start) + "_0.wav").Bind(8, static_cast<int>(1 + rng() % 3));
      st.Run();
      st.Reset();
    }
  }
  {
    sql::Statement t(db, "insert into CustomerType(ctypename, clevel) values (?, '0.')");
    for (int i = 0; i < 20; ++i) {
      t.Bind(1, gbk::FromUtf8("类型") + std::to_string(i));
      t.Run();
      t.Reset();
    }
    sql::Statement st(db,
                      "insert into Customer(cname, Sex, company, cQQ, csid, cphone1, cphone2, cremark, create_time, "
                      "modify_time, customer_type, caddr) values (?,?,?,?,?,?,?,?,'2024-01-01 00:00:00',"
                      "'2024-01-01 00:00:00',?,?)");
    for (int i = 0; i < kCustomers; ++i) {
      // Customers are spread over types 1 to 20: customer 19 gets type 20, customer 20 gets type 1
      // again. The type column is bound at placeholder 9, after the remark.
      st.Bind(1, gbk::FromUtf8("客户") + std::to_string(i)).Bind(2, static_cast<int>(i % 3));
      st.Bind(3, gbk::FromUtf8("深圳某某科技有限公司") + std::to_string(i % 977));
      // The modulus keeps the suffix at four digits, from 1000 to 9999, so the whole value always
      // has 18 characters; it repeats after 9,000 customers. The first phone number below is
      // different for each customer.
      st.Bind(4, std::to_string(100000 + i)).Bind(5, "44030019900101" + std::to_string(1000 + i % 9000));
      // Customers 0, 3, 6 and so on get a second phone and the others an empty string, so the
      // exports also meet empty cells.
      st.Bind(6, "139" + std::to_string(10000000 + i)).Bind(7, i % 3 == 0 ? "0755" + std::to_string(2000000 + i) : "");
      st.Bind(8, i % 5 == 0 ? gbk::FromUtf8("老客户，请优先处理") : "").Bind(9, static_cast<int>(1 + i % 20));
      st.Bind(10, gbk::FromUtf8("广东省深圳市南山区科技园") + std::to_string(i % 500) + gbk::FromUtf8("号"));
      st.Run();
      st.Reset();
    }
  }
  tr.Commit();
}

// --- the plain libxlsxwriter loops -------------------------------------------------

std::string Utf8(const QString& s) { return s.toUtf8().toStdString(); }

// The baseline for ExportRecords and for the click: it runs the same query through RecordExportSql
// and the same text helpers, so the difference in time lies in the writing and not in the
// contents. The values fill the filter's placeholders in order.
bool PlainRecords(sql::Database& db, const std::string& file, const std::string& filter,
                  const std::vector<std::string>& values) {
  lxw_workbook_options o{};
  // In constant-memory mode libxlsxwriter keeps just the current row in memory and writes it out
  // when a later row begins. Cells must therefore be written row by row, downwards; a cell for an
  // earlier row would be dropped.
  o.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &o);
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  lxw_format* h = workbook_add_format(wb);
  format_set_pattern(h, LXW_PATTERN_SOLID);
  format_set_bg_color(h, 0x377EF0);
  format_set_font_color(h, 0xFFFFFF);
  const auto& headers = RecordSheetHeaders();
  for (size_t c = 0; c < headers.size(); ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), Utf8(_(headers[c])).c_str(), h);
  const std::string fmt = gbk::FromQ(_("yyyy-mm-dd hh:nn:ss"));
  sql::Statement st(db, RecordExportSql(filter));
  // SQLite numbers its placeholders from 1, the vector from 0.
  for (size_t i = 0; i < values.size(); ++i) st.Bind(static_cast<int>(i + 1), values[i]);
  // Row 0 holds the headers, so the counter is raised before a record is written and the first one
  // lands in row 1. It ends at the last used row, which places the total line: row 1 for an empty
  // result, row 1,000,001 for a million records, still below the format's 1,048,576 rows.
  lxw_row_t row = 0;
  while (st.Step()) {
    ++row;
    worksheet_write_number(ws, row, 0, static_cast<double>(st.Int64(0)), nullptr);
    worksheet_write_string(ws, row, 1, ChannelName(st.Int(1)).c_str(), nullptr);
    worksheet_write_string(ws, row, 2, st.TextUtf8(2).c_str(), nullptr);
    worksheet_write_string(ws, row, 3, st.TextUtf8(3).c_str(), nullptr);
    worksheet_write_string(ws, row, 4, gbk::ToUtf8(ExportStartTimeText(st.TextUtf8(4), fmt)).c_str(), nullptr);
    worksheet_write_string(ws, row, 5, DurationText(st.Int64(5)).c_str(), nullptr);
    // The sheet takes query columns 0 to 5, then 8 and 10; the ones between are skipped. A change
    // to the column order of RecordExportSql has to be followed here.
    worksheet_write_string(ws, row, 6, ExportCallTypeText(st.Int64(8)).c_str(), nullptr);
    worksheet_write_string(ws, row, 7, ExportLevelText(st.Int64(10)).c_str(), nullptr);
  }
  worksheet_write_string(ws, row + 1, 0, "合计", nullptr);
  for (lxw_col_t c = 0; c < 8; ++c) worksheet_set_column(ws, c, c, 20, nullptr);
  // Closing assembles the file and frees the workbook with its sheet and formats, so none of them
  // may be used afterwards. The results of the single cell writes are not looked at; success is
  // judged by this call.
  return workbook_close(wb) == LXW_NO_ERROR;
}

// The baseline for ExportCustomers, built like PlainRecords but without a total line. The empty
// filter selects the customers unrestricted.
bool PlainCustomers(sql::Database& db, const std::string& file) {
  lxw_workbook_options o{};
  o.constant_memory = LXW_TRUE;
  lxw_workbook* wb = workbook_new_opt(file.c_str(), &o);
  lxw_worksheet* ws = workbook_add_worksheet(wb, nullptr);
  lxw_format* h = workbook_add_format(wb);
  format_set_pattern(h, LXW_PATTERN_SOLID);
  format_set_bg_color(h, 0x377EF0);
  format_set_font_color(h, 0xFFFFFF);
  const auto& headers = CustomerSheetHeaders();
  for (size_t c = 0; c < headers.size(); ++c) worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), Utf8(_(headers[c])).c_str(), h);
  sql::Statement st(db, CustomerExportSql(""));
  // a.* = ID, cname, Sex, company, cQQ, csid, cphone1, cphone2, cremark, create_time,
  // modify_time, customer_type, caddr; then ctypename, clevel.
  static const int src[12] = {-1, 1, 2, 3, 6, 7, 12, 4, 5, 8, 11, 13};
  // The table above maps a sheet column to a query column: sheet column 4 takes query column 6,
  // the first phone, and sheet column 6 takes query column 12, the address.
  lxw_row_t row = 0;
  while (st.Step()) {
    ++row;
    // The first sheet column is a running number counted here, not the database id, which is why
    // its entry in the table is -1 and the loop below starts at 1.
    worksheet_write_number(ws, row, 0, row, nullptr);
    for (lxw_col_t c = 1; c < 12; ++c) {
      // Sex and customer type are written as numbers, the other mapped columns as text.
      if (c == 2 || c == 10)
        worksheet_write_number(ws, row, c, static_cast<double>(st.Int64(src[c])), nullptr);
      else
        worksheet_write_string(ws, row, c, st.TextUtf8(src[c]).c_str(), nullptr);
    }
  }
  for (lxw_col_t c = 0; c < 12; ++c) worksheet_set_column(ws, c, c, 20, nullptr);
  return workbook_close(wb) == LXW_NO_ERROR;
}

// --- the user's clicks in the program's window ---------------------------------------

// Answers every box with OK, every chooser with the one file, every dialog (the
// import's options: all rows, overwrite) with its defaults accepted.
class TBenchPresenter : public IMessagePresenter {
 public:
  explicit TBenchPresenter(QString file) : file_(std::move(file)) {}
  bool Show(const MsgBoxRequest& req) override {
    // The texts are kept because the click handlers return nothing to judge by: the jobs compare
    // this list with the one success message they expect.
    texts.push_back(req.text.toStdString());
    return true;
  }
  // An input box is the exception to the rule above: it is answered as cancelled and the text
  // stays as it was.
  bool Input(const InputBoxRequest&, QString&) override { return false; }
  bool ChooseFile(const FileDialogRequest&, QString& path) override {
    path = file_;
    return true;
  }
  // The dialog is accepted without being run, so no nested event loop waits for a user and the
  // options stay as the dialog set them up.
  int RunDialog(QDialog&) override { return QDialog::Accepted; }
  std::vector<std::string> texts;

 private:
  QString file_;
};

// The program's window and its link to a simulated device on loopback, the seat
// 8003 logged in; record.db is dbPath.
struct TWindowRig {
  std::unique_ptr<SimDevice> sim;
  std::unique_ptr<TfrmComm> comm;
  std::unique_ptr<TfrmMain> frm;
  std::unique_ptr<TdmRec> dm;
  // Not owned: it points into the presenter handed to SetMessagePresenter, and is good only as
  // long as no other presenter is installed.
  TBenchPresenter* boxes = nullptr;

  // The order matters. The presenter comes first, so that a box raised by a later step is
  // answered; the simulated device must run before its login code and ports can be read; the link
  // comes last, as it needs both. On false the rig is half built, which the destructor allows for.
  bool Open(const std::string& dbPath, const std::string& dir, const std::string& file) {
    auto p = std::make_unique<TBenchPresenter>(QString::fromStdString(file));
    boxes = p.get();
    SetMessagePresenter(std::move(p));
    dm = std::make_unique<TdmRec>();
    dmRec = dm.get();
    if (!TdmRec::OpenRecordFile(dm->Conn, dbPath)) return false;
    SimDeviceOptions o;
    // Port 0 lets the system choose free ports, so that runs do not collide with each other or
    // with a real link. The chosen ones are read back below for the link.
    o.commandPort = 0;
    o.cloudPort = 0;
    sim = std::make_unique<SimDevice>(o);
    std::string err;
    if (!sim->Start(&err)) {
      std::fprintf(stderr, "simulated device: %s\n", err.c_str());
      return false;
    }
    frm = std::make_unique<TfrmMain>();
    frmMain = frm.get();
    frm->show();  // as on a seat: the window stays open while the pop-ups come and go
    // Set after the window is built, because its constructor points the folders at the program's
    // own and would overwrite an earlier value.
    AppPath = dir + "/";
    DataPath = AppPath;
    {
      // The parameters are replaced as a whole under their lock, so no other thread sees them half
      // filled. The braces release the lock before the link is built.
      std::lock_guard g(ParasLock);
      Paras = TParas{};
      Paras.HostIP = std::string_view("127.0.0.1");
      Paras.UserName = std::string_view("8003");
      Paras.LoginCode = std::string_view(sim->LoginCode());
      Paras.LineNo = std::string_view("8003");
      Paras.ChannelNo = sim->Options().login.channelNo;
      Paras.UserLevel = 2;
    }
    TCommPorts ports;
    ports.Local = 0;
    ports.Device = sim->CommandPort();
    ports.Cloud = sim->CloudPort();
    comm = std::make_unique<TfrmComm>(nullptr, ports);
    frmComm = comm.get();
    // The device can be told where to send only now, once the link has bound its own port. A port
    // of 0 means that the binding failed, and so does Open.
    sim->SetClientPort(comm->BoundPort());
    return comm->BoundPort() != 0;
  }
  // Takes things down against the order of Open: first the link, then the device it talks to, then
  // the pop-up and the window, and last the database module. Each global pointer is cleared once
  // its object is gone. The checks for null are needed because this also runs after an Open that
  // stopped early.
  ~TWindowRig() {
    if (comm) comm->Shutdown();
    comm.reset();
    frmComm = nullptr;
    if (sim) sim->Stop();
    delete frmCallHint;
    frmCallHint = nullptr;
    frm.reset();
    frmMain = nullptr;
    dm.reset();
    dmRec = nullptr;
  }
};

// Runs click on the user-interface thread and watches that thread meanwhile: a
// 1 ms timer notes the longest interval between two of its turns, and every 250 ms
// the device announces a call, whose pop-up the timer looks for. Prints
// "ms block popupMax popupMedian calls".
int WatchClick(TWindowRig& rig, const std::function<bool()>& click, bool withRecords = false) {
  QElapsedTimer clock;
  // Times here are milliseconds on the clock above. The variable last is the timer's previous turn
  // and block the longest gap so far; turns at 10 and 64 ms make a gap of 54.
  double last = -1, block = 0;
  std::vector<double> delays;
  int serial = 0;
  std::string number;
  // A negative sentAt means that no announced call is waiting for its pop-up, so at most one is
  // under way at a time. The first call goes out 50 ms into the work.
  double sentAt = -1, nextCall = 50;
  bool working = false;
  QTimer tick;
  // Lateness of the timer itself would be counted as blocked time, so the precise kind is asked
  // for.
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(1);
  // This runs only when the click's handler lets the event loop turn, which is exactly what is
  // measured: while the thread is busy there are no ticks, and the next one sees the whole gap.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const double now = clock.nsecsElapsed() / 1e6;
    if (working && last >= 0) block = std::max(block, now - last);
    last = now;
    if (!working) return;
    // The number is compared too, so a pop-up left from an earlier call is not taken for the one
    // being waited for.
    const bool shown = frmCallHint && frmCallHint->isVisible() && frmCallHint->FNumber == number;
    if (sentAt >= 0 && shown) {
      delays.push_back(now - sentAt);
      sentAt = -1;
      // Ending the call lets the pop-up go away. The next call is announced only after it has, so
      // 250 ms is the least distance between calls: if a pop-up stays until 400 ms, a call due at
      // 300 ms goes out at the first tick after 400.
      rig.sim->SendCallEnd("8003");
    } else if (sentAt < 0 && now >= nextCall && !(frmCallHint && frmCallHint->isVisible())) {
      number = "1391234" + std::to_string(1000 + serial);
      // The clock is read before anything is sent, so with records the time taken to send the
      // record counts in the pop-up's delay.
      sentAt = clock.nsecsElapsed() / 1e6;
      if (withRecords) rig.sim->SendCallRecord(devframes::SampleCallRecord(serial));
      rig.sim->SendCallInfo("8003", number, static_cast<uint32_t>(0x100 + serial), 1);
      ++serial;
      nextCall = now + 250;
    }
  });
  bool ok = false;
  double ms = 0;
  // The click is queued to run inside exec() below, as a real one would. Called before exec() it
  // would have no running loop around it, and the exit at its end would have no effect.
  QTimer::singleShot(0, [&] {
    clock.start();
    // The start counts as a turn of the loop. A handler that never lets the loop turn is thus
    // reported as blocked for its whole duration, not for 0 ms.
    last = 0;
    working = true;
    tick.start();
    const auto t0 = Clock::now();
    ok = click();
    ms = MsSince(t0);
    // The handler's own work before its wait and after it counts too.
    block = std::max(block, clock.nsecsElapsed() / 1e6 - last);
    working = false;
    tick.stop();
    QCoreApplication::exit(0);
  });
  QCoreApplication::exec();
  std::sort(delays.begin(), delays.end());
  const double maxDelay = delays.empty() ? -1 : delays.back();
  // With an even number of delays this takes the upper of the two middle ones: of four, the third.
  // With none it stays -1.
  const double median = delays.empty() ? -1 : delays[delays.size() / 2];
  // A notice still waiting for its pop-up when the work ended counts as late as that.
  const double pending = sentAt >= 0 ? clock.nsecsElapsed() / 1e6 - sentAt : 0;
  // The parent reads the first number as the run's time and the other four as Run::figures, in
  // this order, which ReportWatch relies on. Work that never turned the loop announces no call and
  // ends its line with "0.000 -1.000 0".
  std::printf("%.3f %.3f %.3f %.3f %zu\n", ms, block, std::max(maxDelay, pending), median, delays.size());
  if (!ok)
    for (const std::string& t : rig.boxes->texts) std::fprintf(stderr, "box: %s\n", t.c_str());
  // The exit code is how the parent learns of a failure. The box texts above go to the error
  // stream because the standard output is parsed for numbers.
  return ok ? 0 : 1;
}

// "结果导出" of every record (mode "click"), or the plain loop over the page's own
// query in the same window (mode "plain").
int RunRecordClick(const std::string& mode, const std::string& dbPath, const std::string& file) {
  const std::string dir = std::string(file.substr(0, file.rfind('/')));
  TWindowRig rig;
  if (!rig.Open(dbPath, dir, file)) return 1;
  TRecordPage& page = *rig.frm->RecordPage;
  // An hour is added at both ends, so the range surely takes in the first and the last generated
  // call.
  page.dtpStat->setDateTime(QDateTime::fromSecsSinceEpoch(1672502400 - 3600));
  page.dtpEnd->setDateTime(QDateTime::fromSecsSinceEpoch(1672502400 + int64_t(kRecords) * 31 + 3600));
  // The search fills the page's filter, its values and the count. Both modes need it: the click
  // exports this result, and the plain loop takes over the same filter and values.
  page.btnSearchLogClick();
  // A search that finds another number of records ends the job, as the time of a smaller export
  // would look like a good figure.
  if (!page.QryFootDetail || page.QryFootDetail->Count != kRecords) {
    std::fprintf(stderr, "the search found %lld records\n",
                 page.QryFootDetail ? static_cast<long long>(page.QryFootDetail->Count) : -1LL);
    return 1;
  }
  if (mode == "plain") {
    // The plain loop reads through a connection of its own, not through the page's.
    sql::Database db;
    if (!TdmRec::OpenRecordFile(db, dbPath)) return 1;
    return WatchClick(rig, [&] { return PlainRecords(db, file, page.FRecordFilter, page.FRecordFilterValues); });
  }
  return WatchClick(rig, [&] {
    page.tbCallLogItems1Click();
    // Exactly one box may have come up since the rig was opened, and it must be the success
    // message. Another box before it also fails the run.
    return rig.boxes->texts.size() == 1 && rig.boxes->texts[0] == "录音记录导出成功！";
  });
}

// "导入" of the workbook file, all rows, overwriting.
int RunImportClick(const std::string& dbPath, const std::string& file, bool withRecords) {
  const std::string dir = std::string(file.substr(0, file.rfind('/')));
  TWindowRig rig;
  if (!rig.Open(dbPath, dir, file)) return 1;
  TCustomerPage& page = *rig.frm->CustomerPage;
  return WatchClick(rig, [&] {
    page.tbCustomerItems3Click();
    if (rig.boxes->texts.size() != 1 || rig.boxes->texts[0] != "导入完成! \r\n\r\n") return false;
    // A success message alone is not enough: the table must hold the expected number of customers
    // as well. This count belongs to the click, so its short time is included in the figure.
    sql::Statement st(dmRec->Conn, "select count(*) from Customer");
    return st.Step() && st.Int64(0) == kCustomers;
  }, withRecords);
}

// --- one job in this process ----------------------------------------------------------

int RunJob(const std::string& job, const std::string& dbPath, const std::string& file, int64_t n) {
  // The click jobs leave before the database is opened below, because the rig opens its own
  // connection. The plain mode also goes this way, so that it has the same window and search
  // around it.
  if (job == "records-click" || job == "records-click-plain")
    return RunRecordClick(job == "records-click" ? "click" : "plain", dbPath, file);
  if (job == "import-click" || job == "import-records-click") return RunImportClick(dbPath, file, job != "import-click");
  sql::Database db;
  db.Open(dbPath);
  const auto t0 = Clock::now();
  bool ok = false;
  if (job == "records") {
    // The filter and its value have the shape the page passes, and limit the export to the records
    // with ids up to n.
    ok = ExportRecords(db, "I32_Id <= ?", {std::to_string(n)}, n, 0, file).Status == TExportStatus::Ok;
  } else if (job == "records-plain") {
    ok = PlainRecords(db, file, "I32_Id <= ?", {std::to_string(n)});
  } else if (job == "customers") {
    ok = ExportCustomers(db, "", "", file).Ok;
  } else if (job == "customers-plain") {
    ok = PlainCustomers(db, file);
  } else if (job == "import") {
    TImportOptions opt;  // all rows, overwrite
    const TImportResult r = ImportCustomers(db, file, opt);
    ok = r.Status == TImportStatus::Done && r.Imported == n;
  } else if (job == "hostile") {
    // n: the customers expected after a valid import; a refusal must keep the old ones.
    const auto count = [&] {
      sql::Statement st(db, "select count(*) from Customer");
      return st.Step() ? st.Int64(0) : -1;
    };
    const int64_t before = count();
    TImportOptions opt;
    const TImportResult r = ImportCustomers(db, file, opt);
    // The time is taken before the customers are counted again, so that check is not part of it.
    // The count before the import is.
    const double ms = MsSince(t0);
    const int64_t after = count();
    if (r.Status == TImportStatus::Done) {
      // An accepted workbook must leave exactly n customers, so the old ones have to be gone. For
      // the workbooks listed with -1 no import can satisfy this, and only a refusal passes.
      ok = after == n;
      std::printf("%.3f imported %lld\n", ms, static_cast<long long>(r.Imported));
    } else {
      ok = after == before;
      std::printf("%.3f refused (%s), customers %s\n", ms, r.Error.empty() ? "format" : r.Error.c_str(),
                  ok ? "kept" : "CHANGED");
    }
    // Returns here because the line with the time is already printed. The parent shows the text
    // after the first space as the outcome.
    return ok ? 0 : 1;
  }
  // An unknown job name also gets here, with ok still false, and so ends as a failed run.
  std::printf("%.3f\n", MsSince(t0));
  return ok ? 0 : 1;
}

// --- the parent: runs jobs as child processes -----------------------------------------

struct Run {
  std::vector<double> figures;  // what the job printed after its time
  double ms = 0;
  long maxRssKb = 0;
  bool ok = false;
  std::string out;
};

// Runs one program to its end and collects its output, time and peak memory. The first argument
// must be a full path, since execv does not search PATH. If the pipe cannot be made, the returned
// run is marked as failed.
Run Spawn(const std::vector<std::string>& argv) {
  int fd[2];
  Run r;
  if (pipe(fd) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fd[1], 1);
    close(fd[0]);
    close(fd[1]);
    std::vector<char*> a;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    // execv finds the end of the arguments by this null pointer. The strings stay owned by argv,
    // which outlives the call.
    a.push_back(nullptr);
    execv(a[0], a.data());
    // Reached only if the program could not be started. _exit leaves without flushing the output
    // buffers copied from the parent, which would otherwise be printed twice.
    _exit(127);
  }
  // Without closing the parent's writing end, the read loop below would never see the end of the
  // output.
  close(fd[1]);
  std::string out;
  char buf[256];
  ssize_t k;
  while ((k = read(fd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(k));
  close(fd[0]);
  int status = 0;
  struct rusage ru {};
  // Waiting comes after the reading, as a child with more output than the pipe holds would block
  // and never exit. wait4 returns the usage of this one child; getrusage would mix all the
  // children.
  wait4(pid, &status, 0, &ru);
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::istringstream in(out);
  in >> r.ms;
  // Stops at the first word that is not a number, so a hostile job's "imported" or "refused" ends
  // the list and is kept only in out.
  for (double v; in >> v;) r.figures.push_back(v);
  r.maxRssKb = ru.ru_maxrss;
  r.out = out;
  return r;
}

struct Tool {
  std::string name;
  std::vector<std::string> argv;
  std::vector<Run> runs;
};

// Prints minimum and median time and the highest peak memory of each tool. Failed runs stay in
// these figures and the tool is marked FAILED, so a marked line should not be read as a result.
void Report(const char* title, std::vector<Tool>& tools) {
  std::printf("\n%s\n", title);
  std::printf("  %-34s %10s %10s %10s %s\n", "tool", "min ms", "median ms", "peak MB", "");
  std::vector<double> mins;
  for (Tool& t : tools) {
    std::vector<double> ms;
    long rss = 0;
    bool ok = true;
    for (const Run& r : t.runs) {
      ms.push_back(r.ms);
      rss = std::max(rss, r.maxRssKb);
      ok = ok && r.ok;
    }
    std::sort(ms.begin(), ms.end());
    const double med = ms.empty() ? 0 : ms[ms.size() / 2];
    mins.push_back(ms.empty() ? 0 : ms[0]);
    std::printf("  %-34s %10.1f %10.1f %10.1f %s\n", t.name.c_str(), ms.empty() ? 0 : ms[0], med, rss / 1024.0,
                ok ? "" : "FAILED");
  }
  // The ratio needs exactly two tools, with the program's own routine listed first and the
  // baseline second.
  if (tools.size() == 2 && mins[1] > 0) std::printf("  ratio first/second (min): %.2f\n", mins[0] / mins[1]);
}

// Unlike the table in Report this considers successful runs only, and gives -1 if there are none.
// The caller must check for that before dividing.
double MinMs(const Tool& t) {
  double m = -1;
  for (const Run& r : t.runs)
    if (r.ok && (m < 0 || r.ms < m)) m = r.ms;
  return m;
}

// The user-interface thread's figures of a click job: its longest blocked interval and
// the calls' delays from notice to pop-up, against the targets.
void ReportWatch(const Tool& t, const char* what) {
  double block = 0, late = 0;
  std::vector<double> medians;
  size_t calls = 0;
  for (const Run& r : t.runs) {
    // A run that broke off before printing its five numbers is left out. The worst block and the
    // worst delay over the rest are reported, and for the medians their median.
    if (r.figures.size() < 4) continue;
    block = std::max(block, r.figures[0]);
    late = std::max(late, r.figures[1]);
    medians.push_back(r.figures[2]);
    calls += static_cast<size_t>(r.figures[3]);
  }
  std::sort(medians.begin(), medians.end());
  const double med = medians.empty() ? -1 : medians[medians.size() / 2];
  std::printf("  %s: longest UI block %.1f ms (target <= 50: %s); pop-up delay max %.1f ms, median %.1f ms over %zu "
              "calls (target <= 100: %s)\n",
              what, block, block <= 50 ? "PASS" : "MISS", late, med, calls,
              late >= 0 && late <= 100 && calls > 0 ? "PASS" : "MISS");
}

void RunRotated(std::vector<Tool>& tools, int rounds) {
  for (int r = 0; r < rounds; ++r)
    for (size_t k = 0; k < tools.size(); ++k) {
      // Each round starts one tool further on. With two tools the order is 0, 1 in the first round
      // and 1, 0 in the second, so neither always profits from caches warmed by the other.
      Tool& t = tools[(k + static_cast<size_t>(r)) % tools.size()];
      t.runs.push_back(Spawn(t.argv));
    }
}

// The hostile workbooks; n is the number of customers a valid one holds (-1: refused).
struct THostile {
  const char* name;
  int64_t customers;
  // Writes the workbook to the given path; false if that failed.
  std::function<bool(const std::string&)> make;
};

std::vector<THostile> HostileWorkbooks() {
  using rawxlsx::TPut;
  // Row 1 is a header row, so the data rows of the workbooks begin at row 2.
  const std::string head = std::string(rawxlsx::kSheetHead) +
                           "<row r=\"1\"><c r=\"B1\" t=\"inlineStr\"><is><t>h</t></is></c></row>";
  const std::string tail(rawxlsx::kSheetTail);
  std::vector<THostile> list;
  // The outer functions capture by value because they are called after this one has returned and
  // its strings are gone. The inner ones may refer to them, as they run within Write.
  list.push_back({"14 M tiny shared strings, 2 used", 2, [=](const std::string& f) {
                    return rawxlsx::Write(
                        f,
                        [&](const TPut& put) {
                          put(head);
                          put("<row r=\"2\"><c r=\"B2\" t=\"s\"><v>0</v></c></row>");
                          // Refers to the very last shared string, so the reader cannot stop
                          // early. The table is 14,000,000 entries of 17 bytes, about 238 MB once
                          // unpacked, for two customers.
                          put("<row r=\"3\"><c r=\"B3\" t=\"s\"><v>13999999</v></c></row>");
                          put(tail);
                        },
                        [&](const TPut& put) {
                          put(rawxlsx::kSharedHead);
                          for (int i = 0; i < 14000000; ++i) put("<si><t>x</t></si>");
                          put(rawxlsx::kSharedTail);
                        });
                  }});
  list.push_back({"10 M cells all at B2", -1, [=](const std::string& f) {
                    return rawxlsx::Write(f, [&](const TPut& put) {
                      put(head);
                      put("<row r=\"2\">");
                      // One row of 220 MB unpacked that keeps naming the same cell. A reader that
                      // collects a row's cells before checking them would hold all ten million.
                      for (int i = 0; i < 10000000; ++i) put("<c r=\"B2\"><v>1</v></c>");
                      put("</row>");
                      put(tail);
                    });
                  }});
  list.push_back({"a row without an end, 200 MB", -1, [=](const std::string& f) {
                    return rawxlsx::Write(f, [&](const TPut& put) {
                      put(head);
                      put("<row r=\"2\"><c r=\"B2\" t=\"inlineStr\"><is><t>n</t></is></c>");
                      // Fifty million empty elements of 4 bytes make the 200 MB. Neither the row
                      // nor the sheet is closed afterwards, so a reader waiting for the end of the
                      // row never gets it.
                      for (int i = 0; i < 50000000; ++i) put("<x/>");
                    });
                  }});
  list.push_back({"2,000 rows of 16,384 columns", -1, [=](const std::string& f) {
                    return rawxlsx::Write(f, [&](const TPut& put) {
                      put(head);
                      for (int r = 2; r <= 2000; ++r) {
                        put("<row r=\"" + std::to_string(r) + "\">");
                        // The step of 16 makes 1,024 cells in a row. They carry no reference, so a
                        // reader must find their columns by counting.
                        for (int c = 0; c < 16384; c += 16) put("<c t=\"inlineStr\"><is><t>abcdefgh</t></is></c>");
                        put("</row>");
                      }
                      put(tail);
                    });
                  }});
  list.push_back({"140,000 customers, distinct shared strings", 140000, [=](const std::string& f) {
                    return rawxlsx::Write(
                        f,
                        [&](const TPut& put) {
                          put(head);
                          // Numbers the shared strings through all rows. Column C holds a plain
                          // number, so a row uses eight of them and the last index is 1,119,999;
                          // the table below must have exactly 8 * 140,000 entries.
                          int64_t k = 0;
                          for (int r = 2; r <= 140001; ++r) {
                            const std::string n = std::to_string(r);
                            std::string row = "<row r=\"" + n + "\">";
                            for (const char* col : {"B", "C", "D", "E", "F", "G", "H", "I", "J"}) {
                              if (*col == 'C')
                                row += "<c r=\"C" + n + "\"><v>1</v></c>";
                              else
                                row += std::string("<c r=\"") + col + n + "\" t=\"s\"><v>" + std::to_string(k++) +
                                       "</v></c>";
                            }
                            row += "</row>";
                            put(row);
                          }
                          put(tail);
                        },
                        [&](const TPut& put) {
                          put(rawxlsx::kSharedHead);
                          // The multiplication modulo 10000019 scatters the numbers without
                          // repeating one, as the two factors share no divisor and k stays below
                          // the modulus: k = 1 gives 7919, k = 1263 gives 1678.
                          for (int64_t k = 0; k < 8 * 140000; ++k)
                            put("<si><t>s" + std::to_string(k * 7919 % 10000019) + "</t></si>");
                          put(rawxlsx::kSharedTail);
                        });
                  }});
  list.push_back({"every row of a sheet, one name each", 1048575, [=](const std::string& f) {
                    return rawxlsx::Write(f, [&](const TPut& put) {
                      put(head);
                      // Fills the sheet down to row 1,048,576, the last the format allows, which
                      // makes 1,048,575 customers below the header.
                      for (int r = 2; r <= 1048576; ++r) {
                        const std::string n = std::to_string(r);
                        put("<row r=\"" + n + "\"><c r=\"B" + n + "\" t=\"inlineStr\"><is><t>c" + n +
                            "</t></is></c></row>");
                      }
                      put(tail);
                    });
                  }});
  return list;
}

}  // namespace

int main(int argc, char** argv) {
  // The form in which the program calls itself: the job, the database, the workbook and a count,
  // in the order the job function below puts them.
  if (argc >= 6 && std::strcmp(argv[1], "--job") == 0) {
    // The other jobs run without a QApplication, so its memory does not enter their peak.
    if (std::strstr(argv[2], "-click") == nullptr) return RunJob(argv[2], argv[3], argv[4], std::atoll(argv[5]));
    // Without a platform set by the caller the window is drawn off screen, so no display is
    // needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RunJob(argv[2], argv[3], argv[4], std::atoll(argv[5]));
  }

  QTemporaryDir tmp;
  // The temporary folder disappears with tmp when main ends. A folder given by the user stays, and
  // its record.db and hostile workbooks are used again in the next run.
  const std::string dir = argc > 1 ? argv[1] : tmp.path().toStdString();
  const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
  const std::string self = "/proc/self/exe";
  char exe[4096] = {};
  // readlink does not end the path with a zero; the array is cleared and one byte held back for
  // it. The resolved path is needed because /proc/self/exe given to another program would name
  // that program.
  if (readlink(self.c_str(), exe, sizeof exe - 1) <= 0) return 1;
  const std::string dbPath = dir + "/record.db";
  const std::string importDb = dir + "/import.db";
  if (access(dbPath.c_str(), F_OK) != 0) {
    const auto t0 = Clock::now();
    Generate(dbPath);
    std::printf("generated %d records and %d customers in %.0f ms\n", kRecords, kCustomers, MsSince(t0));
  }
  // The imports overwrite customers, so they work on a copy and the exports keep reading the
  // generated data.
  std::system(("cp '" + dbPath + "' '" + importDb + "'").c_str());
  auto job = [&](const char* name, const std::string& db, const std::string& file, int64_t n) {
    return std::vector<std::string>{exe, "--job", name, db, file, std::to_string(n)};
  };

  const bool hostileOnly = argc > 3 && std::strcmp(argv[3], "hostile") == 0;
  for (const int64_t n : {int64_t(100000), int64_t(kRecords)}) {
    if (hostileOnly) break;
    std::vector<Tool> tools = {
        {"ExportRecords", job("records", dbPath, dir + "/r.xlsx", n), {}},
        {"plain libxlsxwriter loop", job("records-plain", dbPath, dir + "/rp.xlsx", n), {}},
    };
    // The million-record export takes longer and gets two rounds fewer, but at least one: three
    // with the default of five.
    RunRotated(tools, n > 100000 ? std::max(1, rounds - 2) : rounds);
    const std::string title = "record export, " + std::to_string(n) + " records (target: within 1.2x, < 50 MB at 1,000,000)";
    Report(title.c_str(), tools);
  }

  if (!hostileOnly) {
    std::vector<Tool> tools = {
        {"ExportCustomers", job("customers", dbPath, dir + "/c.xlsx", kCustomers), {}},
        {"plain libxlsxwriter loop", job("customers-plain", dbPath, dir + "/cp.xlsx", kCustomers), {}},
    };
    RunRotated(tools, rounds);
    Report("customer export, 100000 customers (target: within 1.2x, < 50 MB)", tools);
  }

  if (!hostileOnly) {
    const std::string py = dir + "/read.py";
    // The stream is a temporary, closed at the end of this statement, so the script is complete on
    // disk before it is started. The script prints its milliseconds as the first number, where
    // Spawn looks for a job's time.
    std::ofstream(py) << "import sys, time\n"
                         "import openpyxl\n"
                         "t0 = time.perf_counter()\n"
                         "wb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                         "n = 0\n"
                         "for row in wb.worksheets[0].iter_rows(values_only=True):\n"
                         "    n += 1\n"
                         "print('%.3f' % ((time.perf_counter() - t0) * 1000))\n";
    std::vector<Tool> tools = {
        {"ImportCustomers (overwrite)", job("import", importDb, dir + "/c.xlsx", kCustomers), {}},
        {"openpyxl read-only, rows only", {"/usr/bin/python3", py, dir + "/c.xlsx"}, {}},
    };
    RunRotated(tools, rounds);
    Report("customer import, 100000 rows (target: at least 3x faster than openpyxl; the baseline is pure Python, "
           "timed over the reading of the rows only)",
           tools);
  }

  // The clicks in the window, with calls announced meanwhile.
  {
    std::vector<Tool> tools = {
        {"\"结果导出\" click", job("records-click", dbPath, dir + "/rc.xlsx", kRecords), {}},
        {"plain libxlsxwriter loop, page's query", job("records-click-plain", dbPath, dir + "/rcp.xlsx", kRecords), {}},
    };
    RunRotated(tools, std::max(1, rounds - 2));
    Report("record export click, 1000000 records, calls announced every 250 ms (target: within 1.2x)", tools);
    const double a = MinMs(tools[0]), b = MinMs(tools[1]);
    if (b > 0)
      std::printf("  export time / plain loop (min): %.2f (target <= 1.20: %s)\n", a / b,
                  a / b <= 1.2 ? "PASS" : "MISS");
    ReportWatch(tools[0], "record export click");
    // The longest block over the plain runs, taken from the same first figure that ReportWatch
    // uses for the click.
    double plainBlock = 0;
    for (const Run& r : tools[1].runs)
      if (!r.figures.empty()) plainBlock = std::max(plainBlock, r.figures[0]);
    std::printf("  the plain loop run on the user-interface thread (for comparison): longest UI block %.1f ms, no "
                "pop-up meanwhile\n",
                plainBlock);
  }
  {
    std::vector<Tool> tools = {
        {"\"导入\" click", job("import-click", importDb, dir + "/c.xlsx", kCustomers), {}},
    };
    RunRotated(tools, rounds);
    Report("customer import click, 100000 rows, calls announced every 250 ms", tools);
    ReportWatch(tools[0], "customer import click");
  }
  {
    // The same with a call record sent before each notice: the link stores it while
    // the import holds its write transaction.
    std::vector<Tool> tools = {
        {"\"导入\" click", job("import-records-click", importDb, dir + "/c.xlsx", kCustomers), {}},
    };
    RunRotated(tools, rounds);
    Report("customer import click, 100000 rows, a call record and a call announced every 250 ms", tools);
    ReportWatch(tools[0], "customer import click with call records");
  }

  std::printf("\nhostile workbooks (target: each <= 10 MB on disk imported within 300 MB and 10 s, or refused "
              "with the customers kept)\n");
  std::printf("  %-44s %8s %10s %10s  %s\n", "workbook", "MB", "ms", "peak MB", "outcome");
  int k = 0;
  for (const THostile& h : HostileWorkbooks()) {
    // The counter advances for a workbook that could not be written too, so a number always stands
    // for the same place in the list. Existing files are reused by that number: after changing a
    // recipe or the order, start with a fresh folder.
    const std::string file = dir + "/hostile" + std::to_string(k++) + ".xlsx";
    if (access(file.c_str(), F_OK) != 0 && !h.make(file)) {
      std::printf("  %-44s could not be written\n", h.name);
      continue;
    }
    struct stat64 st {};
    stat64(file.c_str(), &st);
    const double mb = static_cast<double>(st.st_size) / (1 << 20);
    // Each workbook gets a fresh copy of the database, so the customers counted before its import
    // are the generated ones and not what the previous workbook left.
    std::system(("cp '" + dbPath + "' '" + importDb + "'").c_str());
    const Run r = Spawn(job("hostile", importDb, file, h.customers));
    // Drops the time in front: "12.5 imported 2" becomes "imported 2". Output without a space is
    // kept whole, because adding 1 to find's "not found" value wraps round to 0.
    std::string outcome = r.out.substr(std::min(r.out.size(), r.out.find(' ') + 1));
    while (!outcome.empty() && outcome.back() == '\n') outcome.pop_back();
    // The memory figure is in kilobytes, hence 300 * 1024. r.ok already covers the customers, so a
    // quick and small import with a wrong count is still a MISS.
    const bool pass = r.ok && mb <= 10 && r.maxRssKb <= 300 * 1024 && r.ms <= 10000;
    std::printf("  %-44s %8.2f %10.1f %10.1f  %s %s\n", h.name, mb, r.ms, r.maxRssKb / 1024.0, pass ? "PASS" : "MISS",
                outcome.c_str());
  }
  return 0;
}
