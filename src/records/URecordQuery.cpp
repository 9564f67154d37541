#include "records/URecordQuery.h"

#include <algorithm>

#include "common/Util.h"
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
  } else if (scope.UserLevel == 1) {
    if (scope.Accounts.empty()) {
      c.Rights = "(1=0)";
    } else {
      const std::string list = InList(scope.Accounts.size());
      c.Rights = "((I8_CallingNumber in " + list + ") or (I8_CalledNumber in " + list + "))";
      c.RightsValues = scope.Accounts;
      c.RightsValues.insert(c.RightsValues.end(), scope.Accounts.begin(), scope.Accounts.end());
    }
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

TRecordTotals CountRecords(sql::Database& db, const std::string& condition,
                           const std::vector<std::string>& values) {
  sql::Statement st(db, RecordCountSql(condition));
  BindTexts(st, values);
  TRecordTotals t;
  if (st.Step()) {
    t.Count = st.Int64(0);
    t.TotalTime = st.Int64(1);
  }
  return t;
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
                          const std::vector<std::string>& values, std::string_view userName) {
  sql::Statement ins(db, StatisticsInsertSql(condition));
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
