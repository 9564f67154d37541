/*
 * Supplies the texts and the address choice of the login as free functions that keep no state of
 * their own. TfrmMain::Login passes its current message and local address in, and both come back
 * unchanged when nothing better is found. TfrmMain::ShowLoginInfo puts the pane texts into the
 * status bar.
 */
#include "devicelink/ULoginLogic.h"

#include "common/Gbk.h"
#include "common/Util.h"

QString LoginStatusText(int status, const QString& previous) {
  switch (status) {
    case 2: return _("账号不存在！");
    case 3: return _("密码错误！");
    case 4: return _("随机码错误");
    case 5: return _("未登录！");
    case 6: return _("账号未使能！");
    case 7: return _("其他电脑正在使用此账号！");
    case 8: return _("账号编号错误（通道号错误）");
    default: return previous;
  }
}

std::string PickLocalIP(const std::string& hostIP, const QStringList& localAddresses,
                        const std::string& current) {
  const size_t dot = hostIP.rfind('.');
  // Without a dot there is no network part to compare, so the current address stays.
  if (dot == std::string::npos) return current;
  // The prefix keeps its dot, so one ending in "1." cannot match an address whose next part is 12.
  const QString prefix = QString::fromStdString(hostIP.substr(0, dot + 1));
  for (const QString& a : localAddresses)
    if (a.startsWith(prefix)) return a.toStdString();
  return current;
}

QString ChannelPaneText(uint16_t channelNo, const std::string& channelNameGbk) {
  return QString::fromUtf8("通道名称：") + QString::asprintf("(#%d)", channelNo) +
         (channelNameGbk.empty() ? QString::fromUtf8("无") : gbk::ToQ(channelNameGbk));
}

QString LevelPaneText(int userLevel) {
  switch (userLevel) {
    case 0: return QString::fromUtf8("等级：普通座席");
    case 1: return QString::fromUtf8("等级：班长座席");
    case 2: return QString::fromUtf8("等级：经理座席");
    default: return QString::fromUtf8("等级：未知");
  }
}

QString DownloadPaneText(int downloadLevel) {
  switch (downloadLevel) {
    case 0: return QString::fromUtf8("下载权限：无");
    case 1: return QString::fromUtf8("下载权限：本席允许");
    case 2: return QString::fromUtf8("下载权限：本组允许");
    case 3: return QString::fromUtf8("下载权限：所有允许");
    default: return QString::fromUtf8("下载权限：未知");
  }
}
