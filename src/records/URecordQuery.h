#pragma once
// The call-record query: turns the filter panel and the seat's rights into one condition
// over RecordCall with its bound values, and the statements that count, page and sum the
// records that match it. Plain functions; the records page feeds them from its controls.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include "data/Sqlite.h"
#include "data/URecordFields.h"

// What the filter panel holds, edit texts already trimmed (TrimText of common/Util.h), texts GBK.
struct TRecordFilterInput {
  int64_t StartTime = 0;                  // LocalToUnixTime of dtpStat
  int64_t EndTime = 0;                    // LocalToUnixTime of dtpEnd
  std::string CalledName;                 // edtCalledName
  std::vector<std::string> NameNumbers;   // numbers of the customers of that name (CustomerNumbers)
  std::string ChannelId;                  // edtChannelId
  std::string LineNo;                     // edtLineNo
  std::string CalledNo;                   // edtCalledNo
  int CallTypeItem = 0;                   // cbbCallType: 0 any, 1 missed, 2 answered, 3 incoming, 4 outgoing
  int LevelItem = 0;                      // cbbSetLevel: 0 any, 1..3 the level
  std::string MinMinutes = "0";           // edtTLst
  std::string MaxMinutes = "0";           // edtTLEd
};

// The seat's scope: level 0 sees its own number, 1 the accounts of its group, 2 everything.
struct TRecordScope {
  int UserLevel = 0;
  std::string LineNo;                     // level 0: the own line number
  std::vector<std::string> Accounts;      // level 1: seat accounts of the own group
};

// A condition without the word "where". The parts built from the filter panel come first,
// the rights part last; the values are listed in the order of their markers ('?').
struct TRecordCondition {
  std::string Typed;
  std::vector<std::string> TypedValues;
  std::string Rights;
  std::vector<std::string> RightsValues;
  // What the plan choice reads: the time range, and the numbers the rights allow (levels 0
  // and 1; RightsLimited false for a manager).
  int64_t StartTime = 0;
  int64_t EndTime = 0;
  bool RightsLimited = false;
  std::vector<std::string> RightsNumbers;
  // The parts an index can serve (the time range, the customer's numbers, the rights), joined
  // by "and", with their values: the rows an index plan reaches before the other parts apply.
  std::string Indexable;
  std::vector<std::string> IndexableValues;

  std::string Text() const;
  std::vector<std::string> Values() const;
};


// The numbers of the customers named exactly name: cphone1 then cphone2 of each row, in
// table order, empty numbers left out.
std::vector<std::string> CustomerNumbers(sql::Database& db, std::string_view name);

// The seat accounts of a team leader's group: the accounts of lines 0..lineCount-1 (at most
// the table size) whose group equals the own line's group, in line order, empty accounts left
// out. Before any state notice (stateKnown false), or when channelNo lies outside the tables,
// the scope is the own account alone.
std::vector<std::string> TeamAccounts(std::string_view ownAccount, uint32_t channelNo,
                                      uint32_t lineCount, bool stateKnown,
                                      const uint8_t* groups, size_t tableSize,
                                      const std::function<std::string(size_t)>& accountOf);

// Builds the condition; nullopt for a user level other than 0, 1 and 2 (no query at all).
std::optional<TRecordCondition> BuildRecordCondition(const TRecordFilterInput& in,
                                                     const TRecordScope& scope);

// "Select count(*), ... as TotalTime from RecordCall where <condition>".
std::string RecordCountSql(std::string_view condition);

// Length of a statement as it reads with each value written, between single quotes, in place
// of its marker, plus the two bytes of the line break that ends it (GBK bytes).
size_t MeasuredStatementLength(std::string_view sqlText, const std::vector<std::string>& values);

constexpr size_t RecordQueryLengthLimit = 1000;
// True when the count statement over the typed parts stays within the limit. The rights
// part is left out of the measure, so that a large group can still query.
bool WithinRecordQueryLimit(const TRecordCondition& cond);

// (count - 1) div pageSize + 1, rounding toward zero: 0 rows give one page.
int32_t PageCountFor(int64_t count, int32_t pageSize);

// "select * from RecordCall where <filter> order by I32_Id limit <size> offset <size*(page-1)>"
// followed by a line break.
std::string RecordPageSql(std::string_view filter, int32_t pageSize, int32_t page);

// How the statements over one record result run; the rows and their order are the same
// either way. Indexed: the engine's choice of index (the rows the time range, a customer's
// numbers or the seats' numbers select are not the greater part of the table). Scan:
// RecordCall read in I32_Id order without an index (the range covers most of the table,
// where reaching each row through an index costs more than reading the table).
enum class TRecordPlan { Indexed, Scan };

struct TRecordPlanChoice {
  TRecordPlan Plan = TRecordPlan::Indexed;
  // About how many rows an index plan reaches (exact when few).
  int64_t IndexRows = 0;
  // Those are the greater part of the table.
  bool MostOfTable = false;
  // The time range alone (no values), when it is all an index can serve (no seats' or
  // customer's numbers): what bounds the keys of the result cheaply.
  std::string RangeFilter;
};

// The plan for a condition. Its own cost does not grow with the table: a count through the
// indexes that stops at a small number of rows, and else the share of the table the
// indexable parts select, read from a fixed number of rows spread evenly over the I32_Id
// range. Scan when that share is the greater part of the table, unless the time range is
// all an index serves and the index over the filter's columns is there (it then counts
// without reading a row, cheaper than any reading of the table).
TRecordPlanChoice ChooseRecordPlanFor(sql::Database& db, const TRecordCondition& cond);
TRecordPlan ChooseRecordPlan(sql::Database& db, const TRecordCondition& cond);

struct TRecordTotals {
  int64_t Count = 0;
  int64_t TotalTime = 0;
  // What the record pages of this result rely on.
  TRecordPlan Plan = TRecordPlan::Indexed;
  std::string Filter;               // the condition counted
  std::vector<std::string> Values;  // and its values
  int64_t IndexRows = 0;            // the plan choice's estimate (0: not known)
  bool MostOfTable = false;
  std::string RangeFilter;
  int64_t MaxId = 0;                // the largest I32_Id of RecordCall when counted
  // Bounds of the I32_Id of the rows counted, found by the first page that reads the table
  // in key order (a cache of the pages of this result).
  mutable bool BoundsKnown = false;
  mutable int64_t FirstId = 0, LastId = -1;
  int64_t Cookie = -1;              // the schema cookie then (changes when RecordCall is re-created)

  TRecordPlanChoice Choice() const { return {Plan, IndexRows, MostOfTable, RangeFilter}; }
};
// Runs the count statement with the condition's values bound. Throws sql::Error.
TRecordTotals CountRecords(sql::Database& db, const std::string& condition,
                           const std::vector<std::string>& values, const TRecordPlanChoice& choice = {});
// The same with the plan chosen for the condition.
TRecordTotals CountRecords(sql::Database& db, const TRecordCondition& cond);

// The schema cookie of the main database.
int64_t SchemaCookie(sql::Database& db);

// Loads page `page` (1-based) of the record result into the model: exactly the rows of
// RecordPageSql(filter, pageSize, page) on the table as it is now. With the totals of that
// filter, when they were counted under the Scan plan, or when the time range reaches many
// rows and about as many lie between the first and last I32_Id of that range, the table is
// read in I32_Id order between those two: a page next to the one the model holds from that
// page's first or last I32_Id, any other from the nearer end of the result (the count tells
// where that is). Otherwise the statement itself gives the keys of the page's rows (its
// select list cut down to I32_Id), then those rows are read. The customer names come
// from the lookups. Throws sql::Error (the model is then empty).
void LoadRecordPage(sql::Database& db, TCallLogModel& model, const TRecordTotals* totals,
                    const std::string& filter, const std::vector<std::string>& values, int32_t pageSize,
                    int32_t page, const TCustomerLookups& lookups, const std::string& hostAddress);

// The statements of the per-seat statistics over tempStatic (created by
// TdmRec::RunCreateTmpStat).
extern const char* const TmpStatTotalsSql;
std::string StatisticsInsertSql(std::string_view condition);
std::string StatisticsPageSql(int32_t pageSize, int32_t page);

struct TStatTotals {
  int64_t Rows = 0, Incall = 0, OutCall = 0, MissCall = 0, TotalCnt = 0, TotalTime = 0;
};
// Inserts into tempStatic the one row of the seat userName over the records that match the
// condition (also when none does). Throws sql::Error.
void InsertSeatStatistics(sql::Database& db, const std::string& condition,
                          const std::vector<std::string>& values, std::string_view userName,
                          TRecordPlan plan = TRecordPlan::Indexed);
// Sums tempStatic. Throws sql::Error.
TStatTotals ReadStatTotals(sql::Database& db);

// Binds GBK texts to markers 1..n.
void BindTexts(sql::Statement& st, const std::vector<std::string>& values, int firstMarker = 1);

// "记录总数：%d 条" (translated) with the count.
QString RecordCountLabel(int64_t count);

// Footer texts. A null totals pointer (no count yet, or the last one failed) leaves value
// unchanged; no rows empties it; else the record grid shows "合计" in column 1 and the total
// duration under U32_RecordTime, the statistics grid "合计" under I8_CallingNumber and the sums
// under their columns. Other columns keep their text.
void RecordFooterCalc(const TRecordTotals* totals, int column, QString& value);
void StatFooterCalc(const TStatTotals* totals, int column, QString& value);
