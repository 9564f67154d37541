#include "data/URecordFields.h"

#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>

#include "common/Gbk.h"
#include "common/Util.h"
#include "common/URecFileNames.h"

// The range decides the form: 5 gives "M[05]", and 200 gives "VOIP[08]". For 100 the offset is 36,
// so 36 / 32 = 1 and 36 % 32 = 4 give "E1-1[04]". Numbers outside 0 to 255, negative ones
// included, are printed plainly.
std::string ChannelName(int32_t n) {
  char buf[32];
  if (n >= 0 && n <= 63) {
    std::snprintf(buf, sizeof buf, "M[%.2d]", n);
  } else if (n >= 64 && n <= 191) {
    std::snprintf(buf, sizeof buf, "E1-%d[%.2d]", (n - 64) / 32, (n - 64) % 32);
  } else if (n >= 192 && n <= 255) {
    std::snprintf(buf, sizeof buf, "VOIP[%.2d]", n - 192);
  } else {
    std::snprintf(buf, sizeof buf, "%d", n);
  }
  return buf;
}

// The returned texts are also the keys that CallTypeText hands to the translation, so rewording
// one here detaches it from its translations.
const char* CallTypeName(int64_t code) {
  switch (code) {
    case 0: return "空闲电话";
    case 1: return "呼入未接";
    case 2: return "呼入已接";
    case 3: return "呼出电话";
    case 4: return "MCU接续通话";
    case 128: return "断线通话";
    default: return "未知";
  }
}

const char* LevelName(int64_t code) {
  switch (code) {
    case 1: return "普通";
    case 2: return "重要";
    case 3: return "留言";
    default: return "未知";
  }
}

QString CallTypeText(int64_t code) { return _(CallTypeName(code)); }
QString LevelText(int64_t code) { return _(LevelName(code)); }

// Only line feeds go; carriage returns stay. Working byte by byte cannot split a GBK character,
// because a line feed's value never occurs as its second byte.
std::string CalledNumberText(std::string_view number) {
  std::string s;
  s.reserve(number.size());
  for (char c : number)
    if (c != '\n') s += c;
  return s;
}

std::string StartTimeText(std::string_view text) {
  // The pattern itself is translated, so a language can arrange the date in its own way.
  return FormatDateTime(gbk::FromQ(_("yyyy-mm-dd hh:nn:ss")), UnixTimeToLocal(RecordStartTime(text)));
}

std::string DurationText(int64_t seconds) {
  // Limited before the narrowing cast: 3000000000 seconds become 2147483647 instead of wrapping to
  // a negative number.
  return SecondsToHMS(static_cast<int32_t>(std::clamp<int64_t>(seconds, INT32_MIN, INT32_MAX)));
}

// The mask has a fixed length and so tells nothing about the password's. It also appears for an
// empty password that is not NULL.
std::string DevicePasswordText(bool isNull) { return isNull ? std::string() : std::string("******"); }

// The result is empty when the file name does not parse and 0 when the expected path is empty or
// no regular file is there. For a file that exists, the last segment number decides: below 1 gives
// 1, from 1 upwards gives 2.
std::optional<int> RecordDownloadState(std::string_view hostAddress, std::string_view fileName,
                                       std::string_view callingNumber, std::string_view calledNumber,
                                       std::string_view startTimeText) {
  TRecFile rec;
  if (!ParseRecordFileName(fileName, rec)) return std::nullopt;
  const std::string path =
      LastSegmentPath(hostAddress, fileName, callingNumber, calledNumber, RecordStartTime(startTimeText));
  // The disk is consulted on each call, so the answer holds only for the moment it was asked.
  if (path.empty() || !QFileInfo(QString::fromStdString(path)).isFile()) return 0;
  return LastSegment(rec) < 1 ? 1 : 2;
}

int64_t TCallLogRow::StartSeconds() const {
  // A missing start time counts as 0 seconds, so callers cannot tell it from a stored time that
  // converts to 0.
  return I64_StartingTime ? RecordStartTime(*I64_StartingTime) : 0;
}

// ---------------------------------------------------------------- both models

namespace {

// The fields of a result found by their column names: the field f of the current row is
// missing when no column has names[f] (the last column of that name counts).
template <int N>
class TNamedColumns {
 public:
  // Names are matched once per result, with exact case, and -1 marks a field without a column. The
  // statement is kept by reference and must outlive this object, which always reads the
  // statement's current row.
  TNamedColumns(const sql::Statement& st, const char* const (&names)[N]) : st_(st) {
    std::fill(std::begin(at_), std::end(at_), -1);
    for (int c = 0; c < st.ColumnCount(); ++c) {
      const std::string name = st.ColumnName(c);
      for (int f = 0; f < N; ++f)
        if (name == names[f]) at_[f] = c;
    }
  }
  // The field is there and not NULL.
  bool Has(int f) const { return at_[f] >= 0 && !st_.IsNull(at_[f]); }
  // Its text, empty when missing or NULL.
  std::string Text(int f) const { return Has(f) ? st_.Text(at_[f]) : std::string(); }
  // Its number, nullopt when missing or NULL.
  std::optional<int64_t> Int64(int f) const {
    // SQLite would return 0 for NULL, so the test keeps a missing number apart from a real zero.
    if (!Has(f)) return std::nullopt;
    return st_.Int64(at_[f]);
  }

 private:
  const sql::Statement& st_;
  int at_[N];
};

// Header data of a model's columns: the translation of headers[section] (none for an empty
// text or a section out of range), centred; nothing for rows.
template <int N>
QVariant ColumnHeader(const char* const (&headers)[N], int section, Qt::Orientation orientation, int role) {
  if (orientation != Qt::Horizontal) return {};
  // Alignment is answered before the section is checked, so even a column without a heading is
  // centred.
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
  if (role != Qt::DisplayRole) return {};
  if (section < 0 || section >= N || !*headers[section]) return QString();
  return _(headers[section]);
}

}  // namespace

// ---------------------------------------------------------------- TCallLogModel

TCallLogModel::TCallLogModel(QObject* parent) : TRowsTableModel(parent) {
  setObjectName("qryCallLog");
}

const char* TCallLogModel::FieldName(int column) {
  // The column number is the index, so this order must follow the column enumeration. An entry
  // forgotten at the end would compile and leave a null pointer there.
  static const char* const names[clColumnCount] = {
      "",           "I32_Id",        "U16_ChannelID",  "I8_CallingNumber", "RealCallingName",
      "I8_CalledNumber", "RealCalledName", "I64_StartingTime", "U32_RecordTime", "U8_CallType",
      "I8_FileName", "U8_LevelSetUp", "isDown"};
  return column >= 0 && column < clColumnCount ? names[column] : "";
}

// Optional values that are missing show as blank, while a stored 0 is formatted like any other
// number.
QString TCallLogModel::DisplayText(const TCallLogRow& r, int column) {
  switch (column) {
    case clId: return QString::number(r.I32_Id);
    case clChannel:
      return r.U16_ChannelID ? QString::fromStdString(ChannelName(static_cast<int32_t>(*r.U16_ChannelID)))
                             : QString();
    case clCallingNumber: return gbk::ToQ(r.I8_CallingNumber);
    case clCallingName: return gbk::ToQ(r.RealCallingName);
    // Only the shown text loses its line feeds; the user role in data returns the number as
    // stored.
    case clCalledNumber: return gbk::ToQ(CalledNumberText(r.I8_CalledNumber));
    case clCalledName: return gbk::ToQ(r.RealCalledName);
    case clStartTime: return r.I64_StartingTime ? gbk::ToQ(StartTimeText(*r.I64_StartingTime)) : QString();
    case clRecordTime: return r.U32_RecordTime ? QString::fromStdString(DurationText(*r.U32_RecordTime)) : QString();
    case clCallType: return r.U8_CallType ? CallTypeText(*r.U8_CallType) : QString();
    case clFileName: return gbk::ToQ(r.I8_FileName);
    case clLevel: return r.U8_LevelSetUp ? LevelText(*r.U8_LevelSetUp) : QString();
    case clIsDown: return r.isDown ? QString::number(*r.isDown) : QString();
    default: return QString();
  }
}

QVariant TCallLogModel::data(const QModelIndex& index, int role) const {
  // An invalid index or a row beyond the data gives a null pointer, and the view then receives an
  // empty variant.
  const TCallLogRow* r = index.isValid() ? Row(index.row()) : nullptr;
  if (!r) return {};
  const int c = index.column();
  if (role == Qt::DisplayRole) return DisplayText(*r, c);
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
  if (role == Qt::UserRole) {
    // A missing number becomes an invalid variant, so readers of the raw value can tell it from 0.
    auto opt = [](const std::optional<int64_t>& v) { return v ? QVariant::fromValue<qlonglong>(*v) : QVariant(); };
    switch (c) {
      case clId: return QVariant::fromValue<qlonglong>(r->I32_Id);
      case clChannel: return opt(r->U16_ChannelID);
      case clCallingNumber: return gbk::ToQ(r->I8_CallingNumber);
      case clCallingName: return gbk::ToQ(r->RealCallingName);
      case clCalledNumber: return gbk::ToQ(r->I8_CalledNumber);
      case clCalledName: return gbk::ToQ(r->RealCalledName);
      case clStartTime: return r->I64_StartingTime ? gbk::ToQ(*r->I64_StartingTime) : QVariant();
      case clRecordTime: return opt(r->U32_RecordTime);
      case clCallType: return opt(r->U8_CallType);
      case clFileName: return gbk::ToQ(r->I8_FileName);
      case clLevel: return opt(r->U8_LevelSetUp);
      case clIsDown: return r->isDown ? QVariant(*r->isDown) : QVariant();
      default: return {};
    }
  }
  return {};
}

QVariant TCallLogModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Same order as the field names. The file name column has a field but a blank heading.
  static const char* const headers[clColumnCount] = {
      "", "序号", "通道号", "主叫号码", "主叫信息", "被叫号码", "被叫信息",
      "录音起始时间", "录音时长", "呼叫类型", "", "级别", "录音"};
  return ColumnHeader(headers, section, orientation, role);
}

// The pointer leads into rows_ and is valid until the next Open or Close; RefreshCalcFields
// rewrites the row in place and keeps it usable.
const TCallLogRow* TCallLogModel::Row(int row) const {
  return row >= 0 && row < static_cast<int>(rows_.size()) ? &rows_[static_cast<size_t>(row)] : nullptr;
}

void TCallLogModel::CalcFields(TCallLogRow& r) const {
  if (lookups_.Resolve) {
    auto find = [](const TNameMap& m, const std::string& n) {
      auto it = m.find(n);
      return it == m.end() ? std::string() : it->second;
    };
    r.CallingName1 = find(names1_, r.I8_CallingNumber);
    r.CalledName1 = find(names1_, r.I8_CalledNumber);
    r.CallingName2 = find(names2_, r.I8_CallingNumber);
    r.CalledName2 = find(names2_, r.I8_CalledNumber);
  } else {
    if (lookups_.Phone1) {
      r.CallingName1 = lookups_.Phone1(r.I8_CallingNumber);
      r.CalledName1 = lookups_.Phone1(r.I8_CalledNumber);
    }
    if (lookups_.Phone2) {
      r.CallingName2 = lookups_.Phone2(r.I8_CallingNumber);
      r.CalledName2 = lookups_.Phone2(r.I8_CalledNumber);
    }
  }
  r.RealCallingName = !r.CallingName1.empty() ? r.CallingName1 : r.CallingName2;
  r.RealCalledName = !r.CalledName1.empty() ? r.CalledName1 : r.CalledName2;
  r.isDown = RecordDownloadState(host_, r.I8_FileName, r.I8_CallingNumber, r.I8_CalledNumber,
                                 r.I64_StartingTime.value_or(std::string()));
}

void TCallLogModel::ResolveNames() {
  names1_.clear();
  names2_.clear();
  if (!lookups_.Resolve) return;
  std::vector<std::string> numbers;
  std::unordered_map<std::string, bool> seen;
  for (const TCallLogRow& r : rows_)
    for (const std::string* n : {&r.I8_CallingNumber, &r.I8_CalledNumber})
      if (!n->empty() && seen.emplace(*n, true).second) numbers.push_back(*n);
  if (!numbers.empty()) lookups_.Resolve(numbers, names1_, names2_);
}

void TCallLogModel::Open(sql::Database& db, const std::string& sqlText,
                         const std::vector<std::string>& values, const TCustomerLookups& lookups,
                         std::string hostAddress) {
  PageKey = TPageKey{};
  OpenQueries(db, {TRowQuery{sqlText, values, false}}, lookups, std::move(hostAddress));
}

void TCallLogModel::OpenQueries(sql::Database& db, const std::vector<TRowQuery>& queries,
                                const TCustomerLookups& lookups, std::string hostAddress) {
  beginResetModel();
  rows_.clear();
  open_ = false;
  lookups_ = lookups;
  host_ = std::move(hostAddress);
  try {
    std::unique_lock<std::recursive_mutex> hold(db.mutex());
    // Several statements see one state of the table; a single one needs no transaction.
    const bool txn = queries.size() > 1 && db.handle() && sqlite3_get_autocommit(db.handle());
    std::optional<sql::Transaction> read;
    if (txn) read.emplace(db);
    for (const TRowQuery& q : queries) {
      sql::Statement st(db, q.Sql);
      for (size_t i = 0; i < q.Values.size(); ++i) st.Bind(static_cast<int>(i) + 1, q.Values[i]);
      enum { fId, fCh, fCalling, fCalled, fStart, fRec, fStartMode, fStopMode, fType, fFile, fLevel, fText, fOption, fN };
      static const char* const cols[fN] = {"I32_Id", "U16_ChannelID", "I8_CallingNumber", "I8_CalledNumber",
                                           "I64_StartingTime", "U32_RecordTime", "U8_StartMode", "U8_StopMode",
                                           "U8_CallType", "I8_FileName", "U8_LevelSetUp", "I8_Text", "option"};
      const TNamedColumns<fN> fields(st, cols);
      const size_t first = rows_.size();
      while (st.Step()) {
        TCallLogRow r;
        r.I32_Id = fields.Int64(fId).value_or(0);
        r.U16_ChannelID = fields.Int64(fCh);
        r.I8_CallingNumber = fields.Text(fCalling);
        r.I8_CalledNumber = fields.Text(fCalled);
        if (fields.Has(fStart)) r.I64_StartingTime = fields.Text(fStart);
        r.U32_RecordTime = fields.Int64(fRec);
        r.U8_StartMode = fields.Int64(fStartMode).value_or(0);
        r.U8_StopMode = fields.Int64(fStopMode).value_or(0);
        r.U8_CallType = fields.Int64(fType);
        r.I8_FileName = fields.Text(fFile);
        r.U8_LevelSetUp = fields.Int64(fLevel);
        r.I8_Text = fields.Text(fText);
        r.option = fields.Int64(fOption).value_or(0);
        rows_.push_back(std::move(r));
      }
      if (q.Reversed) std::reverse(rows_.begin() + static_cast<std::ptrdiff_t>(first), rows_.end());
    }
    if (read) read->Commit();
    ResolveNames();
  } catch (...) {
    rows_.clear();
    names1_.clear();
    names2_.clear();
    PageKey = TPageKey{};
    endResetModel();
    throw;
  }
  for (TCallLogRow& r : rows_) CalcFields(r);
  open_ = true;
  endResetModel();
}

void TCallLogModel::Close() {
  beginResetModel();
  rows_.clear();
  // Clearing alone keeps the vector's capacity; this asks for a large log's memory to be given
  // back.
  rows_.shrink_to_fit();
  open_ = false;
  endResetModel();
}

void TCallLogModel::RefreshCalcFields() {
  // Without rows the last index below would be row -1, which is not a valid index.
  if (rows_.empty()) return;
  for (TCallLogRow& r : rows_) CalcFields(r);
  // The set of rows is unchanged, so reporting changed data is enough and views can keep their
  // selection and scroll position, which a reset would lose.
  emit dataChanged(index(0, 0), index(rowCount() - 1, clColumnCount - 1));
}

// ---------------------------------------------------------------- TStatisticModel

TStatisticModel::TStatisticModel(QObject* parent) : TRowsTableModel(parent) {
  setObjectName("QryStatistic");
}

const char* TStatisticModel::FieldName(int column) {
  // "ID" names a column that the query does not supply: DisplayText computes it from the row's
  // position.
  static const char* const names[scColumnCount] = {"",          "ID",          "I8_CallingNumber",
                                                   "U16_ChannelID", "IncallCnt", "OutCallCnt",
                                                   "MisscallCnt",   "TotalCnt",  "Totaltime"};
  return column >= 0 && column < scColumnCount ? names[column] : "";
}

// The row's position is passed in for the running number, which starts at 1 and is not part of
// TStatRow.
QString TStatisticModel::DisplayText(const TStatRow& r, int row, int column) {
  auto num = [](const std::optional<int64_t>& v) { return v ? QString::number(*v) : QString(); };
  switch (column) {
    case scId: return QString::number(row + 1);
    case scCallingNumber: return gbk::ToQ(r.I8_CallingNumber);
    case scChannel:
      return r.U16_ChannelID ? QString::fromStdString(ChannelName(static_cast<int32_t>(*r.U16_ChannelID)))
                             : QString();
    case scIncall: return num(r.IncallCnt);
    case scOutCall: return num(r.OutCallCnt);
    case scMissCall: return num(r.MisscallCnt);
    case scTotalCnt: return num(r.TotalCnt);
    case scTotalTime: return r.Totaltime ? QString::fromStdString(DurationText(*r.Totaltime)) : QString();
    default: return QString();
  }
}

QVariant TStatisticModel::data(const QModelIndex& index, int role) const {
  // The bounds are checked here because rows_ is indexed directly below. Roles other than display
  // and alignment get nothing, so the raw counts are not available through this method.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  if (role == Qt::DisplayRole)
    return DisplayText(rows_[static_cast<size_t>(index.row())], index.row(), index.column());
  if (role == Qt::TextAlignmentRole) return QVariant(Qt::AlignCenter);
  return {};
}

QVariant TStatisticModel::headerData(int section, Qt::Orientation orientation, int role) const {
  static const char* const headers[scColumnCount] = {
      "", "序号", "线路号码", "通道号", "呼入(条)", "呼出(条)", "未接来电(条)", "录音总数", "录音总时长"};
  return ColumnHeader(headers, section, orientation, role);
}

// Takes the query without parameters, so the text must be complete. The reset brackets the change
// as in the call log, but there are no computed fields to fill afterwards.
void TStatisticModel::Open(sql::Database& db, const std::string& sqlText) {
  beginResetModel();
  rows_.clear();
  open_ = false;
  try {
    sql::Statement st(db, sqlText);
    enum { fCh, fNum, fMiss, fIn, fOut, fTot, fTime, fN };
    // Listed in the order of the enumerators above, which differs from the order in which the view
    // shows the columns.
    static const char* const cols[fN] = {"U16_ChannelID", "I8_CallingNumber", "MisscallCnt", "IncallCnt",
                                         "OutCallCnt",    "TotalCnt",         "Totaltime"};
    const TNamedColumns<fN> fields(st, cols);
    while (st.Step()) {
      TStatRow r;
      // Numbers stay optional, so a NULL total appears as a blank cell and not as 0.
      r.U16_ChannelID = fields.Int64(fCh);
      r.I8_CallingNumber = fields.Text(fNum);
      r.MisscallCnt = fields.Int64(fMiss);
      r.IncallCnt = fields.Int64(fIn);
      r.OutCallCnt = fields.Int64(fOut);
      r.TotalCnt = fields.Int64(fTot);
      r.Totaltime = fields.Int64(fTime);
      rows_.push_back(std::move(r));
    }
  } catch (...) {
    // A partial result would show misleading statistics, so a failure leaves no rows and the
    // caller gets the exception.
    rows_.clear();
    endResetModel();
    throw;
  }
  // Set only when every row has been read; after a failure the model stays marked as not open.
  open_ = true;
  endResetModel();
}

void TStatisticModel::Close() {
  beginResetModel();
  rows_.clear();
  open_ = false;
  endResetModel();
}
