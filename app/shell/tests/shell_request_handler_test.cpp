// What the shell does for the action layer's requests: engine calls, the
// scope asked again after a clipboard change, snippet copies marked as our
// own writes, settings toggles with their texts, and pasting.
#include <gtest/gtest.h>

#include <future>

#include "tessarin/platform/testing/log_capture.h"
#include "test_support.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

struct Fixture {
  Harness h;
  std::unique_ptr<AppDelegate> d;
  ShellRequests* r = nullptr;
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
  f.r->pinClipboard("clip-1");
  f.h.fp.dispatcher->advance(79);
  EXPECT_EQ(f.h.calls, CallLog{"engine.togglePinClipboard"});  // not yet asked again
  f.h.fp.dispatcher->advance(1);
  EXPECT_EQ(f.h.calls, (CallLog{"engine.togglePinClipboard", kClipboardScope}));
  f.h.calls.clear();
  f.r->deleteClipboard("clip-2");
  f.r->clearClipboard();
  f.h.fp.dispatcher->advance(80);
  EXPECT_EQ(f.h.calls, (CallLog{"engine.deleteClipboardItem", "engine.clearClipboardHistory", kClipboardScope}));
  // A request pending when the shell goes is dropped.
  f.h.calls.clear();
  f.r->deleteClipboard("clip-3");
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

TEST(ShellRequests, MessagesGoToTheFooterWhileThePanelShowsElseToTheToast) {
  Fixture f;
  auto shown = [&f] {
    std::vector<std::string> texts;
    for (const auto& [text, symbol] : f.h.toast->shown) texts.push_back(text);
    return texts;
  };
  auto footer = [&f] {
    CallLog said;
    for (const auto& c : f.h.calls)
      if (c.rfind("showActionStatus(", 0) == 0) said.push_back(c);
    return said;
  };
  const std::string copied = "Expanded snippet copied to clipboard";
  // The shell's own outcome, hidden: straight to the toast.
  f.h.launcher->hidePanel();
  f.h.calls.clear();
  f.r->copySnippet("Dear all");
  EXPECT_EQ(shown(), std::vector<std::string>{copied});
  EXPECT_TRUE(footer().empty());
  // Shown and staying: the footer only.
  f.h.toast->shown.clear();
  f.h.launcher->showPanel();
  f.h.calls.clear();
  f.r->copySnippet("Dear all");
  f.h.fp.dispatcher->runPending();
  EXPECT_EQ(footer(), CallLog{"showActionStatus(" + copied + ")"});
  EXPECT_TRUE(shown().empty());
  // Shown, then hidden in the same turn (an action that closes the panel
  // behind its message): the toast too, or nobody would see it.
  f.r->copySnippet("Dear all");
  f.h.launcher->hidePanel();
  f.h.fp.dispatcher->runPending();
  EXPECT_EQ(shown(), std::vector<std::string>{copied});
  EXPECT_EQ(f.h.toast->shown.back().second, "checkmark.circle.fill");
  // The launcher's own messages come only when the user would miss them in
  // the footer: they go to the toast whatever the panel shows.
  f.h.launcher->showPanel();
  f.h.toast->shown.clear();
  f.r->toast("Copied to Clipboard");
  f.r->warn("This command is not available on this system");
  ASSERT_EQ(shown(), (std::vector<std::string>{"Copied to Clipboard", "This command is not available on this system"}));
  EXPECT_EQ(f.h.toast->shown[0].second, "checkmark.circle.fill");
  EXPECT_EQ(f.h.toast->shown[1].second, "exclamationmark.triangle.fill");
}

TEST(ShellRequests, SnippetCopiesAreOurOwnWrites) {
  Fixture f;
  f.h.launcher->showPanel();
  f.h.calls.clear();
  f.h.fp.clipboard->externalCopy("from the user");
  f.r->copySnippet("Dear {clipboard}");
  // The fake engine expands only {clipboard}; what matters is where it went.
  EXPECT_EQ(f.h.fp.clipboard->content, "Dear from the user");
  EXPECT_EQ(f.h.clipboard->ownWrites, std::vector<std::uint64_t>{f.h.fp.clipboard->changeCount()});
  EXPECT_EQ(f.h.calls, (CallLog{"engine.expandSnippetText", "showActionStatus(Expanded snippet copied to clipboard)"}));
  // A snippet that does not use the clipboard never waits on its owner.
  const int reads = f.h.fp.clipboard->textReads.load();
  f.r->copySnippet("Dear all");
  EXPECT_EQ(f.h.fp.clipboard->textReads, reads);
  EXPECT_EQ(f.h.fp.clipboard->content, "Dear all");
}

// The clipboard's owner may stall: its text is read off the main thread,
// which goes on meanwhile, and the snippet is written once the owner
// answers, or with the placeholder empty and a message when the read
// missed its bound.
TEST(ShellRequests, ASnippetReadsTheClipboardOffTheMainThread) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answers" : "stalls past the bound");
    platform::LogCapture log;
    Fixture f;
    f.h.launcher->showPanel();
    f.h.fp.clipboard->externalCopy("from the user");
    std::promise<void> reached;
    std::promise<bool> answer;
    std::shared_future<bool> answered = answer.get_future().share();
    f.h.fp.clipboard->readGate = [&] {
      reached.set_value();
      return answered.get();
    };
    f.r->copySnippet("Dear {clipboard}");
    reached.get_future().wait();
    bool ran = false;
    f.h.fp.dispatcher->post([&] { ran = true; });
    f.h.fp.dispatcher->runPending();
    EXPECT_TRUE(ran);
    EXPECT_EQ(f.h.fp.clipboard->content, "from the user");
    answer.set_value(answers);
    ASSERT_TRUE(f.h.fp.dispatcher->waitForPosted(std::chrono::seconds(30)));
    f.h.fp.dispatcher->runPending();
    EXPECT_EQ(f.h.fp.clipboard->content, answers ? "Dear from the user" : "Dear ");
    EXPECT_EQ(f.h.clipboard->ownWrites, std::vector<std::uint64_t>{f.h.fp.clipboard->changeCount()});
    EXPECT_EQ(f.h.calls.back(), "showActionStatus(Expanded snippet copied to clipboard)");
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "Dropped the clipboard read for a snippet: its owner did not answer in time"),
              answers ? 0 : 1);
  }
}

TEST(ShellRequests, ASnippetTooLargeToExpandIsNotCopiedAndTheUserReadsWhy) {
  Fixture f;
  f.h.engine->expandError = "Invalid input: the expanded snippet would be larger than 64 KB";
  f.h.fp.clipboard->externalCopy("from the user");
  f.h.launcher->showPanel();
  f.h.calls.clear();
  f.r->copySnippet("{clipboard}{clipboard}");
  ASSERT_TRUE(f.h.fp.dispatcher->waitForPosted(std::chrono::seconds(30)));  // the clipboard's text is in
  f.h.fp.dispatcher->runPending();
  EXPECT_EQ(f.h.fp.clipboard->content, "from the user");  // untouched
  EXPECT_TRUE(f.h.clipboard->ownWrites.empty());
  EXPECT_EQ(f.h.calls, (CallLog{"engine.expandSnippetText",
                                "showActionStatus(Invalid input: the expanded snippet would be larger than 64 KB)"}));
}

TEST(ShellRequests, MouseTogglesSaveApplyAndSaySo) {
  Fixture f;
  f.h.launcher->showPanel();
  f.h.calls.clear();
  f.r->toggleMouseReverse();
  EXPECT_TRUE(f.d->userPrefs()->mouseReverseScrollEnabled);
  ASSERT_EQ(f.h.engine->saved.size(), 1u);
  EXPECT_TRUE(f.h.engine->saved.back().mouseReverseScrollEnabled);
  EXPECT_EQ(f.h.calls, (CallLog{"engine.saveUserConfig", "applyMouseScrollSettings",
                                "showActionStatus(Mouse reverse scroll enabled)"}));
  f.h.calls.clear();
  f.r->toggleMouseSmooth();
  f.r->toggleMouseSmooth();
  EXPECT_EQ(f.h.calls.back(), "showActionStatus(Mouse smooth scroll disabled)");
  // A failed save keeps the toggle in force.
  f.h.engine->saveError = "Storage error: disk full";
  f.r->toggleMouseReverse();
  EXPECT_FALSE(f.d->userPrefs()->mouseReverseScrollEnabled);
  EXPECT_EQ(f.h.calls.back(), "showActionStatus(Mouse reverse scroll disabled)");
}

TEST(ShellRequests, AMouseSettingThatCannotWorkHereIsKeptButNeverCalledEnabled) {
  Fixture f;
  f.h.launcher->showPanel();
  f.h.mouse->found.smoothingUnavailable = true;
  f.h.calls.clear();
  f.r->toggleMouseSmooth();
  EXPECT_TRUE(f.d->userPrefs()->mouseSmoothScrollEnabled);  // kept for a session where it works
  EXPECT_EQ(f.h.calls.back(), "showActionStatus(Smooth scrolling is not available on X11; the setting is kept)");
  f.r->toggleMouseSmooth();
  EXPECT_EQ(f.h.calls.back(), "showActionStatus(Mouse smooth scroll disabled)");
  f.h.mouse->found = {false, false, true};
  f.r->toggleMouseReverse();
  EXPECT_EQ(f.h.calls.back(), "showActionStatus(No mouse here offers reversed scrolling)");
}
