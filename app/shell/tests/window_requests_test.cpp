// Window commands and layouts that the launcher's actions ask of the real
// shell: the outcome of a tiling command (done with its message, else the
// reason as a warning), the launcher's panel left to the launcher, and
// layouts captured and applied with their toasts, a failed save showing the
// engine's message.
#include <gtest/gtest.h>

#include "tessarin/shell/app_url_route.h"
#include "tessarin/shell/testing/tiling_doubles.h"
#include "test_support.h"

namespace tessarin::testing {
namespace {

class WindowRequestsTest : public ::testing::Test {
 protected:
  WindowRequestsTest() {
    h.shellGlue = true;  // the shell's own settings part hands the preferences window its callbacks
    h.windowEngine = [this](const ModuleContext& c) {
      return std::make_unique<TilingEngine>(desktop, c.dispatcher.clock());
    };
    d = h.make();
    d->startUp();
    h.fp.dispatcher->runPending();
    h.calls.clear();
  }
  std::string lastToast() const { return h.toast->shown.empty() ? "" : h.toast->shown.back().first; }

  OneWindowDesktop desktop;
  Harness h;
  std::unique_ptr<AppDelegate> d;
};

}  // namespace

// The launcher hides its panel on a done outcome (its own tests show it);
// the shell only moves the window and answers.
TEST_F(WindowRequestsTest, ATilingCommandAnswersWhatItDidAndWhetherItRan) {
  struct Case {
    const char* name;
    const char* command;
    bool trusted, open;
    RequestOutcome outcome;
    bool moved;
  };
  const QRect before(200, 200, 800, 600);
  const Case cases[] = {
      {"ran", "win:left_half", true, true, {"Moved Editor to Left Half", false, true}, true},
      // Nowhere to move to: done all the same, the message says why.
      {"one display", "win:next_display", true, true, {"Only one display is connected", false, true}, false},
      {"no window", "win:left_half", true, false, {"No resizable window active", true, false}, false},
      {"no input capability", "win:left_half", false, true,
       {"Window tiling needs an X11 session with XTest and XInput2", true, false}, false},
  };
  for (const auto& c : cases) {
    desktop.trust = c.trusted;
    desktop.open = c.open;
    desktop.frame = before;
    h.launcher->showPanel();
    h.calls.clear();
    h.toast->shown.clear();
    std::vector<RequestOutcome> answered;
    h.requests->windowCommand(c.command, [&](const RequestOutcome& o) { answered.push_back(o); });
    h.fp.dispatcher->runPending();
    EXPECT_EQ(answered, std::vector<RequestOutcome>{c.outcome}) << c.name;
    EXPECT_EQ(desktop.frame != before, c.moved) << c.name;
    EXPECT_EQ(h.calls, CallLog{}) << c.name << ": the panel is the launcher's";
    EXPECT_EQ(lastToast(), "") << c.name;
  }
}

TEST_F(WindowRequestsTest, ACapturedLayoutIsSavedAndAFailedSaveShowsTheEnginesMessage) {
  h.engine->saveError = "Storage error: disk full";
  h.requests->captureWindowLayout();
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "hidePanel"), 0) << "the panel is the launcher's";
  EXPECT_EQ(lastToast(), "Could not save layout \"Layout 1\": Storage error: disk full");

  h.engine->saveError.reset();
  h.requests->captureWindowLayout();
  EXPECT_EQ(lastToast(), "Saved layout \"Layout 2\" (1 windows)");
  ASSERT_FALSE(h.engine->saved.empty());
  const auto& layouts = h.engine->saved.back().windowLayouts;
  ASSERT_EQ(layouts.size(), 2u);  // the one whose save failed stayed in the running settings
  EXPECT_EQ(layouts.back().slots.at(0).bundleId, "org.example.Editor");

  desktop.frame = QRect(0, 0, 300, 300);
  h.requests->applyWindowLayout(layouts.back().id);
  EXPECT_EQ(lastToast(), "Applied layout \"Layout 2\" (1 windows)");
  EXPECT_EQ(desktop.frame, QRect(200, 200, 800, 600));
  h.requests->applyWindowLayout("nothere");
  EXPECT_EQ(lastToast(), "Window layout not found");
}

TEST_F(WindowRequestsTest, ThePreferencesWindowCapturesAndAppliesLayoutsWithoutThePanel) {
  d->settings().openPreferences(kNoPreferencesPage);
  ASSERT_TRUE(h.preferencesWindow);
  PreferencesCallbacks& window = h.preferencesWindow->callbacks;
  h.calls.clear();
  const auto captured = window.onCaptureWindowLayout(std::string("Coding"));
  ASSERT_TRUE(captured);
  EXPECT_EQ(captured->name, "Coding");
  EXPECT_EQ(lastToast(), "Saved layout \"Coding\" (1 windows)");
  ASSERT_FALSE(h.engine->saved.empty());
  EXPECT_EQ(h.engine->saved.back().windowLayouts.back().id, captured->id);

  desktop.open = false;
  EXPECT_FALSE(window.onCaptureWindowLayout(std::nullopt)) << "no window: nothing captured";

  desktop.open = true;
  desktop.frame = QRect(0, 0, 300, 300);
  window.onApplyWindowLayout(captured->id);
  EXPECT_EQ(desktop.frame, QRect(200, 200, 800, 600));
  EXPECT_EQ(std::count(h.calls.begin(), h.calls.end(), "hidePanel"), 0);

  h.tiling->conflicted = {"win:center"};
  EXPECT_EQ(window.tilingConflictedCmdIds(), std::vector<std::string>{"win:center"});
}

}  // namespace tessarin::testing
