// Playing and queueing recordings from the record page.
#include "records/URecordPage.h"

#include <QPushButton>
#include <QTableView>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "common/UtilFile.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "records/UFrmPlayer.h"
#include "common/URecFileNames.h"
#include "records/URecordingQueue.h"

namespace {

// The seat may download recordings at all (right 0: none).
bool MayDownload() {
  if (Paras.DownloadLevel != 0) return true;
  ShowInfo(_("没有本功能的操作权限！"));
  return false;
}

struct RecordValues {
  std::string fileName, extension, baseName;
};

RecordValues ValuesOf(const std::string& fileName, const std::string& calling,
                      const std::string& called, int64_t start) {
  return {fileName, RecordFileExtension(fileName), RecordBaseName(calling, called, start)};
}

}  // namespace

bool TRecordPage::DownloadRunning() const { return Links.DownloadRunning && Links.DownloadRunning(); }

bool TRecordPage::QueueRecordingFiles(const std::string& fileName, const std::string& baseName,
                                   const std::string& extension, const TRecFile& rec) {
  std::vector<std::string> items = RecordingQueueItems(1, fileName, baseName, extension, rec);
  if (items.empty() || !Links.QueueDownloads) return false;
  return Links.QueueDownloads(items);
}

void TRecordPage::StartRecordingDownload(const QString& caption) {
  if (Links.StartDownloads) Links.StartDownloads(caption);
}

void TRecordPage::PlayRecording(const std::string& fileName, const std::string& baseName,
                             const std::string& extension) {
  TRecFile rec;
  if (!ParseRecordFileName(fileName, rec)) return;
  const std::string folder = RecordingFolder(Paras.HostIP.str(), rec);
  if (!frmPlayer) {
    try {
      frmPlayer = new TfrmPlayer(nullptr, window());
    } catch (...) {
      frmPlayer = nullptr;
      ShowInfo(_("无法找到Window Media Player, 请确认是否已经安装。"));
      return;
    }
  }
  const int32_t last = LastSegment(rec);
  // A recording with more segments than allowed is never on disk; asking to download it
  // again ends in the refusal below.
  if (!folder.empty() && SegmentCountAllowed(rec) &&
      FileExists(folder + SegmentFileName(baseName, last, extension))) {
    TMediaPlayerControl* p = frmPlayer->WindowsMediaPlayer1;
    if (rec.Index < 1) {
      p->SetURL(QString::fromStdString(folder + SegmentFileName(baseName, 0, extension)));
    } else {
      // A fresh playlist: an earlier recording still in it would play first.
      p->ClearCurrentPlaylist();
      for (int64_t i = 0; i < SegmentCount(rec); ++i) {
        QString item = p->MediaCollectionAdd(QString::fromStdString(folder + SegmentFileName(baseName, i, extension)));
        p->CurrentPlaylistAppendItem(item);
      }
    }
    p->Play();
    frmPlayer->show();
    frmPlayer->raise();
    return;
  }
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

void TRecordPage::dbGridCallLogClickCell(int ARow, int ACol) {
  if (ARow <= 0 || ACol < 0 || ACol != clIsDown) return;  // the "option" column
  if (!qryCallLog || !qryCallLog->IsOpen()) return;
  const TCallLogRow* row = qryCallLog->Row(ARow - 1);
  if (!row) return;
  const int state = StrToIntOrZero(gbk::FromQ(TCallLogModel::DisplayText(*row, ACol)));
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

void TRecordPage::btnDownLoadClick() {
  if (!ConfirmBox(_("确定下载当前查询结果的录音？"))) return;
  if (DownloadRunning()) {
    ShowInfo(_("正在下载其他录音，请稍后再试！"));
    return;
  }
  if (FRecordFilter.empty()) return;  // no record query has counted yet
  if (!MayDownload()) return;
  try {
    sql::Statement q(dmRec->Conn, "select * from RecordCall where " + FRecordFilter + " order by I32_Id");
    for (size_t i = 0; i < FRecordFilterValues.size(); ++i)
      q.Bind(static_cast<int>(i + 1), FRecordFilterValues[i]);
    const int cFile = q.ColumnIndex("I8_FileName"), cCalling = q.ColumnIndex("I8_CallingNumber"),
              cCalled = q.ColumnIndex("I8_CalledNumber"), cStart = q.ColumnIndex("I64_StartingTime");
    while (q.Step()) {
      auto text = [&](int c) { return c >= 0 && !q.IsNull(c) ? q.Text(c) : std::string(); };
      const RecordValues v =
          ValuesOf(text(cFile), text(cCalling), text(cCalled), RecordStartTime(text(cStart)));
      if (v.fileName.empty()) WriteLog(gbk::FromUtf8("无效录音记录：" + v.baseName));
      TRecFile rec;
      if (ParseRecordFileName(v.fileName, rec)) QueueRecordingFiles(v.fileName, v.baseName, v.extension, rec);
    }
  } catch (const std::exception& e) {
    ShowMsgBox(_("错误"), QString::fromUtf8(e.what()), mbkError);
    return;
  }
  StartRecordingDownload(_("设备录音下载"));
}
