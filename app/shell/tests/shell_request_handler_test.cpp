// What the shell does for the action layer's requests: engine calls, the
// scope asked again after a clipboard change, settings toggles with their
// texts, and the toast.
#include <gtest/gtest.h>


#include "test_support.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

struct Fixture {
  Harness h;
  std::unique_ptr<AppDelegate> d;
  ShellRequests* r = nullptr;
  // What the launcher does once a clipboard change is applied.
  std::function<void()> requery = [this] { h.launcher->requeryScope(SearchScope::clipboard); };
  Fixture() {
    d = h.make();
    d->startUp();
    r = h.requests;
    h.calls.clear();
  }
};

const std::string kClipboardScope = "requeryScope(" + std::to_string(int(SearchScope::clipboard)) + ")";

}  // namespace

TEST(ShellRequests, EngineCallsAndTheClipboardScopeAskedAgainLater) {
  Fixture f;
  ASSERT_NE(f.r, nullptr);
  f.r->reindexFiles();
  f.r->resetFrecency();
  EXPECT_EQ(f.h.calls, (CallLog{"engine.triggerReindex", "engine.resetLearningData"}));
  f.h.calls.clear();
  f.r->pinClipboard("clip-1", f.requery);
  f.h.fp.dispatcher->advance(79);
  EXPECT_EQ(f.h.calls, CallLog{"engine.togglePinClipboard"});  // not yet asked again
  f.h.fp.dispatcher->advance(1);
  EXPECT_EQ(f.h.calls, (CallLog{"engine.togglePinClipboard", kClipboardScope}));
  f.h.calls.clear();
  f.r->deleteClipboard("clip-2", f.requery);
  f.r->clearClipboard(f.requery);
  f.h.fp.dispatcher->advance(80);
  EXPECT_EQ(f.h.calls, (CallLog{"engine.deleteClipboardItem", "engine.clearClipboardHistory", kClipboardScope}));
  // A request pending when the shell goes is dropped.
  f.h.calls.clear();
  f.r->deleteClipboard("clip-3", f.requery);
  f.d.reset();
  f.h.fp.dispatcher->advance(200);
  EXPECT_EQ(f.h.calls, CallLog{"engine.deleteClipboardItem"});
}

// The launcher learns which browser holds an open tab from the last tab scan.
TEST(ShellRequests, TheLauncherAsksTheBrowserScannerWhoHoldsATab) {
  Harness h;
  h.tabOwners = {{"https://a.example/", "org.mozilla.firefox"}};
  auto d = h.make();
  d->startUp();
  ASSERT_NE(h.launcherHost, nullptr);
  EXPECT_EQ(h.launcherHost->browserTabOwner("https://a.example/"), std::optional<std::string>("org.mozilla.firefox"));
  EXPECT_EQ(h.launcherHost->browserTabOwner("https://b.example/"), std::nullopt);
}

// The launcher's own messages come only when the user would miss them in
// the footer: they go to the toast whatever the panel shows.
TEST(ShellRequests, TheLaunchersToastsGoToTheToastWhateverThePanelShows) {
  Fixture f;
  auto shown = [&f] {
    std::vector<std::string> texts;
    for (const auto& [text, symbol] : f.h.toast->shown) texts.push_back(text);
    return texts;
  };
  f.h.launcher->showPanel();
  f.h.toast->shown.clear();
  f.r->toast("Copied to Clipboard");
  f.r->warn("This command is not available on this system");
  ASSERT_EQ(shown(), (std::vector<std::string>{"Copied to Clipboard", "This command is not available on this system"}));
  EXPECT_EQ(f.h.toast->shown[0].second, "checkmark.circle.fill");
  EXPECT_EQ(f.h.toast->shown[1].second, "exclamationmark.triangle.fill");
}

TEST(ShellRequests, MouseTogglesSaveApplyAndSaySo) {
  Fixture f;
  f.h.launcher->showPanel();
  f.h.calls.clear();
  f.r->toggleMouseReverse(f.h.toLauncher());
  EXPECT_TRUE(f.d->userPrefs()->mouseReverseScrollEnabled);
  ASSERT_EQ(f.h.engine->saved.size(), 1u);
  EXPECT_TRUE(f.h.engine->saved.back().mouseReverseScrollEnabled);
  EXPECT_EQ(f.h.calls, (CallLog{"engine.saveUserConfig", "applyMouseScrollSettings",
                                "footer(Mouse reverse scroll enabled)"}));
  f.h.calls.clear();
  f.r->toggleMouseSmooth(f.h.toLauncher());
  f.r->toggleMouseSmooth(f.h.toLauncher());
  EXPECT_EQ(f.h.calls.back(), "footer(Mouse smooth scroll disabled)");
  // A failed save keeps the toggle in force.
  f.h.engine->saveError = "Storage error: disk full";
  f.r->toggleMouseReverse(f.h.toLauncher());
  EXPECT_FALSE(f.d->userPrefs()->mouseReverseScrollEnabled);
  EXPECT_EQ(f.h.calls.back(), "footer(Mouse reverse scroll disabled)");
}

TEST(ShellRequests, AMouseSettingThatCannotWorkHereIsKeptButNeverCalledEnabled) {
  Fixture f;
  f.h.launcher->showPanel();
  f.h.mouse->found.smoothingUnavailable = true;
  f.h.calls.clear();
  f.r->toggleMouseSmooth(f.h.toLauncher());
  EXPECT_TRUE(f.d->userPrefs()->mouseSmoothScrollEnabled);  // kept for a session where it works
  EXPECT_EQ(f.h.calls.back(), "footer(Smooth scrolling is not available on X11; the setting is kept)");
  f.r->toggleMouseSmooth(f.h.toLauncher());
  EXPECT_EQ(f.h.calls.back(), "footer(Mouse smooth scroll disabled)");
  f.h.mouse->found = {false, false, true};
  f.r->toggleMouseReverse(f.h.toLauncher());
  EXPECT_EQ(f.h.calls.back(), "footer(No mouse here offers reversed scrolling)");
}
