// Playing and queueing recordings from the record page.
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "common/UtilFile.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "downloads/UDownloadRecFileThread.h"
#include "downloads/UEditUp.h"
#include "mainwindow/UFrmPlayer.h"
#include "mainwindow/UMainFrm.h"
#include "mainwindow/URecFileNames.h"
#include "mainwindow/URecordingQueue.h"

namespace {

// The visible download window stands for a running download; the thread itself is not asked.
bool DownloadRunning() { return FormEditUp && FormEditUp->isVisible(); }

// The seat may download recordings at all (right 0: none).
bool MayDownload() {
  // Tells the user about a refusal itself, so callers just return on false.
  if (Paras.DownloadLevel != 0) return true;
  ShowInfo(_("没有本功能的操作权限！"));
  return false;
}

struct RecordValues {
  std::string fileName, extension, baseName;
};

RecordValues ValuesOf(const std::string& fileName, const std::string& calling,
                      const std::string& called, int64_t start) {
  // The base name comes from the two numbers and the start time, not from the stored file name.
  // Playing and downloading both take it from here, so a downloaded file is found again under the
  // same name.
  return {fileName, RecordFileExtension(fileName), RecordBaseName(calling, called, start)};
}

}  // namespace

void TfrmMain::SetupRecordings() {
  if (dbGridCallLog) {
    connect(dbGridCallLog, &QTableView::clicked, this,
            [this](const QModelIndex& index) { dbGridCallLogClickCell(index.row() + 1, index.column()); });
  }
  if (btnDownLoad) connect(btnDownLoad, &QPushButton::clicked, this, &TfrmMain::btnDownLoadClick);
  // After a batch the current page is read again, so downloaded records show as such.
  QPointer<TfrmMain> self(this);
  TDownloadRecFileThread::RefreshRecordsHook = [self] {
    if (self) self->RefreshRecordsAfterSync();
  };
}

// False means that nothing was queued: the record gave no items or there is no queue. Each caller
// decides whether that is an error.
bool TfrmMain::QueueRecordingFiles(const std::string& fileName, const std::string& baseName,
                                   const std::string& extension, const TRecFile& rec) {
  std::vector<std::string> items = RecordingQueueItems(1, fileName, baseName, extension, rec);
  if (items.empty() || !RecFileQueue) return false;
  RecFileQueue->Append(items);
  return true;
}

void TfrmMain::StartRecordingDownload(const QString& caption) {
  // The count is read once, here, so the files must be queued before this method is called.
  TFormEditUp::Start(caption, QString(), RecFileQueue ? RecFileQueue->Count() : 0);
  if (DownloadRecFileThread) DownloadRecFileThread->Resume();
}

// Plays the local copy when it is there, otherwise offers to download it. A file name that cannot
// be parsed ends the call silently.
void TfrmMain::PlayRecording(const std::string& fileName, const std::string& baseName,
                             const std::string& extension) {
  TRecFile rec;
  if (!ParseRecordFileName(fileName, rec)) return;
  const std::string folder = RecordingFolder(Paras.HostIP.str(), rec);
  if (!frmPlayer) {
    // The constructor throws when no media backend can be made. frmPlayer then stays null, so the
    // next attempt tries again.
    try {
      frmPlayer = new TfrmPlayer(nullptr);
    } catch (...) {
      frmPlayer = nullptr;
      ShowInfo(_("无法找到Window Media Player, 请确认是否已经安装。"));
      return;
    }
  }
  // Only this one segment is looked for on disk; the earlier ones are not checked.
  const int32_t last = LastSegment(rec);
  if (!folder.empty() && FileExists(folder + SegmentFileName(baseName, last, extension))) {
    TMediaPlayerControl* p = frmPlayer->WindowsMediaPlayer1;
    // Below 1 there is a single file, such as "A_0000.wav" for base name "A". From 1 up the
    // playlist runs from 0 to Index inclusive, so Index 2 gives three items.
    if (rec.Index < 1) {
      p->SetURL(QString::fromStdString(folder + baseName + "_0000" + extension));
    } else {
      // A fresh playlist: an earlier recording still in it would play first.
      p->ClearCurrentPlaylist();
      for (int32_t i = 0; i <= rec.Index; ++i) {
        QString item = p->MediaCollectionAdd(QString::fromStdString(folder + SegmentFileName(baseName, i, extension)));
        p->CurrentPlaylistAppendItem(item);
      }
    }
    p->Play();
    frmPlayer->show();
    frmPlayer->raise();
    return;
  }
  // Nothing is queued until the user has agreed, no other download is running and the right is
  // there, so a refusal leaves the queue as it was.
  if (!ConfirmBox(_("未找到录音文件, 是否立即重新下载?"))) return;
  if (DownloadRunning()) {
    ShowInfo(_("正在下载其他录音，请稍后再试！"));
    return;
  }
  if (!MayDownload()) return;
  if (!QueueRecordingFiles(fileName, baseName, extension, rec)) {
    ShowMsgBox(_("错误"), _("录音数据错误，无法下载！"), mbkError);
    return;
  }
  StartRecordingDownload(_("录音下载"));
}

void TfrmMain::dbGridCallLogClickCell(int ARow, int ACol) {
  if (ARow <= 0 || ACol < 0 || ACol != clIsDown) return;  // the "option" column
  if (!qryCallLog || !qryCallLog->IsOpen()) return;
  const TCallLogRow* row = qryCallLog->Row(ARow - 1);
  if (!row) return;
  // The state is taken from the cell's displayed text; a text that is no number counts as 0 and
  // leads to the download branch.
  const int state = StrToIntOrZero(gbk::FromQ(TCallLogModel::DisplayText(*row, ACol)));
  // Copies the strings out of the row before a question is asked: events run while a box is open,
  // and the row pointer might not survive a new query.
  const RecordValues v =
      ValuesOf(row->I8_FileName, row->I8_CallingNumber, row->I8_CalledNumber, row->StartSeconds());

  if (state == 0) {
    if (!ConfirmBox(_("是否确定下载录音？"))) return;
    if (DownloadRunning()) {
      ShowInfo(_("正在下载其他录音，请稍后再试！"));
      return;
    }
    if (!MayDownload()) return;
    TRecFile rec;
    // The order counts: the parse fills rec, which the queueing then needs.
    if (!ParseRecordFileName(v.fileName, rec) ||
        !QueueRecordingFiles(v.fileName, v.baseName, v.extension, rec)) {
      ShowMsgBox(_("错误"), _("录音数据错误，无法下载！"), mbkError);
      return;
    }
    StartRecordingDownload(_("录音下载"));
  } else if (state == 1 || state == 2) {
    if (!ConfirmBox(_("是否确定播放录音？"))) return;
    PlayRecording(v.fileName, v.baseName, v.extension);
  }
}

void TfrmMain::btnDownLoadClick() {
  if (!ConfirmBox(_("确定下载当前查询结果的录音？"))) return;
  if (DownloadRunning()) {
    ShowInfo(_("正在下载其他录音，请稍后再试！"));
    return;
  }
  if (FRecordFilter.empty()) return;  // no record query has counted yet
  if (!MayDownload()) return;
  try {
    // The batch reruns the filter of the last query without a limit, so it takes in all matching
    // records. The filter's values are bound separately, at positions counted from 1.
    sql::Statement q(dmRec->Conn, "select * from RecordCall where " + FRecordFilter + " order by I32_Id");
    for (size_t i = 0; i < FRecordFilterValues.size(); ++i)
      q.Bind(static_cast<int>(i + 1), FRecordFilterValues[i]);
    // With "select *" the column order is not fixed here, so columns are found by name. One that
    // is missing stays at -1 and is read as empty text.
    int cFile = -1, cCalling = -1, cCalled = -1, cStart = -1;
    for (int c = 0; c < q.ColumnCount(); ++c) {
      const std::string n = q.ColumnName(c);
      if (n == "I8_FileName") cFile = c;
      else if (n == "I8_CallingNumber") cCalling = c;
      else if (n == "I8_CalledNumber") cCalled = c;
      else if (n == "I64_StartingTime") cStart = c;
    }
    while (q.Step()) {
      auto text = [&](int c) { return c >= 0 && !q.IsNull(c) ? q.Text(c) : std::string(); };
      const RecordValues v =
          ValuesOf(text(cFile), text(cCalling), text(cCalled), RecordStartTime(text(cStart)));
      if (v.fileName.empty()) WriteLog(gbk::FromUtf8("无效录音记录：" + v.baseName));
      TRecFile rec;
      // Failures are passed over here, so one bad record does not stop the rest of the batch.
      if (ParseRecordFileName(v.fileName, rec)) QueueRecordingFiles(v.fileName, v.baseName, v.extension, rec);
    }
  } catch (const std::exception& e) {
    ShowMsgBox(_("错误"), QString::fromUtf8(e.what()), mbkError);
    return;
  }
  StartRecordingDownload(_("设备录音下载"));
}
