#pragma once
// tbDevice: the rows of RecDevices as the device page browses and edits them.
// One row at a time is edited (or inserted) in an edit buffer; "提交" posts it
// through the data module, "取消" drops the buffer, "刷新" reads the table again.
//
// The buffer holds the FTP password in the clear (turned back from its stored,
// protected form); posting protects it again, so the protected text is never
// what an edit shows.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "data/URecdm.h"

enum class TDeviceTableState { Inactive, Browse, Edit, Insert };

class TDeviceTable {
 public:
  explicit TDeviceTable(TdmRec*& dm) : dm_(dm) {}

  // Opens the table (a no-op when open). Throws sql::Error.
  void Open();
  bool Active() const { return state_ != TDeviceTableState::Inactive; }
  TDeviceTableState State() const { return state_; }
  bool Editing() const { return state_ == TDeviceTableState::Edit || state_ == TDeviceTableState::Insert; }

  const std::vector<TDeviceRow>& Rows() const { return rows_; }
  int RecNo() const { return current_; }  // 0-based; -1 when empty
  void SetRecNo(int row);                 // ignored while editing

  // Edit buffer (valid while Editing()); texts GBK.
  TDeviceRow& Buffer() { return buffer_; }
  std::string& FtpPassword() { return ftpPassword_; }  // the clear password of the buffer

  bool Edit();    // false when there is no row or already editing
  bool Insert();  // a new row behind the others
  // Posts the buffer. False with a message in error (the state stays Edit or
  // Insert) when the address is not a dotted IPv4 address or the post fails.
  bool Post(QString& error);
  void Cancel();
  // Reads the table again, keeping the current device when it is still there.
  void Refresh();  // throws sql::Error

 private:
  TdmRec*& dm_;
  TDeviceTableState state_ = TDeviceTableState::Inactive;
  std::vector<TDeviceRow> rows_;
  int current_ = -1;
  TDeviceRow buffer_;
  std::string ftpPassword_;
  std::string revealedFtp_;  // the clear password the buffer started with
  bool ftpRevealed_ = false;
};
