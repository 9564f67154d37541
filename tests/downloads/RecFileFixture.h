#pragma once
// The recording-file download thread against a real FTP server on 127.0.0.1,
// a real record.db of this test's own folder and the real progress dialog:
// device rows for 127.0.0.1, the files the server offers, the thread on the
// server's port and the download counters back at 0.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/UGlobals.h"
#include "data/URecdm.h"
#include "downloads/UDownloadRecFileThread.h"
#include "downloads/UEditUp.h"
#include "platform/Credentials.h"
#include "support/DeviceDbFixture.h"
#include "support/FtpServer.h"
#include "support/GlobalStateGuard.h"

namespace dltest {

class RecFileFixture : public ::testing::Test {
 protected:
  // The devices with a row (all on 127.0.0.1, FTP account rec/pw).
  virtual std::vector<int> DeviceIds() const { return {1}; }
  // Puts the files the server offers below FtpRoot(); runs before it starts.
  virtual void WriteServedFiles() {}

  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    AppPath = tmp_.path().toStdString() + "/";
    DataPath = AppPath + "Data/";
    RecordsPath = DataPath + "Records/";
    std::filesystem::create_directories(DataPath);
    cred::SetCredentialDir(AppPath + "cred");
    WriteLocalRecordDb(DataPath + "record.db", 0);
    globals_.MakeRecordDb();
    ASSERT_TRUE(globals_.RecordDbOpened());
    dmRec->Conn.Exec("DELETE FROM RecDevices");
    for (int nid : DeviceIds()) {
      TDeviceRow row;
      row.nid = nid;
      row.cip_address = "127.0.0.1";
      row.cftp_user = "rec";
      row.cftp_password = "pw";
      row.cftp_password_null = false;
      dmRec->PostDevice(row);
    }
    WriteServedFiles();
    server_ = std::make_unique<FtpServer>(FtpServer::Options{"rec", "pw", FtpRoot().string(), 0});
    ASSERT_TRUE(server_->Start()) << server_->Error();
    GivenUpFileCount = 0;
    FileFailCount = 0;
    FailedFileCount = 0;
    TFormEditUp::FAbort = false;
    thread_ = std::make_unique<TDownloadRecFileThread>(queue_);
    thread_->SetFtpPort(server_->Port());
  }
  void TearDown() override {
    thread_.reset();
    server_.reset();
    delete FormEditUp;
    cred::SetCredentialDir("");
  }

  std::filesystem::path FtpRoot() const { return std::filesystem::path(AppPath) / "ftp"; }
  std::filesystem::path LocalDir() const {
    return std::filesystem::path(RecordsPath) / "127.0.0.1" / "202107" / "channel12";
  }
  QString ErrorLine() const { return FormEditUp->ErrorLineShown() ? FormEditUp->lbErrInfo->text() : QString(); }

  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;
  QTemporaryDir tmp_;
  TRecFileQueue queue_;
  std::unique_ptr<FtpServer> server_;
  std::unique_ptr<TDownloadRecFileThread> thread_;
};

}  // namespace dltest
