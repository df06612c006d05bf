// Snippet expansion: the keyword rules, the typed-text buffer and the timed
// sequence of deletes, paste, caret move and clipboard restore, over test
// doubles of the keyboard, synthetic input and clipboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "tessarin/platform/testing/fakes.h"
#include "tessarin/platform/keys.h"
#include "tessarin/services/snippet_expansion.h"

using namespace tessarin;
using namespace tessarin::services;
namespace carbon = tessarin::platform::carbon;

namespace {

SnippetRecord snippet(std::string keyword, std::string content) {
  return SnippetRecord("snip:" + keyword, std::move(keyword), "", std::move(content), 0);
}

platform::ObservedKey key(std::uint32_t code, std::u16string text = {}, std::uint32_t mods = 0, bool grabbed = false) {
  return {code, mods, std::move(text), grabbed};
}
platform::ObservedKey ch(char16_t c) { return key(c == u';' ? 41 : 0x100, std::u16string(1, c)); }

using Posted = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
Posted times(int n, std::uint32_t code, std::uint32_t mods = 0) { return Posted(static_cast<std::size_t>(n), {code, mods}); }
Posted operator+(Posted a, const Posted& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

struct Expander {
  platform::FakeKeyboardObserver keyboard;
  platform::FakeSyntheticInput input;
  platform::FakeClipboard clipboard;
  platform::FakeSecureInput secure;
  platform::FakeForegroundApps apps;
  platform::FakeDispatcher main;
  DesktopSnippetExpander expander{keyboard, input, clipboard, secure, apps, main,
                                  platform::Logger("com.tessarin.app", "ui", std::make_shared<platform::MemoryLogSink>()),
                                  [] { return true; }};
  int ownWrites = 0;
  std::vector<std::string> toasts;
  std::vector<std::string> expandedWithClipboard;
  std::uint32_t backSteps = 0;

  Expander() {
    main.advance(100000);  // a clock well past zero
    expander.setHandlers(
        [this](const std::string& content, const std::string& clip) {
          expandedWithClipboard.push_back(clip);
          return ExpandedSnippet("<" + content + ">", backSteps);
        },
        [this] { ++ownWrites; }, [this](const std::string& t) { toasts.push_back(t); });
    apps.active = platform::AppIdentity{"org.gnome.gedit", "Text Editor", 5, {"Utility"}};
    clipboard.externalCopyItems({{"text/plain", "original"}, {"text/html", "<b>original</b>"}});
    EXPECT_TRUE(expander.configureExpansion(true, {snippet("sig", "Best, Me"), snippet(";;addr;", "1 Main St")}, {}));
  }
  std::string clipboardText() const { return clipboard.text().value_or("<none>"); }
};

}  // namespace

TEST(SnippetKeywords, NormalisedAndMatched) {
  EXPECT_EQ(normalizeSnippetKeyword("  ;;Sig; \n"), "sig");
  const auto map = snippetKeywordMap({snippet("x", "one character"), snippet("empty", ""), snippet("dup", "first"),
                                      snippet(";DUP", "second"), snippet(";;sig;", "Best")});
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.at("dup").content, "second");
  struct Case {
    const char* buffer;
    bool tab;
    std::optional<std::size_t> deletes;
  };
  const Case cases[] = {
      {";sig", false, 5},   {";sig", true, 4},         {";SIG", false, 5},      {"(;sig", false, 5},
      {"a;sig", false, {}}, {"x_;sig", false, {}},     {"9;sig", false, {}},    {";s", false, {}},
      {"sig", false, {}},   {";sig;dup", false, {}},    {";unknown", false, {}}, {"!;dup", true, 4}, {"x ;dup", false, 5},
  };
  for (const auto& c : cases) {
    const auto m = matchSnippetTrigger(c.buffer, map, c.tab);
    EXPECT_EQ(m ? std::optional<std::size_t>(m->deleteCount) : std::nullopt, c.deletes) << c.buffer;
  }
  EXPECT_EQ(matchSnippetTrigger(";SIG", map, false)->snippet.keyword, ";;sig;") << "the stored keyword is kept";
}

TEST(SnippetKeywords, TheTypedTextBuffer) {
  const auto map = snippetKeywordMap({snippet("sig", "x")});
  SnippetKeyTracker t;
  auto type = [&](std::u16string s, double at) {
    for (char16_t c : s) EXPECT_FALSE(t.onKey(ch(c), at, map));
  };
  type(u";sig", 1.0);
  EXPECT_TRUE(t.onKey(key(49, u" "), 5.0, map)) << "exactly 4 s after the last key still counts";
  EXPECT_EQ(t.buffer(), "");
  type(u";sig", 10.0);
  EXPECT_FALSE(t.onKey(key(49, u" "), 14.01, map)) << "more than 4 s";
  // More than 4 s between two characters restarts the buffer.
  type(u";s", 20.0);
  type(u"ig", 24.5);
  EXPECT_EQ(t.buffer(), "ig");
  // Backspace, modifier chords, navigation keys, non-ASCII and white space.
  t.clear();
  type(u";sigx", 30.0);
  EXPECT_FALSE(t.onKey(key(51), 30.1, map));
  EXPECT_EQ(t.buffer(), ";sig");
  EXPECT_TRUE(t.tabWouldExpand(30.2, map));
  EXPECT_FALSE(t.onKey(key(0x100, u"c", carbon::kControl), 30.2, map));
  EXPECT_EQ(t.buffer(), "");
  type(u";SI", 31.0);
  EXPECT_FALSE(t.onKey(key(0x100, u"G", carbon::kShift), 31.0, map)) << "Shift alone is typing";
  EXPECT_EQ(t.buffer(), ";SIG");
  for (std::uint32_t nav : {115u, 116u, 117u, 119u, 121u, 123u, 124u, 125u, 126u, 36u, 53u, 76u}) {
    type(u";sig", 32.0);
    t.onKey(key(nav), 32.0, map);
    EXPECT_EQ(t.buffer(), "") << nav;
  }
  type(u";sig", 33.0);
  t.onKey(key(0x100, u"é"), 33.0, map);
  EXPECT_EQ(t.buffer(), "");
  type(u";sig", 34.0);
  t.onKey(key(0x100, u"\U0001F600"), 34.0, map);  // two units: left alone
  t.onKey(key(0x100, u""), 34.0, map);            // a dead key: left alone
  EXPECT_EQ(t.buffer(), ";sig");
  // A Tab that was not taken from the application never expands.
  EXPECT_FALSE(t.onKey(key(48, u"\t"), 34.0, map));
  type(u";sig", 35.0);
  EXPECT_TRUE(t.onKey(key(48, u"\t", 0, true), 35.0, map));
  // 45 characters keep the last 40: a ";" pushed out no longer counts.
  type(u";" + std::u16string(44, u'a'), 40.0);
  EXPECT_EQ(t.buffer(), std::string(40, 'a'));
}

TEST(SnippetExpansion, SpaceTriggerTypesPastesMovesTheCaretAndRestores) {
  Expander e;
  e.backSteps = 3;
  e.keyboard.type(u";sig ");
  EXPECT_TRUE(e.expander.isSynthesizing());
  EXPECT_TRUE(e.input.posted.empty());
  e.main.advance(16);
  EXPECT_EQ(e.input.posted, times(5, 51));
  EXPECT_EQ(e.clipboardText(), "<Best, Me>");
  EXPECT_TRUE(e.clipboard.data(platform::clipboard_types::kTransient));
  EXPECT_EQ(e.expandedWithClipboard, std::vector<std::string>{"original"});
  EXPECT_EQ(e.ownWrites, 1);
  e.main.advance(24);
  EXPECT_EQ(e.input.posted, times(5, 51) + times(1, 9, carbon::kControl));
  EXPECT_EQ(e.toasts, std::vector<std::string>{"Expanded ;sig"});
  e.main.advance(36);
  EXPECT_EQ(e.input.posted, times(5, 51) + times(1, 9, carbon::kControl) + times(3, 123));
  // Our own keys arrive while synthesizing and are ignored.
  e.keyboard.type(u";sig ");
  e.main.advance(80);  // 156 ms
  EXPECT_FALSE(e.expander.isSynthesizing());
  EXPECT_EQ(e.clipboardText(), "<Best, Me>");
  e.main.advance(84);  // 240 ms
  EXPECT_EQ(e.clipboardText(), "original");
  EXPECT_EQ(e.clipboard.data("text/html"), "<b>original</b>");
  EXPECT_EQ(e.ownWrites, 2);
  EXPECT_EQ(e.expander.stats().expansions, 1);
}

TEST(SnippetExpansion, TabIsTakenOnlyWhileAKeywordIsTyped) {
  Expander e;
  e.keyboard.type(u";si");
  EXPECT_FALSE(e.keyboard.armed);
  e.keyboard.type(u"g");
  EXPECT_TRUE(e.keyboard.armed);
  e.keyboard.key(48, u"\t");  // taken by the grab
  e.main.advance(16);
  EXPECT_EQ(e.input.posted, times(4, 51)) << "the swallowed Tab is not deleted";
  e.main.advance(300);
  // The grab goes after 4 s without typing, and with the next key or click.
  e.keyboard.type(u";addr");
  EXPECT_TRUE(e.keyboard.armed);
  e.keyboard.click();
  EXPECT_FALSE(e.keyboard.armed);
  e.keyboard.type(u";addr");
  e.main.advance(4001);
  EXPECT_FALSE(e.keyboard.armed);
  e.input.posted.clear();
  e.keyboard.key(48, u"\t");
  e.main.advance(300);
  EXPECT_TRUE(e.input.posted.empty());
  // A Tab the grab took that expands nothing goes back to the application.
  e.keyboard.type(u";addr");
  e.keyboard.key(48, u"\t", 0);
  e.main.advance(300);
  e.input.posted.clear();
  e.keyboard.armed = true;  // a grab still armed while the buffer has changed
  e.keyboard.key(48, u"\t", carbon::kShift);
  EXPECT_EQ(e.input.posted, times(1, 48, carbon::kShift));
}

TEST(SnippetExpansion, NothingIsTypedWhileTypingIsPrivate) {
  {
    Expander e;
    e.keyboard.type(u";sig ");
    e.secure.active = true;  // e.g. another program grabbed the keyboard
    e.main.advance(400);
    EXPECT_TRUE(e.input.posted.empty());
    EXPECT_EQ(e.clipboardText(), "original");
    EXPECT_FALSE(e.expander.isSynthesizing());
    EXPECT_EQ(e.expander.stats().skippedSecure, 1);
  }
  {
    // Private after the write: no paste, and the expansion stays.
    Expander e;
    e.keyboard.type(u";sig ");
    e.main.advance(16);
    e.secure.active = true;
    e.main.advance(400);
    EXPECT_EQ(e.input.posted, times(5, 51));
    EXPECT_EQ(e.clipboardText(), "<Best, Me>");
  }
  {
    // A focused password field empties the buffer.
    Expander e;
    e.keyboard.type(u";si");
    e.secure.passwordField = true;
    e.keyboard.type(u"g");
    e.secure.passwordField = false;
    e.keyboard.type(u" ");
    e.main.advance(400);
    EXPECT_TRUE(e.input.posted.empty());
  }
}

TEST(SnippetExpansion, WhereAndHowItPastes) {
  {
    // Terminals paste the mouse selection with Shift+Insert (xterm has no
    // key for the clipboard); the user's selection comes back afterwards.
    Expander e;
    e.apps.active->categories = {"System", "TerminalEmulator"};
    e.clipboard.selection = "selected before";
    e.keyboard.type(u";sig ");
    e.main.advance(40);
    EXPECT_EQ(e.input.posted.back(), (std::pair<std::uint32_t, std::uint32_t>{114, carbon::kShift}));
    EXPECT_EQ(e.clipboard.selection, "<Best, Me>");
    e.main.advance(200);
    EXPECT_EQ(e.clipboard.selection, "selected before");
    EXPECT_EQ(e.clipboardText(), "original");
  }
  {
    // Nothing was selected before: the selection is given up again, unless
    // someone selected something meanwhile.
    Expander e;
    e.apps.active->categories = {"TerminalEmulator"};
    e.keyboard.type(u";sig ");
    e.main.advance(240);
    EXPECT_FALSE(e.clipboard.ownsSel);
    EXPECT_EQ(e.clipboard.selection, std::nullopt);
    e.keyboard.type(u";sig ");
    e.main.advance(100);
    e.clipboard.selection = "selected meanwhile";
    e.clipboard.ownsSel = false;
    e.main.advance(200);
    EXPECT_EQ(e.clipboard.selection, "selected meanwhile");
  }
  {
    Expander e;
    e.keyboard.type(u";sig ");
    e.main.advance(240);
    EXPECT_EQ(e.input.posted.back(), (std::pair<std::uint32_t, std::uint32_t>{9, carbon::kControl}));
    EXPECT_EQ(e.clipboard.selection, std::nullopt) << "other programs paste the clipboard";
  }
  {
    Expander e;
    e.apps.active = platform::AppIdentity{"org.KeePassXC.KeePassXC", "KeePassXC", 3, {}};
    e.expander.configureExpansion(true, {snippet("sig", "x")}, {" org.keepassxc.KEEPASSXC "});
    e.keyboard.type(u";sig ");
    e.main.advance(400);
    EXPECT_TRUE(e.input.posted.empty()) << "excluded application";
    // Switching to another window takes the exclusion away and empties the buffer.
    e.keyboard.type(u";si");
    e.apps.active = platform::AppIdentity{"org.gnome.gedit", "Text Editor", 5, {}};
    e.keyboard.activeWindowChanged();
    e.keyboard.type(u"g ");
    e.main.advance(400);
    EXPECT_TRUE(e.input.posted.empty());
    e.keyboard.type(u";sig ");
    e.main.advance(400);
    EXPECT_FALSE(e.input.posted.empty());
  }
  {
    // Our own windows (the search field, the snippet editor), whatever entry
    // they resolve to, never expand.
    Expander e;
    e.apps.active = platform::AppIdentity{"", "Tessarin", static_cast<std::int64_t>(::getpid()), {}};
    e.keyboard.activeWindowChanged();
    e.keyboard.type(u";sig ");
    e.main.advance(400);
    EXPECT_TRUE(e.input.posted.empty()) << "our own window";
    EXPECT_EQ(e.clipboardText(), "original");
  }
  {
    Expander e;
    e.keyboard.ascii = false;
    e.keyboard.layoutChanged();
    e.keyboard.type(u";sig ");
    e.main.advance(400);
    EXPECT_TRUE(e.input.posted.empty()) << "a layout without Latin letters";
  }
  {
    Expander e;
    e.backSteps = 300;
    e.keyboard.type(u";sig ");
    e.main.advance(100);
    EXPECT_EQ(std::count(e.input.posted.begin(), e.input.posted.end(), std::pair<std::uint32_t, std::uint32_t>{123, 0}),
              128);
  }
}

TEST(SnippetExpansion, TheClipboardIsRestoredOnlyWhileOurWriteStands) {
  {
    Expander e;
    e.keyboard.type(u";sig ");
    e.main.advance(100);
    e.clipboard.externalCopyItems({{"text/plain", "copied meanwhile"}});
    e.main.advance(200);
    EXPECT_EQ(e.clipboardText(), "copied meanwhile");
    EXPECT_EQ(e.clipboard.restores, 0);
  }
  {
    Expander e;
    e.clipboard.externalCopyItems({});  // nothing to put back
    e.keyboard.type(u";sig ");
    e.main.advance(300);
    EXPECT_EQ(e.clipboardText(), "<Best, Me>");
    EXPECT_EQ(e.ownWrites, 1);
  }
  {
    Expander e;
    e.keyboard.type(u";sig ");
    e.main.advance(100);
    e.clipboard.owned = false;  // another program took the selection without a change we saw
    e.main.advance(200);
    EXPECT_EQ(e.clipboard.restores, 0);
  }
}

// The clipboard's owner may answer late or never: the expansion waits for
// the read on the worker while the main thread goes on, and an owner that
// never answers still gets the snippet typed, with nothing to put back.
TEST(SnippetExpansion, TheClipboardIsReadOffTheMainThread) {
  {
    Expander e;
    std::promise<void> answer;
    std::shared_future<void> answered = answer.get_future().share();
    std::promise<void> asked;
    e.clipboard.readGate = [&] {
      asked.set_value();
      answered.wait();
      return true;
    };
    e.keyboard.type(u";sig ");
    asked.get_future().wait();  // the read is under way on the worker
    e.main.advance(16);
    bool mainRan = false;
    e.main.post([&] { mainRan = true; });
    e.main.runPending();
    EXPECT_TRUE(mainRan);
    EXPECT_TRUE(e.input.posted.empty()) << "nothing is typed before the clipboard is read";
    answer.set_value();
    ASSERT_TRUE(e.main.waitForPosted(std::chrono::seconds(30)));
    e.main.runPending();
    EXPECT_EQ(e.input.posted, times(5, 51));
    EXPECT_EQ(e.expandedWithClipboard, std::vector<std::string>{"original"});
    e.main.advance(300);
    EXPECT_EQ(e.clipboardText(), "original");
    EXPECT_EQ(e.clipboard.restores, 1);
  }
  {
    Expander e;
    e.clipboard.readGate = [] { return false; };  // the owner never answered in time
    e.keyboard.type(u";sig ");
    ASSERT_TRUE(e.main.waitForPosted(std::chrono::seconds(30)));
    e.main.advance(300);
    EXPECT_EQ(e.expandedWithClipboard, std::vector<std::string>{""});
    EXPECT_EQ(e.input.posted, times(5, 51) + times(1, 9, carbon::kControl));
    EXPECT_EQ(e.clipboardText(), "<Best, Me>");
    EXPECT_EQ(e.clipboard.restores, 0);
  }
}

TEST(SnippetExpansion, ConfigureStartsAndStopsObserving) {
  Expander e;
  EXPECT_TRUE(e.keyboard.running);
  EXPECT_TRUE(e.expander.configureExpansion(false, {snippet("sig", "x")}, {}));
  EXPECT_FALSE(e.keyboard.running);
  EXPECT_TRUE(e.expander.configureExpansion(true, {}, {}));
  EXPECT_FALSE(e.keyboard.running) << "no snippets, nothing to watch";
  EXPECT_TRUE(e.expander.configureExpansion(true, {snippet("sig", "x")}, {}));
  EXPECT_TRUE(e.keyboard.running);
  e.keyboard.available = false;
  e.expander.stop();
  EXPECT_FALSE(e.expander.configureExpansion(true, {snippet("sig", "x")}, {}));
}
