/*
 * Builds the byte frames a simulated device sends, each as a zero-filled buffer with fields
 * written at fixed offsets. The frame builders other than CloudAnswer start from Frame, which
 * writes the shared 20-byte header, and add their own payload after it. CloudAnswer has a
 * different header and fills its buffer itself. Bytes no builder writes stay zero, and nothing is
 * kept between calls, so the caller supplies the sequence numbers.
 */
#include "support/DeviceFrames.h"

namespace devframes {
namespace {

// Header layout: command in byte 0, login code from byte 1, sequence in byte 17, channel in bytes
// 18 and 19. The offsets are not checked, so size must be at least 20.
TBytes Frame(size_t size, uint8_t cmd, std::string_view loginCode, uint8_t seq, uint16_t channel) {
  TBytes b(size, 0);
  b[0] = cmd;
  PutText(&b[1], LoginCodeWidth, loginCode);
  b[17] = seq;
  PutU16(&b[18], channel);
  return b;
}

}  // namespace

TBytes Answer(std::string_view loginCode, uint8_t seq, uint8_t status, uint16_t channel) {
  // An answer with status 1 is 64 bytes long, any other 21.
  TBytes b = Frame(status == 1 ? AnswerLongSize : AnswerShortSize, cmdAnswer, loginCode, seq, channel);
  b[20] = status;
  return b;
}

TBytes LoginAnswer(const LoginAnswerFields& f, uint8_t seq) {
  TBytes b = Frame(AnswerLongSize, cmdAnswer, f.loginCode, seq, f.channelNo);
  b[20] = 1;
  PutText(&b[22], 16, f.channelName);
  PutText(&b[38], 16, f.lineNo);
  b[54] = f.userLevel;
  b[55] = f.syncLevel;
  b[56] = f.downloadLevel;
  b[57] = f.listenLevel;
  PutU16(&b[58], f.lineCount);
  PutU16(&b[60], f.monitorLineCount);
  PutU16(&b[62], f.panelCount);
  return b;
}

TBytes LineParamAnswer(std::string_view loginCode, uint8_t seq, uint16_t channel,
                       std::string_view lineName, std::string_view lineNo,
                       std::string_view seatAccount) {
  TBytes b = Frame(LineParamAnswerSize, cmdAnswer, loginCode, seq, channel);
  b[20] = 1;
  PutText(&b[TLineParam::LineNameOffset], TLineParam::LineNameWidth, lineName);
  PutText(&b[TLineParam::LineNoOffset], TLineParam::LineNoWidth, lineNo);
  PutText(&b[TLineParam::SeatAccountOffset], TLineParam::SeatAccountWidth, seatAccount);
  return b;
}

TBytes CallInfo(std::string_view loginCode, uint8_t seq, std::string_view lineNo,
                std::string_view number, uint32_t callKey, uint8_t kind) {
  TBytes b = Frame(CallInfoFrameSize, cmdCallInfo, loginCode, seq, 0);
  PutText(&b[20], 16, lineNo);
  PutText(&b[36], 32, number);
  PutU32(&b[68], callKey);
  b[78] = kind;
  return b;
}

TBytes CallEnd(std::string_view loginCode, uint8_t seq, std::string_view lineNo) {
  TBytes b = Frame(CallEndFrameSize, cmdCallEnd, loginCode, seq, 0);
  PutText(&b[20], 16, lineNo);
  return b;
}

TBytes StateSync(std::string_view loginCode, uint8_t flags, const std::vector<uint8_t>& seats,
                 const std::vector<uint8_t>& groups, const std::vector<uint8_t>& calls,
                 uint16_t lineTotal) {
  size_t n = seats.size(), m = calls.size();
  // The flags travel in the byte where the other frames carry the sequence number. With n = 8 and
  // m = 3 the seats start at 24, the groups at 32, the calls at 40 and the line total at 43, which
  // makes 45 bytes.
  TBytes b = Frame(26 + 2 * n + m, cmdStateSync, loginCode, flags, 0);
  PutU16(&b[20], static_cast<uint16_t>(n));
  PutU16(&b[22], static_cast<uint16_t>(m));
  for (size_t i = 0; i < n; ++i) {
    b[24 + i] = seats[i];
    // A groups list shorter than seats is filled up with 0 rather than read past its end.
    b[24 + n + i] = i < groups.size() ? groups[i] : 0;
  }
  for (size_t i = 0; i < m; ++i) b[24 + 2 * n + i] = calls[i];
  PutU16(&b[24 + 2 * n + m], lineTotal);
  return b;
}

// For i = 70 this gives channel 6, calling number "138000070", start 1718000070 and file
// "6_1718000070_0.wav": the channel repeats after 64 records while the other three go on changing.
TCallRecord SampleCallRecord(int i) {
  TCallRecord r;
  r.ChannelID = static_cast<uint16_t>(i % 64);
  r.CallingNumber = "1380000" + std::to_string(i);
  r.CalledNumber = "8003";
  r.StartingTime = 1718000000 + i;
  r.RecordTime = 60;
  r.CallType = 2;
  r.FileName = std::to_string(i % 64) + "_" + std::to_string(1718000000 + i) + "_0.wav";
  r.LevelSetUp = 1;
  return r;
}

TBytes CallRecord(std::string_view loginCode, uint8_t seq, const TCallRecord& r) {
  TBytes b = Frame(RecordFrameSize, cmdCallRecord, loginCode, seq, 0);
  // The record's fields begin at 24; bytes 20 to 23 stay zero.
  PutU16(&b[24], r.ChannelID);
  PutText(&b[26], 16, r.CallingNumber);
  PutText(&b[42], 32, r.CalledNumber);
  PutU32(&b[74], static_cast<uint32_t>(r.StartingTime));
  PutU32(&b[78], static_cast<uint32_t>(r.RecordTime));
  b[82] = r.StartMode;
  b[83] = r.StopMode;
  b[84] = r.CallType;
  PutText(&b[85], 64, r.FileName);
  b[149] = r.LevelSetUp;
  PutText(&b[150], 512, r.Text);
  return b;
}

TBytes CloudAnswer(std::string_view accessCode, uint8_t cmd, uint16_t seq,
                   std::string_view loginCode, uint8_t status) {
  TBytes b(CloudFrameSize, 0);
  // The access code goes in twice, in a field of 32 bytes and again in one of 16.
  PutText(&b[0], 32, accessCode);
  PutText(&b[32], 16, accessCode);
  b[48] = cmd;
  // The sequence is 16 bits wide here, against 8 in Frame, and fills bytes 49 and 50.
  PutU16(&b[49], seq);
  PutText(&b[CloudLoginCodeOffset], LoginCodeWidth, loginCode);
  b[73] = status;
  return b;
}

}  // namespace devframes
