#pragma once
// The lines of the traffic view, without a window: which frames are shown,
// the text of a line and the secrets that never appear in it.
#include <string>

#include "common/Util.h"
#include "devicelink/UFrames.h"

// Two upper-case hexadecimal digits and one blank per byte.
std::string TrafficHexText(TByteSpan bytes);

// A copy of a frame for showing: the password field (bytes 52..67) of login and
// logout frames and the access code (bytes 0..47) of cloud-seat frames masked.
TBytes MaskTrafficFrame(TByteSpan frame);

// "hh:nn:ss: " + "send->" or "Recv<-" + the hex text of the masked frame.
std::string TrafficLine(TDateTime now, bool sent, TByteSpan frame);

// The menu's switches and the pause.
struct TTrafficFilter {
  bool StatSyn = false;   // "显示状态同步"
  bool CallInfo = false;  // "显示弹屏数据"
  bool ShowSend = true;   // "显示发送"
  bool ShowRecv = true;   // "显示接收"
  bool Paused = false;    // "暂停"
};
bool ShowsSent(const TTrafficFilter& f);
bool ShowsReceived(const TTrafficFilter& f, uint8_t command);

// Lines the view keeps; older ones are dropped.
constexpr int TrafficMaxLines = 10000;
