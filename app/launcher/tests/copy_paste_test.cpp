// Choosing a clipboard item with auto-paste: what reaches the clipboard and
// the window it is pasted into.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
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


namespace {

// Expands "{clipboard}" to the clipboard text it is given.
class SnippetEngine final : public RecordingEngine {
 public:
  SnippetEngine() : RecordingEngine(nullptr) { prefs.autoPasteEnabled = true; }
  UserPreferences getUserConfig() override { return prefs; }
  bool hasFullDiskAccess() override { return true; }
  void submitQuery(const QueryRequest&) override {}
  ExpandedSnippet expandSnippetWithCursor(const std::string& t, const std::string& clip) override {
    std::string out = t;
    if (auto at = out.find("{clipboard}"); at != std::string::npos) out.replace(at, 11, clip);
    return ExpandedSnippet(out, 0);
  }
  UserPreferences prefs = defaultTestPreferences();
};

}  // namespace

// The clipboard's owner may stall: a snippet that takes in its text reads
// it off the main thread. The panel goes at once and the main thread goes
// on; the expansion is written and pasted once the owner answers, and a
// panel shown again meanwhile is never pasted into.
TEST(CopyAndPaste, ASnippetReadsTheClipboardOffTheMainThread) {
  for (const bool panelBack : {false, true}) {
    SCOPED_TRACE(panelBack ? "the panel came back meanwhile" : "left alone");
    LauncherHarness h;
    auto engine = std::make_shared<SnippetEngine>();
    LauncherController& c = h.make(engine);
    h.fp.capabilities->value = {true, true, true, false};
    h.fp.focus->managed = {kPrevious};
    h.fp.focus->active = kPrevious;
    h.fp.clipboard->externalCopy("Ada");
    std::promise<void> reached;
    std::promise<bool> answer;
    std::shared_future<bool> answered = answer.get_future().share();
    h.fp.clipboard->readGate = [&] {
      reached.set_value();
      return answered.get();
    };
    c.showPanel();
    h.answer({hit(HitKind::snippet, "Greeting", "", "Dear {clipboard}")});
    c.handleKeyAction(SearchTextView::KeyAction::of(Kind::enterPressed));
    reached.get_future().wait();
    EXPECT_FALSE(c.isPanelVisible());
    bool ran = false;
    h.fp.dispatcher->post([&] { ran = true; });
    h.fp.dispatcher->runPending();
    EXPECT_TRUE(ran);
    if (panelBack) c.showPanel();
    answer.set_value(true);
    ASSERT_TRUE(h.fp.dispatcher->waitForPosted(std::chrono::seconds(30)));
    h.fp.dispatcher->runPending();
    EXPECT_EQ(h.fp.clipboard->content, "Dear Ada");
    EXPECT_EQ(c.isPanelVisible(), panelBack);
    h.fp.dispatcher->advance(1000);
    EXPECT_EQ(h.fp.input->posted, panelBack ? Keys{} : kCtrlV);
    if (panelBack)
      EXPECT_EQ(c.views().footerLabel()->text().toStdString(), "Copied to Clipboard (Press Ctrl+V to paste)");
  }
}
