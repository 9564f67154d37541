#include "data/URecdm.h"

TdmRec* dmRec = nullptr;

TdmRec::TdmRec(QObject* owner) : QObject(owner) { setObjectName("dmRec"); }

TdmRec::~TdmRec() = default;
