#pragma once
// The small borderless progress window shown while the line parameters load.
// One instance for the whole run; hidden between uses.
#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;

class TfrmProgress : public QDialog {
  Q_OBJECT

 public:
  explicit TfrmProgress(QWidget* parent = nullptr);
  ~TfrmProgress() override;

  QLabel* lblPGMsg = nullptr;
  QProgressBar* pbTotal = nullptr;

  // Message into the label, the bar to 0 of Max, window shown (not modal).
  void ShowProgress(const QString& Message, int Max);
  // One step; a step beyond the maximum leaves the bar full.
  void StepProgress();
  // Bar full, 200 ms with events processed, then hidden.
  void FinishProgress();

  // The bar's range and value, the value always held inside the range.
  void SetMaximum(int max);
  void SetValue(int value);
  // A range without width (maximum 0 of minimum 0) is drawn as a full bar, never as
  // the busy animation a progress bar shows for it.
  int Value() const;
  int Maximum() const;

 private:
  void ShowOnBar();
  int min_ = 0;
  int max_ = 100;
  int value_ = 0;
};

extern TfrmProgress* frmProgress;
