// The customer dialog on a real copy of record.db: the call log, the fields and
// their limits, the type chooser, the tip for a missing number and Cancel.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QRegularExpression>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidget>
#include <ctime>

#include "CustomerFixture.h"
#include "customers/UEditCustomer.h"
#include "platform/UBalloonTips.h"
#include "platform/UTreeCombo.h"

using custtest::G;

namespace {

const int64_t kDay = 86400;

// Installs a runner for the life of the object.
struct RunnerScope {
  // SetEditDetailRunner returns the runner it replaces. Keeping that one lets the destructor put
  // it back even when a failed ASSERT_ leaves the test body early, so no later test runs with a
  // lambda whose captured locals are gone.
  explicit RunnerScope(TEditDetailRunner r) : previous(SetEditDetailRunner(std::move(r))) {}
  ~RunnerScope() { SetEditDetailRunner(std::move(previous)); }
  TEditDetailRunner previous;
};

// The baseline the tests alter. Phone1 is the one number set, the remark holds a CR LF pair to
// exercise line-end conversion, and TypeID 5 goes with the VIP node that TypeChooserAndCancel
// looks up in the tree.
TCustomerInfo Sample() {
  TCustomerInfo c;
  c.ID = 12;
  c.Name = std::string_view("Alice");
  c.Sex = 2;
  c.Company = std::string_view("Acme");
  c.QQ = std::string_view("qq1");
  c.SID = std::string_view("sid1");
  c.Phone1 = std::string_view("13800000001");
  c.Phone2 = std::string_view("");
  c.Address = std::string_view("Road 1");
  c.Remark = std::string_view("line1\r\nline2");
  c.TypeID = 5;
  c.TypeName = std::string_view("VIP");
  return c;
}

// Searches at any depth for the exact caption and gives the first match, or nullptr when there is
// none, so callers have to check or be sure of the caption.
QTreeWidgetItem* FindNode(QTreeWidget* tree, const QString& caption) {
  const auto found = tree->findItems(caption, Qt::MatchExactly | Qt::MatchRecursive);
  return found.isEmpty() ? nullptr : found.first();
}

}  // namespace

// A dialog test installs a runner and then calls EditCustomer, which passes the filled dialog to
// that runner and takes the returned QDialog code as the outcome: after an accepted save it
// returns true and the edits are in info, after Rejected it returns false. Values needed after the
// call leave the lambda through captured variables.
class EditCustomerTest : public custtest::CustomerDbTest {};

TEST_F(EditCustomerTest, CallLogRowsOfTheLast30Days) {
  const int64_t now = time(nullptr);
  AddCall("13800000001", "8001", now - 1 * kDay);       // in range, calling
  AddCall("8001", "13800000001", now - 2 * kDay);       // in range, called
  AddCall("13800000001", "8001", now - 31 * kDay);      // too old
  // Left out of the expected lists although its calling number matches: a call without a called
  // number has nothing to show in the Number column.
  AddCall("13800000001", "", now - 3 * kDay);           // empty called number
  AddCall("", "8002", now - 3600);                      // empty calling number
  AddCall("13900000009", "8003", now - 3600);           // another number
  AddCall("13700000002", "8004", now - 5 * kDay);       // the second number

  // Local times count in days, so subtracting 30 goes back 30 days. The row of 31 days ago lies a
  // whole day before this limit, which keeps a clock change of an hour from deciding the result.
  const int64_t since = LocalToUnixTime(NowLocal() - 30);
  const struct {
    const char* n1;
    const char* n2;
    std::vector<std::string> called;  // newest first
    int64_t newest;
  } cases[] = {
      {"13800000001", "13800000001", {"8001", "13800000001"}, now - kDay},
      {"13800000001", "13700000002", {"8001", "13800000001", "8004"}, now - kDay},
      {"13800000001", "", {"8001", "13800000001"}, now - kDay},  // the empty number matches nothing
      {"", "13700000002", {"8004"}, now - 5 * kDay},
      {"", "", {}, 0},
  };
  for (const auto& c : cases) {
    std::vector<TCallLogNode> rows;
    QueryCallLog(Db(), c.n1, c.n2, since, rows);
    // Has to stop the test on a mismatch, because the loop below indexes c.called with the row
    // number.
    ASSERT_EQ(rows.size(), c.called.size()) << c.n1 << "/" << c.n2;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].Number, c.called[i]);
      // Rows come newest first but ordinals count from the oldest call: with three rows, row 0 has
      // ordinal 3 and row 2 has ordinal 1.
      EXPECT_EQ(rows[i].Ordinal, static_cast<int32_t>(rows.size() - i));
    }
    if (!rows.empty()) {
      // The start time must survive the trip from Unix seconds to local days and back to the exact
      // second.
      EXPECT_EQ(LocalToUnixTime(rows[0].StartTime), c.newest);
    }
  }

  // The dialog for an incoming call lists the calls of that number alone; from
  // the customer list (no call) those of both numbers.
  TCustomerInfo info = Sample();
  info.Phone2 = std::string_view("13700000002");
  // Starting at 0 makes the final checks fail if a runner is never called. The incoming call
  // should list the calls of 1 and 2 days ago, and the customer list adds the one to 8004, which
  // gives 3.
  size_t forCall = 0, forList = 0;
  {
    RunnerScope r([&](TfrmEditDetail& d) {
      forCall = d.CallLog.size();
      EXPECT_EQ(d.CallLogTree->topLevelItemCount(), static_cast<int>(forCall));
      return static_cast<int>(QDialog::Rejected);
    });
    EditCustomer(1, info, "13800000001");
  }
  {
    RunnerScope r([&](TfrmEditDetail& d) {
      forList = d.CallLog.size();
      return static_cast<int>(QDialog::Rejected);
    });
    EditCustomer(0, info, "");
  }
  EXPECT_EQ(forCall, 2u);
  EXPECT_EQ(forList, 3u);
}

// Kinds 1 and 2 show the incoming picture and kind 3 the outgoing one, each in a dialog 80 pixels
// taller to make room for the panel. Kind 4 looks like kind 0 even though a number is passed.
TEST_F(EditCustomerTest, CallPanelAndHeightByKind) {
  const struct {
    uint8_t kind;
    const char* number;
    int height;
    bool panel, income, outcall;
  } cases[] = {
      {0, "", 370, false, false, false},
      {1, "13800000001", 450, true, true, false},
      {2, "13800000001", 450, true, true, false},
      {3, "13800000001", 450, true, false, true},
      {4, "13800000001", 370, false, false, false},
  };
  for (const auto& c : cases) {
    TCustomerInfo info = Sample();
    RunnerScope r([&](TfrmEditDetail& d) {
      EXPECT_EQ(d.height(), c.height) << int(c.kind);
      EXPECT_EQ(d.width(), 600);
      EXPECT_EQ(d.windowTitle(), QStringLiteral("客户详细资料"));  // title bar
      EXPECT_EQ(d.accessibleName(), QStringLiteral("客户资料"));   // caption
      // isVisibleTo asks whether the panel would show once the dialog does, so the answer does not
      // depend on the runner having shown the window.
      EXPECT_EQ(d.pnlShow->isVisibleTo(&d), c.panel) << int(c.kind);
      if (c.panel) {
        EXPECT_EQ(d.ImageIncome->isVisibleTo(&d), c.income);
        EXPECT_EQ(d.ImageOutCall->isVisibleTo(&d), c.outcall);
        EXPECT_EQ(d.lbDisplayNo->text().toStdString(), c.number);
      }
      EXPECT_EQ(d.pagemain->currentIndex(), 0);
      if (QScreen* s = d.screen()) {  // centred on the screen
        const QPoint off = d.geometry().center() - s->geometry().center();
        // QRect::center rounds to whole pixels, so a centred dialog with an even width or height
        // can be off by a pixel in each direction.
        EXPECT_LE(off.manhattanLength(), 2) << int(c.kind);
      }
      return static_cast<int>(QDialog::Rejected);
    });
    EXPECT_FALSE(EditCustomer(c.kind, info, c.number));
  }
}

TEST_F(EditCustomerTest, AcceptCopiesBackTrimmedAndCut) {
  TCustomerInfo info = Sample();
  // Outside the chooser's range: the dialog falls back to index 0, and saving then stores 0 in
  // place of the 7.
  info.Sex = 7;
  RunnerScope r([&](TfrmEditDetail& d) {
    EXPECT_EQ(d.edtName->text(), "Alice");
    EXPECT_EQ(d.cbbSex->currentIndex(), 0);  // 7 shows "无"
    // The editor works with bare LF. Loading turns CR LF into LF and saving turns it back, which
    // is why "a\nb" below comes out as "a\r\nb".
    EXPECT_EQ(d.mmRemark->toPlainText(), "line1\nline2");
    EXPECT_EQ(d.treecbbCType->text(), "VIP");
    EXPECT_EQ(d.treecbbCType->Tag, 5);
    d.edtName->setText(QString::fromUtf8("  张三\t"));
    d.edtPhone1->setText(" 13800000001 ");
    // Nothing but white space, so it trims to an empty number. The save still goes through because
    // Phone1 holds one.
    d.edtPhone2->setText("\r\n");
    d.edtCompany->setText(QString(" Acme Ltd "));
    d.mmRemark->setPlainText("a\nb");
    // Calls the handler directly. On success it sets the dialog's result, which the runner hands
    // on to EditCustomer.
    d.btnSaveClick();
    return d.result();
  });
  ASSERT_TRUE(EditCustomer(0, info, ""));
  EXPECT_EQ(info.ID, 12);
  EXPECT_EQ(info.Name.str(), G("张三"));
  EXPECT_EQ(info.Sex, 0);
  EXPECT_EQ(info.Phone1.str(), "13800000001");
  EXPECT_EQ(info.Phone2.str(), "");
  EXPECT_EQ(info.Company.str(), "Acme Ltd");
  EXPECT_EQ(info.Remark.str(), "a\r\nb");
  EXPECT_EQ(info.TypeID, 5);
  EXPECT_EQ(info.TypeName.str(), "VIP");  // display only, not changed
}

TEST_F(EditCustomerTest, InputLimitsCountBytes) {
  TCustomerInfo info = Sample();
  RunnerScope r([&](TfrmEditDetail& d) {
    // 25 Chinese characters fill the 50 bytes of the name; the next one is refused.
    d.edtName->clear();
    d.edtName->setFocus();
    const QString ch = QString::fromUtf8("张");
    // insert() goes in at the cursor as typing does. Of the 26 attempts the first 25 take 2 bytes
    // each, and the last would make 52.
    for (int i = 0; i < 26; ++i) d.edtName->insert(ch);
    EXPECT_EQ(d.edtName->text().size(), 25);
    // With 50 of 50 bytes used, even a single-byte letter has to be refused.
    d.edtName->insert("a");
    EXPECT_EQ(d.edtName->text().size(), 25);
    // 49 letters leave no room for a Chinese character.
    d.edtPhone1->setText(QString(49, 'a'));
    d.edtPhone1->end(false);
    // 49 + 2 = 51 bytes, one over the limit, so the field stays unchanged instead of taking half a
    // character.
    d.edtPhone1->insert(ch);
    EXPECT_EQ(d.edtPhone1->text(), QString(49, 'a'));
    // The remark stops at 255 bytes.
    d.mmRemark->setPlainText(QString(300, 'r'));
    // The limit holds for text set by code as well, not just for typing: 300 letters are cut to
    // 255.
    EXPECT_EQ(d.mmRemark->toPlainText().size(), 255);
    d.btnSaveClick();
    return d.result();
  });
  ASSERT_TRUE(EditCustomer(0, info, ""));
  // Counted in bytes of the stored text: 25 characters at 2 bytes each.
  EXPECT_EQ(info.Name.size(), 50u);
  EXPECT_EQ(info.Remark.size(), 255u);
}

TEST_F(EditCustomerTest, SaveWithoutAnyNumberShowsTheTipAndStays) {
  TCustomerInfo info = Sample();
  // -1 tells a runner that was never called apart from a tip that was never shown.
  int tips = -1;
  RunnerScope r([&](TfrmEditDetail& d) {
    d.edtPhone1->setText("  ");
    d.edtPhone2->clear();
    d.btnSaveClick();
    // Rejected is also the value a new QDialog starts with, so this shows that the refused save
    // did not accept the dialog.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    tips = d.MlSkinTips1->ShownCount;
    EXPECT_EQ(d.MlSkinTips1->LastTitle, QString::fromUtf8("提示"));
    EXPECT_EQ(d.MlSkinTips1->LastText, QString::fromUtf8("请至少填入一个联系号码"));
    // The second number alone satisfies the check, so the same dialog can now be saved. The tip
    // count was taken before this, so it covers the refused attempt alone.
    d.edtPhone2->setText("8001");
    d.btnSaveClick();
    return d.result();
  });
  ASSERT_TRUE(EditCustomer(0, info, ""));
  EXPECT_EQ(tips, 1);
  EXPECT_EQ(info.Phone1.str(), "");
  EXPECT_EQ(info.Phone2.str(), "8001");
}

TEST_F(EditCustomerTest, TypeChooserAndCancel) {
  // Choosing a type sets the tag to its ID, the root to 0.
  const struct {
    const char* caption;
    int tag;
  } cases[] = {{"VIP", 5}, {"客户类型", 0}};
  for (const auto& c : cases) {
    TCustomerInfo info = Sample();
    // Differs from both expected tags, so a save that ignored the chooser would leave 9 and fail.
    info.TypeID = 9;
    RunnerScope r([&](TfrmEditDetail& d) {
      QTreeWidgetItem* n = FindNode(d.treecbbCType->Tree(), QString::fromUtf8(c.caption));
      // EXPECT_ and not ASSERT_, because a failing ASSERT_ returns without a value and does not
      // compile in a lambda that returns int.
      EXPECT_NE(n, nullptr);
      d.treecbbCType->SelectNode(n);
      EXPECT_EQ(d.treecbbCType->Tag, c.tag);
      d.btnSaveClick();
      return d.result();
    });
    ASSERT_TRUE(EditCustomer(0, info, ""));
    EXPECT_EQ(info.TypeID, c.tag) << c.caption;
  }

  // Cancel leaves everything as it was, an edited type included.
  const TCustomerInfo before = Sample();
  TCustomerInfo info = before;
  RunnerScope r([&](TfrmEditDetail& d) {
    d.edtName->setText("Bob");
    d.cbbSex->setCurrentIndex(1);
    // The root's tag 0 differs from the sample's type 5, so the comparison with before would
    // notice a type copied back on Cancel.
    d.treecbbCType->SelectNode(FindNode(d.treecbbCType->Tree(), QString::fromUtf8("客户类型")));
    d.reject();
    return d.result();
  });
  EXPECT_FALSE(EditCustomer(0, info, ""));
  EXPECT_EQ(info, before);
}

TEST_F(EditCustomerTest, BrokenTypeTreeFileIsReportedAndTheDialogDoesNotRun) {
  const std::string path = TypeTreeFilePath();
  const std::string whole = EncodeTypeTree({TypeTreeRoot()});
  const struct {
    const char* what;
    bool write;
    std::string bytes;
  } cases[] = {
      {"truncated", true, whole.substr(0, whole.size() - 1)},
      {"empty", true, std::string()},
      {"missing", false, std::string()},
  };
  for (const auto& c : cases) {
    // Clears away what the fixture or the previous case left. For "missing" nothing is written
    // afterwards.
    QFile::remove(QString::fromStdString(path));
    if (c.write) {
      // The inner block closes the file, so its bytes are on disk before EditCustomer reads it.
      QFile f(QString::fromStdString(path));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(c.bytes.data(), static_cast<qint64>(c.bytes.size()));
    }
    // The recorded message boxes pile up across cases, and the check below expects exactly one per
    // case.
    Boxes().clear();
    bool ran = false;
    RunnerScope r([&](TfrmEditDetail& d) {
      ran = true;
      // Would save if the dialog ran after all, so a wrongly opened dialog also shows in the
      // return value.
      d.btnSaveClick();
      return d.result();
    });
    const TCustomerInfo before = Sample();
    TCustomerInfo info = before;
    EXPECT_FALSE(EditCustomer(1, info, "13800000001")) << c.what;
    EXPECT_FALSE(ran) << c.what;
    EXPECT_EQ(info, before);
    ASSERT_EQ(Boxes().size(), 1u) << c.what;
    EXPECT_EQ(Boxes()[0].icon, mbkError);
    EXPECT_FALSE(Boxes()[0].text.isEmpty());
    // Chinese throughout, apart from the file's name.
    QString text = Boxes()[0].text;
    // The path contains Latin letters of its own and has to go before the search for stray ones.
    text.remove(QString::fromStdString(path));
    EXPECT_FALSE(text.contains(QRegularExpression("[A-Za-z]"))) << c.what << ": " << text.toStdString();
  }
}

TEST(CallLogCell, Placement) {
  TCallLogNode node;
  node.Ordinal = 3;
  node.Number = "8001";
  node.StartTime = 45000.5;  // 2023-03-15 12:00:00
  const QString text = QString::fromUtf8("第X次通话  |");  // 12 bytes
  // Column 0: the text with the number in place of "X" ends at the right edge.
  auto l = LayoutCallLogCell(0, node, text, 0, 10, 100, 55, 7, 15);
  ASSERT_EQ(l.pieces.size(), 3u);
  EXPECT_EQ(l.y, 10 + (45 - 15) / 2);
  EXPECT_EQ(l.pieces[0].text, QString::fromUtf8("第"));
  EXPECT_EQ(l.pieces[0].x, 100 - (1 + 12 - 1) * 7);
  EXPECT_EQ(l.pieces[1].text, "3");
  EXPECT_TRUE(l.pieces[1].red);
  EXPECT_EQ(l.pieces[1].x, l.pieces[0].x + 2 * 7);
  EXPECT_EQ(l.pieces[2].text, QString::fromUtf8("次通话  |"));
  EXPECT_FALSE(l.pieces[2].red);
  EXPECT_EQ(l.pieces[2].x, l.pieces[1].x + 7);
  EXPECT_EQ(l.pieces[2].x + 9 * 7, 100);
  node.Ordinal = 12;
  // Two digits widen the text to 13 * 7 = 91 pixels. The start moves left to 9 while the last
  // piece stays at 37, so the right edges of the rows line up.
  l = LayoutCallLogCell(0, node, text, 0, 10, 100, 55, 7, 15);
  EXPECT_EQ(l.pieces[0].x, 100 - (2 + 12 - 1) * 7);
  EXPECT_EQ(l.pieces[2].x + 9 * 7, 100);  // "次通话  |" is 9 bytes and ends at the right edge
  // Column 1 from one character in; column 2 right-aligned with one character of margin.
  l = LayoutCallLogCell(1, node, text, 100, 10, 220, 55, 7, 15);
  EXPECT_EQ(l.pieces[0].x, 107);
  EXPECT_TRUE(l.pieces[0].clip);
  l = LayoutCallLogCell(2, node, text, 220, 10, 590, 55, 7, 15);
  EXPECT_EQ(l.pieces[0].text, "2023-03-15 12:00:00");
  // 19 characters and one of margin: 590 - 140 = 450, and the text ends at 583.
  EXPECT_EQ(l.pieces[0].x, 590 - 20 * 7);
}

TEST_F(EditCustomerTest, OrdinalIsDrawnInRed) {
  AddCall("13800000001", "8001", time(nullptr) - 3600);
  TCustomerInfo info = Sample();
  QImage img;
  RunnerScope r([&](TfrmEditDetail& d) {
    EXPECT_EQ(d.CallLog.size(), 1u);
    img = QImage(100, 45, QImage::Format_RGB32);
    // A new QImage has undefined pixels. Without the fill, leftovers could be counted as red or
    // blue.
    img.fill(Qt::white);
    QPainter p(&img);
    d.CallLogTreeDrawText(p, 0, 0, QRect(0, 0, 100, 45), false, false);
    return static_cast<int>(QDialog::Rejected);
  });
  EditCustomer(1, info, "13800000001");
  int red = 0, blue = 0;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // The wide limits also accept glyph pixels softened by antialiasing. Blue is counted to
      // catch swapped red and blue channels.
      if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++red;
      if (c.blue() > 180 && c.green() < 90 && c.red() < 90) ++blue;
    }
  EXPECT_GT(red, 0);
  EXPECT_EQ(blue, 0);
}

TEST_F(EditCustomerTest, CellColours) {
  AddCall("13800000001", "8001", time(nullptr) - 3600);
  AddCall("13800000001", "8002", time(nullptr) - 7200);
  TCustomerInfo info = Sample();
  // Colours as red, green, blue: fill of a selected or hot row, the line along
  // the top of the first row and of the others.
  const QColor fill(0xF3, 0xF6, 0xFC), firstLine(0xE5, 0xE5, 0xE5), line(0xDC, 0xE6, 0xF2);
  const struct {
    int row;
    bool selected, hot;
    QColor top, body;
  } cases[] = {
      {0, false, false, firstLine, Qt::white},
      {1, false, false, line, Qt::white},
      {1, true, false, line, fill},
      {0, false, true, firstLine, fill},
  };
  RunnerScope r([&](TfrmEditDetail& d) {
    EXPECT_EQ(d.CallLog.size(), 2u);
    for (const auto& c : cases) {
      QImage img(120, 45, QImage::Format_RGB32);
      img.fill(Qt::white);
      {
        // The painter has to be gone before the pixels are read, hence the inner block.
        QPainter p(&img);
        d.CallLogTreeDrawText(p, c.row, 1, QRect(0, 0, 120, 45), c.selected, c.hot);
      }
      EXPECT_EQ(img.pixelColor(60, 0), c.top) << c.row << c.selected << c.hot;
      // One pixel in from the right and bottom edges, clear of the line along the top and of the
      // number at the left.
      EXPECT_EQ(img.pixelColor(118, 43), c.body) << c.row << c.selected << c.hot;
    }
    return static_cast<int>(QDialog::Rejected);
  });
  EditCustomer(1, info, "13800000001");
}

TEST_F(EditCustomerTest, FailingCallLogLeavesItEmptyAndTheDialogRuns) {
  AddCall("13800000001", "8001", time(nullptr) - 3600);
  // The call is added first and the table then renamed, so an empty list comes from the failing
  // query and not from a lack of calls.
  Db().Exec("alter table RecordCall rename to RecordCallGone");
  TCustomerInfo info = Sample();
  bool ran = false;
  RunnerScope r([&](TfrmEditDetail& d) {
    ran = true;
    EXPECT_TRUE(d.CallLog.empty());
    EXPECT_EQ(d.CallLogTree->topLevelItemCount(), 0);
    // A failed query gives false, while having no number to look for counts as success even with
    // the table gone.
    EXPECT_FALSE(d.LoadCallLog("13800000001", ""));
    EXPECT_TRUE(d.LoadCallLog("", ""));  // no number: nothing to query
    d.btnSaveClick();
    return d.result();
  });
  EXPECT_TRUE(EditCustomer(1, info, "13800000001"));
  EXPECT_TRUE(ran);
  EXPECT_TRUE(Boxes().empty());
}

// What gives way is the inserted text, never the text already there. In the paste case 250 bytes
// leave room for 5 of the 10 letters. A line break counts as 2 bytes, as it is saved as CR LF: 254
// + 2 is refused, 253 + 2 fits exactly.
TEST_F(EditCustomerTest, RemarkLimitKeepsTheTextAroundAnEdit) {
  const QString full = QString(120, 'a') + QString(135, 'b');  // 255 bytes
  const struct {
    const char* what;
    QString start;
    int at;
    QString typed;
    QString result;
  } cases[] = {
      {"typed into a full remark", full, 120, "x", full},
      {"pasted: what fits", QString(250, 'a'), 100, QString(10, 'p'),
       QString(100, 'a') + QString(5, 'p') + QString(150, 'a')},
      {"a Chinese character is not split", QString(254, 'a'), 0, QString::fromUtf8("中"), QString(254, 'a')},
      {"a line break is not split", QString(254, 'a'), 10, "\n", QString(254, 'a')},
      {"a line break that fits", QString(253, 'a'), 10, "\n", QString(10, 'a') + "\n" + QString(243, 'a')},
  };
  TCustomerInfo info = Sample();
  RunnerScope r([&](TfrmEditDetail& d) {
    for (const auto& c : cases) {
      d.mmRemark->setPlainText(c.start);
      QTextCursor cur = d.mmRemark->textCursor();
      // The insertion point lies before the end in these cases, so a limit that simply cut the
      // tail would lose old text and fail.
      cur.setPosition(c.at);
      cur.insertText(c.typed);
      EXPECT_EQ(d.mmRemark->toPlainText(), c.result) << c.what;
    }
    d.mmRemark->setPlainText(full);
    d.btnSaveClick();
    return d.result();
  });
  ASSERT_TRUE(EditCustomer(0, info, ""));
  EXPECT_EQ(info.Remark.str(), gbk::FromQ(full));
}
