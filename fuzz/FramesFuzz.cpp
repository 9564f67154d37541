// libFuzzer target: arbitrary datagrams through the frame cutters and every
// reader of received frames. The first input byte picks the login code the
// cutter looks for, the second the sequence of a pending line-parameter wait.
#include <cstddef>
#include <cstdint>
#include <string>

#include "devicelink/UFrames.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void ReadEverything(const TBytes& f) {
  TLoginAnswer login;
  if (DecodeLoginAnswer(f, login)) Check(!login.LoginCode.empty() && login.LineCount <= LineTableSize);
  TLineParam lp;
  if (DecodeLineParamAnswer(f, lp)) {
    (void)lp.LineName();
    (void)lp.LineNo();
    (void)lp.SeatAccount();
    lp.SetLineNo(login.LineNo);
  }
  TCallInfo ci;
  (void)DecodeCallInfo(f, ci);
  std::string line;
  (void)DecodeCallEnd(f, line);
  TStateSyncData s;
  if (DecodeStateSync(f, s)) {
    Check(s.SeatStates.size() <= LineTableSize && s.Groups.size() == s.SeatStates.size());
    Check(s.CallStates.size() <= CallStateLines);
  }
  TCallRecord r;
  (void)DecodeCallRecord(f, r);
  TCloudFrameInfo cf;
  (void)DecodeCloudFrame(f, cf);
  TBytes ack = BuildAckFrame(f);
  Check(ack.empty() || ack.size() == AckFrameSize);
  Check(MaskSecrets(f).size() == f.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static const std::string codes[] = {"", "LC20240611A", "A", "CODE15CHARSXXXX"};
  const std::string& code = codes[data[0] % 4];
  const int longSeq = (data[0] & 0x80) ? data[1] : -1;
  TByteSpan text(data + 2, size - 2);

  size_t pos = 0;
  TBytes frame;
  while (pos < text.size()) {
    size_t before = pos;
    if (!CutFrame(text, pos, code, frame, longSeq)) {
      Check(pos == text.size() && frame.empty());
      break;
    }
    Check(pos > before && pos <= text.size());
    size_t rule = FrameLength(frame);
    Check(frame.size() == rule || (frame.size() == LineParamAnswerSize && frame[0] == cmdAnswer));
    ReadEverything(frame);
  }
  pos = 0;
  int cmd;
  uint16_t seq;
  while (pos < text.size()) {
    size_t before = pos;
    if (!CutCloudFrame(text, pos, code, frame, cmd, seq)) break;
    Check(pos > before && frame.size() == CloudFrameSize && frame[48] == cmdCloudAnswer);
    ReadEverything(frame);
  }
  // The readers must also hold on raw, uncut input.
  ReadEverything(TBytes(text.begin(), text.end()));
  return 0;
}
