#pragma once
// Line parameters of every device line, filled after login (LoadLineParams)
// and read by the record query, the seat-state page and the monitoring panels.
// User-interface thread only.
#include <array>

#include "devicelink/UFrames.h"

extern std::array<TLineParam, LineTableSize> LineTable;

// How long LoadLineParams waits for each try of a line (3000 ms).
extern int LineParamTimeoutMs;
