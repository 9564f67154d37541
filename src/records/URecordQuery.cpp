#include "records/URecordQuery.h"

#include <algorithm>
#include <optional>

#include "common/Util.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"

namespace {

void AddPart(std::string& cond, std::string_view part) {
  if (!cond.empty()) cond += " and ";
  cond += part;
}

std::string InList(size_t n) {
  std::string s = "(";
  for (size_t i = 0; i < n; ++i) s += i ? ",?" : "?";
  return s + ")";
}

}  // namespace

std::string TRecordCondition::Text() const {
  std::string s = Typed;
  if (!Rights.empty()) AddPart(s, Rights);
  return s;
}

std::vector<std::string> TRecordCondition::Values() const {
  std::vector<std::string> v = TypedValues;
  v.insert(v.end(), RightsValues.begin(), RightsValues.end());
  return v;
}

std::vector<std::string> CustomerNumbers(sql::Database& db, std::string_view name) {
  std::vector<std::string> numbers;
  sql::Statement st(db, "select cphone1, cphone2 from Customer where cname = ?");
  st.Bind(1, name);
  while (st.Step()) {
    for (int col = 0; col < 2; ++col) {
      std::string n = st.IsNull(col) ? std::string() : st.Text(col);
      if (!n.empty()) numbers.push_back(std::move(n));
    }
  }
  return numbers;
}

std::vector<std::string> TeamAccounts(std::string_view ownAccount, uint32_t channelNo,
                                      uint32_t lineCount, bool stateKnown,
                                      const uint8_t* groups, size_t tableSize,
                                      const std::function<std::string(size_t)>& accountOf) {
  std::vector<std::string> accounts;
  if (!stateKnown || groups == nullptr || channelNo >= tableSize) {
    if (!ownAccount.empty()) accounts.emplace_back(ownAccount);
    return accounts;
  }
  const uint8_t own = groups[channelNo];
  const size_t n = std::min<size_t>(lineCount, tableSize);
  for (size_t i = 0; i < n; ++i) {
    if (groups[i] != own) continue;
    std::string a = accountOf(i);
    if (!a.empty()) accounts.push_back(std::move(a));
  }
  return accounts;
}

std::optional<TRecordCondition> BuildRecordCondition(const TRecordFilterInput& in,
                                                     const TRecordScope& scope) {
  if (scope.UserLevel < 0 || scope.UserLevel > 2) return std::nullopt;
  TRecordCondition c;
  c.StartTime = in.StartTime;
  c.EndTime = in.EndTime;
  std::string& t = c.Typed;
  auto& v = c.TypedValues;

  // 1. time range, both ends inclusive
  AddPart(t, "(I64_StartingTime>=" + std::to_string(in.StartTime) +
                 " and I64_StartingTime<=" + std::to_string(in.EndTime) + ")");
  // 2. the customer's numbers; a name without numbers matches nothing
  if (!in.CalledName.empty()) {
    if (in.NameNumbers.empty()) {
      AddPart(t, "(1=0)");
    } else {
      std::string p = "(";
      for (size_t i = 0; i < in.NameNumbers.size(); ++i) {
        if (i) p += " or ";
        p += "I8_CalledNumber = ?";
        v.push_back(in.NameNumbers[i]);
      }
      AddPart(t, p + ")");
    }
  }
  c.Indexable = t;
  c.IndexableValues = v;
  // 3. channel
  int32_t n = 0;
  if (TryTextToInt(in.ChannelId, n)) AddPart(t, "(U16_ChannelID = " + std::to_string(n) + ")");
  // 4., 5. parts of the numbers
  if (!in.LineNo.empty()) {
    AddPart(t, "(I8_CallingNumber like ?)");
    v.push_back("%" + in.LineNo + "%");
  }
  if (!in.CalledNo.empty()) {
    AddPart(t, "(I8_CalledNumber like ?)");
    v.push_back("%" + in.CalledNo + "%");
  }
  // 6. call type
  switch (in.CallTypeItem) {
    case 1: AddPart(t, "(U8_CallType=1)"); break;
    case 2: AddPart(t, "(U8_CallType=2)"); break;
    case 3: AddPart(t, "(U8_CallType=1 or U8_CallType=2)"); break;
    case 4: AddPart(t, "(U8_CallType=3)"); break;
    default: break;
  }
  // 7. level
  if (in.LevelItem >= 1 && in.LevelItem <= 3)
    AddPart(t, "(U8_LevelSetUp=" + std::to_string(in.LevelItem) + ")");
  // 8., 9. recording length in whole minutes
  if (TryTextToInt(in.MinMinutes, n) && n >= 0)
    AddPart(t, "(U32_RecordTime >= " + std::to_string(int64_t{n} * 60) + ")");
  if (TryTextToInt(in.MaxMinutes, n) && n >= 1)
    AddPart(t, "(U32_RecordTime <= " + std::to_string(int64_t{n} * 60) + ")");

  // 10. rights
  if (scope.UserLevel == 0) {
    c.Rights = "(I8_CallingNumber = ? or I8_CalledNumber = ?)";
    c.RightsValues = {scope.LineNo, scope.LineNo};
    c.RightsLimited = true;
    c.RightsNumbers = {scope.LineNo};
  } else if (scope.UserLevel == 1) {
    c.RightsLimited = true;
    c.RightsNumbers = scope.Accounts;
    if (scope.Accounts.empty()) {
      c.Rights = "(1=0)";
    } else {
      const std::string list = InList(scope.Accounts.size());
      c.Rights = "((I8_CallingNumber in " + list + ") or (I8_CalledNumber in " + list + "))";
      c.RightsValues = scope.Accounts;
      c.RightsValues.insert(c.RightsValues.end(), scope.Accounts.begin(), scope.Accounts.end());
    }
  }
  if (!c.Rights.empty()) {
    AddPart(c.Indexable, c.Rights);
    c.IndexableValues.insert(c.IndexableValues.end(), c.RightsValues.begin(), c.RightsValues.end());
  }
  return c;
}

std::string RecordCountSql(std::string_view condition) {
  return "Select count(*), ifnull(sum(ifnull(U32_RecordTime,0)),0) as TotalTime from RecordCall where " +
         std::string(condition);
}

size_t MeasuredStatementLength(std::string_view sqlText, const std::vector<std::string>& values) {
  size_t len = 0, k = 0;
  for (char ch : sqlText) {
    if (ch == '?' && k < values.size()) {
      len += values[k++].size() + 2;
    } else {
      ++len;
    }
  }
  return len + 2;
}

bool WithinRecordQueryLimit(const TRecordCondition& cond) {
  return MeasuredStatementLength(RecordCountSql(cond.Typed), cond.TypedValues) <= RecordQueryLengthLimit;
}

int32_t PageCountFor(int64_t count, int32_t pageSize) {
  if (pageSize <= 0) pageSize = 20;
  return static_cast<int32_t>((count - 1) / pageSize + 1);
}

std::string RecordPageSql(std::string_view filter, int32_t pageSize, int32_t page) {
  if (page < 1) page = 1;
  return "select * from RecordCall where " + std::string(filter) + " order by I32_Id limit " +
         std::to_string(pageSize) + " offset " + std::to_string(int64_t{pageSize} * (page - 1)) + "\r\n";
}

void BindTexts(sql::Statement& st, const std::vector<std::string>& values, int firstMarker) {
  for (size_t i = 0; i < values.size(); ++i) st.Bind(firstMarker + static_cast<int>(i), values[i]);
}

namespace {

// The statement over RecordCall with the engine's indexes kept out of it: the table is read
// in I32_Id order (the row id itself still bounds the scan).
std::string WithoutIndexes(std::string sqlText) {
  const std::string from = "from RecordCall ";
  const size_t at = sqlText.find(from);
  if (at != std::string::npos) sqlText.insert(at + from.size(), "NOT INDEXED ");
  return sqlText;
}

int64_t ScalarInt(sql::Database& db, const std::string& sqlText, const std::vector<std::string>& values = {}) {
  sql::Statement st(db, sqlText);
  BindTexts(st, values);
  return st.Step() && !st.IsNull(0) ? st.Int64(0) : 0;
}

// Rows of RecordCall the time range holds, with the numbers in `numbers` as `column`
// when given, counted through the index up to `cap`.
int64_t BoundedCount(sql::Database& db, const TRecordCondition& c, const char* column,
                     const std::vector<std::string>* numbers, int64_t cap) {
  std::string where = "I64_StartingTime>=" + std::to_string(c.StartTime) +
                      " and I64_StartingTime<=" + std::to_string(c.EndTime);
  if (numbers) where = std::string(column) + " in " + InList(numbers->size()) + " and " + where;
  return ScalarInt(db,
                   "select count(*) from (select 1 from RecordCall where " + where + " limit " +
                       std::to_string(cap) + ")",
                   numbers ? *numbers : std::vector<std::string>{});
}

// Below this many rows reached through an index the index plan is taken without more ado
// (the statements then read and sort at most that many rows).
constexpr int64_t kFewRows = 10000;
// Rows probed to tell the share of the table the indexable parts select.
constexpr int64_t kProbes = 256;
// The share of the table above which reading the whole table in I32_Id order is cheaper
// than reaching the rows through an index: a time index that does not hold the filter's
// columns, and the seats' numbers (two indexes, each row's key collected and then the row
// read). The index over the time and the filter's columns reads no row, and is cheaper at
// any share.
constexpr double kScanShareTime = 0.55;
constexpr double kScanShareNumbers = 0.3;
// From this many rows through the time index on, the pages read the table in key order
// between the first and last key of the range (when those lie close enough together).
constexpr int64_t kManyRows = kFewRows;

// The index over the time and the filter's columns is on RecordCall.
bool HasFilterIndex(sql::Database& db) {
  for (const TdmRec::TRecordCallIndex* ix : TdmRec::MissingRecordCallIndexes(db, "RecordCall"))
    if (std::string_view(ix->Columns.front()) == "I64_StartingTime") return false;
  return true;
}

}  // namespace

int64_t SchemaCookie(sql::Database& db) { return ScalarInt(db, "PRAGMA schema_version"); }

TRecordPlanChoice ChooseRecordPlanFor(sql::Database& db, const TRecordCondition& c) {
  TRecordPlanChoice choice;
  const std::string range = "I64_StartingTime>=" + std::to_string(c.StartTime) +
                            " and I64_StartingTime<=" + std::to_string(c.EndTime);
  const bool rangeOnly = !c.RightsLimited && c.Indexable == "(" + range + ")";
  if (rangeOnly) choice.RangeFilter = range;
  try {
    std::lock_guard<std::recursive_mutex> g(db.mutex());
    std::optional<sql::Transaction> read;
    if (db.handle() && sqlite3_get_autocommit(db.handle())) read.emplace(db);
    int64_t firstId = 0, lastId = 0;
    {
      sql::Statement st(db, "select (select min(I32_Id) from RecordCall), (select max(I32_Id) from RecordCall)");
      if (!st.Step() || st.IsNull(0)) return choice;  // no rows
      firstId = st.Int64(0);
      lastId = st.Int64(1);
    }
    // Exact counts through the indexes while they stay small: the seats' numbers in the
    // time range where the rights limit the rows, else the time range.
    int64_t reached = 0;
    if (!c.RightsLimited) {
      reached = BoundedCount(db, c, nullptr, nullptr, kFewRows);
    } else {
      if (c.RightsNumbers.empty()) return choice;  // matches nothing
      reached = BoundedCount(db, c, "I8_CallingNumber", &c.RightsNumbers, kFewRows);
      if (reached < kFewRows) reached += BoundedCount(db, c, "I8_CalledNumber", &c.RightsNumbers, kFewRows - reached);
    }
    if (reached < kFewRows) {
      choice.IndexRows = reached;
      return choice;
    }
    const int64_t span = lastId - firstId + 1;
    if (span <= kFewRows * 2) {
      choice.IndexRows = span;
      return choice;
    }
    // The share of evenly spaced rows that the indexable parts select.
    const int64_t step = span / kProbes;
    const std::string probe = "with recursive p(k) as (select " + std::to_string(firstId) + " union all select k + " +
                              std::to_string(step) + " from p where k + " + std::to_string(step) +
                              " <= " + std::to_string(lastId) +
                              ") select count(*), ifnull(sum(case when " + c.Indexable +
                              " then 1 else 0 end), 0) from p cross join RecordCall on RecordCall.I32_Id = p.k";
    sql::Statement st(db, probe);
    BindTexts(st, c.IndexableValues);
    if (!st.Step()) return choice;
    const int64_t found = st.Int64(0), selected = st.Int64(1);
    if (found == 0) return choice;
    const double share = static_cast<double>(selected) / static_cast<double>(found);
    const double rows = static_cast<double>(found) * static_cast<double>(step);  // the table, about
    choice.IndexRows = std::max<int64_t>(kFewRows, static_cast<int64_t>(share * rows));
    choice.MostOfTable = share > (c.RightsLimited ? kScanShareNumbers : kScanShareTime);
    if (choice.MostOfTable && !(rangeOnly && HasFilterIndex(db))) choice.Plan = TRecordPlan::Scan;
    if (read) read->Commit();
  } catch (const sql::Error&) {
    // the statements themselves then report what is wrong
  }
  return choice;
}

TRecordPlan ChooseRecordPlan(sql::Database& db, const TRecordCondition& c) { return ChooseRecordPlanFor(db, c).Plan; }

TRecordTotals CountRecords(sql::Database& db, const std::string& condition,
                           const std::vector<std::string>& values, const TRecordPlanChoice& choice) {
  const TRecordPlan plan = choice.Plan;
  std::lock_guard<std::recursive_mutex> g(db.mutex());
  // The count, the largest key and the cookie from one state of the table.
  std::optional<sql::Transaction> read;
  if (db.handle() && sqlite3_get_autocommit(db.handle())) read.emplace(db);
  TRecordTotals t;
  t.Plan = plan;
  t.IndexRows = choice.IndexRows;
  t.MostOfTable = choice.MostOfTable;
  t.RangeFilter = choice.RangeFilter;
  t.Filter = condition;
  t.Values = values;
  t.Cookie = SchemaCookie(db);
  t.MaxId = ScalarInt(db, "select max(I32_Id) from RecordCall");
  const std::string count = RecordCountSql(condition);
  sql::Statement st(db, plan == TRecordPlan::Scan ? WithoutIndexes(count) : count);
  BindTexts(st, values);
  if (st.Step()) {
    t.Count = st.Int64(0);
    t.TotalTime = st.Int64(1);
  }
  return t;
}

TRecordTotals CountRecords(sql::Database& db, const TRecordCondition& cond) {
  std::lock_guard<std::recursive_mutex> g(db.mutex());
  return CountRecords(db, cond.Text(), cond.Values(), ChooseRecordPlanFor(db, cond));
}

void LoadRecordPage(sql::Database& db, TCallLogModel& model, const TRecordTotals* totals,
                    const std::string& filter, const std::vector<std::string>& values, int32_t pageSize,
                    int32_t page, const TCustomerLookups& lookups, const std::string& hostAddress) {
  if (pageSize <= 0) pageSize = 20;
  if (page < 1) page = 1;
  std::lock_guard<std::recursive_mutex> g(db.mutex());
  std::optional<sql::Transaction> read;
  if (db.handle() && sqlite3_get_autocommit(db.handle())) read.emplace(db);
  const int64_t cookie = SchemaCookie(db);
  const TCallLogModel::TPageKey held = model.PageKey;
  const bool sameTotals = totals && totals->Filter == filter && totals->Values == values && totals->Cookie == cookie;
  bool keyed = sameTotals && (totals->Plan == TRecordPlan::Scan ||
                              (!totals->RangeFilter.empty() && totals->IndexRows >= kManyRows));
  if (keyed && !totals->BoundsKnown) {
    if (totals->Plan == TRecordPlan::Scan || totals->MostOfTable) {
      totals->FirstId = ScalarInt(db, "select min(I32_Id) from RecordCall");
      totals->LastId = totals->MaxId;
    } else {
      // Through the time index alone (its entries hold the key); the rows counted lie in between.
      sql::Statement st(db, "select min(I32_Id), max(I32_Id) from RecordCall where " + totals->RangeFilter);
      if (st.Step() && !st.IsNull(0)) {
        totals->FirstId = st.Int64(0);
        totals->LastId = std::min(st.Int64(1), totals->MaxId);
      } else {
        totals->FirstId = 0;
        totals->LastId = -1;
      }
    }
    totals->BoundsKnown = true;
  }
  // A row read in key order costs about half of one reached through the index, and a page
  // reads at most half of the rows between the two keys (from the nearer end): cheaper than
  // the statement while those are fewer than four times the range's rows. When the range's
  // rows lie scattered over the table the statement itself is cheaper.
  if (keyed && totals->Plan != TRecordPlan::Scan && totals->LastId - totals->FirstId >= 4 * totals->IndexRows)
    keyed = false;
  std::vector<TCallLogModel::TRowQuery> queries;
  if (!keyed) {
    // The statement's own rows in two steps: their keys first (often from the index alone,
    // and a sort of keys only), then the rows of those keys.
    std::string ids;
    {
      const std::string text = RecordPageSql(filter, pageSize, page);
      sql::Statement st(db, "select I32_Id" + text.substr(std::string_view("select *").size()));
      BindTexts(st, values);
      while (st.Step()) ids += (ids.empty() ? "" : ",") + std::to_string(st.Int64(0));
    }
    queries.push_back({ids.empty() ? std::string("select * from RecordCall where 0")
                                   : "select * from RecordCall where I32_Id in (" + ids + ") order by I32_Id",
                       {}, false});
  } else {
    const int64_t n = totals->Count, maxId = totals->MaxId, size = pageSize;
    const int64_t off = size * (page - 1);
    const std::string base = "select * from RecordCall NOT INDEXED where (" + filter + ")";
    auto add = [&](const std::string& tail, bool reversed) { queries.push_back({base + tail, values, reversed}); };
    const std::string from = " and I32_Id >= " + std::to_string(totals->FirstId);
    const std::string upTo = " and I32_Id <= " + std::to_string(totals->LastId);
    if (off >= n) {
      // Only rows stored after the count.
      add(" and I32_Id > " + std::to_string(maxId) + " order by I32_Id limit " + std::to_string(size) +
              " offset " + std::to_string(off - n),
          false);
    } else {
      const int64_t here = std::min(size, n - off);  // rows of the page among those counted
      const std::vector<TCallLogRow>& rows = model.Rows();
      const bool sameResult = held.Valid && held.Filter == filter && held.Values == values &&
                              held.PageSize == pageSize && held.Cookie == cookie && !rows.empty();
      if (sameResult && held.Page == page - 1 && static_cast<int64_t>(rows.size()) == size) {
        add(" and I32_Id > " + std::to_string(rows.back().I32_Id) + upTo + " order by I32_Id limit " +
                std::to_string(here),
            false);
      } else if (sameResult && held.Page == page + 1 && off + size <= n) {
        add(" and I32_Id < " + std::to_string(rows.front().I32_Id) + from + " order by I32_Id desc limit " +
                std::to_string(here),
            true);
      } else if (2 * (off + here) > n) {
        add(from + upTo + " order by I32_Id desc limit " + std::to_string(here) + " offset " +
                std::to_string(n - off - here),
            true);
      } else {
        add(from + upTo + " order by I32_Id limit " + std::to_string(here) + " offset " + std::to_string(off), false);
      }
      if (off + size > n)  // the last counted page, filled up with rows stored after the count
        add(" and I32_Id > " + std::to_string(maxId) + " order by I32_Id limit " + std::to_string(off + size - n),
            false);
    }
  }
  model.PageKey = TCallLogModel::TPageKey{};
  model.OpenQueries(db, queries, lookups, hostAddress);
  if (read) read->Commit();
  model.PageKey = TCallLogModel::TPageKey{true, filter, values, pageSize, page, cookie};
}

const char* const TmpStatTotalsSql =
    "Select count(*), sum(ifnull(IncallCnt, 0)) as tIncall, sum(ifnull(OutCallCnt, 0)) as tOutCall, "
    "sum(ifnull(MisscallCnt, 0)) as tMissCall , sum(ifnull(TotalCnt, 0)) as TotalCnt , "
    "sum(ifnull(Totaltime, 0)) as ttl from tempStatic";

std::string StatisticsInsertSql(std::string_view condition) {
  return "insert into tempStatic(U16_ChannelID, I8_CallingNumber, IncallCnt, OutCallCnt, MisscallCnt, "
         "TotalCnt, Totaltime) select 0, ?, "
         "ifnull(sum(case when I8_CalledNumber = ? then 1 else 0 end), 0), "
         "ifnull(sum(case when I8_CallingNumber = ? then 1 else 0 end), 0), 0, "
         "count(I32_Id), ifnull(sum(U32_RecordTime), 0) from RecordCall where " +
         std::string(condition);
}

std::string StatisticsPageSql(int32_t pageSize, int32_t page) {
  if (page < 1) page = 1;
  return "Select *  from tempStatic limit " + std::to_string(pageSize) + " offset " +
         std::to_string(int64_t{pageSize} * (page - 1));
}

TStatTotals ReadStatTotals(sql::Database& db) {
  sql::Statement st(db, TmpStatTotalsSql);
  TStatTotals t;
  if (st.Step()) {
    t.Rows = st.Int64(0);
    t.Incall = st.Int64(1);
    t.OutCall = st.Int64(2);
    t.MissCall = st.Int64(3);
    t.TotalCnt = st.Int64(4);
    t.TotalTime = st.Int64(5);
  }
  return t;
}

void InsertSeatStatistics(sql::Database& db, const std::string& condition,
                          const std::vector<std::string>& values, std::string_view userName, TRecordPlan plan) {
  const std::string text = StatisticsInsertSql(condition);
  sql::Statement ins(db, plan == TRecordPlan::Scan ? WithoutIndexes(text) : text);
  for (int i = 1; i <= 3; ++i) ins.Bind(i, userName);
  BindTexts(ins, values, 4);
  ins.Run();
}

QString RecordCountLabel(int64_t count) {
  return _("记录总数：%d 条").replace(QStringLiteral("%d"), QString::number(count));
}

void RecordFooterCalc(const TRecordTotals* totals, int column, QString& value) {
  if (!totals) return;
  if (totals->Count == 0) {
    value.clear();
  } else if (column == clId) {
    value = QStringLiteral("合计");
  } else if (column == clRecordTime) {
    value = QString::fromStdString(DurationText(totals->TotalTime));
  }
}

void StatFooterCalc(const TStatTotals* totals, int column, QString& value) {
  if (!totals) return;
  if (totals->Rows == 0) {
    value.clear();
    return;
  }
  switch (column) {
    case scCallingNumber: value = QStringLiteral("合计"); break;
    case scIncall: value = QString::number(totals->Incall); break;
    case scOutCall: value = QString::number(totals->OutCall); break;
    case scMissCall: value = QString::number(totals->MissCall); break;
    case scTotalCnt: value = QString::number(totals->TotalCnt); break;
    case scTotalTime: value = QString::fromStdString(DurationText(totals->TotalTime)); break;
    default: break;
  }
}
