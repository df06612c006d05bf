// The window dock: the tile strip's geometry, selection clamping, shortcut
// labels, the information line's badge and application text, the click
// rules, and icon loads that a rebuild cancels.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QScrollBar>

#include "preview_test_support.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/window_dock.h"
#include "views_test_app.h"

namespace tessarin {
namespace {

using testing::makeHit;

std::vector<SearchHit> windows(int n) {
  std::vector<SearchHit> out;
  for (int i = 0; i < n; ++i)
    out.push_back(makeHit(HitKind::openWindow, "Window " + std::to_string(i + 1), "Terminal · Press Enter to switch",
                          "win:" + std::to_string(i), i % 2 == 0));
  return out;
}

TEST(DockGeometry, SelectionIsClamped) {
  struct Case {
    int requested, count, selected;
  };
  const Case cases[] = {{-3, 5, 0}, {99, 5, 4}, {2, 5, 2}, {0, 0, 0}, {7, 0, 0}, {4, 5, 4}};
  for (const auto& c : cases) EXPECT_EQ(dock::clampSelection(c.requested, c.count), c.selected) << c.requested;
}

TEST(DockGeometry, TilesCentreWhenTheyFitElseStartTwentyIn) {
  auto L = dock::layoutTileStrip(3, 680, 103);
  EXPECT_EQ(L.contentWidth, 680);
  // 3 × 68 + 2 × 8 = 220 wide, centred.
  EXPECT_EQ(L.tiles[0], (Frame{230, 14, 68, 72}));
  EXPECT_EQ(L.tiles[2], (Frame{382, 14, 68, 72}));
  L = dock::layoutTileStrip(20, 680, 103);
  EXPECT_EQ(L.contentWidth, 20 * 68 + 19 * 8 + 40);
  EXPECT_EQ(L.tiles[0].x, 20);
  EXPECT_EQ(L.tiles[19].x, 20 + 19 * 76);
  EXPECT_TRUE(dock::layoutTileStrip(0, 680, 103).tiles.empty());
  EXPECT_EQ(dock::visibleTarget(L.tiles[19]), (Frame{20 + 19 * 76 - 16, 14, 100, 72}));
}

TEST(DockGeometry, TileIconGrowsWhenSelected) {
  auto g = dock::tileGeometry(68, 72, false);
  EXPECT_EQ(g.icon, (Frame{14, 14, 40, 40}));
  EXPECT_EQ(g.halo, (Frame{45.5, 12.5, 10, 10}));
  g = dock::tileGeometry(68, 72, true);
  EXPECT_EQ(g.icon, (Frame{12, 13, 44, 44}));
  EXPECT_EQ(g.shortcut, (Frame{42, 54, 20, 13}));
}

TEST(DockTexts, ShortcutsOnTheFirstNineTiles) {
  EXPECT_EQ(dock::tileShortcut(0), "Ctrl+1");
  EXPECT_EQ(dock::tileShortcut(8), "Ctrl+9");
  EXPECT_TRUE(dock::tileShortcut(9).isEmpty());
  EXPECT_TRUE(dock::tileShortcut(-1).isEmpty());
}

TEST(DockTexts, SubtitleStateWordsBecomeTheBadge) {
  struct Case {
    const char* name;
    QString title, subtitle;
    bool english;
    std::optional<QString> badge;
    QStringList app;
  };
  const Case cases[] = {
      {"own title, state, hint", "Notes", "Notes · Minimized · Press Enter to switch", true, "Minimized", {}},
      {"current window in English", "a", "Firefox · 当前窗口", true, "Current", {"Firefox"}},
      {"current window in Chinese", "a", "Firefox · 当前窗口", false, QStringLiteral("当前"), {"Firefox"}},
      {"only the first state word", "a", "Hidden · Full Screen · Files", true, "Hidden", {"Files"}},
      {"title compared ignoring case", "NOTES", "notes · Gedit", true, std::nullopt, {"Gedit"}},
      {"spaces, line breaks and empty parts", "a", " Files \n ·  · 回车切至此窗口 · 全屏", false,
       QStringLiteral("全屏"), {"Files"}},
      {"no subtitle", "a", "", true, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    const auto p = dock::splitSubtitle(c.title, c.subtitle, c.english);
    EXPECT_EQ(p.badge, c.badge) << c.name;
    EXPECT_EQ(p.appParts, c.app) << c.name;
  }
}

TEST(DockGeometry, InfoLineGivesWayToTheTitle) {
  // 680 wide, hint 60: right limit 588.
  auto L = dock::layoutInfoLine(680, 60, 50, 80, 200);
  EXPECT_EQ(L.hint, (Frame{600, 14, 60, 16}));
  EXPECT_EQ(L.title, (Frame{20, 12, 200, 20}));
  EXPECT_TRUE(L.badgeShown);
  EXPECT_EQ(L.badgeBox, (Frame{227, 13, 58, 18}));
  EXPECT_EQ(L.badgeLabel, (Frame{0, 2, 58, 14}));
  EXPECT_TRUE(L.appShown);
  EXPECT_EQ(L.app, (Frame{292, 12.5, 296, 17}));
  // A long title keeps room for the badge and the application text it reserves.
  L = dock::layoutInfoLine(680, 60, 50, 200, 1000);
  EXPECT_EQ(L.title.w, 568 - 65 - 137);
  EXPECT_TRUE(L.appShown);
  // The application text goes when fewer than 32 points remain for it.
  L = dock::layoutInfoLine(260, 60, 50, 80, 1000);
  EXPECT_EQ(L.title.w, 60);
  EXPECT_FALSE(L.appShown);
  L = dock::layoutInfoLine(680, 60, 0, 0, 100);
  EXPECT_FALSE(L.badgeShown);
  EXPECT_FALSE(L.appShown);
}

// An icon source whose loads finish only when the test says so.
class FakeIcons final : public DockIconSource {
 public:
  Cached cachedIcon(const IconKey&) override {
    QImage stand(8, 8, QImage::Format_ARGB32);
    stand.fill(Qt::gray);
    return {stand, true};
  }
  Cancel loadIcon(const IconKey&, std::function<void(const QImage&)> completion) override {
    auto cancelled = std::make_shared<bool>(false);
    loads.push_back({std::move(completion), cancelled});
    return [cancelled, counter = cancels] {
      *cancelled = true;
      ++*counter;
    };
  }
  void finish(std::size_t i, const QImage& img) {
    if (!*loads[i].second) loads[i].first(img);
  }
  std::vector<std::pair<std::function<void(const QImage&)>, std::shared_ptr<bool>>> loads;
  std::shared_ptr<int> cancels = std::make_shared<int>(0);
};

struct DockFixture : ::testing::Test {
  DockFixture() {
    testing::viewsApp();
    dockView = std::make_unique<LauncherWindowDockView>([this] { return english; });
    dockView->resize(680, 148);
    dockView->show();
    dockView->onSelectIndex = [this](int i) { events.push_back("select " + std::to_string(i)); };
    dockView->onCommitIndex = [this](int i) { events.push_back("commit " + std::to_string(i)); };
  }
  void mouse(QWidget* w, QEvent::Type type, QPoint at) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
  }
  void click(QWidget* w, QPoint at = {34, 36}, QPoint releaseAt = {34, 36}) {
    mouse(w, QEvent::MouseButtonPress, at);
    mouse(w, QEvent::MouseButtonRelease, releaseAt);
  }
  bool english = true;
  std::unique_ptr<LauncherWindowDockView> dockView;
  std::shared_ptr<FakeIcons> icons = std::make_shared<FakeIcons>();
  std::vector<std::string> events;
};

TEST_F(DockFixture, RebuildClampsAndLabelsTheFirstNine) {
  dockView->update(windows(12), 99, icons);
  EXPECT_EQ(dockView->selectedIndex(), 11);
  ASSERT_EQ(dockView->tiles().size(), 12u);
  EXPECT_EQ(dockView->tiles()[0]->shortcutLabel->text(), "Ctrl+1");
  EXPECT_FALSE(dockView->tiles()[8]->shortcutLabel->isHidden());
  EXPECT_TRUE(dockView->tiles()[9]->shortcutLabel->isHidden());
  EXPECT_TRUE(dockView->tiles()[0]->showsHalo);
  EXPECT_FALSE(dockView->tiles()[1]->showsHalo);
  EXPECT_TRUE(dockView->tiles()[11]->isSelectedState);

  dockView->update(windows(5), -3, icons);
  EXPECT_EQ(dockView->selectedIndex(), 0);
  dockView->setSelectedIndex(99);
  EXPECT_EQ(dockView->selectedIndex(), 4);
  EXPECT_TRUE(dockView->tiles()[4]->isSelectedState);
  EXPECT_FALSE(dockView->tiles()[0]->isSelectedState);
  EXPECT_EQ(dockView->titleLabel->text(), "Window 5");
  EXPECT_EQ(dockView->appLabel->text(), "· Terminal");
}

TEST_F(DockFixture, EmptyListShowsNothing) {
  dockView->update({}, 3, icons);
  EXPECT_TRUE(dockView->tiles().empty());
  EXPECT_EQ(dockView->selectedIndex(), 0);
  EXPECT_TRUE(dockView->titleLabel->text().isEmpty());
  EXPECT_TRUE(dockView->actionHintLabel->isHidden());
  EXPECT_TRUE(dockView->badgeBox->isHidden());
  dockView->setSelectedIndex(2);
  EXPECT_EQ(dockView->selectedIndex(), 0);
}

TEST_F(DockFixture, ClickRules) {
  dockView->update(windows(5), 1, icons);
  auto* t0 = dockView->tiles()[0];
  auto* t1 = dockView->tiles()[1];
  click(t0);  // unselected: select
  click(t1);  // selected: activate
  click(t0, {34, 36}, {200, 36});  // released outside: nothing
  // A double click on an unselected tile activates it.
  mouse(t0, QEvent::MouseButtonPress, {34, 36});
  mouse(t0, QEvent::MouseButtonRelease, {34, 36});
  mouse(t0, QEvent::MouseButtonDblClick, {34, 36});
  mouse(t0, QEvent::MouseButtonRelease, {34, 36});
  EXPECT_EQ(events, (std::vector<std::string>{"select 0", "commit 1", "select 0", "commit 0"}));
}

TEST_F(DockFixture, TileStatesFollowTheMouse) {
  dockView->update(windows(2), 0, icons);
  auto* t1 = dockView->tiles()[1];
  EXPECT_EQ(t1->backgroundColor().alpha(), 0);
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QCoreApplication::sendEvent(t1, &enter);
  EXPECT_TRUE(t1->isHoveredState);
  const QColor hovered = t1->backgroundColor();
  mouse(t1, QEvent::MouseButtonPress, {10, 10});
  EXPECT_TRUE(t1->isPressedState);
  EXPECT_GT(t1->backgroundColor().alpha(), hovered.alpha());
  QEvent leave(QEvent::Leave);
  QCoreApplication::sendEvent(t1, &leave);
  EXPECT_FALSE(t1->isHoveredState);
  EXPECT_FALSE(t1->isPressedState);
  // Selected (not pressed) uses the accent colour.
  auto* t0 = dockView->tiles()[0];
  EXPECT_EQ(t0->backgroundColor().rgb(), SystemColors::forAppearance(isDarkAppearance(t0)).accent.rgb());
}

TEST_F(DockFixture, RebuildCancelsPendingIconLoads) {
  dockView->update(windows(3), 0, icons);
  ASSERT_EQ(icons->loads.size(), 3u);
  EXPECT_EQ(dockView->pendingIconLoads(), 3u);
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  icons->finish(0, red);
  EXPECT_EQ(dockView->tiles()[0]->icon.pixelColor(0, 0), QColor(Qt::red));
  dockView->update(windows(2), 0, icons);
  EXPECT_EQ(*icons->cancels, 3);
  icons->finish(1, red);  // cancelled: reaches nothing
  EXPECT_NE(dockView->tiles()[1]->icon.pixelColor(0, 0), QColor(Qt::red));
  // Without the icon source no load starts.
  icons.reset();
  dockView->update(windows(2), 0, std::weak_ptr<DockIconSource>());
  EXPECT_EQ(dockView->pendingIconLoads(), 0u);
  EXPECT_TRUE(dockView->tiles()[0]->icon.isNull());
}

TEST_F(DockFixture, SelectingTheLastOfTwentyScrollsItIntoView) {
  dockView->update(windows(20), 0, icons);
  EXPECT_EQ(dockView->scrollView->horizontalScrollBar()->value(), 0);
  dockView->setSelectedIndex(19);
  const int offset = dockView->scrollView->horizontalScrollBar()->value();
  const QRect last = dockView->tiles()[19]->geometry();
  const int viewport = dockView->scrollView->viewport()->width();
  EXPECT_GT(offset, 0);
  EXPECT_LE(last.right() + 1 + 16, offset + viewport);
  EXPECT_GE(last.left() - 16, offset);
}

TEST_F(DockFixture, HintKeepsItsLanguageAndTheBadgeFollowsTheCurrentOne) {
  std::vector<SearchHit> hits{makeHit(HitKind::openWindow, "Notes", "Gedit · 当前窗口")};
  dockView->update(hits, 0, icons);
  EXPECT_EQ(dockView->actionHintLabel->text(), "↵ Switch");
  EXPECT_EQ(dockView->badgeLabel->text(), "Current");
  english = false;
  dockView->update(hits, 0, icons);
  EXPECT_EQ(dockView->badgeLabel->text(), QStringLiteral("当前"));
  EXPECT_EQ(dockView->actionHintLabel->text(), "↵ Switch");
  // Highlights past the end of the title are left out.
  hits[0].titleHighlights = {MatchRange(0, 2), MatchRange(3, 9)};
  dockView->update(hits, 0, icons);
  const auto& runs = dockView->titleLabel->runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "No");
  EXPECT_EQ(runs[1].text, "tes");
}

}  // namespace
}  // namespace tessarin
