#include "downloads/UDeviceTable.h"

#include "common/UIPv4.h"
#include "common/Util.h"

void TDeviceTable::Open() {
  if (Active()) return;
  if (!dm_) throw sql::Error(SQLITE_MISUSE, "record database not open");
  rows_ = dm_->LoadDevices();
  current_ = rows_.empty() ? -1 : 0;
  state_ = TDeviceTableState::Browse;
}

void TDeviceTable::SetRecNo(int row) {
  if (Editing() || row < 0 || row >= static_cast<int>(rows_.size())) return;
  current_ = row;
}

bool TDeviceTable::Edit() {
  if (state_ != TDeviceTableState::Browse || current_ < 0) return false;
  buffer_ = rows_[current_];
  ftpRevealed_ = buffer_.cftp_password_null || TdmRec::RevealPassword(buffer_.cftp_password, revealedFtp_);
  if (buffer_.cftp_password_null || !ftpRevealed_) revealedFtp_.clear();
  ftpPassword_ = revealedFtp_;
  state_ = TDeviceTableState::Edit;
  return true;
}

bool TDeviceTable::Insert() {
  if (state_ != TDeviceTableState::Browse) return false;
  buffer_ = TDeviceRow{};
  ftpPassword_.clear();
  revealedFtp_.clear();
  ftpRevealed_ = true;
  state_ = TDeviceTableState::Insert;
  return true;
}

bool TDeviceTable::Post(QString& error) {
  if (!Editing()) return true;
  const std::optional<std::string> address = CheckedIPv4(buffer_.cip_address);
  if (!address) {
    error = _("设备IP地址无效，请输入如 192.168.1.100 的地址！");
    return false;
  }
  buffer_.cip_address = *address;
  TDeviceRow row = buffer_;
  if (!ftpRevealed_ && ftpPassword_.empty()) {
    // The stored value could not be turned back and nothing was typed: keep it.
  } else {
    row.cftp_password = ftpPassword_;
    row.cftp_password_null = false;
  }
  try {
    if (!dm_) throw sql::Error(SQLITE_MISUSE, "record database not open");
    dm_->PostDevice(row);
  } catch (const std::exception& e) {
    error = QString::fromUtf8(e.what());
    return false;
  }
  const int64_t nid = row.nid.value_or(0);
  state_ = TDeviceTableState::Browse;
  ftpPassword_.clear();
  revealedFtp_.clear();
  try {
    rows_ = dm_->LoadDevices();
  } catch (const std::exception&) {
    // the row is stored; the list shows what it held
  }
  current_ = rows_.empty() ? -1 : 0;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].nid.value_or(-1) == nid) current_ = static_cast<int>(i);
  return true;
}

void TDeviceTable::Cancel() {
  if (!Editing()) return;
  state_ = TDeviceTableState::Browse;
  buffer_ = TDeviceRow{};
  ftpPassword_.clear();
  revealedFtp_.clear();
}

void TDeviceTable::Refresh() {
  if (!Active()) {
    Open();
    return;
  }
  Cancel();
  const int64_t nid = current_ >= 0 ? rows_[current_].nid.value_or(-1) : -1;
  rows_ = dm_->LoadDevices();
  current_ = rows_.empty() ? -1 : 0;
  for (size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].nid.value_or(-2) == nid) current_ = static_cast<int>(i);
}
