#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QWidget>
#include <atomic>
#include <thread>

#include "tessarin/platform/testing/event_loop.h"

#include "switcher_test_support.h"

using namespace tessarin;
using namespace tessarin::switcher;
using namespace tessarin::testing;

namespace {

struct PanelFixture : ::testing::Test {
  platform::FakeDispatcher dispatcher;
  platform::FakeScreens screens;
  ThemeManager theme;
  PlaceholderSwitcherIcons icons;
  std::unique_ptr<WindowSwitcherPanel> panel;
  std::vector<std::string> calls;

  PanelFixture() {
    windowsApp();
    platform::ScreenInfo s;
    s.frame = QRect(0, 0, 1920, 1080);
    s.visibleFrame = QRect(0, 30, 1920, 1050);
    s.primary = true;
    screens.list = {s};
    screens.cursor = QPoint(500, 500);
    panel = std::make_unique<WindowSwitcherPanel>(
        SwitcherPanelDeps{theme, screens, dispatcher, icons, [] { return true; }, {}});
    panel->onWindowCommitted = [this](const SwitcherWindow& w) { calls.push_back("commit " + std::to_string(w.windowId)); };
    panel->onCloseRequested = [this](const SwitcherWindow& w) { calls.push_back("close " + std::to_string(w.windowId)); };
    panel->onCancelled = [this] { calls.push_back("cancelled"); };
  }
  void start(DisplayStyle style, int n = 4) {
    SwitcherSessionStart s;
    for (int i = 0; i < n; ++i) s.windows.push_back(win(10 + i, 100 + i, "App", "Title " + std::to_string(i)));
    s.style = style;
    s.selectedIndex = 1;
    panel->beginSession(s);
  }
  // The tiles or rows, in their order.
  std::vector<QWidget*> items(QSize size) {
    std::vector<QWidget*> out;
    for (auto* w : panel->window()->findChildren<QWidget*>())
      if (w->size() == size && w->isVisibleTo(panel->window())) out.push_back(w);
    return out;
  }
  static void send(QWidget* w, QEvent::Type type, QPoint at) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
  }
  static void click(QWidget* w, QPoint at) {
    send(w, QEvent::MouseButtonPress, at);
    send(w, QEvent::MouseButtonRelease, at);
  }
};

}  // namespace

TEST_F(PanelFixture, TheWindowNeverTakesTheFocusAndSitsAboveTheMiddle) {
  start(DisplayStyle::list);
  QWidget* w = panel->window();
  EXPECT_TRUE(w->windowFlags() & Qt::X11BypassWindowManagerHint);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(w->isVisible());
  // 620 wide, four rows: 4 × 48 + 12 + 80 high, centred in the visible
  // frame and 4 % of its height above the middle (top-left screen points).
  const QRect g = w->geometry();
  EXPECT_EQ(g.size(), QSize(620, 284));
  EXPECT_EQ(g.x(), 650);
  const double bottomLeftY = std::round((1050 - 284) / 2.0 + 1050 * 0.04);
  EXPECT_EQ(g.y(), 1080 - static_cast<int>(bottomLeftY) - 284);
}

TEST_F(PanelFixture, ClickingACardCommitsItAndItsCloseButtonAsksToClose) {
  start(DisplayStyle::cards);
  auto tiles = items(QSize(126, 102));
  ASSERT_EQ(tiles.size(), 4u);
  // The close button shows on hover; a click on it closes, not commits.
  QEnterEvent enter(QPointF(60, 50), QPointF(60, 50), tiles[2]->mapToGlobal(QPointF(60, 50)));
  QApplication::sendEvent(tiles[2], &enter);
  const QPoint onClose(126 - 24 + 9, 24 - 9);
  QWidget* close = tiles[2]->childAt(onClose);
  ASSERT_NE(close, nullptr);
  click(close, close->mapFrom(tiles[2], onClose));
  EXPECT_EQ(calls, (std::vector<std::string>{"close 12"}));
  click(tiles[2], QPoint(60, 50));
  EXPECT_EQ(calls, (std::vector<std::string>{"close 12", "commit 12"}));
  EXPECT_EQ(panel->sessionState(), SessionState::idle);
  EXPECT_FALSE(panel->window()->isVisible());
}

TEST_F(PanelFixture, ClickingARowCommitsIt) {
  start(DisplayStyle::list);
  auto rows = items(QSize(620, 48));
  ASSERT_EQ(rows.size(), 4u);
  click(rows[3], QPoint(100, 24));
  EXPECT_EQ(calls, (std::vector<std::string>{"commit 13"}));
}

TEST_F(PanelFixture, StyleToggleAndFooterFollowTheStyle) {
  start(DisplayStyle::cards);
  EXPECT_EQ(panel->footerText(), "Title 1");
  std::vector<DisplayStyle> changed;
  panel->onStyleChanged = [&](DisplayStyle s) { changed.push_back(s); };
  panel->setStyle(DisplayStyle::list);
  EXPECT_EQ(changed, (std::vector<DisplayStyle>{DisplayStyle::list}));
  EXPECT_EQ(panel->footerText(), "Release Alt to switch");
  EXPECT_EQ(items(QSize(620, 48)).size(), 4u);
  EXPECT_EQ(panel->window()->width(), 620);
  panel->setStyle(DisplayStyle::list);  // unchanged: nothing
  EXPECT_EQ(changed.size(), 1u);
}

// Without a compositor the window's shape cuts the corners; it must follow
// the window's size, or a larger style would show only the old area.
TEST_F(PanelFixture, TheWindowShapeFollowsEveryChangeOfSize) {
  start(DisplayStyle::cards, 3);
  QWidget* w = panel->window();
  const QSize cards = w->size();
  EXPECT_EQ(w->mask().boundingRect().size(), cards);
  panel->setStyle(DisplayStyle::list);
  ASSERT_NE(w->size(), cards);
  EXPECT_EQ(w->mask().boundingRect().size(), w->size());
  panel->updateWindows({win(10, 100, "App", "Title 0"), win(11, 101, "App", "Title 1")});
  EXPECT_EQ(w->mask().boundingRect().size(), w->size());
}

TEST_F(PanelFixture, AnArmedPanelCommitsWithoutShowingAndOutOfRangeIndexesOnlyHide) {
  SwitcherSessionStart s;
  s.windows = {win(1, 1, "A", "a"), win(2, 2, "B", "b")};
  s.selectedIndex = 1;
  s.revealDelayMs = 110;
  panel->beginSession(s);
  EXPECT_EQ(panel->sessionState(), SessionState::armedPendingHUD);
  panel->commitSelection();
  EXPECT_EQ(calls, (std::vector<std::string>{"commit 2"}));
  dispatcher.advance(200);
  EXPECT_FALSE(panel->window()->isVisible());

  panel->beginSession(s);
  panel->commitIndex(5);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(panel->sessionState(), SessionState::idle);
  panel->commitIndex(0);  // idle: nothing
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(PanelFixture, AnEmptyUpdateClosesThePanel) {
  start(DisplayStyle::list);
  panel->updateWindows({});
  EXPECT_FALSE(panel->window()->isVisible());
  EXPECT_EQ(calls, (std::vector<std::string>{"cancelled"}));
}

// An application's icon is loaded once, off the main thread, while the drawn
// symbol stands in; a window without a desktop entry never starts a load.
TEST(SwitcherIcons, LoadsEachApplicationIconOnceAndKeepsIt) {
  windowsApp();
  platform::FakeDispatcher dispatcher;
  std::atomic<int> loads{0};
  std::atomic<bool> offMain{true};
  const auto mainThread = std::this_thread::get_id();
  QImage real(32, 32, QImage::Format_ARGB32);
  real.fill(Qt::red);
  LoadingSwitcherIcons icons(
      [&](const std::string& path, int px) {
        ++loads;
        offMain = offMain && std::this_thread::get_id() != mainThread;
        return path == "/apps/none.desktop" ? QImage() : real.scaled(px, px);
      },
      dispatcher);
  auto editor = win(1, 100, "Editor", "a");
  editor.appPath = "/apps/editor.desktop";
  auto none = win(2, 200, "Bare", "b");
  none.appPath = "/apps/none.desktop";
  const auto noEntry = win(3, 300, "Loose", "c");

  int told = 0;
  const QImage first = icons.appIcon(editor, 32, [&] { ++told; });
  icons.appIcon(editor, 32, [&] { ++told; });  // asked again while loading
  icons.appIcon(none, 32, {});
  icons.appIcon(noEntry, 32, [&] { ++told; });
  ASSERT_TRUE(platform::waitUntil([&] {
    dispatcher.runPending();
    return told == 2 && loads == 2;
  }));
  dispatcher.runPending();
  EXPECT_TRUE(offMain);
  EXPECT_EQ(icons.appIcon(editor, 32, {}).pixelColor(16, 16), QColor(Qt::red));
  EXPECT_EQ(icons.appIcon(none, 32, {}), first);  // nothing found: the stand-in, not asked again
  EXPECT_EQ(icons.appIcon(noEntry, 32, {}), first);
  EXPECT_EQ(loads, 2);
  EXPECT_EQ(told, 2);
}
