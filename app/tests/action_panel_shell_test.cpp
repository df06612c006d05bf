// The action panel's requests the shell answers: the floating toast after a
// copy or a plain-text paste, and the clipboard scope asked again after the
// shell pinned or deleted an entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>

#include "launcher_shell_fixture.h"
#include "tessarin/launcher/action_panel_controller.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;

#include "action_panel_fixture.h"

TEST(ActionPanel, AltReturnInvertsAutoPasteForClipsAndOpensOtherHits) {
  Fixture f;
  f.show({hit(HitKind::file, "a.txt", "", "/home/u/a.txt")});
  f.key(Kind::alternateEnterPressed);
  EXPECT_EQ(f.h.fp.workspace->opened, std::vector<std::string>{"/home/u/a.txt"});
  EXPECT_FALSE(f.c->isPanelVisible());
  EXPECT_EQ(f.engine->records.size(), 1u);  // as Return records it
  f.engine->records.clear();
  // With auto-paste off, Alt+Return asks to paste; pasting is not possible
  // here, so the words say how.
  f.show({hit(HitKind::clipboardItem, "words", "", "words")});
  f.key(Kind::alternateEnterPressed);
  EXPECT_EQ(f.h.fp.clipboard->content, "words");
  EXPECT_FALSE(f.c->isPanelVisible());
  EXPECT_EQ(f.h.toastText(), "Copied to Clipboard (Press Ctrl+V to paste)");
  EXPECT_TRUE(f.engine->records.empty());
}

TEST(ActionPanel, ClipboardChangesAskTheScopeAgainWhileItShows) {
  Fixture f;
  f.c->switchScope(SearchScope::clipboard, false);
  f.engine->actions = {item("act:pin_clipboard", "Pin Entry", "clip-1"),
                       item("act:delete_clipboard", "Delete Entry", "clip-1", true)};
  f.show({hit(HitKind::clipboardItem, "hello", "", "hello")});
  f.key(Kind::toggleActionPanel);
  f.panelKey(Qt::Key_Return);
  EXPECT_TRUE(f.c->isPanelVisible());  // pinning keeps the launcher
  const auto before = f.engine->queries.size();
  f.h.fp.dispatcher->advance(80);
  ASSERT_EQ(f.engine->queries.size(), before + 1);
  EXPECT_EQ(f.engine->queries.back().scope, SearchScope::clipboard);

  // The scope changes within the 80 ms: nothing is asked again.
  f.key(Kind::toggleActionPanel);
  f.panelKey(Qt::Key_Down);
  f.panelKey(Qt::Key_Return);
  f.c->switchScope(SearchScope::default_, false);
  const auto after = f.engine->queries.size();
  f.h.fp.dispatcher->advance(200);
  EXPECT_EQ(f.engine->queries.size(), after);
}

TEST(ActionPanel, ShiftReturnPastesPlainTextWhateverTheSetting) {
  Fixture f;
  f.show({hit(HitKind::clipboardItem, "plain", "", "plain")});
  f.key(Kind::plainTextEnterPressed);
  EXPECT_EQ(f.h.fp.clipboard->content, "plain");
  EXPECT_FALSE(f.c->isPanelVisible());
  // No way to paste here: the toast says how.
  EXPECT_EQ(f.h.toastText(), "Plain text copied (Press Ctrl+V to paste)");
}
