#pragma once
// One download job: device address, FTP account, time range and save folder.
// Plain value record; longer texts are cut to the capacity when copied in.
#include "common/UGlobals.h"
#include "common/Util.h"

struct TDownloadTask {
  ShortString<16> HostIP;
  ShortString<32> FtpUser;
  ShortString<32> FtpPassword;
  TDateTime StartTime = 0;
  TDateTime EndTime = 0;
  ShortString<255> SaveDir;
};
