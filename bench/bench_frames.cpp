// Frame cutting and decoding rate: datagrams of a call info and a call end,
// a state sync of 1280 lines and a call record, cut and read as the worker does.
// Every decoded field goes into a checksum that is printed, so that none of the work
// can be left out by the compiler.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <numeric>
#include <string_view>

#include "devicelink/UFrames.h"
#include "support/DeviceFrames.h"

int main() {
  const std::string code = "LC20240611A";
  TBytes two = devframes::CallInfo(code, 1, "8003", "13800138000", 7, 1);
  TBytes end = devframes::CallEnd(code, 2, "8003");
  two.insert(two.end(), end.begin(), end.end());
  std::vector<uint8_t> seats(1280, 1), groups(1280, 2), calls(512, 0);
  TBytes sync = devframes::StateSync(code, 0, seats, groups, calls, 1280);
  TBytes rec = devframes::CallRecord(code, 3, TCallRecord{});
  const TBytes* datagrams[] = {&two, &sync, &rec};

  const int rounds = 200000;
  size_t frames = 0, bytes = 0;
  uint64_t sum = 1469598103934665603ull;  // FNV-1a over everything decoded
  auto mix = [&sum](uint64_t v) { sum = (sum ^ v) * 1099511628211ull; };
  auto mixText = [&mix](std::string_view s) {
    mix(s.size());
    for (unsigned char c : s) mix(c);
  };
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    const TBytes& d = *datagrams[i % 3];
    bytes += d.size();
    for (const TBytes& f : CutFrames(d, code)) {
      ++frames;
      TCallInfo ci;
      TStateSyncData s;
      TCallRecord r;
      std::string line;
      if (DecodeCallInfo(f, ci)) {
        mixText(ci.LineNo);
        mixText(ci.Number);
        mix(ci.CallKey);
        mix(ci.CallKind);
      } else if (DecodeCallEnd(f, line)) {
        mixText(line);
      } else if (DecodeStateSync(f, s)) {
        mix(s.Flags);
        mix(s.RawN);
        mix(s.RawM);
        mix(s.LineTotal);
        // The long arrays by a sum of their bytes, so that the checksum stays a small part of the time.
        mix(std::accumulate(s.Header.begin(), s.Header.end(), uint64_t{0}));
        mix(std::accumulate(s.SeatStates.begin(), s.SeatStates.end(), uint64_t{0}) + s.SeatStates.size());
        mix(std::accumulate(s.Groups.begin(), s.Groups.end(), uint64_t{0}) + s.Groups.size());
        mix(std::accumulate(s.CallStates.begin(), s.CallStates.end(), uint64_t{0}) + s.CallStates.size());
      } else if (DecodeCallRecord(f, r)) {
        mix(r.ChannelID);
        mixText(r.CallingNumber);
        mixText(r.CalledNumber);
        mix(static_cast<uint32_t>(r.StartingTime));
        mix(static_cast<uint32_t>(r.RecordTime));
        mix(r.StartMode);
        mix(r.StopMode);
        mix(r.CallType);
        mixText(r.FileName);
        mix(r.LevelSetUp);
        mixText(r.Text);
      } else {
        mix(0xffu);  // a frame that none of them read
      }
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("bench_frames: %d datagrams, %zu frames, %.1f MB in %.3f s: %.0f frames/s, %.1f MB/s (checksum %016llx)\n",
              rounds, frames, bytes / 1e6, secs, frames / secs, bytes / 1e6 / secs, static_cast<unsigned long long>(sum));
  return 0;
}
