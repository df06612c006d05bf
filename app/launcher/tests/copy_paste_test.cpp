// Choosing a clipboard item with auto-paste: what reaches the clipboard and
// the window it is pasted into.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "launcher_fixture.h"
#include "tessarin/platform/keys.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;

#include "copy_paste_fixture.h"

TEST(CopyAndPaste, ATextClipIsPastedIntoTheWindowTheUserCameFrom) {
  Fixture f;
  f.choose(hit(HitKind::clipboardItem, "hello", "", "hello"));
  EXPECT_EQ(f.h.fp.clipboard->content, "hello");
  EXPECT_FALSE(f.c->isPanelVisible());
  EXPECT_EQ(f.h.fp.focus->active, kPrevious);
  f.h.fp.dispatcher->advance(59);
  EXPECT_TRUE(f.h.fp.input->posted.empty());
  f.h.fp.dispatcher->advance(1);
  EXPECT_EQ(f.h.fp.input->posted, kCtrlV);
}

