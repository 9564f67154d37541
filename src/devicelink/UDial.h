#pragma once
// The cloud-seat dial: the DialRequest for a number on the seat's own line,
// sent to the cloud-seat port, and the device's answer.
#include <QString>

#include <functional>
#include <string>
#include <string_view>

class TfrmComm;

// The number fits the request's 32-byte field (GBK bytes).
bool DialNumberFits(std::string_view numberGbk);

enum class TDialOutcome {
  Accepted,  // answered with status 1
  Refused,   // answered with another status
  NoAnswer,  // no answer in time, or the link was busy
  TooLong,   // longer than its field: nothing sent
  NoLink,    // no link to send on
};

// Builds the DialRequest for the number (carriage returns already removed) with
// the seat's channel, line and login code and the next sequence number, sends
// it to the cloud-seat port and waits up to 3000 ms. User-interface thread.
TDialOutcome SendDialRequest(TfrmComm* comm, const std::string& numberGbk);

// The customer dialog's dial buttons: puts the number into the main window's
// dial pad and dials it. Set where the program is put together.
extern std::function<void(const QString& number)> DialNumberHook;
