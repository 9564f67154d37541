/*
 * Defines the shared variables; paths start empty, pop-up options off.
 */
#include "common/UGlobals.h"

TParas Paras;
std::string AppPath;
std::string DataPath;
std::string RecordsPath;
int32_t PopupIn = 0;
int32_t PopupOut = 0;
