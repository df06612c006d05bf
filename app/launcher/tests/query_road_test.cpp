// The query road through the real panel with a scripted engine: typed keys
// submit numbered queries, only the newest answer is applied, and the panel
// follows what it shows.
#include <gtest/gtest.h>

#include <QImage>
#include <QInputMethodEvent>

#include "launcher_fixture.h"

namespace tessarin {
namespace {

using testing::hit;
using testing::LauncherHarness;

std::vector<std::string> titlesShown(LauncherController& c) {
  std::vector<std::string> out;
  for (const auto& r : c.views().table()->resultModel()->rows()) {
    if (r.type == ResultRowItem::Type::sectionHeader) out.push_back("# " + r.headerTitle.toStdString());
    else if (r.type == ResultRowItem::Type::hit) out.push_back(r.cell.title.toStdString());
    else out.push_back("= " + r.hero.result.toStdString());
  }
  return out;
}

TEST(QueryRoad, TypedKeysSubmitIncreasingIds) {
  LauncherHarness h;
  h.make();
  h.type("cal");
  const auto& q = h.engine->queries;
  ASSERT_EQ(q.size(), 3u);
  for (std::size_t i = 0; i < q.size(); ++i) {
    EXPECT_EQ(q[i].queryId, i + 1);
    EXPECT_EQ(q[i].scope, SearchScope::default_);
    EXPECT_EQ(q[i].limit, 50u);
    EXPECT_FALSE(q[i].includeDebugScore);
  }
  EXPECT_EQ(q[0].rawText, "c");
  EXPECT_EQ(q[2].rawText, "cal");
  EXPECT_EQ(h.controller->query().queryId(), 3u);

  // Backspace is a text change too; the raw text is never trimmed.
  h.key(Qt::Key_Backspace);
  h.type(" ");
  EXPECT_EQ(q.back().rawText, "ca ");
  EXPECT_EQ(q.back().queryId, 5u);
}

TEST(QueryRoad, OnlyTheNewestAnswerIsShownWhateverTheOrder) {
  for (bool newestFirst : {false, true}) {
    SCOPED_TRACE(newestFirst ? "newest arrives first" : "newest arrives last");
    LauncherHarness h;
    auto& c = h.make();
    h.type("ab");
    ASSERT_EQ(h.controller->query().queryId(), 2u);
    const std::vector<SearchHit> older{hit(HitKind::app, "Old One"), hit(HitKind::app, "Old Two")};
    const std::vector<SearchHit> newer{hit(HitKind::app, "Newest")};
    if (newestFirst) {
      h.answer(newer, 2);
      h.answer(older, 1);
    } else {
      h.answer(older, 1);
      h.answer(newer, 2);
    }
    ASSERT_EQ(c.query().hits().size(), 1u);
    EXPECT_EQ(c.query().hits()[0].title, "Newest");
    EXPECT_EQ(titlesShown(c), (std::vector<std::string>{"# Applications", "Newest"}));
    EXPECT_EQ(c.views().footerLabel()->text(), "1 result");
  }
}

TEST(QueryRoad, AppliedBatchSelectsTheFirstHitAndSizesThePanel) {
  LauncherHarness h;
  auto& c = h.make();
  h.type("t");
  h.answer({hit(HitKind::app, "Terminal"), hit(HitKind::systemCommand, "Lock Screen"), hit(HitKind::app, "Tilix")});
  EXPECT_EQ(titlesShown(c), (std::vector<std::string>{"# Applications", "Terminal", "# Commands", "Lock Screen",
                                                      "# Applications", "Tilix"}));
  EXPECT_EQ(c.views().window()->height(), 56 + 34 + 3 * 24 + 3 * 48 + 10);
  EXPECT_EQ(c.query().selected(), 0);
  EXPECT_EQ(c.views().table()->selectedRow(), 1);
  EXPECT_TRUE(c.views().table()->resultModel()->rows()[1].cell.isRowSelected);

  c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::moveUp));  // wraps around
  EXPECT_EQ(c.query().selected(), 2);
  EXPECT_EQ(c.views().table()->selectedRow(), 5);
  EXPECT_FALSE(c.views().table()->resultModel()->rows()[1].cell.isRowSelected);
  EXPECT_TRUE(c.views().table()->resultModel()->rows()[5].cell.isRowSelected);

  // A new answer returns to hit 0 even when the selected hit is still there.
  h.type("i");
  h.answer({hit(HitKind::app, "Tilix"), hit(HitKind::app, "Terminal")});
  EXPECT_EQ(c.query().selected(), 0);
  EXPECT_EQ(c.views().table()->selectedRow(), 1);

  // An empty answer empties the list and shows the empty state.
  h.answer({});
  EXPECT_TRUE(c.query().hits().empty());
  EXPECT_TRUE(titlesShown(c).empty());
  EXPECT_EQ(c.views().window()->height(), 218);
  EXPECT_FALSE(c.views().emptyState()->isHidden());
  EXPECT_EQ(c.views().emptyState()->titleLabel->text(), "No results found");
  EXPECT_EQ(c.views().footerLabel()->text(), "Tessarin");
}

TEST(QueryRoad, ScopePrefixSwitchesScopeAndQueriesInIt) {
  LauncherHarness h("zh-Hans");
  auto& c = h.make();
  h.type("cb ");
  EXPECT_EQ(h.controller->query().scope(), SearchScope::clipboard);
  EXPECT_TRUE(c.views().searchField()->text().isEmpty());
  const auto& last = h.engine->queries.back();
  EXPECT_EQ(last.scope, SearchScope::clipboard);
  EXPECT_EQ(last.rawText, "");
  h.answer({});
  EXPECT_FALSE(c.views().scopeChip()->isHidden());
  EXPECT_EQ(c.views().scopeChip()->label->text(), QString::fromUtf8("剪贴板"));
  EXPECT_FALSE(c.views().emptyState()->isHidden());
  EXPECT_EQ(c.views().emptyState()->titleLabel->text(), QString::fromUtf8("暂无剪贴板记录"));
  EXPECT_EQ(c.views().emptyState()->hintLabel->text(), QString::fromUtf8("按 Backspace 返回全部搜索"));

  // A query that matches none of the history says so, not that there is none.
  h.type("zq");
  h.answer({});
  EXPECT_EQ(c.views().emptyState()->titleLabel->text(), QString::fromUtf8("没有匹配的剪贴板记录"));
  // Backspace would only erase a letter now: the hint says what returns.
  EXPECT_EQ(c.views().emptyState()->hintLabel->text(), QString::fromUtf8("清空输入后按 Backspace 返回全部搜索"));
  h.key(Qt::Key_Backspace);
  h.answer({});
  EXPECT_EQ(h.controller->query().scope(), SearchScope::clipboard);
  h.key(Qt::Key_Backspace);
  h.answer({});
  EXPECT_EQ(c.views().emptyState()->titleLabel->text(), QString::fromUtf8("暂无剪贴板记录"));
  EXPECT_EQ(c.views().emptyState()->hintLabel->text(), QString::fromUtf8("按 Backspace 返回全部搜索"));

  // Backspace on the empty field returns to the default scope.
  h.key(Qt::Key_Backspace);
  EXPECT_EQ(h.controller->query().scope(), SearchScope::default_);
  EXPECT_EQ(h.engine->queries.back().scope, SearchScope::default_);
}

// In the clipboard and snippet scopes an empty answer to a query says that
// nothing matched, whatever the lists hold.
TEST(QueryRoad, AQueryThatMatchesNothingSaysSo) {
  struct Case {
    const char* prefix;
    const char* query;
    const char* title;
    const char* hint;
  } cases[] = {
      {"cb ", "zq", "No matching clipboard items", "Clear the query, then press Backspace to return"},
      {"cb ", "", "No clipboard history yet", "Press Backspace to return"},
      {"sn ", "zq", "No matching snippets", "Clear the query, then press Backspace to return"},
  };
  for (const auto& k : cases) {
    LauncherHarness h;
    auto& c = h.make();
    h.type(k.prefix);
    h.type(k.query);
    h.answer({});
    EXPECT_FALSE(c.views().emptyState()->isHidden()) << k.prefix << k.query;
    EXPECT_EQ(c.views().emptyState()->titleLabel->text().toStdString(), k.title) << k.prefix << k.query;
    EXPECT_EQ(c.views().emptyState()->hintLabel->text().toStdString(), k.hint) << k.prefix << k.query;
  }
}

TEST(QueryRoad, ComposingTextIsQueriedAsTyped) {
  LauncherHarness h;
  auto& c = h.make();
  QInputMethodEvent composing("ni'hao", {});
  QApplication::sendEvent(c.views().searchField(), &composing);
  ASSERT_EQ(h.engine->queries.size(), 1u);
  EXPECT_EQ(h.engine->queries[0].rawText, "nihao");

  // The answer describes the composed query, not an empty field.
  h.answer({hit(HitKind::app, "NetEase Music")});
  EXPECT_EQ(titlesShown(c), (std::vector<std::string>{"# Applications", "NetEase Music"}));
  EXPECT_EQ(c.views().footerLabel()->text().toStdString(), "1 result");
  h.answer({});
  EXPECT_FALSE(c.views().emptyState()->isHidden());
}

TEST(QueryRoad, ANewListCancelsTheIconLoadsOfTheOldOne) {
  LauncherHarness h;
  auto& c = h.make();
  const std::string png = h.dir.path() + "/shot.png";
  QImage image(64, 64, QImage::Format_ARGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString(png)));
  h.type("s");
  // Straight to the controller, so the icon's main-thread hop stays queued.
  h.events->publishResults(SearchResultBatch(h.controller->query().queryId(), SearchScope::default_,
                                {hit(HitKind::clipboardItem, "shot", {}, "img:" + png, {}, IconKey::clipboardImage(png))},
                                1, 10, true));
  c.rowIcons().pipeline()->waitForLoads();
  ASSERT_GT(h.fp.dispatcher->pendingCount(), 0u);  // the loaded thumbnail waits for the main thread
  const auto timers = h.fp.dispatcher->activeTimerCount();
  h.type("x");
  h.events->publishResults(SearchResultBatch(h.controller->query().queryId(), SearchScope::default_, {}, 0, 10, true));
  h.fp.dispatcher->runPending();
  EXPECT_EQ(h.fp.dispatcher->activeTimerCount(), timers);  // no refresh for the stale row's icon
}

TEST(QueryRoad, ShiftTapCompareUsesTheKeyboardLayout) {
  LauncherHarness h;
  auto& c = h.make();
  auto* sources = h.fp.inputSources;
  sources->enabled = {"xkb:us", "xkb:ru"};
  sources->current = "xkb:us";
  const auto before = c.views().searchField()->currentInputSourceId();
  ASSERT_TRUE(before);
  sources->current = "xkb:ru";
  EXPECT_NE(c.views().searchField()->currentInputSourceId(), before);
  sources->current = "xkb:us";
  EXPECT_EQ(c.views().searchField()->currentInputSourceId(), before);
}

// The bar says the folders are readable only while they all are, whatever
// the engine's own access answer.
TEST(QueryRoad, TheDiagnosticsBarSaysWhetherTheFoldersCanBeRead) {
  for (const bool readable : {true, false}) {
    SCOPED_TRACE(readable);
    LauncherHarness h;
    auto& c = h.make();
    h.engine->metrics.hasFda = true;
    h.host.index.foldersReadable = readable;
    c.indexStateChanged(h.host.index);
    c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::toggleDiagnostics));
    h.type("s");
    h.answer({hit(HitKind::app, "Safari")});
    const QString bar = c.views().diagnosticsLabel()->text();
    EXPECT_TRUE(bar.contains(readable ? "FDA:Y" : "FDA:N")) << bar.toStdString();
  }
}

// With a hit selected the bar's line is longer than the bar at any panel
// width: it drops whole fields, never cuts into one, and keeps the index,
// access and score figures.
TEST(QueryRoad, ANarrowDiagnosticsBarDropsWholeFieldsAndKeepsTheAccessLabel) {
  for (const std::uint32_t width : {560u, 680u, 800u}) {
    SCOPED_TRACE(width);
    LauncherHarness h;
    h.engine->prefs.panelWidth = width;
    auto& c = h.make();
    h.engine->metrics.hasFda = true;
    h.engine->metrics.indexedFileCount = 1234567;
    h.engine->metrics.indexMapped = true;
    c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::toggleScoreBreakdown));
    h.type("s");
    auto scored = hit(HitKind::app, "Safari");
    scored.debugScore = ScoreBreakdown(10, 1, 40, 5, 0, 0, 156.4);
    h.answer({scored}, 0, 1234);
    const TextLabel* bar = c.views().diagnosticsLabel();
    const QString shown = bar->shownText();
    EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(fittingTextWidth(bar->labelFont(), shown), bar->width()) << shown.toStdString();
    for (const char* field : {"Q 1.23ms", "Hits ", "Files 1234567 Mmap:ON FDA:Y", "Sc=156"})
      EXPECT_TRUE(shown.contains(QString::fromUtf8(field))) << field << " in " << shown.toStdString();
    // Whatever goes, goes whole: each field shown is one of the full line's.
    const QStringList full = bar->text().split(QString::fromUtf8(" · "));
    for (const QString& field : shown.split(QString::fromUtf8(" · ")))
      EXPECT_TRUE(full.contains(field) || full.last().startsWith(field)) << field.toStdString();
  }
}

// The Files scope's guide row lists hints; a row too narrow for all of them
// shows whole hints from the start, never part of a word, in either language.
TEST(QueryRoad, TheFilesGuideRowShowsWholeHints) {
  const struct {
    const char* language;
    std::string title, subtitle;
  } cases[] = {
      {"en", "Type a filename, pinyin, or filter (35210 files indexed)",
       "ext:pdf · in:docs · dir: · -exclude · Ctrl+P Split Preview · Ctrl+Y Floating Preview · Backspace Exit"},
      {"zh-Hans", "输入文件名、拼音或语法检索本地文件（已索引 35210 项）",
       "支持 ext:pdf · in:docs · dir: · -exclude · Ctrl+P 右侧预览 · Ctrl+Y 浮窗预览 · Backspace 退出"},
  };
  for (const auto& t : cases) {
    SCOPED_TRACE(t.language);
    LauncherHarness h(t.language);
    auto& c = h.make();
    c.showPanel();
    c.switchScope(SearchScope::file, false, std::nullopt);
    h.answer({hit(HitKind::fallbackToFile, t.title, t.subtitle, "", {}, IconKey::sfSymbol("doc.text.magnifyingglass"))});
    const QString subtitle = QString::fromStdString(t.subtitle);
    const QStringList hints = subtitle.split(QString::fromUtf8(" · "));
    const double rowWidth = c.views().table()->viewport()->width();
    bool seen = false;
    for (const auto& row : c.views().table()->resultModel()->rows()) {
      if (row.type != ResultRowItem::Type::hit) continue;
      seen = true;
      ASSERT_EQ(row.cell.subtitle, subtitle);
      const QString shown = shownSubtitle(row.cell, rowWidth, row.height);
      // The row is narrower than the whole list: some hints go.
      EXPECT_NE(shown, subtitle);
      EXPECT_FALSE(shown.contains(QChar(0x2026))) << shown.toStdString();
      const QStringList kept = shown.split(QString::fromUtf8(" · "));
      ASSERT_GE(kept.size(), 2) << shown.toStdString();
      EXPECT_EQ(kept, hints.mid(0, kept.size())) << shown.toStdString();
    }
    EXPECT_TRUE(seen);
  }
}

TEST(QueryRoad, DiagnosticsAskForScoresAndShowTheCard) {
  LauncherHarness h;
  auto& c = h.make();
  h.type("s");
  c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::toggleScoreBreakdown));
  EXPECT_TRUE(h.controller->isDiagnosticsBarOn());
  EXPECT_TRUE(h.engine->queries.back().includeDebugScore);
  auto scored = hit(HitKind::app, "Safari");
  scored.debugScore = ScoreBreakdown(10, 1, 40, 5, 0, 0, 56);
  h.answer({scored}, 0, 1234);
  EXPECT_FALSE(c.views().scoreCard()->isHidden());
  EXPECT_EQ(c.views().scoreCard()->titleLabel->text(), QString::fromUtf8("ScoreBreakdown · Safari"));
  EXPECT_TRUE(c.views().diagnosticsLabel()->text().contains(QString::fromUtf8("Q 1.23ms")));
  EXPECT_TRUE(c.views().diagnosticsLabel()->text().endsWith(QString::fromUtf8(" · Sc=56 (Ctrl+Alt+S)")));
  // The line is longer than the bar; the selected hit's score at its end still shows.
  EXPECT_GT(c.views().diagnosticsLabel()->fittingWidth(), c.views().diagnosticsLabel()->width());
  EXPECT_TRUE(c.views().diagnosticsLabel()->shownText().endsWith(QString::fromUtf8(" · Sc=56")))
      << c.views().diagnosticsLabel()->shownText().toStdString();
  EXPECT_EQ(c.views().window()->height(), 28 + 240 + 90);

  // Switching diagnostics off hides the card too.
  c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::toggleDiagnostics));
  EXPECT_FALSE(c.isScoreBreakdownVisible());
  EXPECT_FALSE(h.engine->queries.back().includeDebugScore);
}


}  // namespace
}  // namespace tessarin
