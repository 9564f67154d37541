#pragma once
// Window-free pieces of the login: texts of the device's answers and the
// choice of the local address.
#include <QString>
#include <QStringList>
#include <string>

// The dialog text for a refused login (status 2..8, translated); for any other
// status the previous text.
QString LoginStatusText(int status, const QString& previous);
// The first local address that starts with the device address up to and
// including its last "."; current when none does.
std::string PickLocalIP(const std::string& hostIP, const QStringList& localAddresses,
                        const std::string& current);

// Status-bar texts of the login data (shown untranslated).
QString ChannelPaneText(uint16_t channelNo, const std::string& channelNameGbk);
QString LevelPaneText(int userLevel);
QString DownloadPaneText(int downloadLevel);
