// The progress window: shown, stepped, finished.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include "mainwindow/UProgressFrm.h"

TEST(ProgressWindow, FinishShowsAtLeast200msThenHides) {
  TfrmProgress w;
  bool visibleDuring = false;
  QTimer::singleShot(100, [&] { visibleDuring = w.isVisible(); });
  QElapsedTimer t;
  t.start();
  w.ShowProgress("x", 0);
  EXPECT_TRUE(w.isVisible());
  w.FinishProgress();
  EXPECT_GE(t.elapsed(), 195);
  EXPECT_TRUE(visibleDuring);
  EXPECT_FALSE(w.isVisible());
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
