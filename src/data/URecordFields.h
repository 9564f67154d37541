#pragma once
// Display fields of call records: the texts of channel numbers, call types, levels, start
// times and durations; the record-row model behind the record grid (one page of RecordCall
// with the customer names of its numbers and the download state of its recording) and the
// statistics model over tempStatic. Each model holds only the rows of the page it loaded.
#include <QAbstractTableModel>
#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/Sqlite.h"

// --- display texts ---
// M[nn] for 0..63, E1-s[tt] for 64..191, VOIP[nn] for 192..255, else the number.
std::string ChannelName(int32_t channel);
// Untranslated texts (UTF-8) and their translations.
const char* CallTypeName(int64_t code);
const char* LevelName(int64_t code);
QString CallTypeText(int64_t code);
QString LevelText(int64_t code);
// The called number with every line feed removed.
std::string CalledNumberText(std::string_view number);
// Local time of the Unix seconds held as text ("abc" counts as 0), formatted with the
// translated "yyyy-mm-dd hh:nn:ss".
std::string StartTimeText(std::string_view unixSecondsText);
// SecondsToHMS of a 64-bit value (clamped to the 32-bit range).
std::string DurationText(int64_t seconds);
// A device password column (cweb_password, cftp_password) as shown: six asterisks whatever
// it holds, empty for NULL.
std::string DevicePasswordText(bool isNull);

// Download state of a record's recording: nullopt when the file name does not parse,
// 0 not on disk, 1 on disk with one segment, 2 on disk with several.
std::optional<int> RecordDownloadState(std::string_view hostAddress, std::string_view fileName,
                                       std::string_view callingNumber, std::string_view calledNumber,
                                       std::string_view startTimeText);

// A read-only table model over the rows it loaded: one row of the table per element of
// rows_, Columns columns; neither has children.
template <class Row, int Columns>
class TRowsTableModel : public QAbstractTableModel {
 public:
  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : Columns;
  }

  bool IsOpen() const { return open_; }
  const std::vector<Row>& Rows() const { return rows_; }

 protected:
  std::vector<Row> rows_;
  bool open_ = false;
};

// --- the call-record row ---
struct TCallLogRow {
  int64_t I32_Id = 0;
  std::optional<int64_t> U16_ChannelID;
  std::string I8_CallingNumber;  // GBK
  std::string I8_CalledNumber;
  std::optional<std::string> I64_StartingTime;  // as text
  std::optional<int64_t> U32_RecordTime;
  int64_t U8_StartMode = 0;
  int64_t U8_StopMode = 0;
  std::optional<int64_t> U8_CallType;
  std::string I8_FileName;
  std::optional<int64_t> U8_LevelSetUp;
  std::string I8_Text;
  int64_t option = 0;
  // lookups
  std::string CallingName1, CallingName2, CalledName1, CalledName2;
  // calculated
  std::string RealCallingName, RealCalledName;
  std::optional<int> isDown;

  int64_t StartSeconds() const;  // I64_StartingTime as a number (0 when not one)
};

// Customer names by number: (number) -> cname of the first customer whose cphone1 / cphone2
// equals it, empty when none.
using TNameMap = std::unordered_map<std::string, std::string>;
struct TCustomerLookups {
  std::function<std::string(const std::string&)> Phone1;
  std::function<std::string(const std::string&)> Phone2;
  // When set, the model asks once per load for the names of the numbers of its rows only
  // (non-empty numbers, each once) and leaves Phone1 / Phone2 unused.
  std::function<void(const std::vector<std::string>& numbers, TNameMap& phone1, TNameMap& phone2)> Resolve;
};

// Columns of the record grid. Column 0 is the grid's fixed column.
enum TCallLogColumn : int {
  clFixed = 0,
  clId = 1,
  clChannel = 2,
  clCallingNumber = 3,
  clCallingName = 4,
  clCalledNumber = 5,
  clCalledName = 6,
  clStartTime = 7,
  clRecordTime = 8,
  clCallType = 9,
  clFileName = 10,
  clLevel = 11,
  clIsDown = 12,
  clColumnCount = 13
};

// The rows of qryCallLog: one page of RecordCall. DisplayRole gives the display texts,
// Qt::UserRole the stored value (GBK texts as QString), Qt::TextAlignmentRole centred.
class TCallLogModel : public TRowsTableModel<TCallLogRow, clColumnCount> {
  Q_OBJECT

 public:
  explicit TCallLogModel(QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Replaces the rows with the result of sqlText ("select * from RecordCall ...") with the
  // values bound to markers 1..n, then computes the lookup and calculated fields. On an
  // error the model is left empty ("closed") and the error is thrown (sql::Error).
  void Open(sql::Database& db, const std::string& sqlText, const std::vector<std::string>& values,
            const TCustomerLookups& lookups, std::string hostAddress);
  void Close();

  // What the last page load holds, for the next one (set by the record pages' loader; any
  // other Open clears it). Filter and values identify the result, Cookie the table.
  struct TPageKey {
    bool Valid = false;
    std::string Filter;
    std::vector<std::string> Values;
    int32_t PageSize = 0;
    int32_t Page = 0;
    int64_t Cookie = 0;
  };
  TPageKey PageKey;
  // One statement of a load: its rows in the order it gives them, or reversed.
  struct TRowQuery {
    std::string Sql;
    std::vector<std::string> Values;
    bool Reversed = false;
  };
  // Replaces the rows with those of the statements one after the other, all read under one
  // hold of the connection's lock, in one read transaction (so they see one state of the
  // table). Throws sql::Error, leaving the model empty ("closed"). Keeps PageKey.
  void OpenQueries(sql::Database& db, const std::vector<TRowQuery>& queries, const TCustomerLookups& lookups,
                   std::string hostAddress);

  // Recomputes the calculated fields of every row (the download state tests the disk again).
  void RefreshCalcFields();

  const TCallLogRow* Row(int row) const;

  static QString DisplayText(const TCallLogRow& r, int column);
  // Field name of a column ("I32_Id", ..., "isDown"); empty for column 0.
  static const char* FieldName(int column);

 private:
  void CalcFields(TCallLogRow& r) const;
  void ResolveNames();
  TCustomerLookups lookups_;
  TNameMap names1_, names2_;
  std::string host_;
};

// --- the statistics rows (tempStatic) ---
struct TStatRow {
  std::optional<int64_t> U16_ChannelID;
  std::string I8_CallingNumber;
  std::optional<int64_t> MisscallCnt, IncallCnt, OutCallCnt, TotalCnt, Totaltime;
};

enum TStatColumn : int {
  scFixed = 0,
  scId = 1,  // running number, hidden
  scCallingNumber = 2,
  scChannel = 3,
  scIncall = 4,
  scOutCall = 5,
  scMissCall = 6,
  scTotalCnt = 7,
  scTotalTime = 8,
  scColumnCount = 9
};

class TStatisticModel : public TRowsTableModel<TStatRow, scColumnCount> {
  Q_OBJECT

 public:
  explicit TStatisticModel(QObject* parent = nullptr);

  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // Replaces the rows with the result of sqlText over tempStatic. Throws sql::Error
  // (the model is then empty).
  void Open(sql::Database& db, const std::string& sqlText);
  void Close();

  static QString DisplayText(const TStatRow& r, int row, int column);
  static const char* FieldName(int column);
};
