#pragma once
// The settings file "Data/Prop.ini", section "System": reading into and writing
// from the settings record, the pop-up flags and the recordings folder.
#include <cstdint>
#include <string>

#include "common/UGlobals.h"

// DataPath + "Prop.ini".
std::string PropIniFileName();

struct TSettingsValues {
  TParas* paras = nullptr;
  int32_t* popupIn = nullptr;
  int32_t* popupOut = nullptr;
};

// Reads PopupIn, PopupOut, Host, User, SavePassword, Password (only when
// SavePassword is 1), AutoDownload and AutoDownloadTime. A missing file or key
// reads as its default; a Password that does not unscramble reads as empty.
void LoadSettingsFile(const std::string& fileName, TParas& paras, int32_t& popupIn, int32_t& popupOut);

// Writes every key in the file's order. recordsPath is stored as RecordFileDir
// (never read back). False when the file could not be written.
bool SaveSettingsFile(const std::string& fileName, const TParas& paras, int32_t popupIn, int32_t popupOut,
                      const std::string& recordsPath);

// Reads Data/Prop.ini into Paras, PopupIn and PopupOut.
void LoadSettings();
// Writes Paras, PopupIn, PopupOut and RecordsPath to Data/Prop.ini; a failure is logged.
void SaveSettings();
