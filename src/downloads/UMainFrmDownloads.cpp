/*
 * Links the synchronise button to StartRecordSync and brings the call-log grid up to date once a
 * synchronisation has replaced the records.
 */
#include <QPushButton>
#include <QTableView>

#include "common/Util.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "downloads/UDownloadDBThread.h"
#include "mainwindow/UMainFrm.h"

void TfrmMain::SetupDownloads() {
  if (btnSynCall) connect(btnSynCall, &QPushButton::clicked, this, [this] { btnSynCallClick(); });
}

void TfrmMain::btnSynCallClick() { StartRecordSync(); }

void TfrmMain::ShowThreadMessage(const QString& title, const QString& text, int kind) {
  ShowMsgBox(title, text, kind);
}

void TfrmMain::RefreshRecordsAfterSync() {
  // The early return comes before the grid is disabled, and the re-enable follows the catch, so a
  // failed reload cannot leave it greyed out.
  try {
    if (!qryCallLog || !qryCallLog->IsOpen()) return;
    if (dbGridCallLog) dbGridCallLog->setEnabled(false);
    mlCBarLogNumChanged();  // loads the page the page bar shows
  } catch (...) {
  }
  if (dbGridCallLog) dbGridCallLog->setEnabled(true);
}
