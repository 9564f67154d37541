/*
 * Builds requests into zero-filled buffers and turns received datagrams into structs in two steps.
 * CutFrame or CutCloudFrame finds the login code and copies out one frame; the matching decoder
 * then checks the frame's length, and mostly its command, before reading fields at fixed offsets.
 * Until a login answer has supplied a code, CutFrame works with an empty one and accepts only
 * answers. SeqNo is the only state kept between calls; the cutters keep their place in the
 * caller's pos.
 */
#include "devicelink/UFrames.h"

#include <algorithm>
#include <cstring>

#include "common/Gbk.h"
#include "common/UGlobals.h"

#ifndef TOLVEK_CLOUD_ACCESS_CODE
#define TOLVEK_CLOUD_ACCESS_CODE "TLV000001"
#endif

const char* const CloudAccessCode = TOLVEK_CLOUD_ACCESS_CODE;

uint8_t SeqNo = 0;

uint8_t NextSeqNo() {
  // The sum is an int, so the cast brings it back to one byte: 255 + 1 becomes 0. Starting from 0,
  // the first call returns 1.
  SeqNo = static_cast<uint8_t>(SeqNo + 1);
  return SeqNo;
}

// ---------------------------------------------------------------------------

void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xFF);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

uint16_t GetU16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t GetU32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void PutText(uint8_t* field, size_t width, std::string_view text) {
  // Zeroing first supplies the padding. A text that fills the whole field leaves no zero byte in
  // it, and ReadText reads such a field as empty.
  std::memset(field, 0, width);
  std::string cut = gbk::Cut(text, width);
  std::memcpy(field, cut.data(), cut.size());
}

std::string ReadText(const uint8_t* field, size_t width) {
  const void* z = std::memchr(field, 0, width);
  if (!z) return {};
  size_t n = static_cast<size_t>(static_cast<const uint8_t*>(z) - field);
  std::string s;
  s.reserve(n);
  for (size_t i = 0; i < n; ++i)
    if (field[i] != '\n') s.push_back(static_cast<char>(field[i]));
  return s;
}

// ---------------------------------------------------------------------------
// Requests

namespace {

// Command byte, login code (bytes 1..16), sequence (17), channel (18..19).
void PutHeader(TBytes& b, uint8_t cmd, std::string_view loginCode, uint8_t seq, uint16_t channel) {
  b[0] = cmd;
  PutText(&b[1], LoginCodeWidth, loginCode);
  b[17] = seq;
  PutU16(&b[18], channel);
}

// The account field covers bytes 20..51, the password 52..67 and the version 68..83, which ends
// the 84-byte login request. The account is cut to 20 bytes, so 40..51 stay zero.
constexpr size_t AccountOffset = 20;
constexpr size_t AccountMaxChars = 20;  // of the 32-byte field
constexpr size_t VersionOffset = 68;
constexpr size_t VersionWidth = 16;

}  // namespace

TBytes BuildLoginRequest(std::string_view loginCode, uint8_t seq, std::string_view userName,
                         std::string_view password, std::string_view clientVersion) {
  TBytes b(LoginRequestSize, 0);
  PutHeader(b, cmdLogin, loginCode, seq, 0);
  PutText(&b[AccountOffset], AccountMaxChars, userName);
  PutText(&b[PasswordOffset], PasswordWidth, password);
  PutText(&b[VersionOffset], VersionWidth, clientVersion);
  return b;
}

TBytes BuildLogoutRequest(std::string_view loginCode, uint8_t seq, std::string_view userName,
                          std::string_view password) {
  TBytes b(LogoutRequestSize, 0);
  PutHeader(b, cmdLogout, loginCode, seq, 0);
  PutText(&b[AccountOffset], AccountMaxChars, userName);
  PutText(&b[PasswordOffset], PasswordWidth, password);
  return b;
}

TBytes BuildLineParamRequest(std::string_view loginCode, uint8_t seq, uint16_t channelNo,
                             uint16_t line) {
  TBytes b(LineParamRequestSize, 0);
  PutHeader(b, cmdLineParam, loginCode, seq, channelNo);
  PutU16(&b[20], line);
  return b;
}

TBytes BuildMonitorRequest(std::string_view loginCode, uint8_t seq, uint16_t channelNo,
                           uint16_t line, bool start, std::string_view localIP, uint16_t rtpPort) {
  TBytes b(MonitorRequestSize, 0);
  PutHeader(b, cmdMonitor, loginCode, seq, channelNo);
  PutU16(&b[20], line);
  b[22] = start ? 1 : 0;
  PutText(&b[23], 16, localIP);
  PutU16(&b[39], rtpPort);
  return b;
}

TBytes BuildAckFrame(TByteSpan notice) {
  if (notice.size() < HeaderSize) return {};
  TBytes b(AckFrameSize, 0);
  // These bytes carry the login code, sequence and channel, so the acknowledgement names the
  // notice it answers. Byte 0 stays zero from the fill, which is cmdAnswer.
  std::copy(notice.begin() + 1, notice.begin() + HeaderSize, b.begin() + 1);
  b[20] = 1;
  return b;
}

TBytes BuildDialRequest(std::string_view accessCode, uint16_t seq, std::string_view loginCode,
                        uint16_t channelNo, std::string_view lineNo, std::string_view number) {
  TBytes b(CloudFrameSize, 0);
  PutText(&b[0], 32, accessCode);
  PutText(&b[32], 16, accessCode);
  b[48] = cmdCloudDial;
  PutU16(&b[49], seq);
  PutText(&b[CloudLoginCodeOffset], LoginCodeWidth, loginCode);
  // Length of the data behind the 74-byte header: 8 for the channel, 16 for the line number and 32
  // for the number, 56 in all. It must change with those widths.
  PutU16(&b[71], 56);
  b[73] = 0;
  PutText(&b[74], 8, std::to_string(channelNo));
  PutText(&b[82], 16, lineNo);
  PutText(&b[98], 32, number);
  // The last field ends at 98 + 32 = 130, so the cut removes only zero bytes.
  b.resize(DialRequestSize);
  return b;
}

TBytes MaskSecrets(TByteSpan frame) {
  TBytes b(frame.begin(), frame.end());
  if (!b.empty() && (b[0] == cmdLogin || b[0] == cmdLogout)) {
    // The whole field is overwritten, padding included, so the mask does not show the password's
    // length; the size test keeps a truncated frame in bounds.
    for (size_t i = PasswordOffset; i < PasswordOffset + PasswordWidth && i < b.size(); ++i)
      b[i] = '*';
  }
  return b;
}

// ---------------------------------------------------------------------------
// Cutting

size_t FrameLength(TByteSpan f) {
  if (f.empty()) return 0;
  switch (f[0]) {
    case cmdAnswer:
      if (f.size() <= 20) return 0;
      return f[20] == 1 ? AnswerLongSize : AnswerShortSize;
    case cmdMonitor:
      return MonitorFrameSize;
    case cmdCallInfo:
      return CallInfoFrameSize;
    case cmdCallEnd:
      return CallEndFrameSize;
    case cmdStateSync: {
      if (f.size() < StateSyncHeaderSize) return 0;
      size_t n = GetU16(&f[20]);
      size_t m = GetU16(&f[22]);
      // 24 header bytes, n seat states, n groups, m call states and a 2-byte trailer: n = 10 and m
      // = 4 give 50. The largest counts give 196631, so the sum cannot wrap in size_t.
      return 26 + 2 * n + m;
    }
    case cmdCallRecord:
      return RecordFrameSize;
    default:
      return 0;
  }
}

namespace {

// Position of needle in hay at or after from; npos when absent.
size_t Find(TByteSpan hay, size_t from, std::string_view needle) {
  // The order matters: from is compared with the size before the subtraction, which could
  // otherwise wrap. An empty needle is refused because std::search would match it at once.
  if (needle.empty() || from > hay.size() || hay.size() - from < needle.size()) return std::string_view::npos;
  // The cast in the comparison is needed for GBK bytes: where char is signed, 0xC4 would be
  // negative and never equal its byte.
  auto it = std::search(hay.begin() + static_cast<std::ptrdiff_t>(from), hay.end(),
                        needle.begin(), needle.end(),
                        [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
  return it == hay.end() ? std::string_view::npos : static_cast<size_t>(it - hay.begin());
}

bool Drop(TByteSpan text, size_t& pos) {
  pos = text.size();
  return false;
}

}  // namespace

bool CutFrame(TByteSpan text, size_t& pos, std::string_view loginCode, TBytes& frame,
              int longAnswerSeq) {
  frame.clear();
  if (pos >= text.size()) return Drop(text, pos);
  size_t start;
  if (loginCode.empty()) {
    if (text[pos] != 0) return Drop(text, pos);
    start = pos;
  } else {
    // Bytes between pos and the frame's start are skipped: with pos 0 and the code found at 4, the
    // frame starts at 3. A code at pos itself has no command byte before it in the unread text.
    size_t p = Find(text, pos, loginCode);
    if (p == std::string_view::npos || p == pos) return Drop(text, pos);
    start = p - 1;
  }
  TByteSpan rest = text.subspan(start);
  // A login answer and a line parameter answer share command 0 and status 1, so this gives 64 for
  // both; the awaited sequence, checked next, tells them apart. With fewer than 385 bytes left,
  // the length stays 64.
  size_t len = FrameLength(rest);
  if (len == 0) return Drop(text, pos);
  // FrameLength gave a length for an answer, so bytes 17 and 20 are there.
  if (longAnswerSeq >= 0 && rest[0] == cmdAnswer && rest[20] == 1 &&
      rest[17] == static_cast<uint8_t>(longAnswerSeq) && rest.size() >= LineParamAnswerSize)
    len = LineParamAnswerSize;
  if (rest.size() < len) return Drop(text, pos);
  frame.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(len));
  pos = start + len;
  return true;
}

std::vector<TBytes> CutFrames(TByteSpan text, std::string_view loginCode, int longAnswerSeq) {
  std::vector<TBytes> out;
  size_t pos = 0;
  TBytes f;
  // The loop ends because each call moves pos, by at least 21 bytes on success or to the end on
  // failure. A 79-byte frame followed by a 21-byte one takes pos from 0 to 79 to 100. The
  // moved-from f is cleared by the next call.
  while (pos < text.size())
    if (CutFrame(text, pos, loginCode, f, longAnswerSeq)) out.push_back(std::move(f));
  return out;
}

bool CutCloudFrame(TByteSpan text, size_t& pos, std::string_view loginCode, TBytes& frame,
                   int& cmd, uint16_t& seq) {
  frame.clear();
  cmd = -1;
  seq = 0;
  if (loginCode.empty() || pos >= text.size()) return Drop(text, pos);
  size_t p = Find(text, pos, loginCode);
  // No whole header in front of the code: no frame.
  if (p == std::string_view::npos || p < pos + CloudLoginCodeOffset) return Drop(text, pos);
  size_t start = p - CloudLoginCodeOffset;
  TByteSpan rest = text.subspan(start);
  // The check above ensures 55 bytes in front of the code, so bytes 48..50 are readable even in a
  // truncated frame, and cmd and seq are set even when the next test fails.
  cmd = rest[48];
  seq = GetU16(&rest[49]);
  if (cmd != cmdCloudAnswer || rest.size() < CloudFrameSize) return Drop(text, pos);
  frame.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(CloudFrameSize));
  pos = start + CloudFrameSize;
  return true;
}

// ---------------------------------------------------------------------------
// Decoders

bool DecodeLoginAnswer(TByteSpan f, TLoginAnswer& out) {
  if (f.size() < AnswerLongSize || f[0] != cmdAnswer || f[20] != 1) return false;
  // Filled locally and moved to out at the end, so a rejected answer changes nothing there.
  TLoginAnswer a;
  a.LoginCode = ReadText(&f[1], LoginCodeWidth);
  // A code of 16 bytes without a zero also reads as empty and is refused here.
  if (a.LoginCode.empty()) return false;
  a.ChannelNo = GetU16(&f[18]);
  a.ChannelName = ReadText(&f[22], 16);
  a.LineNo = ReadText(&f[38], 16);
  a.UserLevel = f[54];
  a.SyncLevel = f[55];
  a.DownloadLevel = f[56];
  a.ListenLevel = f[57];
  // A device count of 2000 becomes 1280, so indexes below LineCount stay inside LineTable.
  a.LineCount = std::min<uint16_t>(GetU16(&f[58]), static_cast<uint16_t>(LineTableSize));
  a.MonitorLineCount = GetU16(&f[60]);
  a.PanelCount = GetU16(&f[62]);
  out = std::move(a);
  return true;
}

void ApplyLoginAnswer(const TLoginAnswer& a, TParas& p) {
  p.LoginCode = std::string_view(a.LoginCode);
  p.ChannelNo = a.ChannelNo;
  p.ChannelName = std::string_view(a.ChannelName);
  p.LineNo = std::string_view(a.LineNo);
  p.UserLevel = a.UserLevel;
  p.SyncLevel = a.SyncLevel;
  p.DownloadLevel = a.DownloadLevel;
  p.ListenLevel = a.ListenLevel;
  p.LineCount = a.LineCount;
  p.MonitorLineCount = a.MonitorLineCount;
  p.PanelCount = a.PanelCount;
}

std::string TLineParam::LineName() const { return ReadText(&Bytes[LineNameOffset], LineNameWidth); }
std::string TLineParam::LineNo() const { return ReadText(&Bytes[LineNoOffset], LineNoWidth); }
std::string TLineParam::SeatAccount() const {
  return ReadText(&Bytes[SeatAccountOffset], SeatAccountWidth);
}
void TLineParam::SetLineNo(std::string_view text) { PutText(&Bytes[LineNoOffset], LineNoWidth, text); }

bool DecodeLineParamAnswer(TByteSpan f, TLineParam& out) {
  if (f.size() <= 20 || f[0] != cmdAnswer || f[20] != 1) return false;
  size_t n = std::min(f.size(), LineParamAnswerSize);
  std::copy(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n), out.Bytes.begin());
  // Clears what an earlier, longer answer left in out. A 64-byte answer fills bytes 0..63, so the
  // seat account field, which starts at 59, gets five bytes and then zeros.
  std::fill(out.Bytes.begin() + static_cast<std::ptrdiff_t>(n), out.Bytes.end(), 0);
  return true;
}

bool DecodeCallInfo(TByteSpan f, TCallInfo& out) {
  if (f.size() < CallInfoFrameSize || f[0] != cmdCallInfo) return false;
  out.LineNo = ReadText(&f[20], 16);
  out.Number = ReadText(&f[36], 32);
  out.CallKey = GetU32(&f[68]);
  out.CallKind = f[78];
  return true;
}

bool DecodeCallEnd(TByteSpan f, std::string& lineNo) {
  if (f.size() < CallEndFrameSize || f[0] != cmdCallEnd) return false;
  lineNo = ReadText(&f[20], 16);
  return true;
}

bool DecodeStateSync(TByteSpan f, TStateSyncData& out) {
  if (f.size() < StateSyncHeaderSize || f[0] != cmdStateSync) return false;
  size_t n = GetU16(&f[20]);
  size_t m = GetU16(&f[22]);
  if (f.size() < 26 + 2 * n + m) return false;
  TStateSyncData d;
  std::copy(f.begin(), f.begin() + StateSyncHeaderSize, d.Header.begin());
  d.Flags = f[17];
  d.RawN = static_cast<uint16_t>(n);
  d.RawM = static_cast<uint16_t>(m);
  // The pointers step by the sent counts, not the clamped ones: with n = 1300 the groups start at
  // 1324 although only 1280 entries are kept. Stepping by nk would misplace the groups, the call
  // states and the trailer.
  const uint8_t* seats = &f[24];
  const uint8_t* groups = seats + n;
  const uint8_t* calls = groups + n;
  size_t nk = std::min(n, LineTableSize);
  size_t mk = std::min(m, CallStateLines);
  d.SeatStates.assign(seats, seats + nk);
  d.Groups.assign(groups, groups + nk);
  d.CallStates.assign(calls, calls + mk);
  d.LineTotal = GetU16(calls + m);
  out = std::move(d);
  return true;
}

bool DecodeCallRecord(TByteSpan f, TCallRecord& out) {
  if (f.size() < RecordFrameSize || f[0] != cmdCallRecord) return false;
  out.ChannelID = GetU16(&f[24]);
  out.CallingNumber = ReadText(&f[26], 16);
  out.CalledNumber = ReadText(&f[42], 32);
  // The cast makes values from 0x80000000 up negative: 0xFFFFFFFF becomes -1.
  out.StartingTime = static_cast<int32_t>(GetU32(&f[74]));
  out.RecordTime = static_cast<int32_t>(GetU32(&f[78]));
  out.StartMode = f[82];
  out.StopMode = f[83];
  out.CallType = f[84];
  out.FileName = ReadText(&f[85], 64);
  out.LevelSetUp = f[149];
  out.Text = ReadText(&f[150], 512);
  return true;
}

// Reads the header only and accepts any command, so the caller has to judge Command and Status.
bool DecodeCloudFrame(TByteSpan f, TCloudFrameInfo& out) {
  if (f.size() < CloudHeaderSize) return false;
  out.AccessCode = ReadText(&f[0], 32);
  out.Command = f[48];
  out.Seq = GetU16(&f[49]);
  out.LoginCode = ReadText(&f[CloudLoginCodeOffset], LoginCodeWidth);
  out.DataLength = GetU16(&f[71]);
  out.Status = f[73];
  return true;
}
