// The window-free rules of the seat-state and monitoring pages, and the bytes
// of the listen request.
#include <gtest/gtest.h>

#include "devicelink/UFrames.h"
#include "monitor/UMonitorLogic.h"

namespace {

TStateSyncInfo Notice(int n, uint16_t lineTotal = 0) {
  TStateSyncInfo s;
  s.StateHeader[0] = cmdStateSync;
  PutU16(&s.StateHeader[20], static_cast<uint16_t>(n));
  s.StateLineTotal = lineTotal;
  return s;
}

TEST(StateSynPaging, PagesAndRowsFollowTheCountRule) {
  struct Case {
    int count, pageSize, page, pages, rows;
  } cases[] = {
      {100, 30, 1, 4, 31},  // a full page: header + 30
      {100, 30, 4, 4, 11},  // last page: 10 lines
      {0, 30, 1, 1, 1},     // empty list: one page, header only
      {120, 30, 4, 4, 31},  // StateLineTotal 120: page 4 is full
      {30, 30, 1, 1, 31},
      {31, 30, 2, 2, 2},
      {5, 1, 3, 5, 2},
      {7, 40, 1, 1, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "count " << c.count << " size " << c.pageSize << " page " << c.page);
    EXPECT_EQ(StateSynPageCount(c.count, c.pageSize), c.pages);
    EXPECT_EQ(StateSynGridRows(c.count, c.pageSize, c.page), c.rows);
  }
}

TEST(StateSynPaging, AdaptiveSizeIsAtLeastOne) {
  EXPECT_EQ(AdaptivePageSize(300, 20), 13);
  EXPECT_EQ(AdaptivePageSize(59, 20), 1);  // fewer than three rows fit
  EXPECT_EQ(AdaptivePageSize(0, 20), 1);
  EXPECT_EQ(AdaptivePageSize(300, 0), 1);
}

TEST(StateSynList, LinesAndCountBySyncLevel) {
  TStateSynList l;
  // Level 3: every line below n; the count is StateLineTotal unless that is 0.
  ASSERT_TRUE(StateSynList(Notice(100), 3, 0, l));
  EXPECT_EQ(l.Count, 100);
  ASSERT_EQ(l.Lines.size(), 100u);
  EXPECT_EQ(l.Lines.front(), 0);
  EXPECT_EQ(l.Lines.back(), 99);
  ASSERT_TRUE(StateSynList(Notice(100, 120), 3, 0, l));
  EXPECT_EQ(l.Count, 120);
  EXPECT_EQ(l.Lines.size(), 100u);
  // No notice yet: nothing listed, one page.
  ASSERT_TRUE(StateSynList(TStateSyncInfo{}, 3, 0, l));
  EXPECT_EQ(l.Count, 0);

  // Level 2: the lines of the own group, ascending, gaps kept.
  TStateSyncInfo s = Notice(10);
  for (int i : {1, 4, 5, 9}) s.LineGroups[i] = 7;
  ASSERT_TRUE(StateSynList(s, 2, 5, l));
  EXPECT_EQ(l.Lines, (std::vector<int>{1, 4, 5, 9}));
  EXPECT_EQ(l.Count, 4);
  s.LineGroups[12] = 7;  // behind n: not listed
  ASSERT_TRUE(StateSynList(s, 2, 5, l));
  EXPECT_EQ(l.Count, 4);
  // A channel outside the tables has no group.
  ASSERT_TRUE(StateSynList(s, 2, 1280, l));
  EXPECT_EQ(l.Count, 0);

  // Other levels: the grid keeps its contents.
  for (uint8_t level : {0, 1, 4, 255}) EXPECT_FALSE(StateSynList(s, level, 5, l)) << int(level);

  // n above the tables is cut to them.
  ASSERT_TRUE(StateSynList(Notice(5000), 3, 0, l));
  EXPECT_EQ(l.Lines.size(), LineTableSize);
  EXPECT_EQ(l.Count, static_cast<int>(LineTableSize));
}

TEST(StateSynLook, TextsAndColoursOfThisPage) {
  struct Case {
    uint8_t state;
    const char* text;
    uint32_t rgb;
  } cases[] = {{0, "离线", 0x808080},     {1, "在线", 0x008000},     {2, "请求弹屏", 0x0000FF},
               {3, "正在弹屏", 0x008080}, {4, "正在监听", 0xFF00FF}, {5, "未知", 0x000000},
               {255, "未知", 0x000000}};
  for (const auto& c : cases) {
    const TStateLook l = StateSynSeatLook(c.state);
    EXPECT_STREQ(l.Caption, c.text) << int(c.state);
    EXPECT_EQ(l.Rgb, c.rgb) << int(c.state);
  }
}

TEST(PanelLines, AssignmentByUserLevel) {
  TStateSyncInfo s = Notice(20);
  for (int i : {2, 3, 8, 15}) s.LineGroups[i] = 4;
  TPanelInfos info;
  info[7].Monitoring = 1;

  AssignPanelLines(info, 0, 3, 8, s);  // own line in slot 0
  EXPECT_EQ(info[0].Line, 3);
  EXPECT_EQ(info[1].Line, -1);
  EXPECT_EQ(info[7].Monitoring, 0);

  AssignPanelLines(info, 1, 3, 10, s);  // own group below MonitorLineCount
  EXPECT_EQ(info[0].Line, 2);
  EXPECT_EQ(info[1].Line, 3);
  EXPECT_EQ(info[2].Line, 8);
  EXPECT_EQ(info[3].Line, -1);  // line 15 lies behind MonitorLineCount 10
  EXPECT_EQ(FindPanelSlot(info, 8, 10), 2);
  EXPECT_EQ(FindPanelSlot(info, 15, 10), -1);
  EXPECT_EQ(FindPanelSlot(info, 8, 2), -1);  // slot 2 lies behind MonitorLineCount 2

  AssignPanelLines(info, 1, 1280, 10, s);  // no group outside the tables
  EXPECT_EQ(info[0].Line, -1);

  AssignPanelLines(info, 2, 3, 300, s);  // every line, at most 256
  EXPECT_EQ(info[0].Line, 0);
  EXPECT_EQ(info[255].Line, 255);
  EXPECT_EQ(FindPanelSlot(info, 255, 300), 255);

  for (uint8_t level : {3, 9}) {
    AssignPanelLines(info, level, 3, 8, s);
    for (const auto& p : info) EXPECT_EQ(p.Line, -1);
  }

  EXPECT_EQ(PanelBuildCount(4, 8), 4);
  EXPECT_EQ(PanelBuildCount(0, 8), 8);
  EXPECT_EQ(PanelBuildCount(0, 300), 256);
  EXPECT_EQ(PanelBuildCount(1000, 8), 256);
}

TEST(PanelLayout, ColumnsAndPlaces) {
  EXPECT_EQ(PanelColumns(5 + 2 * 194), 2);
  EXPECT_EQ(PanelColumns(198), 1);
  EXPECT_EQ(PanelColumns(0), 1);
  EXPECT_EQ(PanelColumns(5 + 3 * 194), 3);
  const TPanelPlace p3 = PanelPlace(3, 2);
  EXPECT_EQ(p3.Left, 199);
  EXPECT_EQ(p3.Top, 79);
  const TPanelPlace p0 = PanelPlace(0, 2);
  EXPECT_EQ(p0.Left, 5);
  EXPECT_EQ(p0.Top, 5);
  EXPECT_EQ(PanelPlace(4, 1).Top, 4 * 74 + 5);
}

TEST(PanelLayout, LineCaption) {
  EXPECT_EQ(PanelLineCaption("8003", "Front desk"), "线路号：8003(Front desk)");
  EXPECT_EQ(PanelLineCaption("8003", "  前台 "), "线路号：8003(前台)");
  EXPECT_EQ(PanelLineCaption("8003", ""), "线路号：8003");
  EXPECT_EQ(PanelLineCaption("8003", "   "), "线路号：8003");
}

// The look of each known call state is asserted on a real panel (the page's
// tests); here only which states are known and which one ends a listening.
TEST(PanelStates, KnownCallStates) {
  for (uint8_t known : {0, 1, 2, 3, 4, 128}) {
    EXPECT_TRUE(LineStateLook(known).Known) << int(known);
    EXPECT_EQ(LineStateLook(known).EndsListening, known == 128) << int(known);
  }
  for (uint8_t other : {5, 7, 127, 129, 255}) EXPECT_FALSE(LineStateLook(other).Known) << int(other);
}

TEST(MonitorAnswer, OutcomeOfEachAnswer) {
  struct Case {
    bool start, answered;
    uint8_t status;
    TMonitorOutcome outcome;
  } cases[] = {
      {true, true, 1, TMonitorOutcome::Start},       {false, true, 1, TMonitorOutcome::Stop},
      {true, true, 0, TMonitorOutcome::Nothing},     {true, true, 2, TMonitorOutcome::Nothing},
      {false, true, 0, TMonitorOutcome::StopLocally}, {false, true, 9, TMonitorOutcome::StopLocally},
      {true, false, 1, TMonitorOutcome::Nothing},    {false, false, 0, TMonitorOutcome::Nothing},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MonitorOutcome(c.start, c.answered, c.status), c.outcome)
        << c.start << c.answered << int(c.status);
}

TEST(MonitorRequest, ExactBytes) {
  const TBytes req = BuildMonitorRequest("ABCDEF", 10, 3, 5, true, "192.168.1.20");
  const uint8_t expected[41] = {
      0x03, 'A', 'B', 'C', 'D', 'E', 'F', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // command, code
      0x0A, 0x03, 0x00, 0x05, 0x00, 0x01,                                  // seq, channel, line, start
      '1', '9', '2', '.', '1', '6', '8', '.', '1', '.', '2', '0', 0, 0, 0, 0,  // local address
      0x72, 0x17,                                                          // port 6002
  };
  ASSERT_EQ(req.size(), sizeof expected);
  EXPECT_EQ(req, TBytes(expected, expected + sizeof expected));

  // A stop for a line above 255, an address that fills its field.
  const TBytes stop = BuildMonitorRequest("ABCDEF", 11, 3, 0x1234, false, "255.255.255.255.");
  EXPECT_EQ(stop[20], 0x34);
  EXPECT_EQ(stop[21], 0x12);
  EXPECT_EQ(stop[22], 0);
  EXPECT_EQ(std::string(stop.begin() + 23, stop.begin() + 39), "255.255.255.255.");
  EXPECT_EQ(stop[39], 0x72);
}

}  // namespace
