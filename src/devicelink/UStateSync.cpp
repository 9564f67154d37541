/*
 * Holds the latest line states behind one lock: ApplyStateSync merges a decoded notice in,
 * StateSyncSnapshot hands out copies, and SeatStateLook translates a seat state for display.
 */
#include "devicelink/UStateSync.h"

#include <algorithm>
#include <cstring>

TStateSyncInfo StateSync;
std::mutex StateSyncLock;

void ApplyStateSync(const TStateSyncData& d) {
  std::lock_guard g(StateSyncLock);
  StateSync.StateHeader = d.Header;
  // The shorter list decides: 40 states with 38 groups update 38 lines, so a line never gets a
  // state without its group.
  const size_t n = std::min({d.SeatStates.size(), d.Groups.size(), LineTableSize});
  std::copy_n(d.SeatStates.begin(), n, StateSync.LineSeatStates.begin());
  std::copy_n(d.Groups.begin(), n, StateSync.LineGroups.begin());
  const size_t m = std::min(d.CallStates.size(), CallStateLines);
  std::copy_n(d.CallStates.begin(), m, StateSync.LineCallStates.begin());
  StateSync.StateLineTotal = d.LineTotal;
}

TStateSyncInfo StateSyncSnapshot() {
  // The returned copy is complete before the guard releases the lock.
  std::lock_guard g(StateSyncLock);
  return StateSync;
}

bool SeatStateLook(uint8_t state, TSeatStateLook& look) {
  switch (state) {
    case ssOffline: look = {"离线", 0x808080}; return true;
    case ssOnline: look = {"在线", 0x008000}; return true;
    case ssPopupRequested: look = {"请求弹屏", 0x0000FF}; return true;
    case ssPopingUp: look = {"正在弹屏", 0x0000FF}; return true;
    case ssMonitored: look = {"正在监听", 0x008080}; return true;
    default: look = {"未知", 0}; return false;
  }
}
