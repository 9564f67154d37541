// The dial pad: the keypad's line rules, and the dial request sent over real
// loopback UDP to the simulated device's cloud-seat port, byte for byte.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "customers/UEditCustomer.h"
#include "devicelink/LinkFixture.h"
#include "devicelink/UDial.h"
#include "mainwindow/UDevicesWiring.h"
#include "mainwindow/UDialPad.h"

namespace {

QString Digits(int n) {
  QString s;
  for (int i = 0; i < n; ++i) s += QChar(u'0' + (i % 10));
  return s;
}

TEST(DialPadRules, LinesOf26AndTheOldestCharacterDropsPast52) {
  const QString d26 = Digits(26), d52 = Digits(52);
  struct Case {
    const char* what;
    QString caption;
    int tag;
    QString result;
  } cases[] = {
      {"digit", "12", 7, "127"},
      {"hash and star", "1", 10, "1#"},
      {"star", "", 11, "*"},
      {"the 27th goes behind a carriage return", d26, 3, d26 + "\r3"},
      {"no second break at 52", d26 + "\r" + Digits(25), 9, d26 + "\r" + Digits(25) + "9"},
      {"53 shown: the oldest drops, the break moves", d26 + "\r" + d52.mid(26), 5,
       d52.mid(1, 26) + "\r" + d52.mid(27, 25) + "5"},
  };
  for (const Case& c : cases) EXPECT_EQ(DialPadAppend(c.caption, c.tag), c.result) << c.what;
  EXPECT_EQ(DialPadAppend(DialPadAppend(d26 + "\r" + d52.mid(26), 5), 6).size(), 53) << "stays at two full lines";

  EXPECT_EQ(DialPadBack(d26 + "\r1"), d26) << "28 characters: the break goes with the last one";
  EXPECT_EQ(DialPadBack("123"), "12");
  EXPECT_EQ(DialPadBack(""), "");
  EXPECT_EQ(DialPadBack(d26 + "\r12"), d26 + "\r1");
  EXPECT_EQ(DialKeyText(12), "");
}

TEST(DialPadRules, KeysActOnMouseDownAndTheCallAreaStartsEmpty) {
  TDialPad pad;
  EXPECT_TRUE(pad.lblName->text().isEmpty());
  EXPECT_TRUE(pad.lblNo->text().isEmpty());
  QTest::mousePress(pad.Btn[1], Qt::LeftButton);
  EXPECT_EQ(pad.lblNo->text(), "1") << "on press";
  QTest::mouseRelease(pad.Btn[1], Qt::LeftButton);
  EXPECT_EQ(pad.lblNo->text(), "1") << "the click adds nothing";
  QTest::mouseClick(pad.Btn[10], Qt::LeftButton);
  QTest::mouseClick(pad.Btn[11], Qt::LeftButton);
  EXPECT_EQ(pad.lblNo->text(), "1#*");
  pad.BtnBack->click();
  EXPECT_EQ(pad.lblNo->text(), "1#");
  pad.BtnClear->click();
  EXPECT_EQ(pad.lblNo->text(), "");
}

class DialTest : public linktest::LinkTest {
 protected:
  void SetUp() override {
    LinkTest::SetUp();
    if (HasFatalFailure()) return;
    SetLoggedIn();
    std::lock_guard g(ParasLock);
    Paras.ChannelNo = 7;
    Paras.LineNo = std::string_view("8001");
  }
  void TearDown() override {
    WireDialPad(nullptr);
    LinkTest::TearDown();
  }
  std::vector<TBytes> CloudReceived() const {
    std::vector<TBytes> out;
    for (const auto& d : sim_->Received())
      if (d.cloud) out.push_back(d.bytes);
    return out;
  }
  void Type(TDialPad& pad, const QString& keys) {
    for (QChar c : keys) {
      const int tag = c == u'#' ? 10 : c == u'*' ? 11 : c.digitValue();
      QTest::mousePress(pad.Btn[tag], Qt::LeftButton);
      QTest::mouseRelease(pad.Btn[tag], Qt::LeftButton);
    }
  }
  TDialPad pad_;
};

TBytes Hex(const char* text) {
  TBytes b;
  for (const QByteArray& part : QByteArray(text).simplified().split(' ')) b.push_back(part.toUInt(nullptr, 16));
  return b;
}

TEST_F(DialTest, DialRequestBytesOnTheCloudPortAndTheAnswerClearsTheNumber) {
  ASSERT_EQ(sim_->LoginCode(), "LC20240611A");
  Type(pad_, "10086");
  SeqNo = 0x10;
  pad_.BtnDial->click();
  const std::vector<TBytes> got = CloudReceived();
  ASSERT_EQ(got.size(), 1u);

  // Bytes 0..47: the access code twice (a build setting); then the literal rest.
  TBytes expected(48, 0);
  const std::string code = CloudAccessCode;
  std::copy(code.begin(), code.end(), expected.begin());
  std::copy(code.begin(), code.end(), expected.begin() + 32);
  const TBytes rest = Hex(
      "CA 11 00 00 00 00 00"                                  // 48 command, 49 sequence, 51, 53 zero
      " 4C 43 32 30 32 34 30 36 31 31 41 00 00 00 00 00"      // 55 login code
      " 38 00 00"                                             // 71 data length 56, 73 status 0
      " 37 00 00 00 00 00 00 00"                              // 74 channel "7"
      " 38 30 30 31 00 00 00 00 00 00 00 00 00 00 00 00"      // 82 line "8001"
      " 31 30 30 38 36 00 00 00 00 00 00 00 00 00 00 00"      // 98 number "10086"
      " 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
  expected.insert(expected.end(), rest.begin(), rest.end());
  ASSERT_EQ(expected.size(), 130u);
  EXPECT_EQ(got[0], expected);
  EXPECT_EQ(got[0][48], 0xCA);
  EXPECT_EQ(got[0][71], 0x38);
  EXPECT_EQ(got[0][74], '7');
  EXPECT_EQ(pad_.lblNo->text(), "") << "accepted: the number is cleared";

  // A second dial takes the next sequence; a refusal keeps the number.
  sim_->SetDialStatus(0);
  Type(pad_, "95");
  pad_.BtnDial->click();
  ASSERT_EQ(CloudReceived().size(), 2u);
  EXPECT_EQ(CloudReceived()[1][49], 0x12);
  EXPECT_EQ(pad_.lblNo->text(), "95");
}

TEST_F(DialTest, TwentySevenKeysShowTwoLinesAndDialWithoutTheBreak) {
  const QString keys = Digits(27);
  Type(pad_, keys);
  EXPECT_EQ(pad_.lblNo->text(), keys.left(26) + "\r" + keys.mid(26));
  pad_.BtnDial->click();
  const std::vector<TBytes> got = CloudReceived();
  ASSERT_EQ(got.size(), 1u);
  const TBytes& f = got[0];
  EXPECT_EQ(std::string(f.begin() + 98, f.begin() + 98 + 27), keys.toStdString());
  EXPECT_EQ(f[98 + 27], 0);
  EXPECT_EQ(pad_.lblNo->text(), "");

  Type(pad_, keys);
  pad_.BtnBack->click();
  EXPECT_EQ(pad_.lblNo->text(), keys.left(26)) << "26 characters on one line";
}

TEST_F(DialTest, NumberLongerThanItsFieldIsNotSent) {
  Type(pad_, Digits(33));  // two lines, 33 characters without the break
  const QString shown = pad_.lblNo->text();
  pad_.BtnDial->click();
  ASSERT_TRUE(DeviceHasTakenAllSent());
  EXPECT_TRUE(CloudReceived().empty());
  EXPECT_EQ(pad_.lblNo->text(), shown);

  // 32 still goes out whole.
  pad_.BtnClearClick();
  Type(pad_, Digits(32));
  pad_.BtnDial->click();
  const std::vector<TBytes> got = CloudReceived();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::string(got[0].begin() + 98, got[0].end()), Digits(32).toStdString());
}

TEST_F(DialTest, CustomerDialogDialButtonsDialThroughThePad) {
  WireDialPad(&pad_);
  TfrmEditDetail dlg;
  dlg.edtPhone1->setText(" 10086 ");
  dlg.edtPhone2->setText("95588");
  sim_->SetDialStatus(0);  // refused: the number stays where the dialog put it
  dlg.BtnDialClick(0);
  EXPECT_EQ(pad_.lblNo->text(), "10086");
  dlg.BtnDialClick(1);
  EXPECT_EQ(pad_.lblNo->text(), "95588");
  const std::vector<TBytes> got = CloudReceived();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got[0][98])), "10086");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&got[1][98])), "95588");
}

}  // namespace
