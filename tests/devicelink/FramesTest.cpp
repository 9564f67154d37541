// The device frames: exact request bytes, the length rule, the cutter and the
// readers of every received frame.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <string>
#include <vector>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "devicelink/UFrames.h"
#include "support/DeviceFrames.h"

namespace {

// Writes ASCII/GBK bytes at a fixed offset of an expected frame.
void At(TBytes& b, size_t off, std::string_view s) {
  // A failed check returns from this helper and not from the test; the text is then missing from
  // the expected frame and the comparison fails as well. No terminating zero is written, so
  // callers start from a zeroed frame.
  ASSERT_LE(off + s.size(), b.size());
  std::memcpy(&b[off], s.data(), s.size());
}

TBytes Concat(std::initializer_list<TBytes> parts) {
  TBytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const std::string kCode = "LC20240611A";  // 11 bytes

}  // namespace

// --- requests -------------------------------------------------------------

TEST(Frames, LoginRequestWithFullAccountAndLongPassword) {
  const std::string account = "abcdefghijklmnopqrst";   // 20 characters
  const std::string password = "P1234567890ABCDEwxyz";  // 20 characters, 16 sent
  TBytes got = BuildLoginRequest("", 7, account, password, "1.0.0.1");

  // Starting from zeros means the padding is compared too. The layout is: command at 0, code at 1
  // to 16, sequence at 17, account from 20, password at 52 to 67, version at 68 to 83.
  TBytes want(84, 0);
  want[0] = 0x01;
  want[17] = 7;
  At(want, 20, account);                // bytes 20..39, 40..51 zero
  // A password of 16 characters or more fills its field without a closing zero; the version
  // follows at once, at 52 + 16 = 68.
  At(want, 52, "P1234567890ABCDE");     // first 16 characters
  At(want, 68, "1.0.0.1");
  EXPECT_EQ(got, want);
  for (size_t i = 1; i <= 16; ++i) EXPECT_EQ(got[i], 0) << i;  // a login carries no code
  for (size_t i = 40; i <= 51; ++i) EXPECT_EQ(got[i], 0) << i;
}

TEST(Frames, KeepAliveCarriesShortCodeThenZeros) {
  TBytes got = BuildLoginRequest("AB12", 255, "8003", "pw", "10.20.30.40000001");
  TBytes want(84, 0);
  want[0] = 0x01;
  At(want, 1, "AB12");
  want[17] = 255;
  At(want, 20, "8003");
  At(want, 52, "pw");
  At(want, 68, "10.20.30.4000000");  // version cut to its 16-byte field
  EXPECT_EQ(got, want);
}

TEST(Frames, LogoutRequestBytes) {
  TBytes got = BuildLogoutRequest(kCode, 9, "8003", "secret");
  // The frame ends with the password field, 52 + 16 = 68 bytes, as a logout carries no version.
  TBytes want(68, 0);
  want[0] = 0x02;
  At(want, 1, kCode);
  want[17] = 9;
  At(want, 20, "8003");
  At(want, 52, "secret");
  EXPECT_EQ(got, want);
}

TEST(Frames, LineParamRequestBytes) {
  TBytes got = BuildLineParamRequest("AB", 0x11, 0x0203, 0x0405);
  // Numbers travel with the low byte first: 0x0203 goes out as 03 02 and 0x0405 as 05 04.
  TBytes want = {0x04, 'A', 'B', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                 0x11, 0x03, 0x02, 0x05, 0x04};
  EXPECT_EQ(got, want);
}

TEST(Frames, MonitorRequestBytes) {
  TBytes got = BuildMonitorRequest("AB", 3, 7, 300, true, "192.168.1.20");
  ASSERT_EQ(got.size(), 41u);
  TBytes want(41, 0);
  want[0] = 0x03;
  At(want, 1, "AB");
  want[17] = 3;
  want[18] = 7;
  // 300 is 0x012C, so byte 20 holds 2C and byte 21 holds 01. The port at the end, 6002, is not an
  // argument; the builder puts it in itself.
  want[20] = 300 & 0xFF;
  want[21] = 300 >> 8;
  want[22] = 1;
  At(want, 23, "192.168.1.20");
  want[39] = 6002 & 0xFF;
  want[40] = 6002 >> 8;
  EXPECT_EQ(got, want);
}

TEST(Frames, AckEchoesNoticeHeader) {
  TBytes notice = devframes::CallInfo(kCode, 0x42, "8003", "13800138000", 99, 1);
  // Two different non-zero values make sure that bytes 18 and 19 are really copied into the
  // acknowledgement and not just left at zero.
  notice[18] = 0x34;
  notice[19] = 0x12;
  TBytes ack = BuildAckFrame(notice);
  ASSERT_EQ(ack.size(), 21u);
  EXPECT_EQ(ack[0], 0);
  EXPECT_TRUE(std::equal(notice.begin() + 1, notice.begin() + 20, ack.begin() + 1));
  EXPECT_EQ(ack[20], 1);
  // 19 bytes are one too few for the header that has to be echoed, so there is no acknowledgement
  // at all.
  EXPECT_TRUE(BuildAckFrame(TBytes(19, 0x80)).empty());
}

TEST(Frames, DialRequestLayout) {
  std::string number(40, '9');  // longer than the 32-byte field
  // The number is cut to 32 bytes, which end exactly at the frame's 130th byte. The access code
  // appears twice, at 0 and at 32, and the sequence 0x0102 lies low byte first at 49 and 50.
  TBytes got = BuildDialRequest("ABC123456", 0x0102, kCode, 7, "8001", number);
  TBytes want(130, 0);
  At(want, 0, "ABC123456");
  At(want, 32, "ABC123456");
  want[48] = 202;
  want[49] = 0x02;
  want[50] = 0x01;
  At(want, 55, kCode);
  want[71] = 56;
  At(want, 74, "7");
  At(want, 82, "8001");
  At(want, 98, std::string(32, '9'));  // bytes 98..129, nothing beyond
  EXPECT_EQ(got, want);
  TBytes wide = BuildDialRequest("ABC123456", 1, kCode, 65535, "8001", "1");
  // The explicit length 6 takes the zero after the digits into the comparison; without it the
  // string would stop at 65535 and the end of the text would go unchecked.
  EXPECT_EQ(std::string(wide.begin() + 74, wide.begin() + 80), std::string("65535\0", 6));
}

TEST(Frames, GbkTextsNeverEndInHalfCharacter) {
  const std::string zhong = gbk::FromUtf8("中");  // two bytes
  ASSERT_EQ(zhong.size(), 2u);
  // 19 ASCII + a double-byte character: 21 bytes, the character does not fit in 20.
  TBytes login = BuildLoginRequest("", 1, std::string(19, 'a') + zhong, std::string(15, 'p') + zhong,
                                   "1.0.0.1");
  // The account takes at most 20 bytes, from 20 to 39. After 19 letters one byte is left, too
  // little for the double-byte character, so it is dropped whole and byte 39 stays zero. The
  // password does the same at its 16th byte, 67.
  EXPECT_EQ(login[38], 'a');
  EXPECT_EQ(login[39], 0);  // no lead byte left alone
  EXPECT_EQ(login[66], 'p');
  EXPECT_EQ(login[67], 0);
  // A text that ends exactly on the field edge fills it.
  TBytes full = BuildLoginRequest("", 1, std::string(18, 'a') + zhong, "", "");
  EXPECT_EQ(std::string(full.begin() + 38, full.begin() + 40), zhong);

  TLineParam lp;
  // The filler shows which bytes SetLineNo writes: the field is 39 to 54, and its neighbours 38
  // and 55 must still hold 0x55 afterwards.
  lp.Bytes.fill(0x55);
  lp.SetLineNo(std::string(15, '1') + zhong);  // 17 bytes for a 16-byte field
  EXPECT_EQ(lp.Bytes[39 + 14], '1');
  EXPECT_EQ(lp.Bytes[39 + 15], 0);     // the rest of the field zeroed
  EXPECT_EQ(lp.Bytes[55], 0x55);       // nothing beyond the field
  EXPECT_EQ(lp.Bytes[38], 0x55);
  EXPECT_EQ(lp.LineNo(), std::string(15, '1'));
  lp.SetLineNo("8003");
  // The field held 15 digits before. Without clearing its rest, the old digits would follow the
  // new number.
  EXPECT_EQ(lp.LineNo(), "8003");
}

TEST(Frames, SeqNoWraps) {
  // SeqNo is a global shared by the whole program, so the test sets its own start. The counter is
  // advanced first and then returned, and it wraps as a single byte.
  SeqNo = 254;
  EXPECT_EQ(NextSeqNo(), 255);
  EXPECT_EQ(NextSeqNo(), 0);
  EXPECT_EQ(SeqNo, 0);
}

TEST(Frames, MaskSecretsHidesPasswordOfLoginAndLogoutOnly) {
  TBytes login = BuildLoginRequest("", 1, "8003", "topsecret", "1.0.0.1");
  TBytes masked = MaskSecrets(login);
  ASSERT_EQ(masked.size(), login.size());
  for (size_t i = 0; i < login.size(); ++i) {
    // The whole 16-byte field is starred and not just the 9 letters in use, so the length of the
    // password does not show either.
    if (i >= 52 && i <= 67)
      EXPECT_EQ(masked[i], '*') << i;
    else
      EXPECT_EQ(masked[i], login[i]) << i;
  }
  TBytes logout = MaskSecrets(BuildLogoutRequest(kCode, 1, "8003", "topsecret"));
  EXPECT_EQ(std::string(logout.begin() + 52, logout.end()), std::string(16, '*'));
  TBytes line = BuildLineParamRequest(kCode, 1, 2, 3);
  EXPECT_EQ(MaskSecrets(line), line);
  TBytes shortLogin = {0x01, 0, 0};
  // A login too short to have a password field must come back as it is; masking by fixed offsets
  // would write past its end.
  EXPECT_EQ(MaskSecrets(shortLogin), shortLogin);
}

// --- length rule and cutter -------------------------------------------------

TEST(Frames, LengthRule) {
  // Builds a 20-byte header with the command in front and appends what lies from byte 20 on, which
  // is where the length rule finds the status or the counts.
  auto frame = [](uint8_t cmd, std::vector<uint8_t> from20) {
    TBytes b(20, 0);
    b[0] = cmd;
    b.insert(b.end(), from20.begin(), from20.end());
    return b;
  };
  // A length of 0 means that no length can be told. The rule works from the command and the first
  // bytes alone: a call record of 20 bytes still answers 662, and the cutter has to check whether
  // that much is there. The larger state sync comes to 26 + 2 * 258 + 772 = 1314.
  struct Case {
    const char* name;
    TBytes bytes;
    size_t len;
  } cases[] = {
      {"answer status 1", frame(0x00, {1}), 64},
      {"answer status 2", frame(0x00, {2}), 21},
      {"answer status 0", frame(0x00, {0}), 21},
      {"answer without status byte", TBytes(20, 0), 0},
      {"monitor", frame(0x03, {}), 21},
      {"call info", frame(0x80, {}), 79},
      {"call end", frame(0x81, {}), 79},
      {"state sync n=3 m=2", frame(0x82, {3, 0, 2, 0}), 34},
      {"state sync n=0 m=0", frame(0x82, {0, 0, 0, 0}), 26},
      {"state sync n=0x0102 m=0x0304", frame(0x82, {2, 1, 4, 3}), 26 + 2 * 0x102 + 0x304},
      {"state sync without counts", frame(0x82, {3, 0, 2}), 0},
      {"call record", frame(0x83, {}), 662},
      {"login", frame(0x01, {1}), 0},
      {"logout", frame(0x02, {1}), 0},
      {"line param", frame(0x04, {1}), 0},
      {"unknown", frame(0x7F, {1}), 0},
      {"empty", TBytes{}, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(FrameLength(c.bytes), c.len) << c.name;
}

TEST(Frames, Cutter) {
  const TBytes answer = devframes::Answer(kCode, 5, 2);                 // 21
  const TBytes call = devframes::CallInfo(kCode, 6, "8003", "123", 1, 1);  // 79
  const TBytes end = devframes::CallEnd(kCode, 7, "8003");               // 79
  const TBytes sync = devframes::StateSync(kCode, 0, {1, 0, 4}, {1, 1, 2}, {2, 3}, 3);  // 34
  const TBytes login = devframes::LoginAnswer({}, 8);                    // 64, its code kCode
  const TBytes record = devframes::CallRecord(kCode, 9, {});             // 662
  const TBytes refusal = devframes::Answer("", 10, 3);                   // before login
  const TBytes stray = {0x33, 0x44, 0x55};
  const TBytes cut5(call.begin(), call.begin() + 50);
  const TBytes lineReq = BuildLineParamRequest(kCode, 1, 0, 0);

  // After login the cutter finds a frame by its code, with the command one byte before it. That is
  // why stray bytes are skipped, while a code at the very first byte gives nothing. A command
  // without a known length ends the cutting, even if a good frame follows. With no code yet, a
  // frame is accepted only as an answer that starts at byte 0.
  struct Case {
    const char* name;
    std::string code;
    TBytes datagram;
    std::vector<TBytes> frames;
  } cases[] = {
      {"one answer", kCode, answer, {answer}},
      {"two frames in one datagram", kCode, Concat({answer, call}), {answer, call}},
      {"stray bytes before a frame", kCode, Concat({stray, call}), {call}},
      {"stray bytes between frames", kCode, Concat({end, stray, sync}), {end, sync}},
      {"every notice", kCode, Concat({login, call, end, sync, record}), {login, call, end, sync, record}},
      {"truncated frame dropped", kCode, cut5, {}},
      {"frame then truncated", kCode, Concat({answer, cut5}), {answer}},
      {"command 0x04 drops the rest", kCode, Concat({lineReq, answer}), {}},
      {"frame then 0x04", kCode, Concat({answer, lineReq, call}), {answer}},
      {"no code in datagram", kCode, devframes::Answer("OTHER", 1, 1), {}},
      {"code at first byte", kCode, TBytes(kCode.begin(), kCode.end()), {}},
      {"before login: answer at byte 0", "", refusal, {refusal}},
      {"before login: notice dropped", "", devframes::CallInfo("", 1, "8003", "1", 1, 1), {}},
      {"before login: stray first byte", "", Concat({stray, refusal}), {}},
      {"empty datagram", kCode, {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(CutFrames(c.datagram, c.code), c.frames) << c.name;
}

TEST(Frames, CutterMovesPastEachFrame) {
  const TBytes a = devframes::Answer(kCode, 1, 2);
  const TBytes b = devframes::CallEnd(kCode, 2, "8003");
  TBytes text = Concat({a, b});
  // The position is the caller's and carries the cutter from frame to frame: 0, then 21, then 21 +
  // 79 = 100, the end of the text. The call after that returns false and empties f.
  size_t pos = 0;
  TBytes f;
  ASSERT_TRUE(CutFrame(text, pos, kCode, f));
  EXPECT_EQ(f, a);
  EXPECT_EQ(pos, 21u);
  ASSERT_TRUE(CutFrame(text, pos, kCode, f));
  EXPECT_EQ(f, b);
  EXPECT_EQ(pos, text.size());
  EXPECT_FALSE(CutFrame(text, pos, kCode, f));
  EXPECT_TRUE(f.empty());
}

TEST(Frames, LineParamAnswerIsCutWholeOnlyForItsRequest) {
  const TBytes full = devframes::LineParamAnswer(kCode, 42, 3, "Line5", "8005", "cs8005");
  ASSERT_EQ(full.size(), 385u);
  // Waiting for sequence 42: the whole answer is one frame.
  auto frames = CutFrames(full, kCode, 42);
  // The awaited sequence is what tells the two lengths apart: status 1 normally means 64 bytes,
  // and a match with sequence 42 raises that to 385.
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], full);
  // Not waiting for it: the length rule cuts 64 bytes, the rest holds no frame.
  frames = CutFrames(full, kCode, 41);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0], TBytes(full.begin(), full.begin() + 64));
  // Only 64 bytes came: cut at 64, and the entry takes only those bytes.
  TBytes head(full.begin(), full.begin() + 64);
  frames = CutFrames(head, kCode, 42);
  ASSERT_EQ(frames.size(), 1u);
  TLineParam lp;
  // The filler proves that decoding a short answer clears the rest of the entry. Otherwise bytes
  // 64 to 384 would keep data from an earlier line.
  lp.Bytes.fill(0x77);
  ASSERT_TRUE(DecodeLineParamAnswer(frames[0], lp));
  EXPECT_EQ(lp.LineName(), "Line5");
  EXPECT_EQ(lp.LineNo(), "8005");
  for (size_t i = 64; i < 385; ++i) ASSERT_EQ(lp.Bytes[i], 0) << i;
  // A refused line leaves the entry as it was.
  TLineParam keep;
  keep.SetLineNo("old");
  EXPECT_FALSE(DecodeLineParamAnswer(devframes::Answer(kCode, 43, 0), keep));
  EXPECT_EQ(keep.LineNo(), "old");
  // A whole answer.
  ASSERT_TRUE(DecodeLineParamAnswer(full, lp));
  EXPECT_EQ(lp.SeatAccount(), "cs8005");
  // The entry holds the frame byte for byte, so the offsets of its fields are frame offsets.
  EXPECT_TRUE(std::equal(full.begin(), full.end(), lp.Bytes.begin()));
}

TEST(Frames, CloudCutter) {
  const std::string access = "ABC123456";
  const TBytes answer = devframes::CloudAnswer(access, cmdCloudAnswer, 0x1234, kCode, 1);
  const TBytes other = devframes::CloudAnswer(access, cmdCloudDial, 7, kCode, 1);
  TBytes f;
  int cmd = 0;
  uint16_t seq = 0;
  size_t pos = 0;
  // Two stray bytes stand in front, so the first frame ends at 2 plus its size and the second
  // exactly at the end of the text.
  TBytes two = Concat({TBytes{1, 2}, answer, answer});
  ASSERT_TRUE(CutCloudFrame(two, pos, kCode, f, cmd, seq));
  EXPECT_EQ(f, answer);
  EXPECT_EQ(cmd, 100);
  EXPECT_EQ(seq, 0x1234);
  EXPECT_EQ(pos, 2 + answer.size());
  ASSERT_TRUE(CutCloudFrame(two, pos, kCode, f, cmd, seq));
  EXPECT_EQ(pos, two.size());

  // The command is set even when no frame comes out: 202 and 100 mean the header was read but the
  // frame was refused, -1 that no header was found. The frame start is counted back from the login
  // code, so with the first byte gone it would lie before the text.
  struct Case {
    const char* name;
    std::string code;
    TBytes text;
    int cmd;
  } cases[] = {
      {"other command dropped", kCode, other, 202},
      {"truncated answer", kCode, TBytes(answer.begin(), answer.end() - 1), 100},
      {"code too close to start", kCode, TBytes(answer.begin() + 1, answer.end()), -1},
      {"no login code yet", "", answer, -1},
      {"code absent", "ZZZ", answer, -1},
  };
  for (const auto& c : cases) {
    pos = 0;
    EXPECT_FALSE(CutCloudFrame(c.text, pos, c.code, f, cmd, seq)) << c.name;
    EXPECT_EQ(cmd, c.cmd) << c.name;
    // On failure the position goes to the end of the text, so a caller that loops over a datagram
    // comes to a stop.
    EXPECT_EQ(pos, c.text.size()) << c.name;
    EXPECT_TRUE(f.empty()) << c.name;
  }
  TCloudFrameInfo info;
  ASSERT_TRUE(DecodeCloudFrame(answer, info));
  EXPECT_EQ(info.AccessCode, access);
  EXPECT_EQ(info.Command, 100);
  EXPECT_EQ(info.Seq, 0x1234);
  EXPECT_EQ(info.LoginCode, kCode);
  EXPECT_EQ(info.Status, 1);
  EXPECT_FALSE(DecodeCloudFrame(TBytes(73, 0), info));
}

// --- readers ----------------------------------------------------------------

// The fields of the sample login answer both reader tests decode (channel 0x0102,
// line "8003", levels 2/3/1/4, 40 lines, 300 monitored, no panel count).
static void ExpectSampleLoginFields(const TLoginAnswer& a, const std::string& channelName) {
  EXPECT_EQ(a.ChannelNo, 0x0102);
  EXPECT_EQ(a.ChannelName, channelName);
  EXPECT_EQ(a.LineNo, "8003");
  EXPECT_EQ(a.UserLevel, 2);
  EXPECT_EQ(a.SyncLevel, 3);
  EXPECT_EQ(a.DownloadLevel, 1);
  EXPECT_EQ(a.ListenLevel, 4);
  EXPECT_EQ(a.LineCount, 40);
  EXPECT_EQ(a.MonitorLineCount, 300);
  EXPECT_EQ(a.PanelCount, 0);
}


TEST(Frames, LoginAnswer) {
  devframes::LoginAnswerFields f;
  f.loginCode = "CODE15CHARSXXXX";  // 15 bytes, the longest code
  f.channelNo = 0x0102;
  f.channelName = gbk::FromUtf8("客服一");
  f.lineNo = "8003";
  f.userLevel = 2;
  f.syncLevel = 3;
  f.downloadLevel = 1;
  f.listenLevel = 4;
  f.lineCount = 40;
  f.monitorLineCount = 300;
  f.panelCount = 0;
  TLoginAnswer a;
  ASSERT_TRUE(DecodeLoginAnswer(devframes::LoginAnswer(f, 1), a));
  EXPECT_EQ(a.LoginCode, f.loginCode);
  ExpectSampleLoginFields(a, f.channelName);

  TParas p;
  p.UserName = std::string_view("8003");
  ApplyLoginAnswer(a, p);
  EXPECT_EQ(p.LoginCode.str(), f.loginCode);
  EXPECT_EQ(p.ChannelNo, 0x0102);
  EXPECT_EQ(p.LineNo.str(), "8003");
  EXPECT_EQ(p.MonitorLineCount, 300);
  EXPECT_EQ(p.UserName.str(), "8003");

  f.lineCount = 5000;  // more lines than the table holds
  ASSERT_TRUE(DecodeLoginAnswer(devframes::LoginAnswer(f, 1), a));
  EXPECT_EQ(a.LineCount, 1280);
}

TEST(Frames, LoginAnswerFailures) {
  devframes::LoginAnswerFields f;
  TBytes ok = devframes::LoginAnswer(f, 1);
  TBytes noCode = ok;
  std::fill(noCode.begin() + 1, noCode.begin() + 17, 0);
  TBytes fullCode = ok;  // 16 non-zero bytes read as an empty code
  std::fill(fullCode.begin() + 1, fullCode.begin() + 17, 'Z');
  TBytes refused = devframes::Answer("", 1, 3);
  TBytes shortOk(ok.begin(), ok.begin() + 63);
  TBytes notAnswer = ok;
  notAnswer[0] = 0x80;
  // Each input breaks one condition: the code is empty or unterminated, the status is not 1, one
  // of the 64 bytes is missing, or the command is wrong. The preset code must survive, as a failed
  // decode may not leave half an answer behind.
  for (const TBytes* b : {&noCode, &fullCode, &refused, &shortOk, &notAnswer}) {
    TLoginAnswer a;
    a.LoginCode = "keep";
    EXPECT_FALSE(DecodeLoginAnswer(*b, a));
    EXPECT_EQ(a.LoginCode, "keep");
  }
}

TEST(Frames, CallInfoAndCallEnd) {
  const std::string number = gbk::FromUtf8("张三") + "13800138000";
  // The key has its top bit set, so passing it through a signed type on the way would show.
  TBytes f = devframes::CallInfo(kCode, 1, "8003", number, 0xA1B2C3D4, 3);
  TCallInfo ci;
  ASSERT_TRUE(DecodeCallInfo(f, ci));
  EXPECT_EQ(ci.LineNo, "8003");
  EXPECT_EQ(ci.Number, number);
  EXPECT_EQ(ci.CallKey, 0xA1B2C3D4u);
  EXPECT_EQ(ci.CallKind, 3);
  // Fields without a zero byte read as empty; line feeds are removed.
  std::fill(f.begin() + 20, f.begin() + 36, '7');
  f[40] = '\n';
  ASSERT_TRUE(DecodeCallInfo(f, ci));
  EXPECT_EQ(ci.LineNo, "");
  EXPECT_EQ(ci.Number.find('\n'), std::string::npos);
  EXPECT_FALSE(DecodeCallInfo(TBytes(f.begin(), f.end() - 1), ci));

  std::string line;
  ASSERT_TRUE(DecodeCallEnd(devframes::CallEnd(kCode, 1, "8003"), line));
  EXPECT_EQ(line, "8003");
  EXPECT_FALSE(DecodeCallEnd(f, line));  // a call info is not a call end
}

TEST(Frames, StateSync) {
  TStateSyncData d;
  // The parts follow each other: a 24-byte header with both counts, n seat states, n groups, m
  // call states and a two-byte line total, here 24 + 3 + 3 + 2 + 2 = 34.
  TBytes f = devframes::StateSync(kCode, 1, {1, 0, 4}, {7, 7, 8}, {2, 3}, 0x0203);
  ASSERT_EQ(f.size(), 34u);
  ASSERT_TRUE(DecodeStateSync(f, d));
  EXPECT_EQ(d.Flags, 1);
  EXPECT_EQ(d.RawN, 3);
  EXPECT_EQ(d.RawM, 2);
  EXPECT_EQ(d.SeatStates, (std::vector<uint8_t>{1, 0, 4}));
  EXPECT_EQ(d.Groups, (std::vector<uint8_t>{7, 7, 8}));
  EXPECT_EQ(d.CallStates, (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(d.LineTotal, 0x0203);
  EXPECT_TRUE(std::equal(f.begin(), f.begin() + 24, d.Header.begin()));
  EXPECT_FALSE(DecodeStateSync(TBytes(f.begin(), f.end() - 1), d));

  // Counts beyond the tables: the first 1280 and 512 entries are kept, the trailer is still found.
  std::vector<uint8_t> seats(1300), groups(1300), calls(600);
  // The groups run one ahead of the seats and the calls go up in threes, so a list read from the
  // wrong offset gives other values. The casts keep the low byte.
  for (size_t i = 0; i < seats.size(); ++i) seats[i] = static_cast<uint8_t>(i), groups[i] = static_cast<uint8_t>(i + 1);
  for (size_t i = 0; i < calls.size(); ++i) calls[i] = static_cast<uint8_t>(i * 3);
  TBytes big = devframes::StateSync(kCode, 0, seats, groups, calls, 1300);
  ASSERT_EQ(CutFrames(big, kCode).size(), 1u);
  ASSERT_TRUE(DecodeStateSync(big, d));
  // The raw counts stay uncut because the later parts are found with them: the groups start at 24
  // + 1300, not at 24 + 1280. Using the cut count would shift the groups, the call states and the
  // line total.
  EXPECT_EQ(d.RawN, 1300);
  EXPECT_EQ(d.RawM, 600);
  ASSERT_EQ(d.SeatStates.size(), 1280u);
  ASSERT_EQ(d.Groups.size(), 1280u);
  ASSERT_EQ(d.CallStates.size(), 512u);
  // After the cast the expected values are 255 here, 0 for group 1279 (1280 is 5 * 256) and 253
  // for call 511 (1533 - 1280).
  EXPECT_EQ(d.SeatStates[1279], static_cast<uint8_t>(1279));
  EXPECT_EQ(d.Groups[1279], static_cast<uint8_t>(1280));
  EXPECT_EQ(d.CallStates[511], static_cast<uint8_t>(511 * 3));
  EXPECT_EQ(d.LineTotal, 1300);
}

TEST(Frames, CallRecord) {
  TCallRecord r;
  // 513 is 0x0201, two different bytes, so a wrong byte order would show. In the same way the
  // negative start time checks for a signed read, and the call type 128 for an unsigned one.
  r.ChannelID = 513;
  r.CallingNumber = "0755123456789012";  // 16 bytes: fills the field, reads empty
  r.CalledNumber = "13800138000";
  r.StartingTime = -5;
  r.RecordTime = 125;
  r.StartMode = 1;
  r.StopMode = 2;
  r.CallType = 128;
  r.FileName = "3_1718000000_2.wav";
  r.LevelSetUp = 2;
  r.Text = gbk::FromUtf8("客户要求回电");
  TBytes f = devframes::CallRecord(kCode, 1, r);
  ASSERT_EQ(f.size(), 662u);
  TCallRecord got;
  ASSERT_TRUE(DecodeCallRecord(f, got));
  EXPECT_EQ(got.ChannelID, 513);
  EXPECT_EQ(got.CallingNumber, "");
  EXPECT_EQ(got.CalledNumber, "13800138000");
  EXPECT_EQ(got.StartingTime, -5);
  EXPECT_EQ(got.RecordTime, 125);
  EXPECT_EQ(got.StartMode, 1);
  EXPECT_EQ(got.StopMode, 2);
  EXPECT_EQ(got.CallType, 128);
  EXPECT_EQ(got.FileName, r.FileName);
  EXPECT_EQ(got.LevelSetUp, 2);
  EXPECT_EQ(got.Text, r.Text);
  // With one byte missing the whole record is refused, although the fields before the end are
  // complete.
  EXPECT_FALSE(DecodeCallRecord(TBytes(f.begin(), f.end() - 1), got));
}

// --- frames spelled out byte by byte ------------------------------------------
//
// The frames below are written from the device's layout with literal offsets and bytes,
// not with the codec's own constants or writers, so that a wrong offset in the codec (or
// in the simulated device, which shares them) shows.

namespace {

using namespace std::string_view_literals;

// size zero bytes with the given bytes at the given offsets.
TBytes Spelled(size_t size, std::initializer_list<std::pair<size_t, std::string_view>> parts) {
  TBytes b(size, 0);
  for (const auto& [off, bytes] : parts) {
    if (off + bytes.size() > size) ADD_FAILURE() << "part at " << off << " beyond " << size;
    else std::memcpy(&b[off], bytes.data(), bytes.size());
  }
  return b;
}

const std::string kHan = "\xBF\xCD\xB7\xFE\xD2\xBB";  // "客服一" in GBK

TBytes SpelledLoginAnswer() {  // 64 bytes
  return Spelled(64, {{0, "\x00"sv}, {1, "CODE15CHARSXXXX"}, {17, "\x01"}, {18, "\x02\x01"},
                      {20, "\x01"}, {22, kHan}, {38, "8003"}, {54, "\x02\x03\x01\x04"},
                      {58, "\x28\x00"sv}, {60, "\x2C\x01"}, {62, "\x00\x00"sv}});
}
TBytes SpelledLineParamAnswer() {  // 385 bytes
  return Spelled(385, {{1, "LC20240611A"}, {17, "\x2A"}, {18, "\x03"}, {20, "\x01"}, {23, "Line5"},
                       {39, "8005"}, {59, "cs8005"}});
}
TBytes SpelledCallInfo() {  // 79 bytes
  return Spelled(79, {{0, "\x80"}, {1, "LC20240611A"}, {17, "\x01"}, {20, "8003"},
                      {36, "\xD5\xC5\xC8\xFD" "13800138000"}, {68, "\xD4\xC3\xB2\xA1"}, {78, "\x03"}});
}
TBytes SpelledCallEnd() {  // 79 bytes
  return Spelled(79, {{0, "\x81"}, {1, "LC20240611A"}, {17, "\x01"}, {20, "8003"}});
}
TBytes SpelledStateSync() {  // 24 + 2 * 3 + 2 + 2 = 34 bytes
  return Spelled(34, {{0, "\x82"}, {1, "LC20240611A"}, {17, "\x01"}, {20, "\x03\x00\x02\x00"sv},
                      {24, "\x01\x00\x04"sv}, {27, "\x07\x07\x08"}, {30, "\x02\x03"}, {32, "\x03\x02"}});
}
TBytes SpelledCallRecord() {  // 662 bytes
  return Spelled(662, {{0, "\x83"}, {1, "LC20240611A"}, {17, "\x01"}, {24, "\x01\x02"},
                       {26, "0755123456789012"}, {42, "13800138000"}, {74, "\xFB\xFF\xFF\xFF"},
                       {78, "\x7D\x00\x00\x00"sv}, {82, "\x01\x02\x80"}, {85, "3_1718000000_2.wav"},
                       {149, "\x02"}, {150, "\xBF\xCD\xBB\xA7"}});
}

struct SpelledCase {
  const char* name;
  TBytes frame;
  std::function<bool(TByteSpan)> decode;
};

std::vector<SpelledCase> SpelledCases() {
  return {
      {"login answer", SpelledLoginAnswer(), [](TByteSpan f) { TLoginAnswer a; return DecodeLoginAnswer(f, a); }},
      {"line parameters", SpelledLineParamAnswer(),
       [](TByteSpan f) { TLineParam p; return DecodeLineParamAnswer(f, p); }},
      {"call info", SpelledCallInfo(), [](TByteSpan f) { TCallInfo c; return DecodeCallInfo(f, c); }},
      {"call end", SpelledCallEnd(), [](TByteSpan f) { std::string l; return DecodeCallEnd(f, l); }},
      {"state sync", SpelledStateSync(), [](TByteSpan f) { TStateSyncData d; return DecodeStateSync(f, d); }},
      {"call record", SpelledCallRecord(), [](TByteSpan f) { TCallRecord r; return DecodeCallRecord(f, r); }},
  };
}

}  // namespace

// Every reader refuses every prefix of its frame and takes the whole frame. Each prefix is
// a buffer of exactly its own size, so a reader that looks one byte beyond is caught by the
// address checker of the test build.
TEST(Frames, ReadersRefuseEveryPrefixOfTheirFrame) {
  for (const SpelledCase& c : SpelledCases()) {
    SCOPED_TRACE(c.name);
    // Line parameters: an answer is taken as soon as its status byte (20) is there; the
    // bytes that did not come stay zero in the entry.
    const size_t shortest = std::string_view(c.name) == "line parameters" ? 21 : c.frame.size();
    for (size_t n = 0; n <= c.frame.size(); ++n) {
      std::unique_ptr<uint8_t[]> exact(new uint8_t[n > 0 ? n : 1]);
      if (n > 0) std::memcpy(exact.get(), c.frame.data(), n);
      const bool taken = c.decode(TByteSpan(exact.get(), n));
      ASSERT_EQ(taken, n >= shortest) << "prefix of " << n << " bytes";
    }
  }
}

// The readers take the fields from where the device puts them, and the simulated device
// writes the same bytes.
TEST(Frames, SpelledFramesReadFieldByField) {
  TLoginAnswer a;
  ASSERT_TRUE(DecodeLoginAnswer(SpelledLoginAnswer(), a));
  EXPECT_EQ(a.LoginCode, "CODE15CHARSXXXX");
  ExpectSampleLoginFields(a, kHan);
  devframes::LoginAnswerFields f;
  f.loginCode = "CODE15CHARSXXXX";
  f.channelNo = 0x0102;
  f.channelName = kHan;
  f.lineNo = "8003";
  f.userLevel = 2;
  f.syncLevel = 3;
  f.downloadLevel = 1;
  f.listenLevel = 4;
  f.lineCount = 40;
  f.monitorLineCount = 300;
  f.panelCount = 0;
  EXPECT_EQ(devframes::LoginAnswer(f, 1), SpelledLoginAnswer());

  TLineParam lp;
  ASSERT_TRUE(DecodeLineParamAnswer(SpelledLineParamAnswer(), lp));
  EXPECT_EQ(lp.LineName(), "Line5");
  EXPECT_EQ(lp.LineNo(), "8005");
  EXPECT_EQ(lp.SeatAccount(), "cs8005");
  EXPECT_EQ(devframes::LineParamAnswer(kCode, 42, 3, "Line5", "8005", "cs8005"), SpelledLineParamAnswer());

  TCallInfo ci;
  ASSERT_TRUE(DecodeCallInfo(SpelledCallInfo(), ci));
  EXPECT_EQ(ci.LineNo, "8003");
  EXPECT_EQ(ci.Number, "\xD5\xC5\xC8\xFD" "13800138000");
  EXPECT_EQ(ci.CallKey, 0xA1B2C3D4u);
  EXPECT_EQ(ci.CallKind, 3);
  EXPECT_EQ(devframes::CallInfo(kCode, 1, "8003", "\xD5\xC5\xC8\xFD" "13800138000", 0xA1B2C3D4, 3), SpelledCallInfo());

  std::string line;
  ASSERT_TRUE(DecodeCallEnd(SpelledCallEnd(), line));
  EXPECT_EQ(line, "8003");
  EXPECT_EQ(devframes::CallEnd(kCode, 1, "8003"), SpelledCallEnd());

  TStateSyncData d;
  ASSERT_TRUE(DecodeStateSync(SpelledStateSync(), d));
  EXPECT_EQ(d.Flags, 1);
  EXPECT_EQ(d.SeatStates, (std::vector<uint8_t>{1, 0, 4}));
  EXPECT_EQ(d.Groups, (std::vector<uint8_t>{7, 7, 8}));
  EXPECT_EQ(d.CallStates, (std::vector<uint8_t>{2, 3}));
  EXPECT_EQ(d.LineTotal, 0x0203);
  EXPECT_EQ(devframes::StateSync(kCode, 1, {1, 0, 4}, {7, 7, 8}, {2, 3}, 0x0203), SpelledStateSync());

  TCallRecord r;
  ASSERT_TRUE(DecodeCallRecord(SpelledCallRecord(), r));
  EXPECT_EQ(r.ChannelID, 513);
  EXPECT_EQ(r.CallingNumber, "");  // 16 bytes without a zero read as empty
  EXPECT_EQ(r.CalledNumber, "13800138000");
  EXPECT_EQ(r.StartingTime, -5);
  EXPECT_EQ(r.RecordTime, 125);
  EXPECT_EQ(r.StartMode, 1);
  EXPECT_EQ(r.StopMode, 2);
  EXPECT_EQ(r.CallType, 128);
  EXPECT_EQ(r.FileName, "3_1718000000_2.wav");
  EXPECT_EQ(r.LevelSetUp, 2);
  EXPECT_EQ(r.Text, "\xBF\xCD\xBB\xA7");
  TCallRecord w = r;
  w.CallingNumber = "0755123456789012";
  EXPECT_EQ(devframes::CallRecord(kCode, 1, w), SpelledCallRecord());
}
