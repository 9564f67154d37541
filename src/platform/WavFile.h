#pragma once
// WAV files as the recording device writes them (and the common PCM ones):
// RIFF chunks in any order before "data", pad bytes after odd-sized chunks,
// G.711 A-law, µ-law, 8-bit and 16-bit PCM, one or two channels. A data chunk
// that claims more than the file holds gives the samples that are there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct TWavAudio {
  int formatTag = 0;  // 1 PCM, 6 A-law, 7 µ-law
  int channels = 0;
  int sampleRate = 0;
  int bitsPerSample = 0;
  std::vector<int16_t> samples;  // decoded, interleaved
  bool truncated = false;        // the data chunk ran past the end of the file
  size_t Frames() const { return channels > 0 ? samples.size() / static_cast<size_t>(channels) : 0; }
  int64_t DurationMs() const { return sampleRate > 0 ? static_cast<int64_t>(Frames()) * 1000 / sampleRate : 0; }
};

enum class TWavRead {
  Ok,
  NotWav,       // not a RIFF/WAVE file: another player may know it
  Unsupported,  // a WAV file of a coding not read here (another player may know it)
  Broken,       // a WAV file that cannot be played (no fmt or data chunk, bad fields)
  CannotOpen,   // missing or unreadable
};

TWavRead ParseWav(const uint8_t* data, size_t size, TWavAudio& out, std::string* error = nullptr);
TWavRead ReadWavFile(const std::string& path, TWavAudio& out, std::string* error = nullptr);

// Writes a WAV file (for tests and tools): the samples as stored bytes, with the
// pad byte when the data size is odd; dataSizeField overrides the data chunk's size.
bool WriteWavFile(const std::string& path, int formatTag, int channels, int sampleRate, int bitsPerSample,
                  const std::vector<uint8_t>& data, const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunksBefore = {},
                  int64_t dataSizeField = -1);
