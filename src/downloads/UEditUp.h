#pragma once
// The progress dialog of the background downloads (record-database
// synchronisation and queued recording files): a total bar counted in parts,
// the current file, speed and remaining time, an error line, "中止" and "关闭".
//
// Every member runs on the user-interface thread; the download threads reach
// it through queued calls. The abort and skip requests are plain flags that
// the threads read and clear.
#include <QDialog>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class QFrame;

// Files given up in the current batch; counted by the recording-file thread,
// set back to 0 by TFormEditUp::Finish.
extern std::atomic<int32_t> FailedFileCount;

class TFormEditUp : public QDialog {
  Q_OBJECT

 public:
  explicit TFormEditUp(QWidget* parent = nullptr);
  ~TFormEditUp() override;

  // Begins a batch; creates FormEditUp when it does not exist.
  static void Start(const QString& Caption, const QString& FirstLine, int Parts);
  // Names the current file or step; creates FormEditUp when it does not exist.
  static void SetCurrent(const QString& Name, int Percent);
  void Finish();
  void StepTotal();
  void SetCurrentPercent(int Percent);
  void ShowError(const QString& Text, bool Visible, int Kind);
  void SetTimeText(const QString& Text);
  // The name line as set (LabelName shows it shortened in the middle when it
  // is wider than the line).
  const QString& CurrentName() const { return fullName_; }

  // Runs fn once the dialog has closed when Finish is waiting to close it
  // (for a box that follows the end of a batch), otherwise at once.
  static void RunAfterFinishClose(std::function<void()> fn);

  // Event handlers.
  void BtnAbortClick();
  void btnCloseClick();
  bool FormCloseQuery() const;

  // Requests of the user to the download threads (one dialog exists; the flags
  // are class-wide so that a thread never reads them through a stale pointer).
  static std::atomic<bool> FAbort;
  static std::atomic<bool> FSkip;

  // Controls (objectName = field name).
  QFrame* Panel1 = nullptr;
  QLabel* Image1 = nullptr;
  QLabel* lbTotal = nullptr;
  QProgressBar* pbTotal = nullptr;
  QLabel* LabelName = nullptr;
  QProgressBar* pbCurrent = nullptr;
  QLabel* lbCur = nullptr;
  QLabel* LabelTime = nullptr;
  QLabel* imgErr = nullptr;
  QLabel* lbErrInfo = nullptr;
  QPushButton* btnSkip = nullptr;
  QPushButton* BtnAbort = nullptr;
  QPushButton* btnClose = nullptr;

  int TotalParts() const { return totalParts_; }
  int CompletedParts() const { return completedParts_; }
  bool ErrorLineShown() const { return errorShown_; }
  bool ClosingAfterFinish() const { return closing_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;  // Esc

 private:
  void SetName(const QString& Name);
  void RunAfterClose();

  QString fullName_;
  bool closing_ = false;  // Finish waits before it closes the window
  std::vector<std::function<void()>> afterClose_;
  int totalParts_ = 0;
  int completedParts_ = 0;
  bool errorShown_ = false;
};

extern TFormEditUp* FormEditUp;
