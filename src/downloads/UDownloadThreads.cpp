#include "downloads/UDownloadThreads.h"

#include "downloads/UDownloadDBThread.h"
#include "downloads/UDownloadRecFileThread.h"

void CreateDownloadThreads(QObject* owner) {
  if (!DownloadDBThread) DownloadDBThread = new TDownloadDBThread();
  if (!RecFileQueue) RecFileQueue = new TRecFileQueue();
  if (!DownloadRecFileThread) new TDownloadRecFileThread(*RecFileQueue, owner);
}

void FreeDownloadThreads() {
  delete DownloadDBThread;
  DownloadDBThread = nullptr;
  // The thread clears DownloadRecFileThread when it is freed; then its queue goes.
  delete DownloadRecFileThread;
  delete RecFileQueue;
  RecFileQueue = nullptr;
}
