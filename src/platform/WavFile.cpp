/*
 * Turns RIFF/WAVE bytes into interleaved 16-bit samples, and writes such files from stored bytes.
 * ReadWavFile loads the whole file and hands it to ParseWav, which walks the chunks, takes the
 * format from "fmt " and returns once "data" is decoded, so later chunks are not looked at.
 * Failures go through Fail, which pairs a result code with a text. WriteWavFile builds the file in
 * memory and fills in the RIFF size when the length is known.
 */
#include "platform/WavFile.h"

#include <cstring>
#include <fstream>

#include "platform/G711.h"

namespace {

// Built by shifts, so neither the host's byte order nor the alignment of p matters: 44 AC 00 00
// gives 44100. The caller makes sure four bytes are there.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

TWavRead Fail(TWavRead r, std::string* error, const char* why) {
  if (error) *error = why;
  return r;
}

// True when four bytes are printable ASCII, as chunk IDs are; ParseWav uses it to tell an ID from
// a pad byte.
bool IdLike(const uint8_t* p) {
  for (int i = 0; i < 4; ++i)
    if (p[i] < 0x20 || p[i] > 0x7E) return false;
  return true;
}

void PutLe(std::vector<uint8_t>& b, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

TWavRead ParseWav(const uint8_t* d, size_t size, TWavAudio& out, std::string* error) {
  // Cleared first, so a failed parse leaves no samples from an earlier file.
  out = TWavAudio{};
  if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
    return Fail(TWavRead::NotWav, error, "not a RIFF/WAVE file");
  // The RIFF size is not trusted: the chunks are walked up to the end of the file.
  size_t pos = 12;
  bool haveFmt = false;
  int blockAlign = 0;
  // A whole 8-byte chunk header must fit, which also keeps size - body from wrapping below zero.
  while (pos + 8 <= size) {
    const uint8_t* id = d + pos;
    // Held in 64 bits so that adding it to a position further down cannot overflow.
    const uint64_t len = Le32(d + pos + 4);
    const size_t body = pos + 8;
    const size_t avail = size - body;
    if (std::memcmp(id, "fmt ", 4) == 0) {
      if (len < 16 || avail < 16) return Fail(TWavRead::Broken, error, "fmt chunk too short");
      const uint8_t* f = d + body;
      out.formatTag = Le16(f);
      out.channels = Le16(f + 2);
      out.sampleRate = static_cast<int>(Le32(f + 4));
      blockAlign = Le16(f + 12);
      out.bitsPerSample = Le16(f + 14);
      // The extensible form keeps the real coding in the first two bytes of its sub-format GUID,
      // at offset 24; 40 bytes cover that GUID.
      if (out.formatTag == 0xFFFE && len >= 40 && avail >= 40) out.formatTag = Le16(f + 24);  // extensible
      haveFmt = true;
    } else if (std::memcmp(id, "data", 4) == 0) {
      // The samples are decoded on the spot, so their format must be known by now.
      if (!haveFmt) return Fail(TWavRead::Broken, error, "data chunk before the fmt chunk");
      const bool alaw = out.formatTag == 6 && out.bitsPerSample == 8;
      const bool ulaw = out.formatTag == 7 && out.bitsPerSample == 8;
      const bool pcm8 = out.formatTag == 1 && out.bitsPerSample == 8;
      const bool pcm16 = out.formatTag == 1 && out.bitsPerSample == 16;
      if (!alaw && !ulaw && !pcm8 && !pcm16) return Fail(TWavRead::Unsupported, error, "coding not read here");
      if (out.channels < 1 || out.channels > 2 || out.sampleRate < 1000 || out.sampleRate > 192000)
        return Fail(TWavRead::Broken, error, "bad channel count or sample rate");
      const int bytesPerSample = out.bitsPerSample / 8;
      // The frame size is worked out from the sample size and channels whatever the header says;
      // 16-bit stereo gives 4.
      if (blockAlign != bytesPerSample * out.channels) blockAlign = bytesPerSample * out.channels;
      size_t n = static_cast<size_t>(len);
      if (len > avail) {
        n = avail;
        out.truncated = true;
      }
      // Only whole frames count: 1003 bytes of 16-bit stereo give 250 frames, 500 samples, and the
      // last 3 bytes are dropped.
      const size_t frames = n / static_cast<size_t>(blockAlign);
      const size_t count = frames * static_cast<size_t>(out.channels);
      out.samples.resize(count);
      const uint8_t* s = d + body;
      if (alaw) g711::DecodeAlaw(s, count, out.samples.data());
      else if (ulaw) g711::DecodeUlaw(s, count, out.samples.data());
      else if (pcm8)
        for (size_t i = 0; i < count; ++i) out.samples[i] = static_cast<int16_t>((s[i] - 128) << 8);
      else
        for (size_t i = 0; i < count; ++i) out.samples[i] = static_cast<int16_t>(Le16(s + 2 * i));
      return TWavRead::Ok;
    }
    // Next chunk: the body and its pad byte when the size is odd.
    uint64_t next = static_cast<uint64_t>(body) + len + (len & 1);
    // Some writers leave the pad byte out: take the chunk that starts right after the body then.
    if ((len & 1) && next + 4 <= size && !IdLike(d + next) && IdLike(d + next - 1)) --next;
    // A body at 20 with 5 bytes puts next at 26, or at 25 without the pad byte. A chunk that runs
    // past the end leaves nothing to walk.
    if (next > size) break;
    pos = static_cast<size_t>(next);
  }
  return Fail(TWavRead::Broken, error, haveFmt ? "no data chunk" : "no fmt chunk");
}

TWavRead ReadWavFile(const std::string& path, TWavAudio& out, std::string* error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return Fail(TWavRead::CannotOpen, error, "cannot open the file");
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (f.bad()) return Fail(TWavRead::CannotOpen, error, "cannot read the file");
  return ParseWav(data.data(), data.size(), out, error);
}

bool WriteWavFile(const std::string& path, int formatTag, int channels, int sampleRate, int bitsPerSample,
                  const std::vector<uint8_t>& data,
                  const std::vector<std::pair<std::string, std::vector<uint8_t>>>& chunksBefore,
                  int64_t dataSizeField) {
  std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  auto chunk = [&](const std::string& id, const std::vector<uint8_t>& body) {
    b.insert(b.end(), id.begin(), id.end());
    // The size field leaves the pad byte out, as RIFF wants.
    PutLe(b, static_cast<uint32_t>(body.size()), 4);
    b.insert(b.end(), body.begin(), body.end());
    if (body.size() & 1) b.push_back(0);
  };
  std::vector<uint8_t> fmt;
  const int bytes = bitsPerSample / 8;
  PutLe(fmt, static_cast<uint32_t>(formatTag), 2);
  PutLe(fmt, static_cast<uint32_t>(channels), 2);
  PutLe(fmt, static_cast<uint32_t>(sampleRate), 4);
  PutLe(fmt, static_cast<uint32_t>(sampleRate * channels * bytes), 4);
  PutLe(fmt, static_cast<uint32_t>(channels * bytes), 2);
  PutLe(fmt, static_cast<uint32_t>(bitsPerSample), 2);
  if (formatTag != 1) PutLe(fmt, 0, 2);  // cbSize, as G.711 writers put it
  for (const auto& [id, body] : chunksBefore) chunk(id, body);
  chunk("fmt ", fmt);
  // Written by hand instead of through chunk, because the size field may be told to differ from
  // the bytes stored.
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  PutLe(b, static_cast<uint32_t>(dataSizeField >= 0 ? dataSizeField : static_cast<int64_t>(data.size())), 4);
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  // The RIFF size counts what follows its own 8 bytes: a 44-byte PCM file without samples gets 36.
  const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
  for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // A failed open leaves the stream in a failed state, so this reports it along with a failed
  // write.
  return static_cast<bool>(f);
}
