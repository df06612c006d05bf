// Snippet expansion on a real X display: ";sig " typed by xdotool into a Qt
// line edit is replaced by the expansion with the caret placed, and the
// clipboard is given back afterwards; in xterm, which has no key that pastes
// the clipboard, the expansion arrives too. While another program holds the
// keyboard, nothing is typed.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <chrono>

#include "tessarin/platform/testing/x11_client.h"
#include "tessarin/services/snippet_expansion.h"
#include "x11_support.h"

using namespace tessarin;
using namespace tessarin::services;
using namespace tessarin::services::testing;

namespace {

bool xdotool(const QStringList& args) { return QProcess::execute("xdotool", args) == 0; }

struct Desktop {
  explicit Desktop(platform::DesktopPaths desktopPaths = {}) : paths(std::move(desktopPaths)) { init(); }
  platform::DesktopPaths paths;  // where applications are named
  QApplication& app = x11App();
  std::unique_ptr<platform::KeyboardObserver> keyboard = platform::makeX11KeyboardObserver();
  std::unique_ptr<platform::SyntheticInput> input = platform::makeXTestSyntheticInput();
  std::unique_ptr<platform::Clipboard> clipboard = platform::makeQtClipboard();
  std::unique_ptr<platform::SecureInputMonitor> secure = platform::makeDesktopSecureInputMonitor(keyboard.get());
  std::unique_ptr<platform::ForegroundApps> apps = platform::makeX11ForegroundApps(paths);
  std::unique_ptr<platform::MainDispatcher> main = platform::makeQtDispatcher();
  DesktopSnippetExpander expander{*keyboard, *input, *clipboard, *secure, *apps, *main,
                                  platform::Logger("com.tessarin.app", "ui"), [] { return true; }};
  std::vector<std::chrono::steady_clock::time_point> ownWrites;
  QLineEdit edit;

  void init() {
    // The test's own windows stand in for another program's.
    expander.setOwnProcessId(0);
    expander.setHandlers(
        // As the engine expands "Hi {cursor}there".
        [](const std::string&, const std::string&) { return ExpandedSnippet("Hi there", 5); },
        [this] { ownWrites.push_back(std::chrono::steady_clock::now()); }, {});
    edit.setWindowTitle("snippet target");
    edit.resize(400, 40);
    edit.show();
    edit.activateWindow();
  }
  bool ready() {
    return waitUntil([&] { return edit.isActiveWindow() && edit.hasFocus(); }) &&
           expander.configureExpansion(true, {SnippetRecord("snip:sig", "sig", "", "Hi {cursor}there", 0)}, {});
  }
};

}  // namespace

TEST(SnippetX11, TypedKeywordExpandsInPlace) {
  Desktop d;
  ASSERT_TRUE(d.ready());
  d.clipboard->setText("original");
  ASSERT_TRUE(xdotool({"type", "--delay", "20", ";sig "}));
  ASSERT_TRUE(waitUntil([&] { return d.edit.text() == "Hi there" && d.edit.cursorPosition() == 3; }))
      << d.edit.text().toStdString() << " @" << d.edit.cursorPosition() << " triggers " << d.expander.stats().triggers
      << " expansions " << d.expander.stats().expansions << " skipped " << d.expander.stats().skippedSecure
      << " clipboard " << d.clipboard->text().value_or("-") << " active " << d.edit.isActiveWindow();
  ASSERT_TRUE(waitUntil([&] { return d.ownWrites.size() == 2; }));
  EXPECT_EQ(d.clipboard->text(), "original");
  // The user's clipboard comes back 240 ms after the trigger, the write
  // having been at 16 ms.
  EXPECT_GE(d.ownWrites[1] - d.ownWrites[0], std::chrono::milliseconds(200));
  EXPECT_EQ(d.expander.stats().expansions, 1);
}

TEST(SnippetX11, TabExpandsAndIsTakenOnlyAfterAKeyword) {
  Desktop d;
  d.edit.hide();
  QPlainTextEdit text;
  text.resize(400, 200);
  text.show();
  text.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return text.isActiveWindow() && text.hasFocus(); }));
  ASSERT_TRUE(d.expander.configureExpansion(true, {SnippetRecord("snip:sig", "sig", "", "Hi {cursor}there", 0)}, {}));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "a"}));
  ASSERT_TRUE(xdotool({"key", "Tab"}));
  ASSERT_TRUE(waitUntil([&] { return text.toPlainText() == "a\t"; })) << "a Tab after no keyword reaches the window: " << text.toPlainText().toStdString() << "/" << d.keyboard->isTabGrabArmed();
  ASSERT_TRUE(xdotool({"type", "--delay", "20", ";sig"}));
  ASSERT_TRUE(waitUntil([&] { return d.keyboard->isTabGrabArmed(); })) << "the grab is armed after a keyword";
  ASSERT_TRUE(xdotool({"key", "Tab"}));
  ASSERT_TRUE(waitUntil([&] { return text.toPlainText() == "a\tHi there"; })) << text.toPlainText().toStdString();
  ASSERT_TRUE(waitUntil([&] { return d.ownWrites.size() == 1 || d.expander.stats().expansions == 1; }));
}

TEST(SnippetX11, NothingIsTypedWhileAnotherProgramHoldsTheKeyboard) {
  Desktop d;
  ASSERT_TRUE(d.ready());
  d.clipboard->setText("original");
  // Another client takes the keyboard, as a password prompt would.
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(other)).data->root;
  auto* grab = xcb_grab_keyboard_reply(
      other, xcb_grab_keyboard(other, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
  ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
  std::free(grab);

  ASSERT_TRUE(xdotool({"type", "--delay", "20", ";sig "}));
  ASSERT_TRUE(waitUntil([&] { return d.expander.stats().skippedSecure == 1; }));
  ASSERT_TRUE(waitUntil([&] { return !d.expander.isSynthesizing(); }));
  // The grabbing client got the five typed keys and nothing of ours.
  std::free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
  int presses = 0;
  while (xcb_generic_event_t* e = xcb_poll_for_event(other)) {
    if ((e->response_type & 0x7f) == XCB_KEY_PRESS) ++presses;
    std::free(e);
  }
  EXPECT_EQ(presses, 5);
  EXPECT_EQ(d.edit.text(), "");
  EXPECT_EQ(d.clipboard->text(), "original");
  EXPECT_EQ(d.expander.stats().expansions, 0);
  xcb_disconnect(other);
}

TEST(SnippetX11, ExpandsInATerminalWithoutAClipboardKey) {
  // xterm knows itself as a terminal through its desktop entry.
  QTemporaryDir data;
  ASSERT_TRUE(QDir().mkpath(data.path() + "/applications"));
  {
    QFile entry(data.path() + "/applications/xterm.desktop");
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write("[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nStartupWMClass=XTerm\n"
                "Categories=System;TerminalEmulator;\n");
  }
  platform::DesktopPaths paths;
  paths.dataHome = data.path().toStdString();
  Desktop d(paths);
  DesktopSnippetExpander& expander = d.expander;
  expander.setHandlers([](const std::string&, const std::string&) { return ExpandedSnippet("Hi there", 0); }, {}, {});
  d.edit.hide();
  d.clipboard->setText("original");
  const QString out = data.path() + "/typed.txt";
  // The root may still name a closed window whose id the new xterm takes
  // over (an earlier xterm on this display), so the xterm has the keyboard
  // only once the window manager writes the active window after the start.
  platform::ActiveWindowWrites activeWrites;
  ASSERT_TRUE(activeWrites.ok());
  QProcess term;
  term.start("xterm", {"-T", "snippet terminal", "-e", "sh", "-c", "exec cat > \"$0\"", out});
  ASSERT_TRUE(term.waitForStarted());
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto a = activeWrites.written() ? d.apps->activeApplication() : std::nullopt;
        return a && a->pid == term.processId() && a->isTerminal();
      },
      30000))
      << "xterm is not the active window";
  ASSERT_TRUE(expander.configureExpansion(true, {SnippetRecord("snip:sig", "sig", "", "Hi there", 0)}, {}));
  ASSERT_TRUE(xdotool({"type", "--delay", "20", "A ;sig "}));
  ASSERT_TRUE(waitUntil([&] { return expander.stats().expansions == 1 && !expander.isSynthesizing(); }))
      << "triggers " << expander.stats().triggers << " expansions " << expander.stats().expansions << " skipped "
      << expander.stats().skippedSecure << " synthesizing " << expander.isSynthesizing();
  ASSERT_TRUE(waitUntil([&] { return d.clipboard->text() == "original"; })) << "the clipboard comes back";
  ASSERT_TRUE(xdotool({"key", "Return"}));
  auto written = [&] {
    QFile f(out);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  };
  EXPECT_TRUE(waitUntil([&] { return written() == "A Hi there\n"; })) << written();
  term.terminate();
  term.waitForFinished();
}
