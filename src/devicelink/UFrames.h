#pragma once
// Wire format of the device's UDP frames: the command channel (device port 4012)
// and the cloud-seat channel (device port 4014).
//
// Every request is built byte for byte in a zero-filled buffer of its exact
// length; numbers are little-endian; text fields hold GBK bytes from the field's
// start, cut to the field's width on a character boundary, zero bytes behind.
// Received datagrams are cut into frames by the login code that marks them, and
// each frame is read into a plain struct. Nothing here touches a socket, a window
// or a global other than SeqNo.
//
// No Qt dependency beyond the GBK codec, so the fuzz target links only this
// unit and src/common/Gbk.cpp.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TParas;

using TBytes = std::vector<uint8_t>;
using TByteSpan = std::span<const uint8_t>;

// ---------------------------------------------------------------------------
// Ports, command codes, sizes

constexpr uint16_t DevicePort = 4012;     // command channel on the device
constexpr uint16_t CloudSeatPort = 4014;  // cloud-seat channel on the device
constexpr uint16_t LocalPort = 6000;      // the system's own UDP port
constexpr uint16_t LocalRtpPort = 6002;   // live listening (monitor request)

enum TDeviceCommand : uint8_t {
  cmdAnswer = 0x00,     // answers (device -> system), acknowledgements (system -> device)
  cmdLogin = 0x01,      // login, keep-alive, reconnect
  cmdLogout = 0x02,
  cmdMonitor = 0x03,
  cmdLineParam = 0x04,
  cmdCallInfo = 0x80,
  cmdCallEnd = 0x81,
  cmdStateSync = 0x82,
  cmdCallRecord = 0x83,
};

enum TCloudCommand : uint8_t {
  cmdCloudAnswer = 100,
  cmdCloudDial = 202,
};

constexpr size_t HeaderSize = 20;            // command, login code, sequence, channel
constexpr size_t LoginCodeWidth = 16;        // bytes 1..16
constexpr size_t LoginRequestSize = 84;
constexpr size_t LogoutRequestSize = 68;
constexpr size_t LineParamRequestSize = 22;
constexpr size_t MonitorRequestSize = 41;
constexpr size_t AckFrameSize = 21;
constexpr size_t AnswerShortSize = 21;       // AnswerFrame with a status other than 1
constexpr size_t AnswerLongSize = 64;        // AnswerFrame with status 1 (LoginAnswer)
constexpr size_t LineParamAnswerSize = 385;  // one whole TLineParam
constexpr size_t CallInfoFrameSize = 79;
constexpr size_t CallEndFrameSize = 79;
constexpr size_t MonitorFrameSize = 21;      // command 0x03 from the device
constexpr size_t StateSyncHeaderSize = 24;   // bytes 0..23: header, n, m
constexpr size_t RecordFrameSize = 662;
constexpr size_t CloudFrameSize = 1074;
constexpr size_t CloudHeaderSize = 74;
constexpr size_t DialRequestSize = 130;      // first 130 bytes of a CloudFrame
constexpr size_t CloudLoginCodeOffset = 55;  // the cloud frame's marker
constexpr size_t PasswordOffset = 52;        // login and logout frames: bytes 52..67
constexpr size_t PasswordWidth = 16;

// Table sizes of the receiver; every count read from the device is clamped to them.
constexpr size_t LineTableSize = 1280;       // LineTable, StateSync.LineSeatStates/LineGroups
constexpr size_t CallStateLines = 512;       // StateSync.LineCallStates

// The access code of the cloud-seat channel (three capital letters and six
// digits), the same in every request. Set at build time (TOLVEK_CLOUD_ACCESS_CODE).
extern const char* const CloudAccessCode;

// ---------------------------------------------------------------------------
// Sequence number

// The request sequence counter: 0 when the link is created; every request built
// takes the next value (255 wraps to 0). User-interface thread only.
extern uint8_t SeqNo;
// Increments SeqNo and returns its new value (the one to write into the request).
uint8_t NextSeqNo();

// ---------------------------------------------------------------------------
// Low-level field access (explicit little-endian, bounds-checked by the caller)

void PutU16(uint8_t* p, uint16_t v);
void PutU32(uint8_t* p, uint32_t v);
uint16_t GetU16(const uint8_t* p);
uint32_t GetU32(const uint8_t* p);
// Copies text (GBK) to the start of a field of `width` bytes, cut on a character
// boundary; the rest of the field is set to zero.
void PutText(uint8_t* field, size_t width, std::string_view text);
// Reads a text field: the bytes before the first zero byte; a field without a
// zero byte reads as empty; every line feed is removed (same rule as FixedCharsToStr).
std::string ReadText(const uint8_t* field, size_t width);

// ---------------------------------------------------------------------------
// Requests (system -> device)

// LoginRequest, 84 bytes. loginCode empty for a login or a reconnect, the current
// code for a keep-alive. Account at most 20 bytes, password and version at most 16.
TBytes BuildLoginRequest(std::string_view loginCode, uint8_t seq, std::string_view userName,
                         std::string_view password, std::string_view clientVersion);
// LogoutRequest, 68 bytes.
TBytes BuildLogoutRequest(std::string_view loginCode, uint8_t seq, std::string_view userName,
                          std::string_view password);
// LineParamRequest, 22 bytes; line is 0-based.
TBytes BuildLineParamRequest(std::string_view loginCode, uint8_t seq, uint16_t channelNo,
                             uint16_t line);
// MonitorRequest, 41 bytes.
TBytes BuildMonitorRequest(std::string_view loginCode, uint8_t seq, uint16_t channelNo,
                           uint16_t line, bool start, std::string_view localIP,
                           uint16_t rtpPort = LocalRtpPort);
// AckFrame, 21 bytes, for a CallInfoFrame or CallEndFrame: byte 0 zero, bytes 1..19
// copied from the notice, byte 20 one. Empty when the notice is shorter than 20 bytes.
TBytes BuildAckFrame(TByteSpan notice);
// DialRequest, 130 bytes (cloud-seat channel). The number is cut to its 32-byte field.
TBytes BuildDialRequest(std::string_view accessCode, uint16_t seq, std::string_view loginCode,
                        uint16_t channelNo, std::string_view lineNo, std::string_view number);

// For logs and the traffic view: a copy of a frame in which the password field
// (bytes 52..67) of a login or logout frame is masked; other frames come back unchanged.
TBytes MaskSecrets(TByteSpan frame);

// ---------------------------------------------------------------------------
// Cutting received datagrams into frames

// Length of the frame that starts at frame[0] by the length rule: 0x00 64 when
// byte 20 is 1, else 21; 0x03 21; 0x80/0x81 79; 0x82 26 + 2n + m; 0x83 662.
// 0 when the command has no length rule (0x01, 0x02, 0x04, unknown) or when the
// bytes the rule reads (20, or 20..23) are not there.
size_t FrameLength(TByteSpan frame);

// Cuts the next command-channel frame out of text, searching from pos.
// The frame starts one byte before the first occurrence of loginCode's bytes
// (no frame when it does not occur or occurs at pos itself); with an empty
// loginCode it starts at pos when that byte is zero (an answer before any login).
// longAnswerSeq >= 0: an answer with status 1 and that sequence is a whole
// 385-byte LineParamAnswer when the text holds 385 bytes from its start.
// On success frame holds exactly the frame's bytes, pos moves behind it and the
// result is true. Otherwise the rest of the text is dropped (pos = text.size()),
// also when the frame is shorter than its length rule, and the result is false.
bool CutFrame(TByteSpan text, size_t& pos, std::string_view loginCode, TBytes& frame,
              int longAnswerSeq = -1);
// Every frame of one datagram, in order.
std::vector<TBytes> CutFrames(TByteSpan text, std::string_view loginCode, int longAnswerSeq = -1);

// Cuts the next cloud-seat frame: the frame starts 55 bytes before the login
// code; only command 100 (cmdCloudAnswer) makes a frame, of 1074 bytes. cmd and
// seq are set from the header whenever one was found (cmd -1 otherwise).
// Same contract for pos and the result as CutFrame.
bool CutCloudFrame(TByteSpan text, size_t& pos, std::string_view loginCode, TBytes& frame,
                   int& cmd, uint16_t& seq);

// ---------------------------------------------------------------------------
// Received frames (device -> system). Each decoder returns false, leaving out
// untouched, when the frame is shorter than its layout or is of another command.

inline uint8_t FrameCommand(TByteSpan f) { return f.empty() ? 0xFF : f[0]; }
inline uint8_t FrameSeq(TByteSpan f) { return f.size() > 17 ? f[17] : 0; }
// Byte 20 of an answer; 0 when the frame has none.
inline uint8_t AnswerStatus(TByteSpan f) { return f.size() > 20 ? f[20] : 0; }

// LoginAnswer: the 64-byte AnswerFrame with status 1 that answers a LoginRequest.
struct TLoginAnswer {
  std::string LoginCode;    // at most 15 bytes
  uint16_t ChannelNo = 0;
  std::string ChannelName;
  std::string LineNo;
  uint8_t UserLevel = 0;
  uint8_t SyncLevel = 0;
  uint8_t DownloadLevel = 0;
  uint8_t ListenLevel = 0;
  uint16_t LineCount = 0;          // clamped to LineTableSize
  uint16_t MonitorLineCount = 0;
  uint16_t PanelCount = 0;
};
// False also for a status other than 1 and for an empty login code (a failed login).
bool DecodeLoginAnswer(TByteSpan frame, TLoginAnswer& out);
// Fills the fields of p that the login answer carries (LineNo included).
void ApplyLoginAnswer(const TLoginAnswer& a, TParas& p);

// One entry of LineTable: the whole 385-byte LineParamAnswer.
struct TLineParam {
  std::array<uint8_t, LineParamAnswerSize> Bytes{};
  static constexpr size_t LineNameOffset = 23, LineNameWidth = 16;
  static constexpr size_t LineNoOffset = 39, LineNoWidth = 16;
  static constexpr size_t SeatAccountOffset = 59, SeatAccountWidth = 32;
  std::string LineName() const;
  std::string LineNo() const;
  std::string SeatAccount() const;
  // Writes text into the LineNo field, cut to the field, the rest of the field zeroed.
  void SetLineNo(std::string_view text);
};
// A LineParamAnswer with status 1: its bytes (at most 385) into out, the rest of
// out zeroed. False (out untouched) for another status or a non-answer.
bool DecodeLineParamAnswer(TByteSpan frame, TLineParam& out);

// CallInfoFrame (0x80, 79 bytes).
struct TCallInfo {
  std::string LineNo;   // bytes 20..35
  std::string Number;   // bytes 36..67
  uint32_t CallKey = 0; // bytes 68..71
  uint8_t CallKind = 0; // byte 78: 1 or 2 incoming, 3 outgoing
};
bool DecodeCallInfo(TByteSpan frame, TCallInfo& out);

// CallEndFrame (0x81, 79 bytes): the line number.
bool DecodeCallEnd(TByteSpan frame, std::string& lineNo);

// StateSyncFrame (0x82, 26 + 2n + m bytes). The arrays hold the first
// min(n, 1280) and min(m, 512) entries; RawN and RawM are the counts as sent.
struct TStateSyncData {
  std::array<uint8_t, StateSyncHeaderSize> Header{};  // bytes 0..23
  uint8_t Flags = 0;            // byte 17; bit 0: do not refresh the views
  uint16_t RawN = 0, RawM = 0;
  std::vector<uint8_t> SeatStates;  // TSeatState of lines 0..
  std::vector<uint8_t> Groups;      // group numbers of lines 0..
  std::vector<uint8_t> CallStates;  // TLineCallState of lines 0..
  uint16_t LineTotal = 0;           // trailer; 0 means n
};
bool DecodeStateSync(TByteSpan frame, TStateSyncData& out);

// RecordFrame (0x83, 662 bytes): one finished call record, by RecordCall column.
struct TCallRecord {
  uint16_t ChannelID = 0;       // U16_ChannelID
  std::string CallingNumber;    // I8_CallingNumber
  std::string CalledNumber;     // I8_CalledNumber
  int32_t StartingTime = 0;     // I64_StartingTime (Unix seconds, signed)
  int32_t RecordTime = 0;       // U32_RecordTime (seconds, signed)
  uint8_t StartMode = 0;        // U8_StartMode
  uint8_t StopMode = 0;         // U8_StopMode
  uint8_t CallType = 0;         // U8_CallType
  std::string FileName;         // I8_FileName
  uint8_t LevelSetUp = 0;       // U8_LevelSetUp
  std::string Text;             // I8_Text
};
bool DecodeCallRecord(TByteSpan frame, TCallRecord& out);

// CloudFrame header (both directions); a DialAnswer is a 1074-byte frame with
// command 100 whose status (byte 73) is 1 when the device accepted the dial.
struct TCloudFrameInfo {
  std::string AccessCode;   // bytes 0..31
  uint8_t Command = 0;      // byte 48
  uint16_t Seq = 0;         // bytes 49..50
  std::string LoginCode;    // bytes 55..70
  uint16_t DataLength = 0;  // bytes 71..72
  uint8_t Status = 0;       // byte 73
};
// Needs at least the 74-byte header.
bool DecodeCloudFrame(TByteSpan frame, TCloudFrameInfo& out);
