#include "mainwindow/UDevicesWiring.h"

#include <QLabel>
#include <QPointer>

#include "common/UGlobals.h"
#include "devicelink/UDial.h"
#include "downloads/UDeviceDownload.h"
#include "mainwindow/UDialPad.h"
#include "common/URecFileNames.h"
#include "records/URecordingQueue.h"

void WireDevicePageHooks() {
  DevicePageHooks.QueueItems = [](int64_t nid, const std::string& fileName, const std::string& calling,
                                  const std::string& called, int64_t startTime) {
    TRecFile rec;
    if (!ParseRecordFileName(fileName, rec)) return std::vector<std::string>{};
    return RecordingQueueItems(static_cast<int>(nid), fileName, RecordBaseName(calling, called, startTime),
                               RecordFileExtension(fileName), rec);
  };
}

void WireDialPad(TDialPad* pad) {
  if (!pad) {
    DialNumberHook = nullptr;
    return;
  }
  QPointer<TDialPad> p(pad);
  DialNumberHook = [p](const QString& number) {
    if (!p) return;
    p->lblNo->setText(number);
    p->BtnDialClick();
  };
}
