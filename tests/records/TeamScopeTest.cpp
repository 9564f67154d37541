// A team leader's record query: which seats it covers follows the groups of the last state
// notice that came over the link, with the seat accounts of the line parameters.
#include <gtest/gtest.h>

#include <QDateTimeEdit>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "devicelink/LinkFixture.h"
#include "devicelink/ULineTable.h"
#include "devicelink/UStateSync.h"
#include "mainwindow/UProgressFrm.h"
#include "records/URecordPage.h"

namespace linktest {
namespace {

TEST_F(LinkTest, TeamLeaderScopeFollowsTheGroupsOfTheStateNotice) {
  ScopedScriptedPresenter boxes;
  if (!frmProgress) frmProgress = new TfrmProgress();
  SetLoggedIn();
  {
    std::lock_guard g(ParasLock);
    Paras.UserLevel = 1;  // team leader
    Paras.ChannelNo = 2;
    Paras.LineCount = 4;
    Paras.SyncLevel = 3;
  }
  // The accounts of lines 0..3 from the device: "cs8000" .. "cs8003".
  frmMain->LoadLineParams(-1);
  ASSERT_EQ(LineTable[1].SeatAccount(), "cs8001");
  ASSERT_EQ(LineTable[2].SeatAccount(), "cs8002");

  ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVEK_SHIPPED_DB), QString::fromStdString(DataPath + "record.db")));
  dmRec = new TdmRec();
  ASSERT_TRUE(dmRec->OpenDatabase());
  for (const char* calling : {"cs8000", "cs8001", "cs8002", "cs8003", "8003"}) {
    sql::Statement st(dmRec->Conn,
                      "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                      "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
                      "values (1, ?, '139', 500, 60, 0, 0, 2, '1_100_0.wav', 1)");
    st.Bind(1, calling).Run();
  }
  TRecordPage* page = frmMain->RecordPage;
  page->dtpStat->setDateTime(QDateTime(QDate(1970, 1, 1), QTime(8, 0)));     // second 0
  page->dtpEnd->setDateTime(QDateTime(QDate(1970, 1, 1), QTime(8, 16, 40)));  // second 1000
  auto search = [&] {
    QTest::mouseClick(page->btnSearchLog, Qt::LeftButton);
    std::vector<std::string> calling;
    for (const auto& r : page->qryCallLog->Rows()) calling.push_back(r.I8_CallingNumber);
    return calling;
  };

  // Before any state notice: the own account alone.
  EXPECT_EQ(search(), std::vector<std::string>{"8003"});

  // Lines 1 and 2 in group 2, the own line (2) among them.
  ASSERT_TRUE(sim_->SendStateSync(1, {ssOnline, ssOnline, ssOnline, ssOnline}, {1, 2, 2, 1}, {}, 0));
  ASSERT_TRUE(WaitUntil([] { return StateSyncSnapshot().LineGroups[2] == 2; }));
  EXPECT_EQ(search(), (std::vector<std::string>{"cs8001", "cs8002"}));
  EXPECT_EQ(page->lbLogFooter->text(), QStringLiteral("记录总数：2 条"));

  // A later notice moves line 3 into the group and line 1 out of it.
  ASSERT_TRUE(sim_->SendStateSync(1, {ssOnline, ssOnline, ssOnline, ssOnline}, {1, 1, 2, 2}, {}, 0));
  ASSERT_TRUE(WaitUntil([] { return StateSyncSnapshot().LineGroups[3] == 2; }));
  EXPECT_EQ(search(), (std::vector<std::string>{"cs8002", "cs8003"}));
  EXPECT_TRUE(boxes.boxes().empty());
}

}  // namespace
}  // namespace linktest
