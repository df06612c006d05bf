// The floating previewer under an X server with a window manager (openbox):
// opening it from the panel with Ctrl+Y gives it the keyboard while the
// panel stays shown; Escape closes only the previewer and the keyboard goes
// back to the panel; a second Escape then hides the panel.
#include <gtest/gtest.h>

#include <QProcess>
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "tessarin/launcher/preview_controller.h"
#include "tessarin/views/file_preview.h"
#include "x11/x11_launcher.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

bool xdotool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

class X11Previews : public X11Launcher {
 protected:
  void prepare() override { h.engine->prefs.escClearsFirst = false; }
  QuickLookHost& host() { return *c->previews().quickLook(); }
  xcb_window_t previewerWindow() { return static_cast<xcb_window_t>(host().window()->winId()); }
  // The panel shown with one file hit, and the previewer opened on it by its key.
  void openPreviewer(const std::string& file) {
    ASSERT_NO_FATAL_FAILURE(show());
    h.callback->onResults(SearchResultBatch(c->query().queryId(), c->query().scope(),
                                            {hit(HitKind::file, "notes.txt", "~/notes.txt", file)}, 1, 500, true));
    ASSERT_TRUE(waitUntil([&] { return c->query().hits().size() == 1; }));
    ASSERT_TRUE(xdotool({"key", "ctrl+y"}));
    ASSERT_TRUE(waitUntil([&] { return host().isShown() && other().activeWindow() == previewerWindow(); }))
        << "active window " << other().activeWindow();
  }
};

}  // namespace

TEST_F(X11Previews, ThePreviewerTakesTheKeyboardOverTheShownPanelAndEscapeGivesItBack) {
  const std::string file = h.dir.path() + "/notes.txt";
  std::ofstream(file) << "first line\nsecond line\n";
  // Ctrl+Y in the search field: the previewer opens with the keyboard.
  ASSERT_NO_FATAL_FAILURE(openPreviewer(file));
  EXPECT_EQ(host().currentItem()->path, file);
  // Like the panel, it is listed in no taskbar.
  const auto states = other().wmState(previewerWindow());
  EXPECT_NE(std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR"), states.end());
  // The panel lost the keyboard to it and stays shown.
  EXPECT_FALSE(waitUntil([&] { return !c->isPanelVisible(); }, 1500)) << "the panel hid";
  // Its content arrives.
  ASSERT_TRUE(waitUntil([&] { return !host().window()->previewer()->isLoading(); }));
  EXPECT_EQ(host().window()->previewer()->content().text, "first line\nsecond line\n");

  // Escape closes only the previewer; the panel has the keyboard again.
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  ASSERT_TRUE(waitUntil([&] { return !host().isShown() && other().activeWindow() == window(); }))
      << "active window " << other().activeWindow();
  EXPECT_TRUE(c->isPanelVisible());
  ASSERT_TRUE(waitUntil([&] { return c->views().window()->focusWidget() == c->views().searchField() && c->views().searchField()->hasFocus(); }));

  // A second Escape acts on the launcher.
  ASSERT_TRUE(xdotool({"key", "Escape"}));
  EXPECT_TRUE(waitUntil([&] { return !c->isPanelVisible(); }));
}

TEST_F(X11Previews, AnotherWindowTakingTheKeyboardFromThePreviewerHidesBoth) {
  const std::string file = h.dir.path() + "/notes.txt";
  std::ofstream(file) << "x\n";
  // Mapped and given the keyboard by the window manager before the panel
  // shows: taking it later would be a choice of another window over the
  // panel's.
  const xcb_window_t elsewhere = other().openWindow();
  ASSERT_TRUE(other().makeActive(elsewhere));
  ASSERT_NO_FATAL_FAILURE(openPreviewer(file));
  other().activate(elsewhere);
  EXPECT_TRUE(waitUntil([&] { return !c->isPanelVisible() && !host().isShown(); }))
      << "active window " << other().activeWindow() << ", keyboard " << other().inputFocus() << " (elsewhere "
      << elsewhere << ", panel " << window() << ", previewer " << previewerWindow() << "), panel visible "
      << c->isPanelVisible() << ", previewer shown " << host().isShown();
}
