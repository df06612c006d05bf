// Auto-paste on a real X display: Enter on a text clip in the launcher puts
// the text into the line edit the user came from; a Shift still held from
// the shortcut holds the paste until it is let go; while another program
// holds the keyboard nothing is typed and the toast says how to paste; xterm,
// which has no key for the clipboard, gets the text through the mouse
// selection, and the user's selection comes back.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QLineEdit>
#include <QProcess>
#include <cstdlib>

#include "launcher_shell_fixture.h"
#include "tessarin/platform/testing/x11_client.h"
#include "x11/x11_client.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;

namespace {

bool xdotool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

class X11AutoPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || std::getenv("QT_QPA_PLATFORM")) GTEST_SKIP() << "needs an X server";
    other = std::make_unique<OtherClient>();
    auto& p = h.fp.platform;
    p.dispatcher = platform::makeQtDispatcher();
    p.screens = platform::makeQtScreens();
    p.focus = platform::makeX11WindowFocus();
    p.input = platform::makeXTestSyntheticInput();
    p.clipboard = platform::makeQtClipboard();
    p.capabilities = platform::makeX11Capabilities();
    p.keyboard = platform::makeX11KeyboardObserver();
    p.secureInput = platform::makeDesktopSecureInputMonitor(p.keyboard.get());
    ASSERT_TRUE(p.focus->isAvailable() && p.input->isAvailable());
    h.engine->prefs.autoPasteEnabled = true;
    AppDelegateEnvironment env = h.environment();
    env.startedByAutostart = true;  // no panel at start
    h.delegate = std::make_unique<AppDelegate>(std::move(env));
    h.delegate->startUp();
    c = static_cast<LauncherController*>(&h.delegate->launcher());

    edit.setWindowTitle("paste target");
    edit.resize(400, 40);
    edit.show();
    edit.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return edit.isActiveWindow() && edit.hasFocus(); }));
  }
  void TearDown() override {
    if (c && c->isPanelVisible()) c->hidePanel();
    if (h.delegate) h.delegate->stopServices();
  }

  // Shows the panel over the line edit and presses Enter on a text clip.
  void chooseClip(const std::string& text) {
    c->showPanel();
    ASSERT_TRUE(waitUntil([&] { return other->activeWindow() == xcb_window_t(c->views().window()->winId()); }));
    // The engine's answer, through its callback's hop to the main thread.
    h.callback->onResults(SearchResultBatch(c->query().queryId(), c->query().scope(),
                                            {hit(HitKind::clipboardItem, text, "", text)}, 1, 850, true));
    ASSERT_TRUE(waitUntil([&] { return c->query().hits().size() == 1; }));
    c->handleKeyAction(SearchTextView::KeyAction::of(Kind::enterPressed));
  }

  LauncherHarness h;
  LauncherController* c = nullptr;
  std::unique_ptr<OtherClient> other;
  QLineEdit edit;
};

}  // namespace

TEST_F(X11AutoPaste, EnterOnATextClipPastesIntoTheWindowTheUserCameFrom) {
  chooseClip("pasted words");
  ASSERT_TRUE(waitUntil([&] { return edit.text() == "pasted words"; })) << edit.text().toStdString();
  EXPECT_FALSE(c->isPanelVisible());
  EXPECT_TRUE(edit.isActiveWindow());
}

TEST_F(X11AutoPaste, AShiftStillHeldHoldsThePasteUntilItIsLetGo) {
  ASSERT_TRUE(xdotool({"keydown", "shift"}));
  chooseClip("after shift");
  EXPECT_FALSE(waitUntil([&] { return !edit.text().isEmpty(); }, 200)) << edit.text().toStdString();
  ASSERT_TRUE(xdotool({"keyup", "shift"}));
  ASSERT_TRUE(waitUntil([&] { return edit.text() == "after shift"; })) << edit.text().toStdString();
}

TEST_F(X11AutoPaste, AnotherProgramHoldingTheKeyboardStopsThePaste) {
  xcb_connection_t* grabber = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(grabber)).data->root;
  auto* grab = xcb_grab_keyboard_reply(
      grabber, xcb_grab_keyboard(grabber, 1, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      nullptr);
  ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
  std::free(grab);
  chooseClip("secret");
  // The panel has gone: the floating toast says how to paste.
  auto* hud = dynamic_cast<FloatingHudToast*>(&h.delegate->toast());
  ASSERT_NE(hud, nullptr);
  EXPECT_TRUE(waitUntil([&] { return hud->isOnScreen() && hud->text() == "Copied to Clipboard (Press Ctrl+V to paste)"; }))
      << hud->text();
  xcb_ungrab_keyboard(grabber, XCB_CURRENT_TIME);
  xcb_flush(grabber);
  xcb_disconnect(grabber);
  // Nothing was typed meanwhile, and nothing comes later.
  EXPECT_FALSE(waitUntil([&] { return !edit.text().isEmpty(); }, 300));
  EXPECT_EQ(h.fp.platform.clipboard->text(), "secret");
}

TEST_F(X11AutoPaste, XtermGetsTheTextThroughTheMouseSelection) {
  platform::LineTerminal term("paste terminal");
  const xcb_window_t terminal = term.waitUntilActive();
  ASSERT_NE(terminal, 0u) << "xterm is not the active window";
  auto& p = h.fp.platform;
  ASSERT_TRUE(launcher::pastesOnlyTheSelection(p.focus->windowClass(terminal)));
  ASSERT_TRUE(p.clipboard->setSelectionText("the user's selection"));
  chooseClip("pasted words");
  ASSERT_TRUE(waitUntil([&] { return p.clipboard->selectionText() == "pasted words"; }));
  ASSERT_TRUE(waitUntil([&] { return p.clipboard->selectionText() == "the user's selection"; }))
      << p.clipboard->selectionText().value_or("-");
  ASSERT_TRUE(xdotool({"key", "Return"}));
  // Shift+Ctrl+V would have put a literal ^V there.
  EXPECT_TRUE(waitUntil([&] { return term.written() == "pasted words\n"; })) << term.written();
}
