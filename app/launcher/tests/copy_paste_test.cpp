// Choosing a clipboard item with auto-paste: what reaches the clipboard and
// the window it is pasted into.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <future>
#include <thread>

#include "launcher_fixture.h"
#include "tessarin/platform/keys.h"
#include "tessarin/platform/testing/log_capture.h"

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
    if (expandError) throw FfiEngineError(FfiEngineError::Message{*expandError});
    return ExpandedSnippet(out, 0);
  }
  UserPreferences prefs = defaultTestPreferences();
  std::optional<std::string> expandError;  // expansions fail with this message
};

// The action panel's snippet copy, with the launcher made on the snippet engine.
struct SnippetAction {
  LauncherHarness h;
  std::shared_ptr<SnippetEngine> engine = std::make_shared<SnippetEngine>();
  LauncherController& c = h.make(engine);
  void copy(const std::string& snippetTemplate) { c.executor().execute("act:copy_snippet", snippetTemplate); }
  std::string footer() const { return c.views().footerLabel()->text().toStdString(); }
};

const std::string kExpandedCopied = "Expanded snippet copied to clipboard";
const std::string kCopiedWithoutClipboard =
    "The clipboard did not answer in time: the snippet was copied without the clipboard's text";

// A "{clipboard}" snippet chosen with Return while the clipboard's owner
// holds its answer until `answer` is set; built up to the moment the read
// has reached the owner.
struct StalledSnippetRead {
  explicit StalledSnippetRead(const char* language = "en") : h(language), engine(std::make_shared<SnippetEngine>()) {
    engine->prefs.appLanguage = language;
  }
  LauncherController& chooseSnippet() {
    LauncherController& c = h.make(engine);
    h.fp.capabilities->value = {true, true, true, false};
    h.fp.focus->managed = {kPrevious};
    h.fp.focus->active = kPrevious;
    h.fp.clipboard->externalCopy("Ada");
    h.fp.clipboard->readGate = [this] {
      reached.set_value();
      return answered.get();
    };
    c.showPanel();
    h.answer({hit(HitKind::snippet, "Greeting", "", "Dear {clipboard}")});
    c.handleKeyAction(SearchTextView::KeyAction::of(Kind::enterPressed));
    reached.get_future().wait();
    return c;
  }
  LauncherHarness h;
  std::shared_ptr<SnippetEngine> engine;
  std::promise<void> reached;
  std::promise<bool> answer;
  std::shared_future<bool> answered = answer.get_future().share();
};

}  // namespace

// The clipboard's owner may stall: a snippet that takes in its text reads
// it off the main thread. The panel goes at once and the main thread goes
// on; the expansion is written and pasted once the owner answers, and a
// panel shown again meanwhile is never pasted into.
TEST(CopyAndPaste, ASnippetReadsTheClipboardOffTheMainThread) {
  for (const bool panelBack : {false, true}) {
    SCOPED_TRACE(panelBack ? "the panel came back meanwhile" : "left alone");
    StalledSnippetRead r;
    LauncherController& c = r.chooseSnippet();
    LauncherHarness& h = r.h;
    std::promise<bool>& answer = r.answer;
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
    if (panelBack) {
      EXPECT_EQ(c.views().footerLabel()->text().toStdString(), "Copied to Clipboard (Press Ctrl+V to paste)");
    }
  }
}

// An owner that never answers leaves "{clipboard}" empty; the user, back
// in the panel meanwhile, reads so in its footer, in the panel's language.
TEST(CopyAndPaste, ASnippetCopiedWithoutTheClipboardsTextSaysSo) {
  const struct {
    const char* language;
    const char* footer;
  } cases[] = {
      {"en", "The clipboard did not answer in time: the snippet was copied without the clipboard's text (Press Ctrl+V to paste)"},
      {"zh-Hans", "剪贴板未及时响应：片段已复制，不含剪贴板内容（按 Ctrl+V 粘贴）"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.language);
    StalledSnippetRead r(tc.language);
    LauncherController& c = r.chooseSnippet();
    LauncherHarness& h = r.h;
    std::promise<bool>& answer = r.answer;
    c.showPanel();
    answer.set_value(false);
    ASSERT_TRUE(h.fp.dispatcher->waitForPosted(std::chrono::seconds(30)));
    h.fp.dispatcher->runPending();
    EXPECT_EQ(h.fp.clipboard->content, "Dear ");
    EXPECT_EQ(c.views().footerLabel()->text().toStdString(), tc.footer);
  }
}

// Left alone, the snippet is pasted all the same: the toast says it was
// pasted, without the clipboard's text, in the user's language.
TEST(CopyAndPaste, ASnippetPastedWithoutTheClipboardsTextSaysItWasPasted) {
  const struct {
    const char* language;
    const char* toast;
  } cases[] = {
      {"en", "The clipboard did not answer in time: the snippet was pasted without the clipboard's text"},
      {"zh-Hans", "剪贴板未及时响应：片段已粘贴，不含剪贴板内容"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.language);
    StalledSnippetRead r(tc.language);
    LauncherController& c = r.chooseSnippet();
    LauncherHarness& h = r.h;
    r.answer.set_value(false);
    ASSERT_TRUE(h.fp.dispatcher->waitForPosted(std::chrono::seconds(30)));
    h.fp.dispatcher->runPending();
    h.fp.dispatcher->advance(1000);
    EXPECT_FALSE(c.isPanelVisible());
    EXPECT_EQ(h.fp.clipboard->content, "Dear ");
    EXPECT_EQ(h.fp.input->posted, kCtrlV);
    EXPECT_EQ(h.requests.toasts, std::vector<std::string>{tc.toast});
  }
}

TEST(CopyAndPaste, SnippetMessagesGoToTheFooterWhileThePanelShowsElseToTheToast) {
  SnippetAction f;
  // Hidden: straight to the toast.
  f.c.hidePanel();
  f.copy("Dear all");
  EXPECT_EQ(f.h.requests.toasts, std::vector<std::string>{kExpandedCopied});
  // Shown and staying: the footer only.
  f.h.requests.toasts.clear();
  f.c.showPanel();
  f.copy("Dear all");
  f.h.fp.dispatcher->runPending();
  EXPECT_EQ(f.footer(), kExpandedCopied);
  EXPECT_TRUE(f.h.requests.toasts.empty());
  // Shown, then hidden in the same turn (the action panel closes the panel
  // behind its message): the toast too, or nobody would see it.
  f.h.requests.log.clear();
  f.copy("Dear all");
  f.c.hidePanel();
  f.h.fp.dispatcher->runPending();
  EXPECT_EQ(f.h.requests.toasts, std::vector<std::string>{kExpandedCopied});
  EXPECT_EQ(f.h.requests.log, std::vector<std::string>{"toast(" + kExpandedCopied + ")"});
}

TEST(CopyAndPaste, SnippetCopiesAreOurOwnWrites) {
  SnippetAction f;
  f.c.showPanel();
  f.h.fp.clipboard->externalCopy("from the user");
  f.copy("Dear {clipboard}");
  ASSERT_TRUE(f.h.fp.dispatcher->waitForPosted(std::chrono::seconds(30)));
  f.h.fp.dispatcher->runPending();
  EXPECT_EQ(f.h.fp.clipboard->content, "Dear from the user");
  EXPECT_EQ(f.h.requests.ownWrites, 1);
  EXPECT_EQ(f.footer(), kExpandedCopied);
  // A snippet that does not use the clipboard never waits on its owner.
  const int reads = f.h.fp.clipboard->textReads.load();
  f.copy("Dear all");
  EXPECT_EQ(f.h.fp.clipboard->textReads, reads);
  EXPECT_EQ(f.h.fp.clipboard->content, "Dear all");
  EXPECT_EQ(f.h.requests.ownWrites, 2);
}

// The action panel's copy waits on the clipboard's owner the same way: off
// the main thread, written once the owner answers, or with the placeholder
// empty when the read missed its bound, which the user is told.
TEST(CopyAndPaste, TheActionPanelsSnippetCopyReadsTheClipboardOffTheMainThread) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answers" : "stalls past the bound");
    platform::LogCapture log;
    SnippetAction f;
    f.c.showPanel();
    f.h.fp.clipboard->externalCopy("from the user");
    std::promise<void> reached;
    std::promise<bool> answer;
    std::shared_future<bool> answered = answer.get_future().share();
    f.h.fp.clipboard->readGate = [&] {
      reached.set_value();
      return answered.get();
    };
    f.copy("Dear {clipboard}");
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
    EXPECT_EQ(f.h.requests.ownWrites, 1);
    EXPECT_EQ(f.footer(), answers ? kExpandedCopied : kCopiedWithoutClipboard);
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "Dropped the clipboard read for a snippet: its owner did not answer in time"),
              answers ? 0 : 1);
  }
}

TEST(CopyAndPaste, ASnippetTooLargeToExpandIsNotCopiedAndTheUserReadsWhy) {
  SnippetAction f;
  f.engine->expandError = "Invalid input: the expanded snippet would be larger than 64 KB";
  f.h.fp.clipboard->externalCopy("from the user");
  f.c.showPanel();
  f.copy("{clipboard}{clipboard}");
  ASSERT_TRUE(f.h.fp.dispatcher->waitForPosted(std::chrono::seconds(30)));  // the clipboard's text is in
  f.h.fp.dispatcher->runPending();
  EXPECT_EQ(f.h.fp.clipboard->content, "from the user");  // untouched
  EXPECT_EQ(f.h.requests.ownWrites, 0);
  EXPECT_EQ(f.footer(), "Invalid input: the expanded snippet would be larger than 64 KB");
  EXPECT_TRUE(f.h.requests.toasts.empty());
}
