#pragma once
// The record synchronisation against a real FTP server on 127.0.0.1: the local
// record.db with one record and the device row, the device's history and
// today files in the folder the FTP login starts in, the thread on the
// server's port and the synchronisation flags back at rest.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/UGlobals.h"
#include "data/URecdm.h"
#include "devicelink/UCommFrm.h"
#include "downloads/UDownloadDBThread.h"
#include "downloads/UEditUp.h"
#include "downloads/URecDownloadDm.h"
#include "support/DeviceDbFixture.h"
#include "support/FtpServer.h"
#include "support/GlobalStateGuard.h"

namespace dltest {

class SyncFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    AppPath = tmp_.path().toStdString() + "/";
    DataPath = AppPath + "Data/";
    ftpRoot_ = AppPath + "ftp";
    std::filesystem::create_directories(DataPath);
    std::filesystem::create_directories(ftpRoot_);
    WriteLocalRecordDb(DataPath + "record.db", 1);
    ExecOn(DataPath + "record.db",
           "INSERT INTO RecDevices(nid, cip_address, cftp_user, cftp_password) VALUES (1, '127.0.0.1', 'rec', 'secret')");
    history_ = MakeDeviceRecords(1, 3);
    today_ = MakeDeviceRecords(4, 2);
    WriteDeviceDb(ftpRoot_ + "/" + HistoryDbName, history_);
    WriteDeviceDb(ftpRoot_ + "/" + TodayDbName, today_);
    server_ = std::make_unique<FtpServer>(FtpServer::Options{.user = "rec", .password = "secret", .root = ftpRoot_});
    ASSERT_TRUE(server_->Start()) << server_->Error();
    globals_.MakeRecordDb();
    ASSERT_TRUE(globals_.RecordDbOpened());
    dmRecDownload = new TdmRecDownload();
    SyncRetryCount = 0;
    DBSyncRunning = false;
    TFormEditUp::FAbort = false;
    DownloadDBThread = new TDownloadDBThread();
    DownloadDBThread->FtpPort = server_->Port();
  }
  void TearDown() override {
    delete DownloadDBThread;
    DownloadDBThread = nullptr;
    delete dmRecDownload;
    dmRecDownload = nullptr;
    delete FormEditUp;
    FormEditUp = nullptr;
  }

  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;
  QTemporaryDir tmp_;
  std::string ftpRoot_;
  std::vector<DeviceRecord> history_, today_;
  std::unique_ptr<FtpServer> server_;
};

}  // namespace dltest
