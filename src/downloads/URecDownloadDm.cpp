#include "downloads/URecDownloadDm.h"

TdmRecDownload* dmRecDownload = nullptr;

TdmRecDownload::TdmRecDownload(QObject* owner) : QObject(owner) { setObjectName("dmRecDownload"); }

TdmRecDownload::~TdmRecDownload() = default;
