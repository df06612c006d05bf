#pragma once
// The real launcher part under the shell, over the X11 facilities it places
// and focuses with, for the tests that run under an X server.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "launcher_shell_fixture.h"
#include "x11/x11_client.h"

namespace tessarin::testing {

class X11Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || std::getenv("QT_QPA_PLATFORM")) GTEST_SKIP() << "needs an X server";
    otherClient = std::make_unique<OtherClient>();
    auto& p = h.fp.platform;
    p.dispatcher = platform::makeQtDispatcher();
    p.screens = platform::makeQtScreens();
    p.focus = platform::makeX11WindowFocus();
    ASSERT_TRUE(p.focus->isAvailable());
    prepare();
    AppDelegateEnvironment env = h.environment();
    env.startedByAutostart = true;  // no panel at start
    env.keepOffTaskbar = [] { platform::keepAuxiliaryWindowsOffTaskbar(); };
    if (h.configure) h.configure(env);
    h.delegate = std::make_unique<AppDelegate>(std::move(env));
    h.delegate->startUp();
    c = static_cast<LauncherController*>(&h.delegate->launcher());
  }
  void TearDown() override {
    if (c && c->isPanelVisible()) c->hidePanel();
    if (h.delegate) h.delegate->stopServices();
  }
  // Settings or facilities a test wants before start-up.
  virtual void prepare() {}

  xcb_window_t window() const { return static_cast<xcb_window_t>(c->views().window()->winId()); }
  // Shows the panel and waits until the window manager has placed and mapped
  // it and given it the keyboard. The root may still name the panel as
  // active from its last showing, or from an earlier test's process whose
  // panel had the same id: only a write since this showing counts.
  void show() {
    platform::ActiveWindowWrites activeWrites;
    ASSERT_TRUE(activeWrites.ok());
    c->showPanel();
    ASSERT_TRUE(waitUntil([&] {
      return c->isPanelVisible() && activeWrites.written() && other().activeWindow() == window() &&
             other().isViewable(window());
    })) << "active window " << other().activeWindow() << ", viewable " << other().isViewable(window());
  }

  std::unique_ptr<OtherClient> otherClient;
  OtherClient& other() { return *otherClient; }
  LauncherHarness h;
  LauncherController* c = nullptr;
};

}  // namespace tessarin::testing
