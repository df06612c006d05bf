// The panel's height for its content and the place of every view, as the
// examples of the panel's construction give them, plus the header and footer.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tessarin/launcher/panel_layout.h"

namespace tessarin {
void PrintTo(const Frame& f, std::ostream* os) { *os << "(" << f.x << ", " << f.y << ", " << f.w << ", " << f.h << ")"; }
}  // namespace tessarin

namespace tessarin::launcher {
namespace {

SearchHit makeHit(HitKind kind) {
  return SearchHit("id", kind, "t", "", {}, {}, IconKey::sfSymbol("app"), "", false, false, "", std::nullopt);
}

// Runs of (kind, count) in ranking order.
std::vector<SearchHit> hits(const std::vector<std::pair<HitKind, int>>& runs) {
  std::vector<SearchHit> out;
  for (auto [k, n] : runs)
    for (int i = 0; i < n; ++i) out.push_back(makeHit(k));
  return out;
}

struct LayoutCase {
  const char* name;
  PanelState state;
  std::vector<std::pair<HitKind, int>> runs;
  double width;
  double expectedHeight;
  std::function<void(const PanelLayout&)> check;  // at width × expectedHeight (or layoutHeight)
  double layoutHeight = 0;
  bool heroCard = true;
  double rowHeight = 48;
  int maxRows = 9;
};

PanelState state(SearchScope scope, std::string text, std::function<void(PanelState&)> more = nullptr) {
  PanelState s;
  s.currentScope = scope;
  s.searchText = std::move(text);
  if (more) more(s);
  return s;
}

TEST(PanelLayout, HeightAndLayoutExamples) {
  const auto def = SearchScope::default_;
  const std::vector<LayoutCase> cases = {
      {"empty default: no content band", state(def, ""), {}, 680, 90,
       [](const PanelLayout& L) {
         EXPECT_EQ(L.contentHeight, 0);
         EXPECT_TRUE(L.scrollHidden);
         EXPECT_FALSE(L.showEmpty);
         EXPECT_FALSE(L.showDock);
       }},
      {"nothing matched in default", state(def, "zzz"), {}, 680, 218,
       [](const PanelLayout& L) {
         EXPECT_TRUE(L.showEmpty);
         EXPECT_TRUE(L.scrollHidden);
         EXPECT_EQ(L.emptyState, (Frame{0, 35, 680, 127}));  // the divider takes one point
       }},
      {"white space only is an empty field", state(def, "  \n"), {}, 680, 90, nullptr},
      {"clipboard scope with empty history", state(SearchScope::clipboard, ""), {}, 680, 218,
       [](const PanelLayout& L) { EXPECT_TRUE(L.showEmpty); }},
      {"window dock", state(SearchScope::window, ""), {{HitKind::openWindow, 5}}, 680, 238,
       [](const PanelLayout& L) {
         EXPECT_TRUE(L.showDock);
         EXPECT_TRUE(L.scrollHidden);
         EXPECT_EQ(L.dock, (Frame{0, 34, 680, 148}));
       }},
      {"window dock with diagnostics", state(SearchScope::window, "", [](PanelState& s) { s.diagnosticsEnabled = true; }),
       {{HitKind::openWindow, 30}}, 680, 266,
       [](const PanelLayout& L) {
         EXPECT_TRUE(L.diagVisible);
         EXPECT_EQ(L.footerDivider, (Frame{0, 62, 680, 1}));
       }},
      {"window scope with split preview uses the table",
       state(SearchScope::window, "", [](PanelState& s) { s.splitPreviewEnabled = true; }),
       {{HitKind::openWindow, 5}}, 1040, 500,
       [](const PanelLayout& L) {
         EXPECT_FALSE(L.showDock);
         EXPECT_FALSE(L.scrollHidden);
         EXPECT_EQ(L.contentWidth, 679);
         EXPECT_EQ(L.scroll, (Frame{0, 35, 679, 409}));
         EXPECT_TRUE(L.splitVisible);
         EXPECT_EQ(L.splitDivider, (Frame{679, 35, 1, 409}));
         EXPECT_EQ(L.splitPane, (Frame{680, 35, 360, 409}));
       }},
      {"split preview in a thin band hides pane, divider and table",
       state(def, "x", [](PanelState& s) { s.splitPreviewEnabled = true; }), {{HitKind::app, 1}}, 1040, 500,
       [](const PanelLayout& L) {
         EXPECT_FALSE(L.splitVisible);
         EXPECT_TRUE(L.scrollHidden);
       },
       99},
      {"three sections of 4, 3 and 13", state(def, "x"),
       {{HitKind::app, 4}, {HitKind::systemCommand, 3}, {HitKind::file, 13}}, 680, 604, nullptr},
      {"second header after the ninth hit is not counted", state(def, "x"), {{HitKind::app, 9}, {HitKind::file, 11}},
       680, 556, nullptr},
      {"calculator hero row", state(def, "2+3"), {{HitKind::calculator, 1}}, 680, 200, nullptr},
      {"calculator as an ordinary row with the hero card off", state(def, "2+3"), {{HitKind::calculator, 1}}, 680,
       172, nullptr, 0, false},
      {"file scope with unreadable folders shows the banner",
       state(SearchScope::file, "", [](PanelState& s) { s.foldersReadable = false; }), {{HitKind::file, 3}}, 680,
       304,
       [](const PanelLayout& L) {
         EXPECT_TRUE(L.bannerVisible);
         EXPECT_EQ(L.banner, (Frame{0, 35, 680, 36}));
         EXPECT_EQ(L.bottom, 71);
         EXPECT_EQ(L.scroll, (Frame{0, 71, 680, 177}));
       }},
      {"content scope never shows the banner",
       state(SearchScope::content, "", [](PanelState& s) { s.foldersReadable = false; }),
       {{HitKind::contentMatch, 3}}, 680, 268, [](const PanelLayout& L) { EXPECT_FALSE(L.bannerVisible); }},
      {"action panel is never shorter than 160",
       state(def, "x", [](PanelState& s) { s.actionPanelVisible = true; }), {{HitKind::app, 1}}, 680, 430,
       [](const PanelLayout& L) {
         ASSERT_TRUE(L.actionPanel);
         EXPECT_EQ(*L.actionPanel, (Frame{342, 45, 324, 160}));
       },
       218},
      {"action panel is never taller than 340",
       state(def, "x", [](PanelState& s) { s.actionPanelVisible = true; }), {{HitKind::app, 1}}, 680, 430,
       [](const PanelLayout& L) { EXPECT_EQ(L.actionPanel->h, 340); }, 700},
      {"score card keeps room and floats over the band",
       state(def, "", [](PanelState& s) {
         s.diagnosticsEnabled = true;
         s.scoreBreakdownVisible = true;
       }),
       {}, 680, 358,
       [](const PanelLayout& L) {
         EXPECT_TRUE(L.scoreCardVisible);
         EXPECT_EQ(L.scoreCard, (Frame{16, 73, 344, 210}));
         EXPECT_EQ(L.diagLabel, (Frame{28, 6, 636, 16}));
       }},
      {"never taller than 720", state(def, "x"), {{HitKind::app, 40}}, 680, 720, nullptr, 0, true, 56, 16},
      {"compact rows", state(def, "x"), {{HitKind::app, 3}}, 680, 24 + 3 * 42 + 10 + 90, nullptr, 0, true, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PanelState s = c.state;
    const auto hs = hits(c.runs);
    s.hitCount = hs.size();
    std::vector<DisplayRow> rows;
    std::map<int, int> map;
    rebuildDisplayRows(hs, s.currentScope, s.searchText.empty(), true, true, rows, map);
    EXPECT_EQ(panelHeight(s, rows, hs, c.rowHeight, c.maxRows, c.heroCard), c.expectedHeight);
    if (c.check) c.check(layoutPanel(s, c.width, c.layoutHeight ? c.layoutHeight : c.expectedHeight, true));
  }
}

TEST(PanelLayout, FooterPlacement) {
  PanelState s;
  const auto dotShown = layoutPanel(s, 680, 90, false);
  EXPECT_EQ(dotShown.footerStatusDot, (Frame{18, 14, 6, 6}));
  EXPECT_EQ(dotShown.footerLeftLabel, (Frame{30, 9, 304, 16}));
  EXPECT_EQ(dotShown.footerHintsBar, (Frame{340, 0, 324, 34}));
  EXPECT_EQ(layoutPanel(s, 680, 90, true).footerLeftLabel, (Frame{18, 9, 316, 16}));
  // The footer update places the label one point further right next to the
  // dot, and as wide as the hints leave room for: they end 16 from the right
  // edge and the label stops 12 before them; never less than its half.
  const Frame bar{340, 0, 324, 34};
  struct Case {
    double w;
    bool dotHidden, diagnostics;
    double hintsUsed, text;
    Frame label, hints;
  };
  const Case cases[] = {
      // two short hints: most of the footer, the bar keeps its place
      {680, false, false, 150, 100, {31, 9, 664 - 150 - 12 - 31, 16}, bar},
      {680, true, true, 150, 100, {18, 37, 664 - 150 - 12 - 18, 16}, {340, 28, 324, 34}},
      {680, true, false, 0, 0, {18, 9, 664 - 12 - 18, 16}, bar},  // no hints at all
      {680, false, false, 324, 100, {31, 9, 303, 16}, bar},       // hints fill their half
      {680, false, false, 400, 100, {31, 9, 303, 16}, bar},
      {1180, true, false, 220, 100, {18, 9, 1164 - 220 - 12 - 18, 16}, {590, 0, 574, 34}},
      {100, true, false, 100, 10, {18, 9, 80, 16}, {50, 0, 100, 34}},
      // a longer text takes room from the hints, up to the whole footer
      {680, true, false, 228, 444.2, {18, 9, 445, 16}, {475, 0, 189, 34}},
      {680, true, false, 228, 900, {18, 9, 646, 16}, {664, 0, 0, 34}},
  };
  for (const auto& c : cases) {
    const auto f = footerFrames(c.w, c.dotHidden, c.diagnostics, c.hintsUsed, c.text);
    EXPECT_EQ(f.label, c.label) << c.w << " " << c.hintsUsed << " " << c.text;
    EXPECT_EQ(f.hintsBar, c.hints) << c.w << " " << c.hintsUsed << " " << c.text;
  }
}

TEST(PanelLayout, Header) {
  PanelState s;
  const auto def = layoutHeader(s, 680, 0, 0);
  EXPECT_FALSE(def.chipVisible);
  EXPECT_EQ(def.search, (Frame{46, 12.5, 616, 30}));

  s.currentScope = SearchScope::file;
  const auto file = layoutHeader(s, 680, 29.4, 0);
  EXPECT_TRUE(file.chipVisible);
  EXPECT_EQ(file.chip, (Frame{46, 15, 64, 25}));
  EXPECT_EQ(file.search, (Frame{118, 12.5, 544, 30}));
  EXPECT_EQ(layoutHeader(s, 680, 10, 0).chip.w, 56);  // never narrower than 56

  s.currentScope = SearchScope::default_;
  s.splitPreviewEnabled = true;
  s.lastTotalMatched = 12;
  const auto split = layoutHeader(s, 1040, 0, 50);
  EXPECT_TRUE(split.splitToggleVisible);
  EXPECT_TRUE(split.pillVisible);
  EXPECT_EQ(split.splitToggle, (Frame{942, 16, 84, 24}));
  EXPECT_EQ(split.pill, (Frame{942 - 60 - 8, 18.5, 60, 19}));
  EXPECT_EQ(split.search, (Frame{46, 12.5, 1040 - 46 - 178, 30}));
  s.lastTotalMatched = 0;
  EXPECT_FALSE(layoutHeader(s, 1040, 0, 50).pillVisible);
}

TEST(PanelLayout, EmptyStateTextsAndChips) {
  EXPECT_EQ(emptyStateTexts(SearchScope::default_, true, true),
            std::make_pair(std::string("No results found"), std::string("Press Space to search files, or Esc to clear")));
  EXPECT_EQ(emptyStateTexts(SearchScope::clipboard, false, true),
            std::make_pair(std::string("No clipboard history yet"), std::string("Press Backspace to return")));
  EXPECT_EQ(emptyStateTexts(SearchScope::window, true, false).first, "没有匹配的窗口");
  EXPECT_EQ(emptyStateTexts(SearchScope::file, false, false).second, "按 Backspace 返回全部搜索");
  EXPECT_EQ(emptyStateTexts(SearchScope::file, true, false).second, "清空输入后按 Backspace 返回全部搜索");
  EXPECT_FALSE(scopeChipSpec(SearchScope::default_));
  EXPECT_STREQ(scopeChipSpec(SearchScope::workspace)->english, "Projects");
  EXPECT_STREQ(scopeChipSpec(SearchScope::content)->chinese, "全文");
}

TEST(PanelLayout, ProgrammaticResizeKeepsTopAndCentre) {
  const Frame visible{0, 0, 1440, 875};
  const Frame grown = resizedPanelFrame(Frame{380, 600, 680, 90}, 680, 218, visible);
  EXPECT_EQ(grown, (Frame{380, 472, 680, 218}));
  // Too low: the bottom stays 8 points above the visible frame.
  EXPECT_EQ(resizedPanelFrame(Frame{380, 20, 680, 90}, 680, 500, visible).y, 8);
  // Wider than the room on the right: pulled 12 points inside.
  EXPECT_EQ(resizedPanelFrame(Frame{1000, 400, 680, 90}, 1040, 90, visible).x, 1440 - 1040 - 12);
}

}  // namespace
}  // namespace tessarin::launcher
