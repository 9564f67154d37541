#pragma once
// The rules of the seat-state page and the monitoring page that need no window:
// which lines a seat lists or watches, paging, panel placement, the looks of
// seat and call states, and what an answer to a listen request leads to.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devicelink/UStateSync.h"

// ---------------------------------------------------------------------------
// Seat-state page

// Lines of the last state notice (n from its header), bounded to the tables.
int NoticeLineCount(const TStateSyncInfo& s);

// The lines a seat of this sync level lists, ascending, and the count the
// paging uses. Level 2: the lines of the own group (count = their number);
// level 3: every line below n (count = StateLineTotal, or n when that is 0).
// False for any other level (the grid then keeps its contents).
struct TStateSynList {
  std::vector<int> Lines;
  int Count = 0;
};
bool StateSynList(const TStateSyncInfo& s, uint8_t syncLevel, uint16_t channelNo, TStateSynList& out);

// (count - 1) div pageSize + 1, truncating towards zero: an empty list has one page.
int StateSynPageCount(int count, int pageSize);
// Rows of the grid including its header row for page p (1-based).
int StateSynGridRows(int count, int pageSize, int page);
// Rows that fit: grid height div default row height - 2, at least 1.
int AdaptivePageSize(int gridHeight, int defaultRowHeight);

struct TStateLook {
  const char* Caption;  // UTF-8
  uint32_t Rgb;         // 0xRRGGBB
};
// Text and font colour of a seat state on the seat-state page.
TStateLook StateSynSeatLook(uint8_t seatState);

// ---------------------------------------------------------------------------
// Monitoring panels

constexpr int MaxPanels = 256;

struct TLinePanelInfo {
  int32_t Line = -1;       // line shown by the slot, -1 for none
  int32_t Monitoring = 0;  // 1 while this slot's line is listened to
};
using TPanelInfos = std::array<TLinePanelInfo, MaxPanels>;

// Which line each slot shows, by user level: 0 the own line in slot 0; 1 the
// lines of the own group below min(MonitorLineCount, 256); 2 slot i = line i
// below min(MonitorLineCount, 256); other levels none. Every flag is cleared.
void AssignPanelLines(TPanelInfos& info, uint8_t userLevel, uint16_t channelNo,
                      uint16_t monitorLineCount, const TStateSyncInfo& s);
// Panels built: PanelCount, or MonitorLineCount when that is 0; at most 256.
int PanelBuildCount(uint16_t panelCount, uint16_t monitorLineCount);
// The first slot below min(MonitorLineCount, 256) showing the line, else -1.
int FindPanelSlot(const TPanelInfos& info, int line, uint16_t monitorLineCount);

// Panel flow of the scroll box.
constexpr int PanelWidth = 190, PanelHeight = 70, PanelColumnStep = 194, PanelRowStep = 74,
              PanelMargin = 5;
int PanelColumns(int scrollBoxWidth);
struct TPanelPlace {
  int Left, Top;
};
TPanelPlace PanelPlace(int slot, int columns);

// Line label of a panel: "线路号：%s(%s)" with number and trimmed name, or
// "线路号：%s" when the name is empty or blank. Texts in UTF-8.
std::string PanelLineCaption(const std::string& number, const std::string& name);

// What a call state does to a panel. Known false: nothing but the button look changes.
struct TLineStateLook {
  bool Known = false;
  const char* Caption = nullptr;  // UTF-8
  uint32_t Rgb = 0;
  int Picture = 0;           // index into the state pictures
  bool ButtonVisible = false;
  bool EndsListening = false;  // the disconnected state ends a running listening
};
TLineStateLook LineStateLook(uint8_t callState);

inline constexpr const char* IdleStateCaption = "状    态：空闲";

// ---------------------------------------------------------------------------
// Listening requests

// What the page does once the listen request has been sent.
enum class TMonitorOutcome {
  Nothing,       // no answer, or a refused start
  Start,         // accepted start: open the receiver
  Stop,          // accepted stop
  StopLocally,   // refused stop: listening ends here all the same
};
TMonitorOutcome MonitorOutcome(bool start, bool answered, uint8_t status);
