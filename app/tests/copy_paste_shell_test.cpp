// Choosing a clipboard item with auto-paste when it cannot be pasted: what
// the user reads in the shell's floating toast.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "launcher_shell_fixture.h"
#include "tessarin/platform/keys.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;

#include "copy_paste_fixture.h"

TEST(CopyAndPaste, WhenNothingIsPastedTheToastSaysSo) {
  struct Case {
    const char* name;
    bool autoPaste, trusted;
    Kind key;
    const char* toast;
  } cases[] = {
      {"auto-paste off", false, true, Kind::enterPressed, "Copied to Clipboard"},
      {"Alt+Return inverts it", true, true, Kind::alternateEnterPressed, "Copied to Clipboard"},
      {"input not trusted", true, false, Kind::enterPressed, "Copied to Clipboard (Press Ctrl+V to paste)"},
      {"Shift+Return, not trusted", false, false, Kind::plainTextEnterPressed,
       "Plain text copied (Press Ctrl+V to paste)"},
  };
  for (const auto& c : cases) {
    Fixture f(c.autoPaste, c.trusted);
    f.choose(hit(HitKind::clipboardItem, "words", "", "words"), c.key);
    f.h.fp.dispatcher->advance(1000);
    EXPECT_EQ(f.h.fp.clipboard->content, "words") << c.name;
    EXPECT_TRUE(f.h.fp.input->posted.empty()) << c.name;
    // The panel has hidden: the message is in the floating toast.
    EXPECT_FALSE(f.c->isPanelVisible()) << c.name;
    EXPECT_EQ(f.h.toastText(), c.toast) << c.name;
  }
  // Shift+Return pastes whatever the setting says.
  Fixture f(false, true);
  f.choose(hit(HitKind::clipboardItem, "words", "", "words"), Kind::plainTextEnterPressed);
  f.h.fp.dispatcher->advance(60);
  EXPECT_EQ(f.h.fp.input->posted, kCtrlV);
}

TEST(CopyAndPaste, AnImageIsPastedOnlyOnceItIsOnTheClipboard) {
  Fixture f;
  const std::string png = f.h.dir.path() + "/clip.png";
  std::ofstream(png) << "\x89PNG fake";
  f.choose(hit(HitKind::clipboardItem, "Image", "", "img:" + png));
  EXPECT_FALSE(f.c->isPanelVisible());
  ASSERT_TRUE(f.waitForImage());
  EXPECT_TRUE(f.h.fp.input->posted.empty());
  f.h.fp.dispatcher->advance(60);
  EXPECT_EQ(f.h.fp.input->posted, kCtrlV);

  // A file that has gone: nothing is written, so nothing is pasted.
  Fixture g;
  g.h.fp.clipboard->externalCopy("older text");
  g.choose(hit(HitKind::clipboardItem, "Image", "", "img:" + g.h.dir.path() + "/gone.png"));
  for (int i = 0; i < 2000 && g.h.toastText() != "Image file is no longer available"; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_EQ(g.h.toastText(), "Image file is no longer available");
  g.h.fp.dispatcher->advance(1000);
  EXPECT_TRUE(g.h.fp.input->posted.empty());
}
