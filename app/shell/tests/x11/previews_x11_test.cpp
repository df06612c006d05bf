// The floating previewer under an X server with a window manager (openbox):
// opening it from the panel with Ctrl+Y gives it the keyboard while the
// panel stays shown; Escape closes only the previewer and the keyboard goes
// back to the panel; a second Escape then hides the panel.
#include <gtest/gtest.h>

#include <QProcess>
#include <cstdlib>
#include <fstream>

#include "launcher_fixture.h"
#include "tessarin/launcher/preview_controller.h"
#include "tessarin/views/file_preview.h"
#include "x11/x11_client.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

bool xdotool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

class X11Previews : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || std::getenv("QT_QPA_PLATFORM")) GTEST_SKIP() << "needs an X server";
    otherClient = std::make_unique<OtherClient>();
    auto& p = h.fp.platform;
    p.dispatcher = platform::makeQtDispatcher();
    p.screens = platform::makeQtScreens();
    p.focus = platform::makeX11WindowFocus();
    ASSERT_TRUE(p.focus->isAvailable());
    h.engine->prefs.escClearsFirst = false;
    AppDelegateEnvironment env = h.environment();
    env.launchedAsLoginItem = true;  // no panel at start
    env.setAccessoryActivationPolicy = [] { platform::keepAuxiliaryWindowsOffTaskbar(); };
    h.delegate = std::make_unique<AppDelegate>(std::move(env));
    h.delegate->startUp();
    c = static_cast<LauncherController*>(&h.delegate->launcher());
  }
  void TearDown() override {
    if (c && c->isPanelVisible()) c->hidePanel();
    if (h.delegate) h.delegate->stopServices();
  }
  OtherClient& other() { return *otherClient; }
  xcb_window_t panelWindow() const { return static_cast<xcb_window_t>(c->panel->winId()); }

  std::unique_ptr<OtherClient> otherClient;
  LauncherHarness h;
  LauncherController* c = nullptr;
};

}  // namespace

TEST_F(X11Previews, ThePreviewerTakesTheKeyboardOverTheShownPanelAndEscapeGivesItBack) {
  const std::string file = h.dir.path() + "/notes.txt";
  std::ofstream(file) << "first line\nsecond line\n";

  c->showPanel(false);
  ASSERT_TRUE(waitUntil([&] { return c->isPanelVisible() && other().activeWindow() == panelWindow(); }))
      << "active window " << other().activeWindow();
  h.callback->onResults(SearchResultBatch(c->currentQueryId, c->currentScope,
                                          {hit(HitKind::file, "notes.txt", "~/notes.txt", file)}, 1, 500, true));
  ASSERT_TRUE(waitUntil([&] { return c->currentHits.size() == 1; }));

  // Ctrl+Y in the search field: the previewer opens with the keyboard.
  ASSERT_TRUE(xdotool({"key", "ctrl+y"}));
  QuickLookHost& host = *c->previews->quickLook();
  ASSERT_TRUE(waitUntil([&] {
    return host.isShown() && other().activeWindow() == static_cast<xcb_window_t>(host.window()->winId());
  })) << "active window " << other().activeWindow();
  EXPECT_EQ(host.currentItem()->path, file);
  // The panel lost the keyboard to it and stays shown.
  EXPECT_FALSE(waitUntil([&] { return !c->isPanelVisible(); }, 1500)) << "the panel hid";
  // Its content arrives.
  ASSERT_TRUE(waitUntil([&] { return !host.window()->previewer()->isLoading(); }));
  EXPECT_EQ(host.window()->previewer()->content().text, "first line\nsecond line\n");

  // Escape closes only the previewer; the panel has the keyboard again.
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(waitUntil([&] { return !host.isShown() && other().activeWindow() == panelWindow(); }))
      << "active window " << other().activeWindow();
  EXPECT_TRUE(c->isPanelVisible());
  ASSERT_TRUE(waitUntil([&] { return c->panel->focusWidget() == c->searchView && c->searchView->hasFocus(); }));

  // A second Escape acts on the launcher.
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(waitUntil([&] { return !c->isPanelVisible(); }));
}

TEST_F(X11Previews, AnotherWindowTakingTheKeyboardFromThePreviewerHidesBoth) {
  const std::string file = h.dir.path() + "/notes.txt";
  std::ofstream(file) << "x\n";
  const xcb_window_t elsewhere = other().openWindow();
  c->showPanel(false);
  ASSERT_TRUE(waitUntil([&] { return c->isPanelVisible() && other().activeWindow() == panelWindow(); }));
  h.callback->onResults(SearchResultBatch(c->currentQueryId, c->currentScope,
                                          {hit(HitKind::file, "notes.txt", "", file)}, 1, 500, true));
  ASSERT_TRUE(waitUntil([&] { return c->currentHits.size() == 1; }));
  ASSERT_TRUE(xdotool({"key", "ctrl+y"}));
  QuickLookHost& host = *c->previews->quickLook();
  ASSERT_TRUE(waitUntil([&] {
    return host.isShown() && other().activeWindow() == static_cast<xcb_window_t>(host.window()->winId());
  }));
  other().activate(elsewhere);
  EXPECT_TRUE(waitUntil([&] { return !c->isPanelVisible() && !host.isShown(); }));
}
