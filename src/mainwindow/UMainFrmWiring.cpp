// Where the main window is tied to the rest of the program: what the device
// link, the notices, the pop-up, the customer dialog and the download threads
// tell the frame and its pages, and what the pages ask of the download module.
// The lower modules only offer hooks; they are set here, and only here.
#include <QColor>
#include <QIcon>
#include <QFrame>
#include <QLabel>
#include <QPalette>
#include <QProgressBar>

#include <algorithm>
#include <cstdint>

#include "common/Util.h"
#include "customers/UCallHint.h"
#include "customers/UCustomerPage.h"
#include "customers/UCustomersRes.h"
#include "customers/UEditCustomer.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/UNotices.h"
#include "downloads/UDownloadDBThread.h"
#include "downloads/UDownloadRecFileThread.h"
#include "downloads/UEditUp.h"
#include "downloads/UDeviceDownload.h"
#include "mainwindow/UDevicesWiring.h"
#include "mainwindow/UFrameControls.h"
#include "mainwindow/UMainFrm.h"
#include "monitor/UStateSynFrm.h"
#include "records/URecordPage.h"

namespace {

void SetPaneLook(TStatusPane* w, const QString& caption, int64_t rgb) {
  w->setText(caption);
  if (rgb < 0) return;
  const QColor c = QColor::fromRgb(static_cast<QRgb>(rgb));
  QPalette pal = w->palette();
  pal.setColor(QPalette::WindowText, c);
  pal.setColor(QPalette::Text, c);
  pal.setColor(QPalette::ButtonText, c);
  w->setPalette(pal);
}

}  // namespace

void TfrmMain::SetCallArea(const char* picture, const QString& number, bool clearDialNo) {
  pnlPhoneStat->setProperty("picture", QString::fromLatin1(picture));
  if (*picture) {
    InitCustomersResources();
    pnlPhoneStat->setStyleSheet(QStringLiteral("#pnlPhoneStat { border-image: url(:/customers/%1.svg); }")
                                    .arg(QString::fromLatin1(picture)));
  } else {
    pnlPhoneStat->setStyleSheet(QString());
  }
  lblName->setText(number);
  if (clearDialNo) lblNo->clear();
}

namespace {
// The window whose hooks are set; a window that is freed clears only its own.
const TfrmMain* wiredBy = nullptr;
}  // namespace

void TfrmMain::WireHooks() {
  wiredBy = this;
  // The notices: status panes and the call pop-up.
  NoticeHooks.SetStatusPane = [this](const char* name, const QString& caption, int64_t rgb) {
    if (TStatusPane* p = PaneByName(name)) SetPaneLook(p, caption, rgb);
  };
  NoticeHooks.ShowCallHint = [](uint8_t kind, const std::string& number, int32_t key) {
    ShowCallHint(kind, number, key);
  };
  NoticeHooks.CloseCallHint = [] { CloseCallHint(); };
  NoticeHooks.CallHintShows = [](int32_t key, const std::string& number) {
    return frmCallHint && frmCallHint->FCallKey == key && frmCallHint->FNumber == number;
  };
  // The link after a fresh login.
  LoginInfoHook = [this] { ShowLoginInfo(); };

  // The pop-up and the customer dialog write the call area and the dial pad.
  CallHintHooks.SetCallArea = [this](const char* picture, const QString& number, bool clearDialNo) {
    SetCallArea(picture, number, clearDialNo);
  };
  CallHintHooks.CustomerListChanged = [this] { CustomerPage->btnSearchClick(); };
  // The customer dialog's dial buttons dial through the pad; the device page
  // names its downloads as the record browser does and shows the frame's picture.
  WireDialPad(DialPad);
  WireDevicePageHooks();
  DevicePageHooks.DownloadIcon = [this] { return QIcon(icons_.FDownloadIcon); };

  // The download threads report to the record page and through the frame.
  TDownloadDBThread::ShowMessageHook = [this](const QString& title, const QString& text, int kind) {
    ShowThreadMessage(title, text, kind);
  };
  TDownloadDBThread::RefreshRecordsHook = [this] { RecordPage->RefreshRecordsAfterSync(); };
  // After a batch of recordings the current page is read again, so the records show as downloaded.
  TDownloadRecFileThread::RefreshRecordsHook = [this] { RecordPage->RefreshRecordsAfterSync(); };

  // What the record page asks of the download module.
  TRecordPageLinks& links = RecordPage->Links;
  links.SyncRecords = [] { StartRecordSync(); };
  links.DownloadRunning = [] { return FormEditUp && FormEditUp->isVisible(); };
  links.QueueDownloads = [](const std::vector<std::string>& items) {
    if (!RecFileQueue) return false;
    RecFileQueue->Append(items);
    return true;
  };
  links.StartDownloads = [](const QString& caption) {
    TFormEditUp::Start(caption, QString(), RecFileQueue ? RecFileQueue->Count() : 0);
    if (DownloadRecFileThread) DownloadRecFileThread->Resume();
  };
  // The exports of the record page show their progress in the status bar.
  links.ShowProgress = [this](int64_t done, int64_t total) {
    const int max = static_cast<int>(std::clamp<int64_t>(total, 0, INT32_MAX));
    if (pbMisc->maximum() != max) pbMisc->setRange(0, max);
    pbMisc->setValue(static_cast<int>(std::clamp<int64_t>(done, 0, max)));
    pbMisc->show();
  };
  links.HideProgress = [this] { pbMisc->hide(); };

  // The seat-state page's refresh reloads the line parameters.
  LoadLineParamsHook = [this](int line) { LoadLineParams(line); };
}

void TfrmMain::UnwireHooks() {
  // Only what reaches this window; the pop-up entries need none.
  if (wiredBy != this) return;
  wiredBy = nullptr;
  NoticeHooks.SetStatusPane = {};
  LoginInfoHook = {};
  CallHintHooks = {};
  WireDialPad(nullptr);
  DevicePageHooks.QueueItems = {};
  DevicePageHooks.DownloadIcon = {};
  TDownloadDBThread::ShowMessageHook = {};
  TDownloadDBThread::RefreshRecordsHook = {};
  TDownloadRecFileThread::RefreshRecordsHook = {};
  LoadLineParamsHook = {};
}
