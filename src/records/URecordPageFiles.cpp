// The record page's toolbar items that write files: "结果导出" of both tabs (the
// record and statistics workbooks), "录音另存" (save-as of a recording), and the
// button "打开录音目录".
#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QToolBar>
#include <QUrl>

#include <optional>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/URecFileNames.h"
#include "common/Util.h"
#include "common/UtilFile.h"
#include "data/ULongWork.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "platform/XlsxWriter.h"
#include "records/URecordExport.h"
#include "records/URecordPage.h"
#include "records/URecordQuery.h"

namespace {

// The filter of the export's save dialog as the form gives it ("description|mask"
// pairs), and as the Qt dialog takes it.
const char* const ExportDialogFilter = "EXCEL Files(*.xlsx)|*.xlsx";

QString QtFileFilter(const QString& pairs) {
  const QStringList parts = pairs.split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    const QString& desc = parts[i];
    const QString& mask = parts[i + 1];
    filters << (desc.contains(QLatin1Char('(')) ? desc : desc + QStringLiteral(" (") + mask + QLatin1Char(')'));
  }
  return filters.join(QStringLiteral(";;"));
}

QAction* Item(QToolBar* bar, const char* name, const char* caption, bool visible) {
  QAction* a = bar->addAction(_(caption));
  a->setObjectName(QString::fromLatin1(name));
  a->setVisible(visible);
  return a;
}

TExportOutcome NothingToExport() {
  TExportOutcome r;
  r.Status = TExportStatus::NothingToExport;
  return r;
}

std::string LocalPath(const QString& p) { return QFile::encodeName(p).toStdString(); }

// Copies one segment of a recording into target. A target that is the source file
// itself counts as copied and is not touched.
bool CopySegment(const std::string& source, const std::string& target) {
  const QString s = QFileInfo(QFile::decodeName(source.c_str())).canonicalFilePath();
  const QString t = QFileInfo(QFile::decodeName(target.c_str())).canonicalFilePath();
  if (!s.isEmpty() && s == t) return true;
  return CopyFileReplacing(source, target);
}

// Writes a workbook through job on a connection of its own while the page waits, the
// progress pane following it; the outcome, or none when the program is ending.
template <class Job>
std::optional<TExportOutcome> RunExport(TRecordPage* page, Job&& job) {
  TExportOutcome r;
  const TLongWorkResult work = RunLongWork(
      page, [&](sql::Database& db, const xlsx::TProgress& progress) { r = job(db, progress); },
      [page](int64_t done, int64_t total) {
        if (page->Links.ShowProgress) page->Links.ShowProgress(done, total);
      });
  if (page->Links.HideProgress) page->Links.HideProgress();
  if (work.End == TLongWorkEnd::Abandoned) return std::nullopt;
  if (!work.Ok()) r = TExportOutcome{TExportStatus::Failed, 0, work.Error};
  return r;
}

}  // namespace

void TRecordPage::SetupToolbars() {
  tbCallLog->setToolButtonStyle(Qt::ToolButtonTextOnly);
  tbCallLogItems[0] = Item(tbCallLog, "tbCallLogItems0", "导入", false);
  tbCallLogItems[1] = Item(tbCallLog, "tbCallLogItems1", "结果导出", true);
  tbCallLogItems[2] = Item(tbCallLog, "tbCallLogItems2", "定位文件", false);
  tbCallLogItems[3] = Item(tbCallLog, "tbCallLogItems3", "录音另存", true);
  tbCallLogItems[4] = Item(tbCallLog, "tbCallLogItems4", "删除录音", false);
  MlSkinToolbar1->setToolButtonStyle(Qt::ToolButtonTextOnly);
  MlSkinToolbar1Item1 = Item(MlSkinToolbar1, "MlSkinToolbar1Items1", "结果导出", true);
  connect(tbCallLogItems[1], &QAction::triggered, this, Guarded([this] { tbCallLogItems1Click(); }));
  connect(tbCallLogItems[3], &QAction::triggered, this, Guarded([this] { tbCallLogItems3Click(); }));
  connect(MlSkinToolbar1Item1, &QAction::triggered, this, Guarded([this] { MlSkinToolbar1Items1Click(); }));
  connect(btnOpenRecDir, &QPushButton::clicked, this, Guarded([this] { btnOpenRecDirClick(); }));
}

// ------------------------------------------------------------------ export

bool TRecordPage::AskExportFile(std::string& file) {
  const QString chosen = SaveFileDialog(QString(), QString(), QString(), QtFileFilter(QString::fromUtf8(ExportDialogFilter)),
                                        QStringLiteral("xlsx"));
  if (chosen.isEmpty()) return false;
  file = xlsx::ExportFileName(LocalPath(chosen));
  return true;
}

void TRecordPage::tbCallLogItems1Click() {
  if (LongWorkRunning(this)) return;
  const std::optional<int64_t> count = QryFootDetail ? std::optional<int64_t>(QryFootDetail->Count) : std::nullopt;
  if (!HasRecordsToExport(count) || !dmRec) {
    ShowRecordExportOutcome(NothingToExport());
    return;
  }
  const int64_t totalTime = QryFootDetail->TotalTime;
  std::string file;
  if (!AskExportFile(file)) return;
  if (Links.ShowProgress) Links.ShowProgress(0, *count);
  // The workbook is written on a connection of its own while the page waits.
  const std::string filter = FRecordFilter;
  const std::vector<std::string> values = FRecordFilterValues;
  const std::optional<TExportOutcome> r = RunExport(this, [&](sql::Database& db, const xlsx::TProgress& progress) {
    return ExportRecords(db, filter, values, count, totalTime, file, progress);
  });
  if (r) ShowRecordExportOutcome(*r);
}

void TRecordPage::MlSkinToolbar1Items1Click() {
  if (LongWorkRunning(this)) return;
  const int64_t shown = QryStatistic && QryStatistic->IsOpen() ? QryStatistic->rowCount() : 0;
  if (shown <= 0 || !dmRec) {
    ShowStatExportOutcome(NothingToExport());
    return;
  }
  std::string file;
  if (!AskExportFile(file)) return;
  std::optional<TStatExportTotals> totals;
  if (QryFootStatic)
    totals = TStatExportTotals{QryFootStatic->Rows, QryFootStatic->Incall, QryFootStatic->OutCall,
                               QryFootStatic->TotalCnt, QryFootStatic->TotalTime};
  // Without the totals (the last statistics run failed) the export fails at once and
  // the progress pane stays hidden.
  if (!totals) {
    ShowStatExportOutcome(ExportStatistics(dmRec->Conn, shown, totals, file));
    return;
  }
  // tempStatic belongs to this page's connection: its rows go along to the
  // connection the workbook is written on.
  TStatTableCopy table;
  try {
    table = ReadStatTable(dmRec->Conn);
  } catch (const std::exception& e) {
    ShowStatExportOutcome(TExportOutcome{TExportStatus::Failed, 0, e.what()});
    return;
  }
  if (Links.ShowProgress) Links.ShowProgress(0, totals->Rows);
  const std::optional<TExportOutcome> r = RunExport(this, [&](sql::Database& db, const xlsx::TProgress& progress) {
    WriteStatTable(db, table);
    return ExportStatistics(db, shown, totals, file, progress);
  });
  if (r) ShowStatExportOutcome(*r);
}

// ------------------------------------------------------------------ save-as

void TRecordPage::tbCallLogItems3Click() {
  if (!ConfirmBox(_("确定将当前选中录音记录的录音文件另存到您指定的路径？"))) return;
  const QString chosen = ChooseFolderDialog(QString(), QDir::homePath());
  if (chosen.isEmpty()) return;
  std::string target = TrimText(LocalPath(chosen));
  if (target.empty() || target.back() != '/') target += '/';

  const QString title = _("提示");
  const QString missing = _("录音文件不存在，请先下载！");
  const TCallLogRow* row = CurrentCallLogRow();
  TRecFile rec;
  if (!row || !ParseRecordFileName(row->I8_FileName, rec)) {
    ShowMsgBox(title, missing, mbkError);
    return;
  }
  const std::string extension = RecordFileExtension(row->I8_FileName);
  const std::string baseName = RecordBaseName(row->I8_CallingNumber, row->I8_CalledNumber, row->StartSeconds());
  const std::string folder = RecordingFolder(Paras.HostIP.str(), rec);

  // Segments 0 to the last; a recording below index 1 has the one segment 0.
  if (!SegmentCountAllowed(rec)) {  // never downloaded: refused when queued
    ShowMsgBox(title, missing, mbkError);
    return;
  }
  for (int64_t i = 0; i < SegmentCount(rec); ++i) {
    const std::string name = SegmentFileName(baseName, i, extension);
    const std::string source = folder.empty() ? std::string() : folder + name;
    if (!FileExists(source)) {
      ShowMsgBox(title, missing, mbkError);
      continue;
    }
    if (!CopySegment(source, target + name)) {
      ShowMsgBox(title, _("录音文件另存为失败！"), mbkError);
      return;
    }
    ShowMsgBox(title, _("录音文件另存为完成！"), mbkSuccess);
  }
}

// ------------------------------------------------------------------ recordings folder

void TRecordPage::btnOpenRecDirClick() {
  const std::string folder = RecordsHostFolder(Paras.HostIP.str());
  if (folder.empty()) return;
  const QString path = QFile::decodeName(folder.c_str());
  if (!QFileInfo(path).isDir()) return;
  // The desktop's default handler for a folder: the file browser.
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
