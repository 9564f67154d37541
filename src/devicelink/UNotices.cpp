#include "devicelink/UNotices.h"


#include "common/UGlobals.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"

std::atomic<int32_t> MissedBeats{0};
TNoticeHooks NoticeHooks;

void SetStatusPane(const char* objectName, const QString& caption, int64_t rgb) {
  if (NoticeHooks.SetStatusPane) NoticeHooks.SetStatusPane(objectName, caption, rgb);
}

void ShowLineStates(const TStateSyncInfo& s) {
  // With this bit set neither the pane nor the panels change, although ApplyStateSync has already
  // stored the notice.
  if (s.StateHeader[17] & 0x01) return;
  const uint16_t channel = Paras.ChannelNo;
  if (channel >= LineTableSize) return;
  TSeatStateLook look;
  if (SeatStateLook(s.LineSeatStates[channel], look))
    SetStatusPane("pnlSyn", QString::fromUtf8(look.Caption), look.Rgb);
  else
    SetStatusPane("pnlSyn", QString::fromUtf8(look.Caption));
  if (NoticeHooks.MonitorPageActive && NoticeHooks.MonitorPageActive())
    RefreshMonitorPanels(s, Paras.UserLevel, channel, Paras.MonitorLineCount);
}

void RefreshMonitorPanels(const TStateSyncInfo& s, uint8_t userLevel, uint16_t channelNo,
                          uint16_t monitorLineCount) {
  if (!NoticeHooks.SetLineState) return;
  constexpr int MaxPanels = 256;
  switch (userLevel) {
    case 0:
      if (channelNo < CallStateLines) NoticeHooks.SetLineState(0, s.LineCallStates[channelNo]);
      return;
    case 1: {
      if (channelNo >= LineTableSize || !NoticeHooks.FindPanel) return;
      const uint8_t group = s.LineGroups[channelNo];
      // The cap of 256 also keeps i within the call states, which are held for fewer lines than
      // the groups.
      for (int i = 0; i < monitorLineCount && i < MaxPanels; ++i) {
        if (s.LineGroups[i] != group) continue;
        const int p = NoticeHooks.FindPanel(i);
        if (p >= 0) NoticeHooks.SetLineState(p, s.LineCallStates[i]);
      }
      return;
    }
    case 2:
      for (int i = 0; i < monitorLineCount && i < MaxPanels; ++i)
        NoticeHooks.SetLineState(i, s.LineCallStates[i]);
      return;
    default:
      return;
  }
}

void StoreCallRecord(sql::Database& db, const TCallRecord& r) {
  if (DBSyncRunning.load()) return;
  sql::Statement st(db, InsertRecordCallSql);
  // Parameters are bound by position, so this order must match the placeholders in
  // InsertRecordCallSql.
  st.Bind(1, static_cast<int64_t>(r.ChannelID))
      .Bind(2, r.CallingNumber)
      .Bind(3, r.CalledNumber)
      .Bind(4, static_cast<int64_t>(r.StartingTime))
      .Bind(5, static_cast<int64_t>(r.RecordTime))
      .Bind(6, static_cast<int64_t>(r.StartMode))
      .Bind(7, static_cast<int64_t>(r.StopMode))
      .Bind(8, static_cast<int64_t>(r.CallType))
      .Bind(9, r.FileName)
      .Bind(10, static_cast<int64_t>(r.LevelSetUp))
      .Bind(11, r.Text);
  st.Run();
}

void SyncStoreRecord(const TCallRecord& r) { SyncStoreRecords({r}); }

void SyncStoreRecords(const std::vector<TCallRecord>& records) {
  TdmRec* dm = dmRec;
  if (records.empty() || DBSyncRunning.load() || !dm) return;
  try {
    std::lock_guard g(dm->Conn.mutex());
    if (!dm->Conn.IsOpen()) return;
    if (records.size() == 1) {
      StoreCallRecord(dm->Conn, records.front());
      return;
    }
    sql::Transaction t(dm->Conn);
    for (const TCallRecord& r : records) {
      try {
        StoreCallRecord(dm->Conn, r);
      } catch (const sql::Error&) {
        // This record is not stored; the next synchronisation brings it.
      }
    }
    t.Commit();
  } catch (...) {
    // Not stored; the next record-database synchronisation brings them.
  }
}

TStoreResult StoreCallRecords(sql::Database& db, const std::vector<TCallRecord>& records) {
  if (records.empty() || DBSyncRunning.load()) return TStoreResult::Stored;
  auto busy = [](const sql::Error& e) {
    const int primary = e.code() & 0xFF;
    return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
  };
  try {
    // The write lock first: a transaction of another connection is waited for
    // here, before anything is written.
    sql::Transaction t(db, "BEGIN IMMEDIATE");
    for (const TCallRecord& r : records) {
      try {
        StoreCallRecord(db, r);
      } catch (const sql::Error& e) {
        if (busy(e)) throw;
        // This record is not stored; the next synchronisation brings it.
      }
    }
    t.Commit();
    return TStoreResult::Stored;
  } catch (const sql::Error& e) {
    return busy(e) ? TStoreResult::Busy : TStoreResult::Failed;
  } catch (...) {
    return TStoreResult::Failed;
  }
}
