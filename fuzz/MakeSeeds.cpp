// Writes the seed corpus of the frames fuzz target: real frames as the device
// sends them, alone and several to a datagram, each behind the two selector bytes.
#include <cstdio>
#include <string>
#include <vector>

#include "support/DeviceFrames.h"

// Writes one file per seed into a folder that must already exist, since fopen does not create it.
// An existing file of the same name is overwritten.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  const std::string code = "LC20240611A";  // selector 1
  devframes::LoginAnswerFields login;
  TCallRecord rec;
  rec.ChannelID = 3;
  rec.CalledNumber = "13800138000";
  rec.FileName = "3_1718000000_2.wav";
  // The fuzz target takes the selector modulo 4 as the index of the login code, and its top bit
  // turns the sequence byte into a pending wait. So 0x81 with 9 means code 1 while awaiting answer
  // 9, the sequence that line_param_answer carries; elsewhere the second byte is ignored.
  struct Seed {
    const char* name;
    uint8_t selector, seq;
    std::vector<TBytes> frames;
  } seeds[] = {
      {"login_answer", 1, 0, {devframes::LoginAnswer(login, 7)}},
      {"refusal_before_login", 0, 0, {devframes::Answer("", 7, 3)}},
      {"keepalive_status5", 1, 0, {devframes::Answer(code, 8, 5)}},
      {"line_param_answer", 0x81, 9, {devframes::LineParamAnswer(code, 9, 3, "Line1", "8001", "cs8001")}},
      {"call_info_end", 1, 0,
       {devframes::CallInfo(code, 1, "8003", "13800138000", 42, 1), devframes::CallEnd(code, 2, "8003")}},
      {"state_sync", 1, 0, {devframes::StateSync(code, 1, {1, 0, 4}, {1, 1, 2}, {2, 3}, 3)}},
      {"call_record", 1, 0, {devframes::CallRecord(code, 3, rec)}},
      {"answer_then_call", 1, 0,
       {devframes::Answer(code, 4, 2), devframes::CallInfo(code, 5, "8003", "10086", 1, 3)}},
      {"stray_then_call", 1, 0, {TBytes{0x33, 0x44, 0x55}, devframes::CallInfo(code, 6, "8003", "1", 1, 2)}},
      {"dial_answer", 1, 0, {devframes::CloudAnswer("TLV000001", cmdCloudAnswer, 0x0106, code, 1)}},
      {"login_request", 1, 0, {BuildLoginRequest(code, 1, "8003", "123456", "1.0.0.1")}},
  };
  for (const auto& s : seeds) {
    // The frames follow the two bytes with nothing between them, as in one datagram, so the cutter
    // has to find each boundary.
    TBytes data{s.selector, s.seq};
    for (const auto& f : s.frames) data.insert(data.end(), f.begin(), f.end());
    std::string path = dir + "/" + s.name;
    FILE* f = std::fopen(path.c_str(), "wb");
    // A failed open or short write stops the run with 1; seeds already written stay.
    if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size()) {
      std::perror(path.c_str());
      return 1;
    }
    std::fclose(f);
  }
  return 0;
}
