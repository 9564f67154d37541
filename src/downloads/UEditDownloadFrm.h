#pragma once
// The download dialog of the device page ("录音下载"): the folder (shown only),
// the start and the end of the time range.
#include <QDialog>

#include <functional>

#include "downloads/UDownloadTask.h"

class QDateTimeEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

class TfrmEditDownload : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmEditDownload(QWidget* parent = nullptr);

  QLabel* lblDirectory = nullptr;  // "保存路径"
  QLineEdit* Directory = nullptr;  // folder edit, disabled
  QToolButton* DirectoryBrowse = nullptr;
  QLabel* lblStart = nullptr;      // "起始时间"
  QDateTimeEdit* dtpStat = nullptr;
  QLabel* lblEnd = nullptr;        // "结束时间"
  QDateTimeEdit* dtpEnd = nullptr;
  QPushButton* btnDownload = nullptr;         // "下载": OK
  QPushButton* MlSkinColorButton1 = nullptr;  // "取消": Cancel
};

// Runs the dialog on Task: true on OK, and then Task holds the folder (cut to
// 255 characters) and the range as entered; false leaves Task unchanged.
bool EditDownloadTask(TDownloadTask& Task);

// How EditDownloadTask runs the filled dialog: by default exec(). Tests put in a
// runner that sets the controls and returns the result code. Returns the previous one.
using TEditDownloadRunner = std::function<int(TfrmEditDownload&)>;
TEditDownloadRunner SetEditDownloadRunner(TEditDownloadRunner runner);
