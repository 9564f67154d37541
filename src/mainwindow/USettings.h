#pragma once
// The settings page ("其他设置"): the recordings folder and the hidden group of
// the timed download. It changes the running values only; the settings file
// gets them at the next save of the main window.
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>

#include <string>

#include "common/Util.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
struct TParas;

// --- the page's rules, without a window ---

// The folder as RecordsPath holds it: the text with "/" appended when its last
// character is not "/". Empty for an empty text (refused by the page).
std::string FolderWithSeparator(const std::string& folder);

struct TSettingsMarks {
  int Folder = 0;  // 1: the folder was changed since the page was shown or saved
  int Group = 0;   // 1: the timed-download group was changed
};

// What "保存" takes from the controls.
struct TSettingsInput {
  std::string FolderText;  // file-system encoding (UTF-8)
  bool GroupChecked = false;
  TDateTime PickerTime = 0;
};

// Applies the marked values to recordsPath and paras and clears the marks.
// False with a message in error, changing nothing, when the folder is marked
// and empty. The caller writes recordsPath under the folder lock.
bool ApplySettings(TSettingsMarks& marks, const TSettingsInput& input, std::string& recordsPath,
                   TParas& paras, QString& error);

class TfrmSettings : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmSettings(QWidget* parent = nullptr);
  ~TfrmSettings() override;

  QLabel* MlSkinLabel1 = nullptr;          // "录音存储地址"
  QLineEdit* AdvDirectoryEdit1 = nullptr;  // the recordings folder
  QToolButton* AdvDirectoryEdit1Browse = nullptr;
  QPushButton* btnSave = nullptr;          // "保存"
  QGroupBox* MlSkinGroupBoxAutoDown = nullptr;  // "定时下载", checkable, not visible
  QLabel* MlSkinLabel3 = nullptr;
  QComboBox* MlSkinComboBox1 = nullptr;
  QDateTimeEdit* MlSkinDatetimePicker1 = nullptr;
  QLabel* MlSkinLabel2 = nullptr;

  // The main window's timer of the timed download (switched by "保存").
  QPointer<QTimer> TimerAutoDownload;
  // The folder dialog of the browse button (a modal dialog; tests put in their own).
  using TFolderChooser = std::function<QString(QWidget* parent, const QString& current)>;
  static TFolderChooser FolderChooser;

  // Change marks (the Tag of the folder edit and of the group box).
  int FolderMark() const;
  int GroupMark() const;

  void FormShow();
  void AdvDirectoryEdit1Change();
  void MlSkinGroupBoxAutoDownClick();
  void btnSaveClick();
  void BrowseFolder();  // "Select Directory"

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void SetMark(QWidget* w, int v);
  bool loading_ = false;
};

// Empty until the page is first shown; cleared when the page is destroyed.
extern TfrmSettings* frmSettings;
// Creates the page once in Container (owner and parent) and brings it to the
// front; timerAutoDownload is the main window's TimerAutoDownload.
void ShowSettingsPage(QWidget* Container, QTimer* timerAutoDownload = nullptr);
