#include "mainwindow/UPropIni.h"

#include <stdexcept>

#include "common/Gbk.h"
#include "common/IniFile.h"
#include "common/Util.h"

namespace {
constexpr const char* kSection = "System";
}

std::string PropIniFileName() { return DataPath + "Prop.ini"; }

void LoadSettingsFile(const std::string& fileName, TParas& paras, int32_t& popupIn, int32_t& popupOut) {
  const TIniFile ini(fileName);
  popupIn = ini.ReadInteger(kSection, "PopupIn", 1);
  popupOut = ini.ReadInteger(kSection, "PopupOut", 1);
  paras.HostIP = ini.ReadString(kSection, "Host", "192.168.1.253");
  paras.UserName = ini.ReadString(kSection, "User", "");
  paras.SavePassword = ini.ReadInteger(kSection, "SavePassword", 0);
  // For other values the stored text is not read and paras.Password keeps what it held before the
  // call.
  if (paras.SavePassword == 1) {
    try {
      paras.Password = UnscrambleText(ini.ReadString(kSection, "Password", ""), ScrambleKey);
    } catch (const std::invalid_argument&) {
      paras.Password = "";  // not a scrambled text: no stored password
    }
  }
  paras.AutoDownload = ini.ReadInteger(kSection, "AutoDownload", 0);
  const int32_t now32 = static_cast<int32_t>(static_cast<uint32_t>(LocalToUnixTime(NowLocal())));
  paras.AutoDownloadTime = ini.ReadInteger(kSection, "AutoDownloadTime", now32);
}

bool SaveSettingsFile(const std::string& fileName, const TParas& paras, int32_t popupIn, int32_t popupOut,
                      const std::string& recordsPath) {
  TIniFile ini(fileName);
  bool ok = true;
  // The write stands before "&& ok", so it runs even after an earlier one failed; the result is
  // true only if all of them succeeded.
  ok = ini.WriteString(kSection, "Host", paras.HostIP.str()) && ok;
  ok = ini.WriteString(kSection, "User", paras.UserName.str()) && ok;
  ok = ini.WriteInteger(kSection, "SavePassword", paras.SavePassword) && ok;
  // Unless SavePassword is 1, an empty text is written, which overwrites a password stored
  // earlier.
  ok = ini.WriteString(kSection, "Password",
                       paras.SavePassword == 1 ? ScrambleText(paras.Password.str(), ScrambleKey) : std::string()) &&
       ok;
  ok = ini.WriteInteger(kSection, "PopupIn", popupIn) && ok;
  ok = ini.WriteInteger(kSection, "Popupout", popupOut) && ok;
  // The path is held as UTF-8 and converted to GBK for the file.
  ok = ini.WriteString(kSection, "RecordFileDir", gbk::FromUtf8(recordsPath)) && ok;
  ok = ini.WriteInteger(kSection, "AutoDownloadTime",
                        static_cast<int32_t>(static_cast<uint32_t>(paras.AutoDownloadTime))) &&
       ok;
  ok = ini.WriteInteger(kSection, "AutoDownload", paras.AutoDownload) && ok;
  return ok;
}

void LoadSettings() { LoadSettingsFile(PropIniFileName(), Paras, PopupIn, PopupOut); }

void SaveSettings() {
  if (!SaveSettingsFile(PropIniFileName(), Paras, PopupIn, PopupOut, RecordsPath))
    WriteLog("Settings could not be written to " + PropIniFileName());
}
