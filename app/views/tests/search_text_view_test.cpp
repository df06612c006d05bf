// The search field: scope prefixes and paths, the key map (Command shortcuts
// as Ctrl, the Control bindings moved off Ctrl+P), the emitted-query memory,
// input-method composition and the lone-Shift tap.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/views/search_text_view.h"
#include "views_test_app.h"

namespace tessarin {
namespace {

using KeyAction = SearchTextView::KeyAction;
using Kind = KeyAction::Kind;

struct AppFirst {
  AppFirst() { tessarin::testing::viewsApp(); }
};

struct Field : AppFirst {
  Field() {
    view.onQueryChanged = [this](const std::string& t, bool composing) { queries.push_back({t, composing}); };
    view.onKeyAction = [this](const KeyAction& a) { actions.push_back(a); };
    view.scheduleAfter = [this](int ms, std::function<void()> fn) {
      delays.push_back(ms);
      scheduled.push_back(std::move(fn));
    };
    view.currentInputSourceId = [this] { return inputSource; };
  }
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(&view, &e);
  }
  void release(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QKeyEvent e(QEvent::KeyRelease, key, mods, QString());
    QApplication::sendEvent(&view, &e);
  }
  void typeText(const QString& t) {
    for (QChar c : t) {
      const char16_t u = c.unicode();
      int key = u < 128 ? int(u) : 0;
      if (u >= 'a' && u <= 'z') key = Qt::Key_A + (u - 'a');
      press(key, Qt::NoModifier, QString(c));
    }
  }
  // A paste or an input method's commit: the whole text changes at once.
  void commit(const QString& t) {
    QInputMethodEvent e;
    e.setCommitString(t);
    QApplication::sendEvent(&view, &e);
  }
  void compose(const QString& preedit) {
    QInputMethodEvent e(preedit, {});
    QApplication::sendEvent(&view, &e);
  }
  void runScheduled() {
    auto fns = std::move(scheduled);
    scheduled.clear();
    for (auto& f : fns) f();
  }

  SearchTextView view;
  std::vector<std::pair<std::string, bool>> queries;
  std::vector<KeyAction> actions;
  std::vector<int> delays;
  std::vector<std::function<void()>> scheduled;
  std::optional<std::string> inputSource = "en_US";
};

// ---- prefixes and paths -------------------------------------------------------------

struct PrefixCase {
  const char* text;
  std::optional<Kind> prefixAction;
  const char* rest;
  bool path;
};

TEST(SearchTextView, PrefixAndPathDetection) {
  const PrefixCase cases[] = {
      {"f ", Kind::enterFileScopeEmptySpace, "", false},
      {"F abc", Kind::enterFileScopeEmptySpace, "abc", false},
      {"cb ", Kind::enterClipboardScope, "", false},
      {"CB ", Kind::enterClipboardScope, "", false},
      {"cbx", std::nullopt, "", false},
      {"cb", std::nullopt, "", false},
      {"rg todo", Kind::enterContentScope, "todo", false},
      {"? todo", Kind::enterContentScope, "todo", false},
      {"b ", Kind::enterBrowserScope, "", false},
      {"sn ", Kind::enterSnippetScope, "", false},
      {"w term", Kind::enterWindowScope, "term", false},
      {"p ", Kind::enterWorkspaceScope, "", false},
      {"f", std::nullopt, "", false},
      {"fx ", std::nullopt, "", false},
      {"~", std::nullopt, "", true},
      {"/", std::nullopt, "", true},
      {"/usr", std::nullopt, "", true},
      {"~/Doc", std::nullopt, "", true},
      {"~abc", std::nullopt, "", false},
      {"a/b", std::nullopt, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto m = matchScopePrefix(c.text);
    ASSERT_EQ(m.has_value(), c.prefixAction.has_value());
    if (m) {
      EXPECT_EQ(m->action, *c.prefixAction);
      EXPECT_EQ(m->rest, c.rest);
    }
    EXPECT_EQ(looksLikePath(c.text), c.path);
  }
}

TEST(SearchTextView, TypedPrefixEntersScopeAndLeavesTheRest) {
  Field f;
  f.typeText("f");
  f.typeText(" ");
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0].kind, Kind::enterFileScopeEmptySpace);
  EXPECT_TRUE(f.view.text().isEmpty());

  Field g;
  g.commit("F abc");
  ASSERT_EQ(g.actions.size(), 1u);
  EXPECT_EQ(g.actions[0].kind, Kind::enterFileScopeEmptySpace);
  EXPECT_EQ(g.view.text(), "abc");
  ASSERT_FALSE(g.queries.empty());
  EXPECT_EQ(g.queries.back(), std::make_pair(std::string("abc"), false));
}

TEST(SearchTextView, PathEntersPathScopeWithTheWholeText) {
  Field f;
  f.commit("~/Doc");
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0], KeyAction::path("~/Doc"));
  EXPECT_EQ(f.view.text(), "~/Doc");  // left in place for the path scope
}

TEST(SearchTextView, PrefixesOnlyInTheDefaultScopeAndNotWhileComposing) {
  Field f;
  f.view.currentScope = SearchScope::clipboard;
  f.commit("f x");
  EXPECT_TRUE(f.actions.empty());
  EXPECT_EQ(f.queries.back().first, "f x");

  Field g;
  g.compose("f ");
  EXPECT_TRUE(g.actions.empty());
  EXPECT_EQ(g.queries.back(), std::make_pair(std::string("f "), true));
}

TEST(SearchTextView, EmptyingThePathScopeExitsItWithoutADeleteKeyAction) {
  Field f;
  f.view.currentScope = SearchScope::path;
  f.view.setTextSilently("/");
  f.view.end(false);
  f.press(Qt::Key_Backspace);
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0].kind, Kind::exitScopeBackspace);
}

// ---- keys ------------------------------------------------------------------------------

struct KeyCase {
  const char* name;
  int key;
  Qt::KeyboardModifiers mods;
  QString text;
  SearchScope scope;
  const char* fieldText;
  std::optional<KeyAction> expected;
};

TEST(SearchTextView, KeyMap) {
  const Qt::KeyboardModifiers none = Qt::NoModifier;
  const auto ctrl = Qt::ControlModifier, alt = Qt::AltModifier, shift = Qt::ShiftModifier, meta = Qt::MetaModifier;
  const auto def = SearchScope::default_;
  const KeyCase cases[] = {
      {"Return", Qt::Key_Return, none, "\r", def, "x", KeyAction::of(Kind::enterPressed)},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, "\r", def, "x", KeyAction::of(Kind::enterPressed)},
      {"Shift+Return", Qt::Key_Return, shift, "\r", def, "x", KeyAction::of(Kind::plainTextEnterPressed)},
      {"Alt+Return", Qt::Key_Return, alt, "\r", def, "x", KeyAction::of(Kind::alternateEnterPressed)},
      {"Ctrl+Return", Qt::Key_Return, ctrl, "\r", def, "x", KeyAction::of(Kind::secondaryEnterPressed)},
      {"Ctrl+keypad Enter", Qt::Key_Enter, ctrl | Qt::KeypadModifier, "\r", def, "x",
       KeyAction::of(Kind::secondaryEnterPressed)},
      {"Tab", Qt::Key_Tab, none, "\t", def, "x", KeyAction::of(Kind::tabPressed)},
      {"Escape", Qt::Key_Escape, none, "", def, "x", KeyAction::of(Kind::escapePressed)},
      {"Ctrl+Shift+Escape", Qt::Key_Escape, ctrl | shift, "", def, "x", KeyAction::of(Kind::escapePressed)},
      {"Ctrl+,", Qt::Key_Comma, ctrl, ",", def, "", KeyAction::of(Kind::openPreferences)},
      {"Ctrl+K", Qt::Key_K, ctrl, "", def, "", KeyAction::of(Kind::toggleActionPanel)},
      {"Ctrl+F", Qt::Key_F, ctrl, "", def, "", KeyAction::of(Kind::promoteToFileScope)},
      {"Ctrl+Y", Qt::Key_Y, ctrl, "", def, "", KeyAction::of(Kind::toggleFloatingQuickLook)},
      {"Ctrl+P keeps the Command meaning", Qt::Key_P, ctrl, "", def, "", KeyAction::of(Kind::toggleSplitPreview)},
      {"Ctrl+L", Qt::Key_L, ctrl, "", def, "", KeyAction::of(Kind::cycleWindowLayout)},
      {"Ctrl+1", Qt::Key_1, ctrl, "1", def, "", KeyAction::select(0)},
      {"Ctrl+9", Qt::Key_9, ctrl, "9", def, "", KeyAction::select(8)},
      {"Ctrl+0 is not quick select", Qt::Key_0, ctrl, "0", def, "", std::nullopt},
      {"Ctrl+Alt+0", Qt::Key_0, ctrl | alt, "0", def, "", KeyAction::of(Kind::resetPanelLayout)},
      {"Ctrl+Alt+D", Qt::Key_D, ctrl | alt, "", def, "", KeyAction::of(Kind::toggleDiagnostics)},
      {"Ctrl+Alt+S", Qt::Key_S, ctrl | alt, "", def, "", KeyAction::of(Kind::toggleScoreBreakdown)},
      {"Ctrl+Shift+C", Qt::Key_C, ctrl | shift, "", def, "", KeyAction::of(Kind::copyPrimary)},
      {"Ctrl+Shift+V", Qt::Key_V, ctrl | shift, "", def, "", KeyAction::of(Kind::enterClipboardScope)},
      {"Super+P moves up", Qt::Key_P, meta, "", def, "", KeyAction::of(Kind::moveUp)},
      {"Super+N moves down", Qt::Key_N, meta, "", def, "", KeyAction::of(Kind::moveDown)},
      {"Ctrl+N moves down", Qt::Key_N, ctrl, "", def, "", KeyAction::of(Kind::moveDown)},
      {"Up with modifiers", Qt::Key_Up, shift | alt, "", def, "x", KeyAction::of(Kind::moveUp)},
      {"Down", Qt::Key_Down, Qt::KeypadModifier, "", def, "x", KeyAction::of(Kind::moveDown)},
      {"Space on empty default", Qt::Key_Space, none, " ", def, "", KeyAction::of(Kind::enterFileScopeEmptySpace)},
      {"Space with text", Qt::Key_Space, none, " ", def, "ab", std::nullopt},
      {"> on empty default", Qt::Key_Greater, shift, ">", def, "", KeyAction::of(Kind::enterCommandScopePrefix)},
      {"> in another scope", Qt::Key_Greater, shift, ">", SearchScope::file, "", std::nullopt},
      {"Backspace on empty scope", Qt::Key_Backspace, none, "", SearchScope::file, "",
       KeyAction::of(Kind::exitScopeBackspace)},
      {"Backspace on empty default", Qt::Key_Backspace, none, "", def, "", std::nullopt},
      {"Left in window scope", Qt::Key_Left, none, "", SearchScope::window, "", KeyAction::of(Kind::moveUp)},
      {"Right in window scope", Qt::Key_Right, none, "", SearchScope::window, "", KeyAction::of(Kind::moveDown)},
      {"Left with text", Qt::Key_Left, none, "", SearchScope::window, "ab", std::nullopt},
      {"a letter", Qt::Key_A, none, "a", def, "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Field f;
    f.view.currentScope = c.scope;
    f.view.setTextSilently(c.fieldText);
    const QString before = f.view.text();
    f.press(c.key, c.mods, c.text);
    if (c.expected) {
      ASSERT_EQ(f.actions.size(), 1u);
      EXPECT_EQ(SearchTextView::kindName(f.actions[0].kind), SearchTextView::kindName(c.expected->kind));
      EXPECT_EQ(f.actions[0], *c.expected);
      EXPECT_EQ(f.view.text(), before);  // a recognised key changes no text
    } else {
      EXPECT_TRUE(f.actions.empty());
    }
  }
}

TEST(SearchTextView, RecognisedKeyIsSwallowedWithoutAHandler) {
  Field f;
  f.view.onKeyAction = nullptr;
  f.view.setTextSilently("");
  f.press(Qt::Key_Space, Qt::NoModifier, " ");
  EXPECT_TRUE(f.view.text().isEmpty());
}

// ---- reporting --------------------------------------------------------------------------

TEST(SearchTextView, ReportsEachChangeOnce) {
  Field f;
  f.typeText("ab");
  f.view.emitQuery();
  EXPECT_EQ(f.queries, (std::vector<std::pair<std::string, bool>>{{"a", false}, {"ab", false}}));
  f.view.resetEmitted();
  f.view.emitQuery();
  EXPECT_EQ(f.queries.size(), 3u);
}

TEST(SearchTextView, ZeroWidthSpacesAreNeverReported) {
  EXPECT_EQ(reportedQuery("a\xE2\x80\x8B" "b", false), "ab");
  EXPECT_EQ(reportedQuery("ni'hao", true), "nihao");
  EXPECT_EQ(reportedQuery("ni'hao", false), "ni'hao");
}

TEST(SearchTextView, ComposingInputIsReportedAsComposing) {
  Field f;
  f.compose("ni'hao");
  ASSERT_EQ(f.queries.size(), 1u);
  EXPECT_EQ(f.queries[0], std::make_pair(std::string("nihao"), true));
  EXPECT_TRUE(f.view.hasMarkedText());
  EXPECT_TRUE(f.actions.empty());

  f.commit(QString::fromUtf8("你好"));
  ASSERT_EQ(f.queries.size(), 2u);
  EXPECT_EQ(f.queries[1], std::make_pair(std::string("你好"), false));
  EXPECT_FALSE(f.view.hasMarkedText());

  // Text that keeps an apostrophe after composing ends is reported with it.
  f.commit("'s");
  EXPECT_EQ(f.queries.back(), std::make_pair(std::string("你好's"), false));
}

TEST(SearchTextView, PlaceholderFollowsScopeAndLanguage) {
  EXPECT_EQ(SearchTextView::placeholderFor(SearchScope::default_, true), QString::fromUtf8("Search apps, files, or commands…"));
  EXPECT_EQ(SearchTextView::placeholderFor(SearchScope::clipboard, false), QString::fromUtf8("搜索剪贴板历史…"));
  Field f;
  f.view.currentScope = SearchScope::file;
  f.view.setEnglish(true);
  EXPECT_EQ(f.view.placeholderText(), QString::fromUtf8("Search local files…"));
}

// ---- lone Shift ---------------------------------------------------------------------------

TEST(SearchTextView, LoneShiftTapPreviewsAfterThirtyMilliseconds) {
  Field f;
  f.press(Qt::Key_Shift, Qt::ShiftModifier);
  f.release(Qt::Key_Shift, Qt::NoModifier);
  ASSERT_EQ(f.delays, std::vector<int>{30});
  EXPECT_TRUE(f.actions.empty());
  f.runScheduled();
  ASSERT_EQ(f.actions.size(), 1u);
  EXPECT_EQ(f.actions[0].kind, Kind::shortShiftPreview);
}

TEST(SearchTextView, ShiftUsedAsModifierOrWithInputSourceChangeDoesNothing) {
  Field typing;
  typing.press(Qt::Key_Shift, Qt::ShiftModifier);
  typing.press(Qt::Key_A, Qt::ShiftModifier, "A");
  typing.release(Qt::Key_Shift);
  EXPECT_TRUE(typing.scheduled.empty());

  Field switching;
  switching.press(Qt::Key_Shift, Qt::ShiftModifier);
  switching.release(Qt::Key_Shift);
  switching.inputSource = "zh_CN";  // the input method switched on the tap
  switching.runScheduled();
  EXPECT_TRUE(switching.actions.empty());

  Field both;
  both.inputSource = std::nullopt;  // no source at all counts as unchanged
  both.press(Qt::Key_Shift, Qt::ShiftModifier);
  both.release(Qt::Key_Shift);
  both.runScheduled();
  EXPECT_EQ(both.actions.size(), 1u);

  Field withCtrl;
  withCtrl.press(Qt::Key_Shift, Qt::ShiftModifier | Qt::ControlModifier);
  withCtrl.release(Qt::Key_Shift, Qt::ControlModifier);
  EXPECT_TRUE(withCtrl.scheduled.empty());
}

}  // namespace
}  // namespace tessarin
