#pragma once
// The device page ("设备管理"): the devices of RecDevices with their address and
// FTP account, edited in the side panel through the navigator, and one "下载"
// button per row that queues the recordings of that device for a time range.
// Embedded in the main window's container panel by ShowDevicesPage.
#include <QAbstractTableModel>
#include <QWidget>

#include <memory>

#include "downloads/UDeviceTable.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;

// Columns of dbGridDevice (0 is the grid's fixed column).
enum TDeviceColumn : int {
  dcFixed = 0,
  dcCheckbox = 1,
  dcNid = 2,
  dcIP = 3,
  dcWebUser = 4,
  dcWebPassword = 5,
  dcFtpUser = 6,
  dcFtpPassword = 7,
  dcDownloadTime = 8,
  dcAutoDownload = 9,
  dcDownload = 10,
  dcColumnCount = 11
};

// The rows of tbDevice as the grid shows them; passwords as "******".
class TDevicesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit TDevicesModel(TDeviceTable& table, QObject* parent = nullptr);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
  // Column names: "checkbox", field names, "download"; empty for column 0.
  static const char* ColumnName(int column);
  void Reload();  // after the table's rows changed
  bool Checked(int row) const;

 private:
  TDeviceTable& table_;
  std::vector<bool> checked_;
};

class TfrmDevices : public QWidget {
  Q_OBJECT

 public:
  explicit TfrmDevices(QWidget* parent = nullptr);
  ~TfrmDevices() override;

  TDeviceTable tbDevice;

  // Left panel.
  QFrame* AdvPanel3 = nullptr;
  QWidget* LMDDBNavigator1 = nullptr;
  QPushButton* nbEdit = nullptr;     // "编辑"
  QPushButton* nbPost = nullptr;     // "提交"
  QPushButton* nbCancel = nullptr;   // "取消"
  QPushButton* nbRefresh = nullptr;  // "刷新"
  QLineEdit* edtDeviceID = nullptr;
  QLineEdit* edtIP = nullptr;
  QLineEdit* edtFtpUser = nullptr;
  QLineEdit* edtFtpPw = nullptr;
  // Right panel.
  QFrame* Panel1 = nullptr;
  QFrame* Panel2 = nullptr;
  QCheckBox* chkBatch = nullptr;
  QCheckBox* checkAll = nullptr;
  QPushButton* btnDownload = nullptr;
  QTableView* dbGridDevice = nullptr;
  TDevicesModel* DeviceModel = nullptr;

  // Handlers.
  void FormCreate();
  void FormShow();
  void chkBatchClick();
  void btnDownloadClick();
  enum TNavButton { nbtEdit, nbtPost, nbtCancel, nbtRefresh };
  void LMDDBNavigator1NavBtnClick(TNavButton button);
  // ARow counts the header row as 0.
  void dbGridDeviceButtonClick(int ACol, int ARow);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowCurrentRow();  // the data-aware edits follow the current row or the buffer
  void PutRowButtons();
  void UpdateNavigator();
};

// Created by the first ShowDevicesPage, with the container as owner and parent.
extern TfrmDevices* frmDevices;
void ShowDevicesPage(QWidget* Container);
