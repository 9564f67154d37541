#pragma once
// What the link does with the device's notices on the user-interface thread:
// the call pop-up, the seat-state pane, the monitoring panels, the live store
// of finished call records; and the keep-alive counter.
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devicelink/UFrames.h"
#include "devicelink/UStateSync.h"

namespace sql {
class Database;
}

// Keep-alive ticks since the last answer with status 1. Reset by the worker,
// counted by the keep-alive timer.
extern std::atomic<int32_t> MissedBeats;

// The neighbours the notices reach, wired where the program is put together
// (the main window's constructor); the monitoring page sets its three entries
// when it is created. An empty entry is skipped. Tests replace entries to
// observe the calls.
struct TNoticeHooks {
  // A status pane of the main window by its name ("PaneCom", "pnlSyn", ...):
  // its caption, and when rgb >= 0 its font colour 0xRRGGBB.
  std::function<void(const char* pane, const QString& caption, int64_t rgb)> SetStatusPane;
  // The call pop-up.
  std::function<void(uint8_t kind, const std::string& number, int32_t key)> ShowCallHint;
  std::function<void()> CloseCallHint;
  // True when the pop-up exists and already shows this call key and number.
  std::function<bool(int32_t key, const std::string& number)> CallHintShows;
  // The monitoring page: true when it exists and is the active page.
  std::function<bool()> MonitorPageActive;
  std::function<void(int panel, uint8_t callState)> SetLineState;
  std::function<int(int line)> FindPanel;
};
extern TNoticeHooks NoticeHooks;

// Link-state texts of the status pane PaneCom (UTF-8).
inline constexpr const char* LinkOkText = "联机状态: 联机正常";
inline constexpr const char* LinkReconnectText = "联机状态: 联机异常, 正在重连...";
inline constexpr const char* LinkFailedText = "联机状态: 联机异常！";
inline constexpr const char* LinkResyncText = "联机状态不同步，正在重连...";

// Sets the caption (and, when rgb >= 0, the font colour 0xRRGGBB) of a status
// pane of the main window through NoticeHooks.SetStatusPane. Nothing when no
// main window is there or it has no such pane.
void SetStatusPane(const char* objectName, const QString& caption, int64_t rgb = -1);

// Handlers run on the user-interface thread (the record store excepted).
void ShowLineStates(const TStateSyncInfo& s);  // seat-state pane and monitoring panels
// The panel refresh of the monitoring page by seat level (level 0: the own
// line on panel 0; 1: the lines of the own group; 2: every line, at most 256).
void RefreshMonitorPanels(const TStateSyncInfo& s, uint8_t userLevel, uint16_t channelNo,
                          uint16_t monitorLineCount);
// The live insert of one finished call record into RecordCall. Nothing while
// DBSyncRunning is set. Throws sql::Error.
void StoreCallRecord(sql::Database& db, const TCallRecord& r);
// StoreCallRecord on dmRec->Conn, errors swallowed. Any thread: holds the
// connection's lock for the statement.
void SyncStoreRecord(const TCallRecord& r);
// The same for several records in one transaction (the worker's batches); a
// record whose insert fails is left out, the others are stored.
void SyncStoreRecords(const std::vector<TCallRecord>& records);

// Stores the records in one transaction on db (a connection of the caller's
// thread); a record whose insert fails is left out, the others are stored.
// Busy: another connection's write transaction did not end within db's busy
// limit; nothing was stored and the records can be stored later. Failed: they
// are not stored (the next synchronisation brings them). Nothing is stored
// while DBSyncRunning is set (Stored).
enum class TStoreResult { Stored, Busy, Failed };
TStoreResult StoreCallRecords(sql::Database& db, const std::vector<TCallRecord>& records);

inline constexpr const char* InsertRecordCallSql =
    "INSERT INTO RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
    "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp, "
    "I8_Text)Values(:U16_ChannelID, :I8_CallingNumber, :I8_CalledNumber, :I64_StartingTime, "
    ":U32_RecordTime, :U8_StartMode, :U8_StopMode, :U8_CallType, :I8_FileName, :U8_LevelSetUp, "
    ":I8_Text)";
