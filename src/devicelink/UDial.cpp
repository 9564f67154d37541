/*
 * Checks a number, sends it as one dial request and turns the reply's status byte into an outcome.
 */
#include "devicelink/UDial.h"

#include "devicelink/UCommFrm.h"
#include "devicelink/UFrames.h"

std::function<void(const QString& number)> DialNumberHook;

namespace {
constexpr size_t DialNumberWidth = 32;
constexpr int DialWaitMs = 3000;
constexpr size_t DialStatusOffset = 73;
}  // namespace

bool DialNumberFits(std::string_view numberGbk) { return numberGbk.size() <= DialNumberWidth; }

TDialOutcome SendDialRequest(TfrmComm* comm, const std::string& numberGbk) {
  // Must precede the build, which would cut a 33-byte number to 32 and dial another one.
  if (!DialNumberFits(numberGbk)) return TDialOutcome::TooLong;
  if (!comm) return TDialOutcome::NoLink;
  const TLinkIdentity id = ReadLinkIdentity();
  const uint8_t seq = NextSeqNo();
  const TBytes req = BuildDialRequest(CloudAccessCode, seq, id.LoginCode, id.ChannelNo, id.LineNo, numberGbk);
  if (!comm->SendAndWait(req.data(), req.size(), seq, DialWaitMs, comm->Ports().Cloud))
    return TDialOutcome::NoAnswer;
  // The status is byte 73, so a reply needs at least 74 bytes; a shorter one counts as Refused.
  if (comm->ReplyLength > DialStatusOffset && comm->ReplyBuffer[DialStatusOffset] == 1)
    return TDialOutcome::Accepted;
  return TDialOutcome::Refused;
}
