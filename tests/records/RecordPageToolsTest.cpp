// The record page's name suggestions, grid look, exports, save-as and recordings
// folder, in the main window under the offscreen platform over a real record.db;
// workbooks read back by openpyxl.
#include <gtest/gtest.h>

#include <QAction>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/Gbk.h"
#include "common/UGlobals.h"
#include "common/URecFileNames.h"
#include "data/URecdm.h"
#include "data/URecordFields.h"
#include "mainwindow/UMainFrm.h"
#include "platform/UFrameIcons.h"
#include "records/UNameSuggestions.h"
#include "records/URecordGridLook.h"
#include "records/URecordPage.h"
#include "records/URecordQuery.h"
#include "support/ScriptedPresenter.h"
#include "support/XlsxTool.h"

namespace fs = std::filesystem;

namespace {

// Receives what QDesktopServices::openUrl would hand to the desktop.
class UrlCatcher : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls << url; }
};

class RecordPageTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    saved_ = {AppPath, DataPath, RecordsPath};
    savedParas_ = Paras;
    AppPath = dir_.path().toStdString() + "/";
    DataPath = AppPath;
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVEK_SHIPPED_DB), QString::fromStdString(DataPath + "record.db")));
    QFile::setPermissions(QString::fromStdString(DataPath + "record.db"), QFile::ReadOwner | QFile::WriteOwner);
    dmRec = new TdmRec;
    ASSERT_TRUE(dmRec->OpenDatabase());
    frm_ = std::make_unique<TfrmMain>();
    AppPath = dir_.path().toStdString() + "/";
    DataPath = AppPath;
    RecordsPath = AppPath + "Records/";
    Paras = TParas{};
    Paras.UserLevel = 2;
    Paras.UserName = "8001";
    Paras.LineNo = "8001";
    Paras.HostIP = "127.0.0.1";
    page()->dtpStat->setDateTime(QDateTime(QDate(1970, 1, 1), QTime(8, 0)));     // second 0
    page()->dtpEnd->setDateTime(QDateTime(QDate(1970, 1, 1), QTime(8, 16, 40)));  // second 1000
  }
  void TearDown() override {
    QDesktopServices::unsetUrlHandler("file");
    frm_.reset();
    delete dmRec;
    dmRec = nullptr;
    Paras = savedParas_;
    AppPath = saved_[0];
    DataPath = saved_[1];
    RecordsPath = saved_[2];
  }
  TRecordPage* page() const { return frm_->RecordPage; }
  void AddCall(const std::string& calling, const std::string& called, int64_t start, int seconds, int type,
               const std::string& file, int level = 1) {
    sql::Statement st(dmRec->Conn,
                      "insert into RecordCall(U16_ChannelID, I8_CallingNumber, I8_CalledNumber, I64_StartingTime, "
                      "U32_RecordTime, U8_StartMode, U8_StopMode, U8_CallType, I8_FileName, U8_LevelSetUp) "
                      "values (3,?,?,?,?,0,0,?,?,?)");
    st.Bind(1, calling).Bind(2, called).Bind(3, start).Bind(4, seconds).Bind(5, type).Bind(6, file).Bind(7, level);
    st.Run();
  }
  void Search() { QTest::mouseClick(page()->btnSearchLog, Qt::LeftButton); }
  std::string Path(const char* name) const { return dir_.filePath(name).toStdString(); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto& b : presenter_.boxes()) out.push_back(b.text.toStdString());
    return out;
  }
  // Records the progress pane's calls and passes them on to the frame.
  void WatchProgress() {
    auto show = page()->Links.ShowProgress;
    page()->Links.ShowProgress = [this, show](int64_t done, int64_t total) {
      progress_.emplace_back(done, total);
      show(done, total);
      EXPECT_TRUE(frm_->pbMisc->isVisibleTo(frm_.get()));
    };
  }

  QTemporaryDir dir_;
  std::array<std::string, 3> saved_;
  TParas savedParas_;
  mutable ScopedScriptedPresenter presenter_;
  std::unique_ptr<TfrmMain> frm_;
  std::vector<std::pair<int64_t, int64_t>> progress_;
};

// Colour classes of the pixels of an image: how many are mostly red, blue or silver.
struct Inks {
  int red = 0, blue = 0, silver = 0;
};
Inks InksOf(const QImage& img) {
  Inks k;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      if (c.red() > 180 && c.green() < 90 && c.blue() < 90) ++k.red;
      if (c.blue() > 180 && c.red() < 90 && c.green() < 90) ++k.blue;
      if (c.red() == 192 && c.green() == 192 && c.blue() == 192) ++k.silver;
    }
  return k;
}

Inks DrawnItem(TRecordPage* p, int index) {
  QImage img(200, TNameSuggestionDelegate::ItemHeight, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter painter(&img);
  p->listFindDrawItem(&painter, index, img.rect(), false);
  painter.end();
  return InksOf(img);
}

TEST_F(RecordPageTools, NameSuggestions) {
  dmRec->Conn.Exec(
      "insert into Customer(cname, cphone1, cphone2) values ('张三丰', '139', ''), ('张三', '137', ''), "
      "('bobby', '1', ''), ('Bob Smith', '2', ''), ('李四', '3', ''), ('张三', '138', '')");
  const struct {
    const char* typed;
    std::vector<const char*> names;
    bool marked;  // the typed text is drawn in red in every name
  } cases[] = {
      {" 张 ", {"张三", "张三丰"}, true},
      {"bob", {"Bob Smith", "bobby"}, true},
      {"zzz", {"(没有与搜索条件匹配的项)"}, false},
      {"%", {"Bob Smith", "bobby", "张三", "张三丰", "李四"}, false},
  };
  for (const auto& c : cases) {
    page()->edtCalledName->setText(QString::fromUtf8(c.typed));
    QListWidget* list = page()->listFind;
    ASSERT_EQ(list->count(), static_cast<int>(c.names.size())) << c.typed;
    std::vector<std::string> got;
    for (int i = 0; i < list->count(); ++i) got.push_back(list->item(i)->text().toStdString());
    EXPECT_EQ(got, std::vector<std::string>(c.names.begin(), c.names.end())) << c.typed;
    // Over the panel, under the name field and as wide as it.
    EXPECT_FALSE(list->isHidden()) << c.typed;
    EXPECT_EQ(list->parentWidget(), page()->AdvPanel3);
    const QRect e = page()->edtCalledName->geometry();
    EXPECT_EQ(list->geometry(), QRect(e.left(), e.bottom() + 1, e.width(), 97)) << c.typed;
    EXPECT_EQ(list->sizeHintForRow(0), 16);
    for (int i = 0; i < list->count(); ++i) {
      const Inks k = DrawnItem(page(), i);
      if (std::string(c.typed) == "zzz") {
        EXPECT_GT(k.silver, 0);
        EXPECT_EQ(k.red + k.blue, 0);
      } else if (c.marked) {
        EXPECT_GT(k.red, 0) << c.typed << " " << got[static_cast<size_t>(i)];
        if (list->item(i)->text().size() > 2) {
          EXPECT_GT(k.blue, 0) << got[static_cast<size_t>(i)];
        }
      } else {
        // Matched only through the typed "%": the whole name in blue.
        EXPECT_EQ(k.red, 0) << got[static_cast<size_t>(i)];
        EXPECT_GT(k.blue, 0) << got[static_cast<size_t>(i)];
      }
    }
  }
  // The match of "bob" in "Bob Smith" and its place.
  const TSuggestionMatch m = FindSuggestionMatch("Bob Smith", "bob");
  EXPECT_EQ(m.Start, 0);
  EXPECT_EQ(m.Length, 3);
  EXPECT_EQ(FindSuggestionMatch(QString::fromUtf8("张三丰"), QString::fromUtf8("三丰")).Start, 1);

  // Double-clicking the second name takes it; the list then holds the names that contain it.
  page()->edtCalledName->setText(QString::fromUtf8("张"));
  page()->listFind->setCurrentRow(1);
  page()->listFindDblClick();
  EXPECT_EQ(page()->edtCalledName->text(), QString::fromUtf8("张三丰"));
  EXPECT_TRUE(page()->listFind->isHidden());
  ASSERT_EQ(page()->listFind->count(), 1);
  EXPECT_EQ(page()->listFind->item(0)->text(), QString::fromUtf8("张三丰"));

  // A database error shows its message and keeps the items.
  dmRec->Conn.Exec("alter table Customer rename to CustomerAway");
  page()->edtCalledName->setText(QString::fromUtf8("张三"));
  dmRec->Conn.Exec("alter table CustomerAway rename to Customer");
  ASSERT_EQ(presenter_.boxes().size(), 1u);
  EXPECT_EQ(presenter_.boxes()[0].icon, mbkError);
  EXPECT_TRUE(presenter_.boxes()[0].text.contains("Customer")) << presenter_.boxes()[0].text.toStdString();
  ASSERT_EQ(page()->listFind->count(), 1);
  EXPECT_EQ(page()->listFind->item(0)->text(), QString::fromUtf8("张三丰"));

  // Clearing the field hides and empties the list.
  page()->edtCalledName->setText("  ");
  EXPECT_TRUE(page()->listFind->isHidden());
  EXPECT_EQ(page()->listFind->count(), 0);
}

// Where the highlight lies: the typed text in red right after the blue part in
// front of it, the rest in blue after the red, each where the text before it ends.
TEST_F(RecordPageTools, SuggestionHighlightPositions) {
  dmRec->Conn.Exec("insert into Customer(cname, cphone1, cphone2) values ('张三丰', '1', ''), ('Bob Smith', '2', '')");
  const struct {
    const char* typed;
    const char* name;
    int start, length;  // of the match, in characters
  } cases[] = {{"三", "张三丰", 1, 1}, {"bob", "Bob Smith", 0, 3}, {" smi", "Bob Smith", 4, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    page()->edtCalledName->setText(QString::fromUtf8(c.typed));
    QListWidget* list = page()->listFind;
    int index = -1;
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->text() == QString::fromUtf8(c.name)) index = i;
    ASSERT_GE(index, 0);
    QImage img(200, TNameSuggestionDelegate::ItemHeight, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter painter(&img);
      page()->listFindDrawItem(&painter, index, img.rect(), false);
    }
    // The columns that hold red and blue ink.
    int redFirst = img.width(), redLast = -1, blueBefore = -1, blueAfter = img.width();
    std::vector<bool> blue(static_cast<size_t>(img.width()));
    for (int x = 0; x < img.width(); ++x)
      for (int y = 0; y < img.height(); ++y) {
        const QColor k = img.pixelColor(x, y);
        if (k.red() > 180 && k.green() < 90 && k.blue() < 90) {
          redFirst = std::min(redFirst, x);
          redLast = std::max(redLast, x);
        }
        if (k.blue() > 180 && k.red() < 90 && k.green() < 90) blue[static_cast<size_t>(x)] = true;
      }
    ASSERT_LE(redFirst, redLast);
    for (int x = 0; x < img.width(); ++x)
      if (blue[static_cast<size_t>(x)]) {
        if (x < redFirst) blueBefore = std::max(blueBefore, x);
        if (x > redLast) blueAfter = std::min(blueAfter, x);
      }
    const QFontMetrics fm(list->font());
    const QString name = QString::fromUtf8(c.name);
    const int left = 2;  // the item's text margin
    const int matchLeft = left + fm.horizontalAdvance(name.left(c.start));
    const int matchRight = left + fm.horizontalAdvance(name.left(c.start + c.length));
    // Red only over the match (a pixel of smoothing either side).
    EXPECT_GE(redFirst, matchLeft - 1);
    EXPECT_LE(redLast, matchRight);
    EXPECT_LE(redFirst, matchLeft + fm.horizontalAdvance(name.mid(c.start, 1)) / 2);
    // Blue before the match only when something comes before it, and after it.
    if (c.start > 0) {
      EXPECT_GE(blueBefore, left);
      EXPECT_LT(blueBefore, matchLeft + 1);
    } else {
      EXPECT_EQ(blueBefore, -1);
    }
    EXPECT_GE(blueAfter, matchRight - 1);
    EXPECT_LT(blueAfter, img.width());
  }
}

TEST_F(RecordPageTools, GridColoursAndPictures) {
  // Types 1, 2, 3, 0, 4, 128; record 1 on disk with one segment, record 2 with three,
  // record 3 not on disk, record 4 a name that does not parse.
  const int types[] = {1, 2, 3, 0, 4, 128};
  const char* files[] = {"3_100_0.wav", "3_200_2.wav", "3_300_0.wav", "bad.wav", "3_500_0.wav", "3_600_0.wav"};
  for (int i = 0; i < 6; ++i) AddCall("8001", "139", 100 * (i + 1), 10, types[i], files[i]);
  for (int i : {0, 1}) {
    TRecFile r;
    ASSERT_TRUE(ParseRecordFileName(files[i], r));
    const std::string folder = RecordingFolder("127.0.0.1", r);
    fs::create_directories(folder);
    std::ofstream(folder + SegmentFileName(RecordBaseName("8001", "139", 100 * (i + 1)), LastSegment(r), ".wav"))
        << "x";
  }
  Search();
  ASSERT_TRUE(presenter_.boxes().empty());
  TRecordGridLook* look = page()->dbGridCallLogLook;
  ASSERT_EQ(page()->dbGridCallLog->model(), look);
  ASSERT_EQ(look->rowCount(), 6);
  // The first row is the active one after the load.
  EXPECT_EQ(page()->dbGridCallLog->currentIndex().row(), 0);

  const QColor white(255, 255, 255), grey(230, 230, 230), black(Qt::black);
  const QColor typeColours[] = {QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255), black, black, black};
  for (int r = 0; r < 6; ++r) {
    for (int c : {clFixed, clId, clCallType, clIsDown})
      EXPECT_EQ(look->data(look->index(r, c), Qt::BackgroundRole).value<QColor>(), r % 2 ? grey : white) << r;
    EXPECT_EQ(look->data(look->index(r, clCallType), Qt::ForegroundRole).value<QColor>(), typeColours[r]) << r;
  }
  const TFrameIcons& icons = frm_->Icons();
  auto picture = [&](int r) { return look->data(look->index(r, clIsDown), Qt::DecorationRole).value<QPixmap>(); };
  auto same = [](const QPixmap& a, const QPixmap& b) { return !a.isNull() && a.toImage() == b.toImage(); };
  EXPECT_TRUE(same(picture(0), icons.FPlayIconSel));       // active row, one segment on disk
  EXPECT_TRUE(same(picture(1), icons.FPlayListIconGray));  // grey row, several segments
  EXPECT_TRUE(same(picture(2), icons.FDownloadIcon));      // white row, not on disk
  EXPECT_TRUE(picture(3).isNull());                        // no state
  EXPECT_TRUE(same(picture(5), icons.FDownloadIconGray));
  page()->dbGridCallLog->setCurrentIndex(look->index(2, 1));
  EXPECT_TRUE(same(picture(2), icons.FDownloadIconSel));
  EXPECT_TRUE(same(picture(0), icons.FPlayIcon));
  // The digits stay the cells' texts (the click reads them).
  EXPECT_EQ(look->data(look->index(1, clIsDown), Qt::DisplayRole).toString(), "2");

  // The picture is drawn centred in its cell, without the digit.
  QImage img(48, 20, QImage::Format_RGB32);
  img.fill(Qt::magenta);
  {
    QPainter p(&img);
    QStyleOptionViewItem opt;
    opt.rect = img.rect();
    opt.widget = page()->dbGridCallLog;
    opt.palette = page()->dbGridCallLog->palette();
    opt.state = QStyle::State_Enabled;
    page()->dbGridCallLog->itemDelegate()->paint(&p, opt, look->index(1, clIsDown));
  }
  EXPECT_EQ(img.copy(16, 2, 16, 16), icons.FPlayListIconGray.toImage().convertToFormat(QImage::Format_RGB32));
  EXPECT_EQ(img.pixelColor(2, 2), grey);

  // The statistics grid: grey rows only.
  TRecordGridLook* stat = page()->DBGridStaticLook;
  ASSERT_EQ(page()->DBGridStatic->model(), stat);
  Paras.UserLevel = 0;
  Search();
  ASSERT_EQ(stat->rowCount(), 1);
  EXPECT_EQ(stat->data(stat->index(0, scIncall), Qt::BackgroundRole).value<QColor>(), white);
  EXPECT_FALSE(stat->data(stat->index(0, scIncall), Qt::DecorationRole).isValid());
}

// The width a cell of row r in column c needs to show its text whole, as the
// view's own delegate measures it (with the grid line).
int CellNeed(const QTableView* v, int r, int c) {
  QStyleOptionViewItem o;
  o.initFrom(v);
  o.font = v->font();
  o.fontMetrics = QFontMetrics(v->font());
  const QModelIndex i = v->model()->index(r, c);
  return v->itemDelegateForIndex(i)->sizeHint(o, i).width() + (v->showGrid() ? 1 : 0);
}

// A column is as wide as designed, unless the font cuts its header or one of its
// texts there; then exactly as wide as the widest of them needs.
void ExpectWidths(const QTableView* v, const std::vector<int>& design) {
  for (int c = 0; c < static_cast<int>(design.size()); ++c) {
    SCOPED_TRACE(c);
    EXPECT_EQ(v->isColumnHidden(c), design[static_cast<size_t>(c)] == 0);
    if (design[static_cast<size_t>(c)] == 0) continue;
    int need = c == 0 ? 0 : v->horizontalHeader()->sectionSizeHint(c);
    for (int r = 0; c != 0 && r < v->model()->rowCount(); ++r) need = std::max(need, CellNeed(v, r, c));
    EXPECT_EQ(v->columnWidth(c), std::max(design[static_cast<size_t>(c)], need)) << "needs " << need;
  }
}

TEST_F(RecordPageTools, GridColumnWidths) {
  // Every call type and level, so that every fixed text of the grid is shown once, and
  // mobile numbers of eleven digits on both sides.
  const int types[] = {0, 1, 2, 3, 4, 128};
  for (int i = 0; i < 6; ++i)
    AddCall("13800138000", "13912345678", 100 * (i + 1), 3599, types[i], "3_100_0.wav", i % 3 + 1);
  Search();
  ASSERT_TRUE(presenter_.boxes().empty());
  const QTableView* g = page()->dbGridCallLog;
  ASSERT_EQ(g->model()->rowCount(), 6);
  EXPECT_EQ(g->columnWidth(clFixed), 20);
  // 64 cuts an eleven-digit number in this font: the least width that shows it.
  EXPECT_GT(g->columnWidth(clCallingNumber), 64);
  EXPECT_EQ(g->columnWidth(clCallingNumber), CellNeed(g, 0, clCallingNumber));
  EXPECT_EQ(g->columnWidth(clStartTime), 300);
  ExpectWidths(g, {20, 43, 46, 64, 86, 100, 100, 300, 82, 75, 0, 64, 48});

  Paras.UserLevel = 0;
  Search();
  const QTableView* s = page()->DBGridStatic;
  ASSERT_EQ(s->model()->rowCount(), 1);
  EXPECT_EQ(s->columnWidth(scFixed), 20);
  ExpectWidths(s, {20, 0, 90, 0, 90, 90, 0, 90, 100});
}

// A reload (a search, a sync, a finished download) keeps the column the user was in,
// so a grid scrolled to its last columns stays there and column 0 stays in view.
TEST_F(RecordPageTools, ReloadKeepsTheCurrentColumnAndTheSidewaysScroll) {
  for (int i = 0; i < 3; ++i) AddCall("13800138000", "8001", 100 * (i + 1), 10, 1, "3_100_0.wav");
  frm_->resize(900, 600);
  frm_->show();
  frm_->pageMain->setCurrentWidget(frm_->TabHistory);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frm_.get()));
  Search();
  QTableView* g = page()->dbGridCallLog;
  ASSERT_TRUE(g->isVisible());
  ASSERT_EQ(g->model()->rowCount(), 3);
  QScrollBar* h = g->horizontalScrollBar();
  ASSERT_GT(h->maximum(), 0) << "the grid must be narrower than its columns";
  EXPECT_EQ(g->currentIndex().column(), clId);
  EXPECT_EQ(h->value(), 0);

  struct Case {
    int column;    // made current before the reload
    int expected;  // current after it
  };
  for (const Case& c : {Case{clIsDown, clIsDown}, Case{clCallType, clCallType}, Case{clFixed, clId}}) {
    SCOPED_TRACE(c.column);
    g->setCurrentIndex(g->model()->index(2, c.column));
    const int scrolled = h->value();
    if (c.column == clIsDown) EXPECT_EQ(scrolled, h->maximum());
    Search();
    EXPECT_EQ(g->currentIndex().row(), 0);
    EXPECT_EQ(g->currentIndex().column(), c.expected);
    EXPECT_EQ(h->value(), scrolled);
  }
}

TEST_F(RecordPageTools, RecordExportThroughThePage) {
  WatchProgress();
  AddCall("8001", "13800000000", 500, 3725, 2, "3_500_0.wav", 2);
  AddCall("8002", "02012345678", 600, 59, 7, "3_600_0.wav", 0);
  AddCall("8003", "139", 700, 60, 3, "3_700_0.wav", 3);
  AddCall("8004", "139", 5000, 60, 3, "3_5000_0.wav", 3);  // after the range

  // Before any query there is nothing to export, and no dialog.
  page()->tbCallLogItems[1]->trigger();
  EXPECT_EQ(Texts(), std::vector<std::string>{"当前无记录可导出！"});
  EXPECT_TRUE(presenter_.files().empty());

  Search();
  presenter_.boxes().clear();
  presenter_.Choose(QString::fromStdString(Path("records")));
  page()->tbCallLogItems[1]->trigger();
  ASSERT_EQ(presenter_.files().size(), 1u);
  EXPECT_EQ(presenter_.files()[0].kind, TFileDialogKind::Save);
  EXPECT_EQ(presenter_.files()[0].filter, "EXCEL Files(*.xlsx)");
  EXPECT_EQ(presenter_.files()[0].defaultSuffix, "xlsx");
  EXPECT_EQ(Texts(), std::vector<std::string>{"录音记录导出成功！"});
  EXPECT_FALSE(frm_->pbMisc->isVisibleTo(frm_.get()));
  ASSERT_FALSE(progress_.empty());
  EXPECT_EQ(progress_.front(), (std::pair<int64_t, int64_t>(0, 3)));
  EXPECT_EQ(progress_.back(), (std::pair<int64_t, int64_t>(3, 3)));

  const QJsonObject d = xlsxtool::Dump(Path("records.xlsx"));
  ASSERT_FALSE(d.contains("error")) << d.value("error").toString().toStdString();
  EXPECT_EQ(d.value("max_row").toInt(), 5);
  const char* headers[] = {"序号", "通道号", "主叫号码", "被叫号码", "录音起始时间", "录音时长", "呼叫类型", "级别"};
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(xlsxtool::Cell(d, 0, c).toString(), QString::fromUtf8(headers[c]));
    const QJsonObject h = d.value("header").toArray().at(c).toObject();
    EXPECT_EQ(h.value("fill").toString(), "solid");
    EXPECT_EQ(h.value("fg").toString(), "FF377EF0");
  }
  const struct {
    int row, col;
    const char* type;
    QJsonValue v;
  } cells[] = {
      {1, 0, "n", 1}, {2, 0, "n", 2}, {3, 0, "n", 3}, {1, 1, "s", "M[03]"}, {1, 3, "s", "13800000000"},
      {1, 4, "s", "1970-01-01 08:08:20"}, {1, 5, "s", "01:02:05"}, {1, 6, "s", QString::fromUtf8("呼入已接")},
      {1, 7, "s", QString::fromUtf8("重要")}, {2, 6, "s", QString::fromUtf8("未知")},
      {4, 0, "s", QString::fromUtf8("合计")}, {4, 5, "s", "01:04:04"},
  };
  for (const auto& c : cells) {
    QString type;
    EXPECT_EQ(xlsxtool::Cell(d, c.row, c.col, &type), c.v) << c.row << "," << c.col;
    EXPECT_EQ(type, c.type) << c.row << "," << c.col;
  }

  // The name rule; a cancelled dialog; a target that cannot be written.
  const struct {
    const char* chosen;
    const char* written;
  } names[] = {{"a.xls", "a.xls.xlsx"}, {"b.XLSX", "b.XLSX"}, {"c.Xlsx", "c.Xlsx"}};
  for (const auto& n : names) {
    presenter_.Choose(QString::fromStdString(Path(n.chosen)));
    page()->tbCallLogItems[1]->trigger();
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(Path(n.written)))) << n.chosen;
  }
  presenter_.boxes().clear();
  presenter_.Choose(std::nullopt);
  page()->tbCallLogItems[1]->trigger();
  EXPECT_TRUE(presenter_.boxes().empty());
  std::ofstream(Path("plainfile")) << "x";
  presenter_.Choose(QString::fromStdString(Path("plainfile") + "/out.xlsx"));
  page()->tbCallLogItems[1]->trigger();
  ASSERT_EQ(presenter_.boxes().size(), 1u);
  EXPECT_EQ(presenter_.boxes()[0].title, QString::fromUtf8("错误"));
  EXPECT_EQ(presenter_.boxes()[0].text, QString::fromUtf8("录音记录导出失败！"));
  EXPECT_EQ(presenter_.boxes()[0].icon, mbkError);
  EXPECT_FALSE(frm_->pbMisc->isVisibleTo(frm_.get()));

  // A query without a match leaves nothing to export.
  page()->edtLineNo->setText("nobody");
  Search();
  presenter_.boxes().clear();
  page()->tbCallLogItems[1]->trigger();
  EXPECT_EQ(Texts(), std::vector<std::string>{"当前无记录可导出！"});
}

TEST_F(RecordPageTools, StatisticsExportThroughThePage) {
  WatchProgress();
  AddCall("139", "8001", 500, 100, 2, "3_500_0.wav");
  AddCall("8001", "138", 500, 100, 3, "3_501_0.wav");
  AddCall("137", "8001", 500, 100, 1, "3_502_0.wav");
  // A seat of level 2 has no statistics.
  Search();
  page()->MlSkinToolbar1Item1->trigger();
  EXPECT_EQ(Texts(), std::vector<std::string>{"当前无记录可导出！"});

  Paras.UserLevel = 0;
  Search();
  presenter_.boxes().clear();
  ASSERT_EQ(page()->QryStatistic->rowCount(), 1);
  presenter_.Choose(QString::fromStdString(Path("stat.xlsx")));
  page()->MlSkinToolbar1Item1->trigger();
  EXPECT_EQ(Texts(), std::vector<std::string>{"录音统计记录导出成功！"});
  EXPECT_EQ(progress_.front(), (std::pair<int64_t, int64_t>(0, 1)));
  EXPECT_FALSE(frm_->pbMisc->isVisibleTo(frm_.get()));
  const QJsonObject d = xlsxtool::Dump(Path("stat.xlsx"));
  ASSERT_FALSE(d.contains("error"));
  EXPECT_EQ(d.value("max_row").toInt(), 3);
  EXPECT_EQ(d.value("max_col").toInt(), 5);
  const struct {
    int row, col;
    const char* type;
    QJsonValue v;
  } cells[] = {
      {0, 0, "s", QString::fromUtf8("线路号")}, {0, 3, "s", QString::fromUtf8("录音总数(条)")},
      {1, 0, "s", "8001"}, {1, 1, "n", 2}, {1, 2, "n", 1}, {1, 3, "n", 3}, {1, 4, "s", "00:05:00"},
      {2, 0, "s", QString::fromUtf8("合计")}, {2, 1, "n", 2}, {2, 2, "n", 1}, {2, 3, "n", 3},
      {2, 4, "s", "00:05:00"},
  };
  for (const auto& c : cells) {
    QString type;
    EXPECT_EQ(xlsxtool::Cell(d, c.row, c.col, &type), c.v) << c.row << "," << c.col;
    EXPECT_EQ(type, c.type) << c.row << "," << c.col;
  }
  EXPECT_EQ(d.value("header").toArray().at(4).toObject().value("fg").toString(), "FF377EF0");

  // The statistics totals closed: the error box, no file, the pane never shown.
  page()->QryFootStatic.reset();
  progress_.clear();
  presenter_.boxes().clear();
  presenter_.Choose(QString::fromStdString(Path("stat2.xlsx")));
  page()->MlSkinToolbar1Item1->trigger();
  ASSERT_EQ(presenter_.boxes().size(), 1u);
  EXPECT_EQ(presenter_.boxes()[0].title, QString::fromUtf8("错误"));
  EXPECT_EQ(presenter_.boxes()[0].text, QString::fromUtf8("录音统计记录导出失败！"));
  EXPECT_TRUE(progress_.empty());
  EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(Path("stat2.xlsx"))));
  EXPECT_FALSE(frm_->pbMisc->isVisibleTo(frm_.get()));
}

class SaveAs : public RecordPageTools {
 protected:
  void SetUp() override {
    RecordPageTools::SetUp();
    if (HasFatalFailure()) return;
    AddCall("8001", "*88#", 500, 10, 2, "3_500_0.wav");  // one segment
    AddCall("8001", "*88#", 600, 10, 2, "3_600_2.wav");  // three segments
    AddCall("8001", "*88#", 700, 10, 2, "bad.wav");
    Search();
    ASSERT_EQ(page()->qryCallLog->rowCount(), 3);
    fs::create_directories(Path("out"));
  }
  std::string Folder(const char* file) const {
    TRecFile r;
    EXPECT_TRUE(ParseRecordFileName(file, r));
    return RecordingFolder("127.0.0.1", r);
  }
  std::string Segment(int64_t start, int i) const {
    return SegmentFileName(RecordBaseName("8001", "*88#", start), i, ".wav");
  }
  void Put(const char* file, int64_t start, int i) {
    fs::create_directories(Folder(file));
    std::ofstream(Folder(file) + Segment(start, i)) << "segment " << i;
  }
  std::string Read(const std::string& p) const {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  // Selects the row and runs "录音另存" into the chosen folder (the confirmation answered OK).
  void SaveRow(int row, const QString& chosen) {
    page()->dbGridCallLog->setCurrentIndex(page()->dbGridCallLogLook->index(row, 1));
    presenter_.boxes().clear();
    presenter_.Choose(chosen);
    page()->tbCallLogItems[3]->trigger();
  }
  std::vector<int> Icons() const {
    std::vector<int> out;
    for (const auto& b : presenter_.boxes()) out.push_back(b.icon);
    return out;
  }
};

const std::string Asked = "确定将当前选中录音记录的录音文件另存到您指定的路径？";
const std::string Done = "录音文件另存为完成！";
const std::string Missing = "录音文件不存在，请先下载！";
const std::string Failed = "录音文件另存为失败！";

TEST_F(SaveAs, OneSegmentReplacesTheFileOfThatName) {
  Put("3_500_0.wav", 500, 0);
  std::ofstream(Path("out") + "/" + Segment(500, 0)) << "old";
  // A trailing blank and no trailing separator.
  SaveRow(0, QString::fromStdString(Path("out") + " "));
  EXPECT_EQ(Texts(), (std::vector<std::string>{Asked, Done}));
  EXPECT_EQ(Icons(), (std::vector<int>{mbkQuestion, mbkSuccess}));
  EXPECT_EQ(presenter_.files().back().kind, TFileDialogKind::Folder);
  EXPECT_EQ(presenter_.files().back().folder, QDir::homePath());
  EXPECT_EQ(Read(Path("out") + "/" + Segment(500, 0)), "segment 0");
  EXPECT_FALSE(fs::exists(Path("out") + "/" + Segment(500, 0) + ".part~"));
}

TEST_F(SaveAs, ThreeSegmentsAndMissingOnes) {
  for (int i = 0; i < 3; ++i) Put("3_600_2.wav", 600, i);
  SaveRow(1, QString::fromStdString(Path("out") + "/"));
  EXPECT_EQ(Texts(), (std::vector<std::string>{Asked, Done, Done, Done}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Read(Path("out") + "/" + Segment(600, i)), "segment " + std::to_string(i));

  // Segment 0 missing: said once, then 1 and 2 are copied; a missing later segment is said too.
  fs::remove_all(Path("out"));
  fs::create_directories(Path("out"));
  fs::remove(Folder("3_600_2.wav") + Segment(600, 0));
  SaveRow(1, QString::fromStdString(Path("out")));
  EXPECT_EQ(Texts(), (std::vector<std::string>{Asked, Missing, Done, Done}));
  EXPECT_FALSE(fs::exists(Path("out") + "/" + Segment(600, 0)));
  EXPECT_TRUE(fs::exists(Path("out") + "/" + Segment(600, 2)));
  Put("3_600_2.wav", 600, 0);
  fs::remove(Folder("3_600_2.wav") + Segment(600, 1));
  SaveRow(1, QString::fromStdString(Path("out")));
  EXPECT_EQ(Texts(), (std::vector<std::string>{Asked, Done, Missing, Done}));

  // A copy that fails ends the copying.
  SaveRow(1, QString::fromStdString(Path("no/such/folder")));
  EXPECT_EQ(Texts(), (std::vector<std::string>{Asked, Failed}));
  EXPECT_EQ(Icons().back(), mbkError);
}

TEST_F(SaveAs, RecordingsFolderItselfAndOtherCases) {
  for (int i = 0; i < 3; ++i) Put("3_600_2.wav", 600, i);
  const auto before = fs::last_write_time(Folder("3_600_2.wav") + Segment(600, 1));
  SaveRow(1, QString::fromStdString(Folder("3_600_2.wav")));
  EXPECT_EQ(Texts(), (std::vector<std::string>{Asked, Done, Done, Done}));
  EXPECT_EQ(Read(Folder("3_600_2.wav") + Segment(600, 1)), "segment 1");
  EXPECT_EQ(fs::last_write_time(Folder("3_600_2.wav") + Segment(600, 1)), before);

  // Not on disk; a name that does not parse.
  SaveRow(0, QString::fromStdString(Path("out")));
  EXPECT_EQ(Texts(), (std::vector<std::string>{Asked, Missing}));
  SaveRow(2, QString::fromStdString(Path("out")));
  EXPECT_EQ(Texts(), (std::vector<std::string>{Asked, Missing}));
  EXPECT_EQ(presenter_.boxes().back().title, QString::fromUtf8("提示"));

  // Cancelled at the question or at the folder dialog.
  presenter_.boxes().clear();
  const size_t dialogs = presenter_.files().size();
  presenter_.Answer(false);
  page()->tbCallLogItems[3]->trigger();
  EXPECT_EQ(presenter_.files().size(), dialogs);
  presenter_.Choose(std::nullopt);
  page()->tbCallLogItems[3]->trigger();
  EXPECT_EQ(Texts(), (std::vector<std::string>{Asked, Asked}));

  // No record at all.
  page()->qryCallLog->Close();
  SaveRow(0, QString::fromStdString(Path("out")));
  EXPECT_EQ(Texts(), (std::vector<std::string>{Asked, Missing}));
}

TEST_F(RecordPageTools, ToolbarItemsAndRecordingsFolder) {
  const char* captions[] = {"导入", "结果导出", "定位文件", "录音另存", "删除录音"};
  const bool visible[] = {false, true, false, true, false};
  const QList<QAction*> actions = page()->tbCallLog->actions();
  ASSERT_EQ(actions.size(), 5);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(actions[i], page()->tbCallLogItems[i]);
    EXPECT_EQ(actions[i]->text(), QString::fromUtf8(captions[i]));
    EXPECT_EQ(actions[i]->isVisible(), visible[i]) << i;
  }

  UrlCatcher catcher;
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  // Nothing downloaded yet: nothing happens.
  QTest::mouseClick(page()->btnOpenRecDir, Qt::LeftButton);
  EXPECT_TRUE(catcher.urls.isEmpty());
  fs::create_directories(RecordsPath + "127.0.0.1");
  QTest::mouseClick(page()->btnOpenRecDir, Qt::LeftButton);
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls[0], QUrl::fromLocalFile(QString::fromStdString(RecordsPath + "127.0.0.1/")));
  // An address that would name another folder is never opened, though that folder exists.
  for (const char* host : {"..", "", "a/../.."}) {
    Paras.HostIP = host;
    QTest::mouseClick(page()->btnOpenRecDir, Qt::LeftButton);
  }
  EXPECT_EQ(catcher.urls.size(), 1);
  EXPECT_TRUE(presenter_.boxes().empty());
}

}  // namespace

#include "RecordPageToolsTest.moc"
