// The progress window: shown, stepped, finished.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProgressBar>

#include <vector>

#include "mainwindow/UProgressFrm.h"

namespace {
// Notes when a window is hidden, in milliseconds of a clock. An event is
// seen however late this thread gets to run, unlike a timer that has to fire
// inside the finish's wait.
class HideClock : public QObject {
 public:
  explicit HideClock(const QElapsedTimer& clock) : clock_(clock) {}
  std::vector<qint64> hides;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Hide) hides.push_back(clock_.elapsed());
    return false;
  }

 private:
  const QElapsedTimer& clock_;
};
}  // namespace

TEST(ProgressWindow, FinishShowsAtLeast200msThenHides) {
  TfrmProgress w;
  QElapsedTimer t;
  HideClock clock(t);
  w.installEventFilter(&clock);
  t.start();
  w.ShowProgress("x", 0);
  EXPECT_TRUE(w.isVisible());
  w.FinishProgress();
  EXPECT_GE(t.elapsed(), 195);
  // Visible all through the finish: its only hide comes at the end of it.
  ASSERT_EQ(clock.hides.size(), 1u);
  EXPECT_GE(clock.hides[0], 195);
  EXPECT_FALSE(w.isVisible());
  w.removeEventFilter(&clock);
}

TEST(ProgressWindow, ValueStaysInsideTheRange) {
  TfrmProgress w;
  w.ShowProgress("x", 2);
  w.StepProgress();
  w.StepProgress();
  w.StepProgress();  // beyond the maximum: stays full
  EXPECT_EQ(w.Value(), 2);
  w.SetMaximum(5);
  w.SetValue(4);
  w.SetMaximum(3);  // lowering the maximum lowers the value
  EXPECT_EQ(w.Value(), 3);
  EXPECT_EQ(w.Maximum(), 3);
  w.ShowProgress("again", 10);
  EXPECT_EQ(w.Value(), 0);
  w.hide();
}

// Zero lines to load: a plain full bar, not the busy animation Qt draws for an empty range.
TEST(ProgressWindow, MaximumZeroShowsAFullBar) {
  TfrmProgress w;
  for (int max : {0, -3}) {
    SCOPED_TRACE(max);
    w.ShowProgress("x", max);
    EXPECT_EQ(w.Maximum(), 0);
    EXPECT_EQ(w.Value(), 0);
    EXPECT_LT(w.pbTotal->minimum(), w.pbTotal->maximum()) << "an empty range is the busy animation";
    EXPECT_EQ(w.pbTotal->value(), w.pbTotal->maximum());
    w.StepProgress();
    EXPECT_EQ(w.Value(), 0);
    EXPECT_EQ(w.pbTotal->value(), w.pbTotal->maximum());
  }
  // A range with width again shows its value.
  w.ShowProgress("y", 4);
  w.StepProgress();
  EXPECT_EQ(w.pbTotal->minimum(), 0);
  EXPECT_EQ(w.pbTotal->maximum(), 4);
  EXPECT_EQ(w.pbTotal->value(), 1);
  w.hide();
}
