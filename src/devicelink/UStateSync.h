#pragma once
// The last state-sync notice of the device: seat state and group of every
// line, call state of the first 512 lines. Written by the UDP worker, read on
// the user-interface thread; both go through StateSyncLock so that a reader
// never sees a notice half applied.
#include <array>
#include <cstdint>
#include <mutex>

#include "devicelink/UFrames.h"

// Seat state of a line (one byte of the notice).
enum TSeatState : uint8_t {
  ssOffline = 0,
  ssOnline = 1,
  ssPopupRequested = 2,
  ssPopingUp = 3,
  ssMonitored = 4,
};

// Call state of a line; the codes of RecordCall.U8_CallType.
enum TLineCallState : uint8_t {
  lcsIdle = 0,
  lcsInMissed = 1,
  lcsInAnswered = 2,
  lcsOutgoing = 3,
  lcsMcuRelayed = 4,
  lcsDisconnected = 128,
};

struct TStateSyncInfo {
  std::array<uint8_t, StateSyncHeaderSize> StateHeader{};  // bytes 0..23 of the last notice
  std::array<uint8_t, LineTableSize> LineSeatStates{};
  std::array<uint8_t, LineTableSize> LineGroups{};
  std::array<uint8_t, CallStateLines> LineCallStates{};
  uint16_t StateLineTotal = 0;  // number of lines the state page lists (0 means n)
};

extern TStateSyncInfo StateSync;
extern std::mutex StateSyncLock;

// Applies one decoded notice: the first n (at most 1280) seat states and
// groups, the first m (at most 512) call states; entries behind keep their values.
void ApplyStateSync(const TStateSyncData& d);
// A consistent copy.
TStateSyncInfo StateSyncSnapshot();

// Caption and font colour of the seat-state pane for a seat state; false for an
// unknown state (caption "未知", colour left as it is). Caption is UTF-8.
struct TSeatStateLook {
  const char* Caption;
  uint32_t Rgb;  // 0xRRGGBB
};
bool SeatStateLook(uint8_t state, TSeatStateLook& look);
