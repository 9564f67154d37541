// Frame cutting and decoding rate: datagrams of a call info and a call end,
// a state sync of 1280 lines and a call record, cut and read as the worker does.
#include <chrono>
#include <cstdio>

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
      if (!DecodeCallInfo(f, ci) && !DecodeCallEnd(f, line) && !DecodeStateSync(f, s))
        DecodeCallRecord(f, r);
    }
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("bench_frames: %d datagrams, %zu frames, %.1f MB in %.3f s: %.0f frames/s, %.1f MB/s\n",
              rounds, frames, bytes / 1e6, secs, frames / secs, bytes / 1e6 / secs);
  return 0;
}
