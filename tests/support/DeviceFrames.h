#pragma once
// Frames the device sends, built from the same layouts as the codec reads them.
// Used by the simulated device, by tests that craft frames and by the fuzz
// seed generator (so: no Qt here).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "devicelink/UFrames.h"

namespace devframes {

// AnswerFrame: 21 bytes, or 64 (the rest zero) when the status is 1.
TBytes Answer(std::string_view loginCode, uint8_t seq, uint8_t status, uint16_t channel = 0);

struct LoginAnswerFields {
  std::string loginCode = "LC20240611A";
  uint16_t channelNo = 3;
  std::string channelName = "Seat3";
  std::string lineNo = "8003";
  uint8_t userLevel = 0, syncLevel = 1, downloadLevel = 1, listenLevel = 1;
  uint16_t lineCount = 8, monitorLineCount = 8, panelCount = 0;
};
// LoginAnswer: the 64-byte answer with status 1.
TBytes LoginAnswer(const LoginAnswerFields& f, uint8_t seq);

// LineParamAnswer with status 1: 385 bytes.
TBytes LineParamAnswer(std::string_view loginCode, uint8_t seq, uint16_t channel,
                       std::string_view lineName, std::string_view lineNo,
                       std::string_view seatAccount);

TBytes CallInfo(std::string_view loginCode, uint8_t seq, std::string_view lineNo,
                std::string_view number, uint32_t callKey, uint8_t kind);
TBytes CallEnd(std::string_view loginCode, uint8_t seq, std::string_view lineNo);

// StateSyncFrame: n = seats.size() (groups must be as long), m = calls.size().
TBytes StateSync(std::string_view loginCode, uint8_t flags, const std::vector<uint8_t>& seats,
                 const std::vector<uint8_t>& groups, const std::vector<uint8_t>& calls,
                 uint16_t lineTotal);

TBytes CallRecord(std::string_view loginCode, uint8_t seq, const TCallRecord& r);
// The i-th of a run of distinct call records (channel i % 64, calling number
// "1380000" + i, its own start time and file name).
TCallRecord SampleCallRecord(int i);

// A 1074-byte cloud-seat frame (a DialAnswer when cmd is cmdCloudAnswer).
TBytes CloudAnswer(std::string_view accessCode, uint8_t cmd, uint16_t seq,
                   std::string_view loginCode, uint8_t status);

}  // namespace devframes
