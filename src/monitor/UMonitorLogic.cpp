#include "monitor/UMonitorLogic.h"

#include <algorithm>

#include "common/Util.h"

int NoticeLineCount(const TStateSyncInfo& s) {
  const int n = GetU16(&s.StateHeader[20]);
  return std::min(n, static_cast<int>(LineTableSize));
}

bool StateSynList(const TStateSyncInfo& s, uint8_t syncLevel, uint16_t channelNo, TStateSynList& out) {
  out = {};
  const int n = NoticeLineCount(s);
  switch (syncLevel) {
    case 2: {
      // A channel outside the tables has no group: nothing is listed.
      if (channelNo >= LineTableSize) return true;
      const uint8_t group = s.LineGroups[channelNo];
      for (int i = 0; i < n; ++i)
        if (s.LineGroups[static_cast<size_t>(i)] == group) out.Lines.push_back(i);
      out.Count = static_cast<int>(out.Lines.size());
      return true;
    }
    case 3:
      out.Lines.resize(static_cast<size_t>(n));
      for (int i = 0; i < n; ++i) out.Lines[static_cast<size_t>(i)] = i;
      out.Count = s.StateLineTotal != 0 ? s.StateLineTotal : n;
      return true;
    default:
      return false;
  }
}

int StateSynPageCount(int count, int pageSize) {
  if (pageSize < 1) pageSize = 1;
  return (count - 1) / pageSize + 1;  // C++ division truncates towards zero, as wanted
}

int StateSynGridRows(int count, int pageSize, int page) {
  if (pageSize < 1) pageSize = 1;
  if (count >= static_cast<int64_t>(pageSize) * page) return pageSize + 1;
  return count % pageSize + 1;
}

int AdaptivePageSize(int gridHeight, int defaultRowHeight) {
  if (defaultRowHeight < 1) return 1;
  return std::max(1, gridHeight / defaultRowHeight - 2);
}

TStateLook StateSynSeatLook(uint8_t seatState) {
  switch (seatState) {
    case ssOffline: return {"离线", 0x808080};
    case ssOnline: return {"在线", 0x008000};
    case ssPopupRequested: return {"请求弹屏", 0x0000FF};
    case ssPopingUp: return {"正在弹屏", 0x008080};
    case ssMonitored: return {"正在监听", 0xFF00FF};
    default: return {"未知", 0x000000};
  }
}

void AssignPanelLines(TPanelInfos& info, uint8_t userLevel, uint16_t channelNo,
                      uint16_t monitorLineCount, const TStateSyncInfo& s) {
  info.fill(TLinePanelInfo{});
  const int lines = std::min<int>(monitorLineCount, MaxPanels);
  switch (userLevel) {
    case 0:
      info[0].Line = channelNo;
      return;
    case 1: {
      if (channelNo >= LineTableSize) return;
      const uint8_t group = s.LineGroups[channelNo];
      size_t slot = 0;
      for (int j = 0; j < lines; ++j)
        if (s.LineGroups[static_cast<size_t>(j)] == group) info[slot++].Line = j;
      return;
    }
    case 2:
      for (int i = 0; i < lines; ++i) info[static_cast<size_t>(i)].Line = i;
      return;
    default:
      return;
  }
}

int PanelBuildCount(uint16_t panelCount, uint16_t monitorLineCount) {
  const int count = panelCount != 0 ? panelCount : monitorLineCount;
  return std::min(count, MaxPanels);
}

int FindPanelSlot(const TPanelInfos& info, int line, uint16_t monitorLineCount) {
  const int slotCount = std::min<int>(monitorLineCount, MaxPanels);
  for (int i = 0; i < slotCount; ++i)
    if (info[static_cast<size_t>(i)].Line == line) return i;
  return -1;
}

int PanelColumns(int scrollBoxWidth) {
  return std::max(1, (scrollBoxWidth - PanelMargin) / PanelColumnStep);
}

TPanelPlace PanelPlace(int slot, int columns) {
  if (columns < 1) columns = 1;
  return {(slot % columns) * PanelColumnStep + PanelMargin, (slot / columns) * PanelRowStep + PanelMargin};
}

static std::string TrimBlanks(const std::string& s) {
  // Blanks and control characters; neither byte of a double-byte GBK or UTF-8
  // character is below 0x21, so cutting them never splits a character.
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::string PanelLineCaption(const std::string& number, const std::string& name) {
  // The translated format is filled in one pass, so that a "%s" in the number
  // or the name stays as it is.
  const std::string trimmed = TrimBlanks(name);
  const std::string format = (trimmed.empty() ? _("线路号：%s") : _("线路号：%s(%s)")).toStdString();
  const std::string* values[] = {&number, &trimmed};
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 2, "%s") == 0 && next < 2) {
      out += *values[next++];
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

TLineStateLook LineStateLook(uint8_t callState) {
  switch (callState) {
    case lcsIdle: return {true, IdleStateCaption, 0x000080, 0, false, false};
    case lcsInMissed: return {true, "状    态：呼入(未接)", 0xFF0000, 1, true, false};
    case lcsInAnswered: return {true, "状    态：呼入(已接)", 0x008000, 2, true, false};
    case lcsOutgoing: return {true, "状    态：呼出", 0x0000FF, 3, true, false};
    case lcsMcuRelayed: return {true, "状    态：MCU接续通话", 0x008000, 4, true, false};
    case lcsDisconnected: return {true, "状    态：断线", 0x808080, 128, false, true};
    default: return {};
  }
}

TMonitorOutcome MonitorOutcome(bool start, bool answered, uint8_t status) {
  if (!answered) return TMonitorOutcome::Nothing;
  if (status == 1) return start ? TMonitorOutcome::Start : TMonitorOutcome::Stop;
  return start ? TMonitorOutcome::Nothing : TMonitorOutcome::StopLocally;
}
