// A program that owns a selection and never answers cannot freeze the
// launcher: on a real display, while auto-paste into xterm waits on the
// mouse selection's owner, or a snippet waits on the clipboard's owner, the
// hot key opens the panel and a word typed at once reaches the search field.
// The paste is dropped with its message, the panel having come back; the
// snippet is copied without the clipboard's text, and the user is told.
#include <gtest/gtest.h>

#include <QProcess>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "tessarin/platform/testing/selection_owner.h"
#include "x11/x11_launcher.h"

using namespace tessarin;
using namespace tessarin::testing;
using Clock = std::chrono::steady_clock;

namespace {

// A read waits this long on an owner at most: a read on the main thread
// would freeze the panel for that long.
constexpr std::int64_t kReadBoundMs = 5000;
// Well below the read bound, far above the time typing takes.
constexpr std::chrono::milliseconds kFreezeBound{2000};

class X11UnansweredSelection : public X11Launcher {
 protected:
  void prepare() override {
    auto& p = h.fp.platform;
    p.hotkeys = platform::makeX11GlobalHotkeys();
    ASSERT_TRUE(p.hotkeys->isAvailable());
    p.input = platform::makeXTestSyntheticInput();
    p.clipboard = platform::makeQtClipboard(nullptr, {}, kReadBoundMs);
    p.capabilities = platform::makeX11Capabilities();
    p.keyboard = platform::makeX11KeyboardObserver();
    p.secureInput = platform::makeDesktopSecureInputMonitor(p.keyboard.get());
    ASSERT_TRUE(p.input->isAvailable());
    h.engine->prefs.autoPasteEnabled = true;
    h.engine->prefs.hotkeyKeyCode = 49;        // Space
    h.engine->prefs.hotkeyModifiers = 0x0800;  // Option: Alt+Space
  }
  void TearDown() override {
    if (typist.joinable()) typist.join();
    X11Launcher::TearDown();
    if (term.state() != QProcess::NotRunning) {
      term.terminate();
      term.waitForFinished();
    }
  }

  std::string field() const { return c->views().searchField()->text().toStdString(); }
  std::string footer() const { return c->views().footerLabel()->text().toStdString(); }

  // An xterm with the keyboard. The root may still name an earlier test's
  // xterm, whose id this one takes over: only a write since the start counts.
  void startXterm() {
    platform::ActiveWindowWrites activeWrites;
    ASSERT_TRUE(activeWrites.ok());
    term.start("xterm", {"-T", "paste terminal", "-e", "cat"});
    ASSERT_TRUE(term.waitForStarted());
    auto& p = h.fp.platform;
    ASSERT_TRUE(waitUntil([&] {
      if (!activeWrites.written()) return false;
      const auto active = p.focus->activeWindow();
      return active && launcher::pastesOnlyTheSelection(p.focus->windowClass(active));
    })) << "xterm is not the active window";
  }

  // Shows the panel, types a query and presses Enter on the one hit the
  // engine gives. (What is typed is how our X time moves past the owner's:
  // the server refuses a selection taken with an older time.)
  void choose(const SearchHit& hit) {
    show();
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "p"}), 0);
    ASSERT_TRUE(waitUntil([&] { return field() == "p"; }))
        << "the field shows \"" << field() << "\", panel visible " << c->isPanelVisible() << ", active window "
        << other().activeWindow() << ", input focus " << other().inputFocus() << ", panel " << window();
    h.callback->onResults(SearchResultBatch(c->query().queryId(), c->query().scope(), {hit}, 1, 850, true));
    ASSERT_TRUE(waitUntil([&] { return c->query().hits().size() == 1; }));
    c->handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::enterPressed));
  }

  // Once the owner was asked, the hot key and Ctrl+A, BackSpace and a word
  // as a fast typist types them (a key every 12 ms), from another thread:
  // the main thread may be anywhere by then.
  // How long the word took to reach the field of the panel.
  std::chrono::milliseconds hotKeyThenTypeOnceAsked(platform::TestSelectionOwner& owner) {
    Clock::time_point typedAt;
    typist = std::thread([&owner, &typedAt] {
      owner.waitForRequest();
      typedAt = Clock::now();
      std::system("xdotool key --delay 12 alt+space ctrl+a BackSpace o k a p i");
    });
    const bool arrived = waitUntil([&] { return c->isPanelVisible() && field() == "okapi"; }, 30000);
    const auto arrivedAt = Clock::now();
    typist.join();
    EXPECT_TRUE(arrived) << "the field shows \"" << field() << "\", panel visible " << c->isPanelVisible()
                         << ", active window " << other().activeWindow() << ", panel " << window();
    return std::chrono::duration_cast<std::chrono::milliseconds>(arrivedAt - typedAt);
  }

  QProcess term;
  std::thread typist;
};

const std::string kPressToPaste = "Copied to Clipboard (Press Ctrl+V to paste)";

}  // namespace

TEST_F(X11UnansweredSelection, TheHotKeyOpensThePanelWhileAPasteIntoXtermWaitsOnTheSelection) {
  ASSERT_NO_FATAL_FAILURE(startXterm());
  platform::TestSelectionOwner owner(platform::TestSelectionOwner::Mode::Silent, 0, 0, "PRIMARY");
  ASSERT_TRUE(owner.owns());
  ASSERT_NO_FATAL_FAILURE(choose(hit(HitKind::clipboardItem, "pasted words", "", "pasted words")));
  const auto took = hotKeyThenTypeOnceAsked(owner);
  EXPECT_LT(took, kFreezeBound) << "the panel froze for " << took.count() << " ms";
  // The panel in front is never pasted into: the paste is dropped, and the
  // user reads how to paste.
  auto* hud = dynamic_cast<FloatingHudToast*>(&h.delegate->toast());
  ASSERT_NE(hud, nullptr);
  EXPECT_EQ(hud->text(), kPressToPaste);
  EXPECT_EQ(h.fp.platform.clipboard->text(), "pasted words");
}

TEST_F(X11UnansweredSelection, ASnippetWaitingOnTheClipboardLeavesThePanelTypableAndTellsTheReadWasDropped) {
  platform::TestSelectionOwner owner(platform::TestSelectionOwner::Mode::Silent);
  ASSERT_TRUE(owner.owns());
  ASSERT_NO_FATAL_FAILURE(choose(hit(HitKind::snippet, "Greeting", "", "Dear {clipboard}")));
  const auto took = hotKeyThenTypeOnceAsked(owner);
  EXPECT_LT(took, kFreezeBound) << "the panel froze for " << took.count() << " ms";
  // Once the read's bound has passed, the panel says what happened.
  EXPECT_TRUE(waitUntil(
      [&] {
        return footer() ==
               "The clipboard did not answer in time: the snippet was copied without the clipboard's text (Press Ctrl+V to paste)";
      },
      3 * kReadBoundMs))
      << footer();
  EXPECT_EQ(field(), "okapi");
}
