#pragma once
// A real sound output for tests: a private PulseAudio daemon (Debian's
// pulseaudio) with one null sink at 8000 Hz mono, and recordings of that
// sink's monitor with parec (pulseaudio-utils).
//
//   PulseServer& pulse = PulseServer::Get();
//   ASSERT_TRUE(pulse.Running()) << pulse.Error();
//   PulseServer::Recording rec(pulse);
//   ... play through MakeSoundCardSink() ...
//   std::vector<int16_t> heard = rec.Stop();
//
// The daemon is one per test process: Qt Multimedia connects to a sound
// server once, when the process first asks for an audio device. It is started
// by the first Get(), lives in a temporary folder of its own (runtime, state,
// configuration and home of the daemon all there, so nothing of the system's
// or the user's sound set-up is read or changed and test processes running at
// the same time do not meet), and is stopped by the test main once every test
// has run (EndBeforeExit); then PULSE_SERVER, which points this process at it,
// is put back as it was. Start it before anything else of the process touches
// audio.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

class PulseServer {
 public:
  static constexpr int kRate = 8000;

  static PulseServer& Get();
  // Stops the daemon, if this process started one, and waits until Qt
  // Multimedia's connection to it has closed. Called by the test main after
  // the last test and before the exit handlers: Qt tears its sound-server
  // connection down there without holding its own lock, which aborts inside
  // libpulse now and then when the server still talks (a state change after
  // the last stream); a server that has gone leaves that connection nothing
  // to do.
  static void EndBeforeExit();
  bool Running() const { return pid_ > 0; }
  const std::string& Error() const { return error_; }
  const std::string& Server() const { return server_; }  // "unix:<socket>"
  // Playback streams open on the server now (pactl); -1 when it cannot be asked.
  int PlaybackStreams() const;

  // Records the null sink's monitor (s16le, 8000 Hz, mono) from construction to Stop.
  class Recording {
   public:
    explicit Recording(PulseServer& server);
    ~Recording();
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;
    bool Started() const { return pid_ > 0; }
    // Samples recorded so far (the recording goes on).
    std::vector<int16_t> Now() const;
    std::vector<int16_t> Stop();

   private:
    pid_t pid_ = -1;
    std::string file_;
  };

  PulseServer(const PulseServer&) = delete;
  PulseServer& operator=(const PulseServer&) = delete;
  ~PulseServer();

 private:
  PulseServer();
  void Shutdown();

  pid_t pid_ = -1;
  std::string dir_, server_, error_;
  bool hadServerEnv_ = false;
  std::string oldServerEnv_;
};

// Where the sound starts and stops in a recording, and the longest silence between.
struct THeard {
  size_t first = 0, last = 0;  // first and one past the last sample above the threshold
  size_t longestSilence = 0;   // longest run of samples at or below it, between first and last
  bool Any() const { return last > first; }
  double Seconds() const { return static_cast<double>(last - first) / PulseServer::kRate; }
};
THeard Listen(const std::vector<int16_t>& samples, int threshold = 0, size_t from = 0);
