// The road of one call, end to end: the simulated device on 127.0.0.1 announces
// a call on the seat's own line, the pop-up shows the caller, the user adds the
// caller to the customer book, the call ends, and the next call from that
// number shows the saved name.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QLineEdit>
#include <functional>
#include <memory>

#include "CustomerFixture.h"
#include "customers/UCallHint.h"
#include "customers/UEditCustomer.h"
#include "devicelink/UCommFrm.h"
#include "devicelink/UNotices.h"
#include "mainwindow/UMainFrm.h"
#include "support/EventWait.h"
#include "support/SimDevice.h"
#include "support/SimLink.h"

using custtest::G;

class CallRoadTest : public custtest::CustomerDbTest {
 protected:
  void SetUp() override {
    CustomerDbTest::SetUp();
    if (HasFatalFailure()) return;
    simlink::StartSimDevice(sim_, "8003");
    if (HasFatalFailure()) return;
    // The main window loads the folders and settings when it is made; the
    // test's own values are put in afterwards.
    globals_.MakeMainWindow();
    UseTestFolders();
    {
      std::lock_guard g(ParasLock);
      Paras = TParas{};
      Paras.HostIP = std::string_view("127.0.0.1");
      Paras.UserName = std::string_view("8003");
      Paras.LoginCode = std::string_view(sim_->LoginCode());
      Paras.LineNo = std::string_view("8003");
      Paras.ChannelNo = sim_->Options().login.channelNo;
    }
    simlink::OpenLink(*sim_, comm_);
  }
  void TearDown() override {
    comm_.reset();
    frmComm = nullptr;
    if (sim_) sim_->Stop();
    delete frmCallHint;
    globals_.FreeMainWindow();
    CustomerDbTest::TearDown();
  }

  bool Showing(const std::string& number) {
    return frmCallHint && frmCallHint->isVisible() && frmCallHint->FNumber == number;
  }

  std::unique_ptr<SimDevice> sim_;
  std::unique_ptr<TfrmComm> comm_;
};

TEST_F(CallRoadTest, IncomingCallAddsTheCallerAndTheNextCallShowsTheName) {
  const std::string number = "13812345678";
  ASSERT_TRUE(sim_->SendCallInfo("8003", number, 0x1234, 1));
  ASSERT_TRUE(testwait::WaitUntil([&] { return Showing(number); }));

  TfrmCallHint& f = *frmCallHint;
  EXPECT_EQ(f.windowTitle(), QString::fromUtf8("来电提醒"));
  EXPECT_EQ(f.lbCallNo->text(), QString::fromStdString(number));
  EXPECT_EQ(f.lbName->text(), QString::fromUtf8("未知"));
  EXPECT_EQ(f.btnEdit->text(), QString::fromUtf8("添加联系人"));
  const QRect fr = f.frameGeometry();
  const QRect avail = f.screen()->availableGeometry();
  EXPECT_EQ(fr.right() + 1 + 2, f.screen()->geometry().right() + 1);
  EXPECT_EQ(fr.bottom(), avail.bottom());

  // The user adds the caller.
  {
    const TEditDetailRunner previous = SetEditDetailRunner([&](TfrmEditDetail& d) {
      EXPECT_EQ(d.edtPhone1->text(), QString::fromStdString(number));
      d.edtName->setText(QString::fromUtf8("李四"));
      d.btnSaveClick();
      return d.result();
    });
    f.btnEdit->click();
    SetEditDetailRunner(previous);
  }
  EXPECT_TRUE(Boxes().empty());
  {
    sql::Statement st(Db(), "select cname, cphone1 from Customer");
    ASSERT_TRUE(st.Step());
    EXPECT_EQ(st.Text(0), G("李四"));
    EXPECT_EQ(st.Text(1), number);
    EXPECT_FALSE(st.Step());
  }

  // The call ends; the next call from that number shows the saved name.
  ASSERT_TRUE(sim_->SendCallInfo("8003", number, 0x1234, 1));  // the pop-up was closed by the edit
  ASSERT_TRUE(testwait::WaitUntil([&] { return Showing(number); }));
  ASSERT_TRUE(sim_->SendCallEnd("8003"));
  ASSERT_TRUE(testwait::WaitUntil([&] { return !frmCallHint->isVisible(); }));

  ASSERT_TRUE(sim_->SendCallInfo("8003", number, 0x1235, 2));
  ASSERT_TRUE(testwait::WaitUntil([&] { return Showing(number); }));
  EXPECT_EQ(frmCallHint->lbName->text(), QString::fromUtf8("李四"));
  EXPECT_EQ(frmCallHint->btnEdit->text(), QString::fromUtf8("编辑/查看联系人"));
  EXPECT_EQ(frmCallHint->FCustomer.Name.str(), G("李四"));
}
