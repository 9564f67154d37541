#pragma once
// A program folder of its own for each test: a copy of the shipped record.db
// opened by dmRec, the tree file, and a scripted presenter that records the boxes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/Util.h"
#include "customers/UTypeTreeFile.h"
#include "data/Sqlite.h"
#include "data/URecdm.h"
#include "support/GlobalStateGuard.h"
#include "support/ScriptedPresenter.h"

namespace custtest {

inline std::string G(const char* utf8) { return gbk::FromUtf8(utf8); }

class CustomerDbTest : public ::testing::Test {
 protected:
  // First member: the globals are put back after everything else is gone.
  GlobalStateGuard globals_;

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QString data = dir_.filePath("Data");
    ASSERT_TRUE(QDir().mkpath(data));
    const QString shipped = QStringLiteral(TOLVEK_SHIPPED_DB);
    ASSERT_TRUE(QFile::exists(shipped)) << "build the shipped database first: " << shipped.toStdString();
    ASSERT_TRUE(QFile::copy(shipped, data + "/record.db"));
    QFile::setPermissions(data + "/record.db", QFile::ReadOwner | QFile::WriteOwner);
    UseTestFolders();
    globals_.MakeRecordDb();
    ASSERT_TRUE(globals_.RecordDbOpened());
    presenter_ = std::make_unique<ScopedScriptedPresenter>();

    TTypeTreeNode root = TypeTreeRoot();
    TTypeTreeNode vip;
    vip.Caption = G("VIP");
    vip.IDText = "5";
    vip.LevelText = "0.";
    root.Children.push_back(vip);
    ASSERT_TRUE(SaveTypeTreeFile(TypeTreeFilePath(), {root}));
  }
  void TearDown() override {
    presenter_.reset();
  }

  sql::Database& Db() { return dmRec->Conn; }

  // Points the folder globals at this test's folder. The main window sets them
  // when it is made, so tests that make one call this again afterwards.
  void UseTestFolders() {
    // Both paths end in a slash because file names are appended to them directly.
    AppPath = dir_.path().toStdString() + "/";
    DataPath = AppPath + "Data/";
  }

  int64_t AddType(const char* utf8Name) {
    sql::Statement st(Db(),
                      "insert into CustomerType(ctypename, clevel, parent_id, seq, create_time, modify_time) "
                      "values(?1, '0.', 0, 0, '2024-01-01 00:00:00', '2024-01-01 00:00:00')");
    st.Bind(1, G(utf8Name));
    st.Run();
    return Db().LastInsertRowId();
  }

  // The SQL numbers its parameters by column, not by argument: company is the fourth argument but
  // binds to ?2.
  int64_t AddCustomer(const char* name, const char* phone1, const char* phone2, const char* company,
                      int64_t type = 0) {
    sql::Statement st(Db(),
                      "insert into Customer(cname, Sex, company, cQQ, csid, cphone1, cphone2, cremark, "
                      "create_time, modify_time, customer_type, caddr) values(?1, 1, ?2, 'qq', 'sid', ?3, ?4, "
                      "'remark', '2020-05-06 07:08:09', '2020-05-06 07:08:09', ?5, 'addr')");
    st.Bind(1, G(name)).Bind(2, G(company)).Bind(3, G(phone1)).Bind(4, G(phone2)).Bind(5, type);
    st.Run();
    return Db().LastInsertRowId();
  }

  // start is in Unix seconds; the other columns hold fixed values.
  void AddCall(const char* calling, const char* called, int64_t start) {
    sql::Statement st(Db(),
                      "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                      "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp, I8_Text) "
                      "values(1, ?1, ?2, ?3, 10, 0, 0, 2, 'f.wav', 1, '')");
    st.Bind(1, G(calling)).Bind(2, G(called)).Bind(3, start);
    st.Run();
  }

  std::vector<MsgBoxRequest>& Boxes() { return presenter_->boxes(); }
  ScopedScriptedPresenter& Presenter() { return *presenter_; }

 private:
  QTemporaryDir dir_;
  std::unique_ptr<ScopedScriptedPresenter> presenter_;
};

}  // namespace custtest
