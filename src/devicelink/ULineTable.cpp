/*
 * Defines the zeroed line table, whose unfilled entries read as empty text, and its timeout.
 */
#include "devicelink/ULineTable.h"

std::array<TLineParam, LineTableSize> LineTable{};
int LineParamTimeoutMs = 3000;
