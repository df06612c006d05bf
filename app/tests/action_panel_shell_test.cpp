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

namespace {

class PanelEngine final : public RecordingEngine {
 public:
  PanelEngine() : RecordingEngine(nullptr) {}
  UserPreferences getUserConfig() override { return prefs; }
  bool hasFullDiskAccess() override { return true; }
  void submitQuery(const QueryRequest& req) override { queries.push_back(req); }
  void recordSelection(const std::string& query, const std::string& id, SearchScope) override {
    records.push_back(query + "|" + id);
  }
  std::vector<ActionItem> getActions(const ActionContext& ctx) override {
    contexts.push_back(ctx);
    return actions;
  }
  UserPreferences prefs = defaultTestPreferences();
  std::vector<QueryRequest> queries;
  std::vector<std::string> records;
  std::vector<ActionContext> contexts;
  std::vector<ActionItem> actions;
};

ActionItem item(std::string id, std::string title, std::string target, bool destructive = false) {
  return ActionItem(std::move(id), std::move(title), "", "", "doc", std::move(target), false, destructive);
}

struct Fixture {
  LauncherHarness h;
  std::shared_ptr<PanelEngine> engine = std::make_shared<PanelEngine>();
  LauncherController* c = nullptr;

  Fixture() {
    c = &h.make([this](const EngineConfig&, std::shared_ptr<SearchCallback> cb) -> std::shared_ptr<SearchEngineProtocol> {
      h.callback = cb;
      return engine;
    });
    c->showPanel(false);
  }
  void key(Kind k) { c->handleKeyAction(SearchTextView::KeyAction::of(k)); }
  void show(std::vector<SearchHit> hits) {
    if (!c->isPanelVisible()) c->showPanel(false);
    h.answer(std::move(hits));
  }
  ActionPanelView& view() { return *c->actionPanel().view(); }
  void panelKey(int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(view().filterField, &e);
  }
  std::string footer() const { return c->views().footerLabel()->text().toStdString(); }
};

}  // namespace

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
