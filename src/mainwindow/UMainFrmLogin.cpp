// The login of TfrmMain: the dialog loop, the status-bar login data and the
// line parameters.
#include <QLabel>

#include <algorithm>
#include <optional>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/UIPv4.h"
#include "common/Util.h"
#include "data/URecDevices.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/ULineTable.h"
#include "devicelink/ULoginFrm.h"
#include "devicelink/ULoginLogic.h"
#include "devicelink/UNotices.h"
#include "mainwindow/UFrameControls.h"
#include "mainwindow/UMainFrm.h"
#include "mainwindow/UProgressFrm.h"

namespace {
constexpr int LoginWaitMs = 3000;
constexpr int LineParamTries = 3;

// A pane of the frame by its name: caption only.
void SetStatusPane(const TfrmMain* f, const char* name, const QString& caption) {
  if (TStatusPane* p = f->PaneByName(name)) p->setText(caption);
}

// Item 1 of the recordings group: the cloud-seat state page.
void SetStatePageItem(TGroupBar* group, bool visible, const QString* caption) {
  if (!group || group->Count() < 2) return;
  group->SetItemVisible(1, visible);
  if (caption) group->SetItemCaption(1, *caption);
}
}  // namespace

bool TfrmMain::Login() {
  TParas L = Paras;
  if (ShowLoginDialog(0, QString(), L) != LoginResultRetry) return false;
  if (Paras.ClientVersion.empty()) Paras.ClientVersion = TOLVEK_VERSION;
  QString text;
  for (;;) {
    // Only a dotted quad is a device address; anything else fails before a byte is sent.
    const std::optional<std::string> host = CheckedIPv4(L.HostIP.str());
    if (host) Paras.HostIP = std::string_view(*host);  // the request goes to the typed address
    const uint8_t seq = NextSeqNo();
    const TBytes req =
        BuildLoginRequest("", seq, L.UserName.str(), L.Password.str(), Paras.ClientVersion);
    const bool answered = host && frmComm && frmComm->SendAndWait(req.data(), req.size(), seq, LoginWaitMs);
    if (!answered) {
      text = _("连接设备失败！");
    } else {
      const TByteSpan answer(frmComm->ReplyBuffer.data(),
                             std::min<size_t>(frmComm->ReplyLength, AnswerLongSize));
      const int status = AnswerStatus(answer);
      TLoginAnswer a;
      if (status == 1 && DecodeLoginAnswer(answer, a)) {
        {
          std::lock_guard g(ParasLock);
          ApplyLoginAnswer(a, Paras);
          Paras.UserName = std::string_view(L.UserName.str());
          Paras.Password = std::string_view(L.Password.str());
          // The account name is the seat's line number.
          Paras.LineNo = std::string_view(Paras.UserName.str());
        }
        LoadLineParams(Paras.SyncLevel == 1 ? Paras.ChannelNo : -1);
        QStringList locals;
        GetLocalIPList(locals);
        Paras.LocalIP = PickLocalIP(Paras.HostIP.str(), locals, Paras.LocalIP);
        Paras.SavePassword = L.SavePassword;
        if (lbUser) {
          lbUser->setText(_("欢迎您：%s").replace("%s", gbk::ToQ(L.UserName.str())));
          const QFont f = lbUser->font();
          const int size = f.pointSize() > 0 ? f.pointSize() : f.pixelSize();
          lbUser->move(width() - static_cast<int>(lbUser->text().size()) * size - 30, lbUser->y());
        }
        return true;
      }
      // A status 1 without a login code is no usable login either.
      text = status == 1 ? _("连接设备失败！") : LoginStatusText(status, text);
    }
    if (ShowLoginDialog(1, text, L) != LoginResultRetry) return false;
  }
}

void TfrmMain::ShowLoginInfo() {
  SetStatusPane(this, "pnlChanel", ChannelPaneText(Paras.ChannelNo, Paras.ChannelName.str()));
  SetStatusPane(this, "pnllevel", LevelPaneText(Paras.UserLevel));
  SetStatusPane(this, "pnlLineNo",
                QString::fromUtf8("线路号：%1").arg(gbk::ToQ(Paras.LineNo.str())));
  TGroupBar* group = gbRecDown;
  const bool statePage = Paras.SyncLevel == 2 || Paras.SyncLevel == 3;
  switch (Paras.SyncLevel) {
    case 0:
      SetStatePageItem(group, statePage, nullptr);
      SetStatusPane(this, "pnlSyn", QString::fromUtf8("同步状态：不允许"));
      break;
    case 1:
      SetStatePageItem(group, statePage, nullptr);
      break;
    case 2: {
      const QString caption = QString::fromUtf8("本组云坐席状态");
      SetStatePageItem(group, statePage, &caption);
      break;
    }
    case 3: {
      const QString caption = QString::fromUtf8("全部云坐席状态");
      SetStatePageItem(group, statePage, &caption);
      break;
    }
    default:
      SetStatePageItem(group, statePage, nullptr);
      SetStatusPane(this, "pnlSyn", QString::fromUtf8("同步状态：未知"));
      break;
  }
  SetStatusPane(this, "pnlFtplevel", DownloadPaneText(Paras.DownloadLevel));
  SetStatusPane(this, "pnlIP", QString::fromUtf8("IP: %1").arg(gbk::ToQ(Paras.HostIP.str())));
  if (!dmRec) return;
  try {
    UpdateDeviceAddress(dmRec->Conn, Paras.HostIP.str());
  } catch (const std::exception&) {
    ShowInfo(_("设备信息更新失败，请至[录音管理] - [设备管理]中\r\n手动修改设备信息，否则将影响录音下载功能！"));
  }
}

void TfrmMain::LoadLineParams(int Line) {
  const QString message = _("正在初始化参数，请稍后...");
  int first = 0, last = -1;
  if (Line == -1) {
    // Only lines the table holds are asked for.
    last = std::min<int>(Paras.LineCount, static_cast<int>(LineTableSize)) - 1;
    if (frmProgress) frmProgress->ShowProgress(message, Paras.LineCount);
  } else {
    if (Line >= 0 && Line < static_cast<int>(LineTableSize)) first = last = Line;
    if (frmProgress) frmProgress->ShowProgress(message, 1);
  }
  for (int i = first; i <= last && frmComm; ++i) {
    const uint8_t seq = NextSeqNo();
    const TBytes req = BuildLineParamRequest(Paras.LoginCode.str(), seq, Paras.ChannelNo,
                                             static_cast<uint16_t>(i));
    bool answered = false;
    for (int t = 0; t < LineParamTries && !answered; ++t)
      answered = frmComm->SendAndWait(req.data(), req.size(), seq, LineParamTimeoutMs);
    if (!answered) {
      WriteLog("break i=" + std::to_string(i));
      break;
    }
    TLineParam entry;
    if (DecodeLineParamAnswer(TByteSpan(frmComm->ReplyBuffer.data(), frmComm->ReplyLength), entry))
      LineTable[static_cast<size_t>(i)] = entry;
    if (frmProgress) frmProgress->StepProgress();
  }
  if (Paras.ChannelNo < LineTableSize) LineTable[Paras.ChannelNo].SetLineNo(Paras.UserName.str());
  if (frmProgress) frmProgress->FinishProgress();
}
