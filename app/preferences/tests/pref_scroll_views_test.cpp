// Real scroll views on a page: wheel events sent to a table's content go to
// the table or the page as a user would expect.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>
#include <QWheelEvent>

#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/testing/prefs_harness.h"

namespace tessarin {
namespace {

QApplication& app() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return testing::prefsTestApp();
}

// A 300 pt page over a 1000 pt document; a 200 pt table of 600 pt at y = 100.
struct PageWithTable {
  PageWithTable() {
    page.resize(400, 300);
    auto* document = new QWidget;
    document->resize(400, 1000);
    table = new PrefPassthroughScrollView(document);
    table->setGeometry(20, 100, 360, 200);
    rows = new QWidget;
    rows->resize(340, 600);
    table->setWidget(rows);
    page.setWidget(document);
    page.show();
  }
  // A notch of the wheel at time t (ms); negative scrolls down. Sent to a
  // scroll view's viewport, where the platform's event arrives once the
  // content under the pointer declined it.
  void wheel(QWidget* target, qint64 ms, int notches, Qt::ScrollPhase phase = Qt::NoScrollPhase,
             QPoint pixels = {}) {
    const QPointF at(50, 50);
    QWheelEvent e(at, target->mapToGlobal(at), pixels, QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier, phase,
                  false);
    e.setTimestamp(ulong(ms));
    QApplication::sendEvent(target, &e);
  }
  int pageY() const { return page.verticalScrollBar()->value(); }
  int tableY() const { return table->verticalScrollBar()->value(); }

  QApplication& application = app();  // before any widget
  PrefPageScrollView page;
  PrefPassthroughScrollView* table;
  QWidget* rows;
};

TEST(PrefScrollViews, AWheelBurstInsideATableScrollsOnlyTheTableEvenPastItsEnd) {
  PageWithTable w;
  qint64 t = 10'000;
  w.wheel(w.table->viewport(), t, -1);
  EXPECT_GT(w.tableY(), 0);
  EXPECT_EQ(w.pageY(), 0);
  for (int i = 0; i < 40; ++i) w.wheel(w.table->viewport(), t += 30, -1);
  EXPECT_EQ(w.tableY(), w.table->verticalScrollBar()->maximum());
  EXPECT_EQ(w.pageY(), 0) << "the burst stays in the table at its end";
  // After a quiet spell the next burst, at the table's bottom, moves the page.
  w.wheel(w.table->viewport(), t += 300, -1);
  EXPECT_GT(w.pageY(), 0);
}

TEST(PrefScrollViews, ABurstStartingAtTheTablesTopGoingUpScrollsThePageAtOnce) {
  PageWithTable w;
  w.page.verticalScrollBar()->setValue(200);
  qint64 t = 10'000;
  w.wheel(w.table->viewport(), t, +1);
  EXPECT_LT(w.pageY(), 200);
  EXPECT_EQ(w.tableY(), 0);
  const int after = w.pageY();
  w.wheel(w.table->viewport(), t += 30, +1);
  EXPECT_LT(w.pageY(), after);
}

TEST(PrefScrollViews, ThePageScrollsByItselfAndIgnoresWhatATableHandles) {
  PageWithTable w;
  qint64 t = 10'000;
  w.wheel(w.page.viewport(), t, -1);
  EXPECT_GT(w.pageY(), 0);
  const int pageAfter = w.pageY();
  // The burst belongs to the page, also over the table.
  w.wheel(w.table->viewport(), t += 30, -1);
  EXPECT_GT(w.pageY(), pageAfter);
  EXPECT_EQ(w.tableY(), 0);
  // A page switch forgets it and goes back to the top.
  w.page.resetForPageSwitch();
  EXPECT_EQ(w.pageY(), 0);
  w.wheel(w.table->viewport(), t += 30, -1);
  EXPECT_GT(w.tableY(), 0);
  EXPECT_EQ(w.pageY(), 0);
}

TEST(PrefScrollViews, ATouchpadGestureInsideATableKeepsToTheTable) {
  PageWithTable w;
  qint64 t = 10'000;
  w.wheel(w.table->viewport(), t, 0, Qt::ScrollBegin);
  for (int i = 0; i < 60; ++i) w.wheel(w.table->viewport(), t += 16, -1, Qt::ScrollUpdate, QPoint(0, -20));
  EXPECT_EQ(w.tableY(), w.table->verticalScrollBar()->maximum());
  w.wheel(w.table->viewport(), t += 16, -1, Qt::ScrollMomentum, QPoint(0, -20));
  w.wheel(w.table->viewport(), t += 16, 0, Qt::ScrollEnd);
  EXPECT_EQ(w.pageY(), 0);
  // The next gesture starts at the bottom going down: the page's.
  w.wheel(w.table->viewport(), t += 200, 0, Qt::ScrollBegin);
  w.wheel(w.table->viewport(), t += 16, -1, Qt::ScrollUpdate, QPoint(0, -20));
  EXPECT_GT(w.pageY(), 0);
}

TEST(PrefScrollViews, ATableOutsideAPageScrollsNormally) {
  app();
  PrefPassthroughScrollView table;
  table.resize(200, 200);
  auto* rows = new QWidget;
  rows->resize(180, 600);
  table.setWidget(rows);
  table.show();
  QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(table.viewport(), &e);
  EXPECT_GT(table.verticalScrollBar()->value(), 0);
}

}  // namespace
}  // namespace tessarin
