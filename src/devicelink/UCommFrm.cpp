#include "devicelink/UCommFrm.h"

TfrmComm* frmComm = nullptr;

TfrmComm::TfrmComm(QObject* owner) : QObject(owner) { setObjectName("frmComm"); }

TfrmComm::~TfrmComm() = default;
