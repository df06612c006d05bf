// A launcher is typed into the instant it appears: on a real display, with
// the settings window open behind the panel or just closed, the hot key
// followed at once by Ctrl+A, BackSpace and a word puts every letter of the
// word, in order, into the search field, round after round, and none into
// the settings window or the user's own window; a letter pressed before the
// hot key is let go is the word's first, and on a busy machine no letter is
// lost (what is typed before the press is read goes to the window that had
// the keyboard), and keys that come to the catcher late still go before
// those typed after them.
// The panel stays up while the catcher holds the keyboard for it. A letter
// pressed before the hot key that hides the panel is let go, and the word
// after it, reach the terminal the panel came from. No key waits for keys
// that cannot come: not after a tiling key pressed while the hot key is
// down, not in the settings window after a key the catcher never got, not
// in the panel shown again after the showing they were for.
#include <gtest/gtest.h>

#include <functional>
#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QShortcut>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <thread>
#include <tuple>
#include <vector>

#include "tessarin/platform/testing/x11_client.h"
#include "x11/x11_launcher.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

// The real global keys, with Alt+Space as the main one.
class X11AltSpaceLauncher : public X11Launcher {
 protected:
  void prepare() override {
    auto& p = h.fp.platform;
    p.hotkeys = platform::makeX11GlobalHotkeys();
    ASSERT_TRUE(p.hotkeys->isAvailable());
    h.engine->prefs.hotkeyKeyCode = 49;        // Space
    h.engine->prefs.hotkeyModifiers = 0x0800;  // Option: Alt+Space
  }
};

class X11PanelTyping : public X11AltSpaceLauncher {
 protected:
  void SetUp() override {
    X11AltSpaceLauncher::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The user's own window, where the keyboard goes back to; it counts
    // the keys it is given.
    userWindow = other().openWindow(true);
    ASSERT_TRUE(other().makeActive(userWindow));
    // The settings window stands in as our own window with a text field.
    settings.setWindowTitle("Settings");
    settings.resize(500, 60);
  }
  std::string field() const { return c->views().searchField()->text().toStdString(); }
  // The window of ours that holds the keyboard for the panel at a hot key's
  // press: out of sight, out of the window manager's hands.
  static QWidget* keyCatcher() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if ((w->windowFlags() & Qt::X11BypassWindowManagerHint) && w->size() == QSize(1, 1)) return w;
    return nullptr;
  }
  void openSettings() {
    settings.clear();
    settings.show();
    ASSERT_TRUE(other().makeActive(xcb_window_t(settings.winId())))
        << "settings active " << settings.isActiveWindow() << ", active window " << other().activeWindow()
        << ", settings " << settings.winId() << ", panel " << window();
  }
  // The hot key, then at once select all, erase and a word. (Typed once the
  // hot key's press has taken the keyboard from the window that had it:
  // what comes in the instant before goes there.)
  void hotKeyThenType(const QString& word) {
    const xcb_window_t before = other().inputFocus();
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "alt+space"}), 0);
    ASSERT_TRUE(waitUntil([&] { return other().inputFocus() != before; }));
    QStringList keys{"key", "--delay", "0", "ctrl+a", "BackSpace"};
    for (QChar ch : word) keys << QString(ch);
    ASSERT_EQ(QProcess::execute("xdotool", keys), 0);
  }
  // Every round ends with the panel hidden and the word in the field.
  void round(const QString& word) {
    hotKeyThenType(word);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(waitUntil([&] { return field() == word.toStdString() && c->isPanelVisible(); }, 10000))
        << "the field shows \"" << field() << "\", the settings window \"" << settings.text().toStdString()
        << "\", panel visible " << c->isPanelVisible() << ", active window " << other().activeWindow()
        << " (the panel " << window() << "), keys to the user's window " << other().keyPresses();
    EXPECT_TRUE(settings.text().isEmpty()) << settings.text().toStdString();
    EXPECT_EQ(other().keyPresses(), 0) << "keys went to the user's window";
    ASSERT_TRUE(waitUntil([&] { return other().activeWindow() == window(); }));
    c->hidePanel();
    ASSERT_TRUE(waitUntil([&] { return !c->isPanelVisible() && other().activeWindow() != window(); }));
  }

  xcb_window_t userWindow = 0;
  QLineEdit settings;
};

// Polls the display while our event loop stands still (bounded).
template <class Pred>
bool whileOurLoopWaits(Pred pred) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// Counts a widget's showings.
struct ShowCount : QObject {
  explicit ShowCount(QWidget& w) { w.installEventFilter(this); }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) ++count;
    return false;
  }
  int count = 0;
};

const char* const kWords[] = {"okapi", "zebra", "lynx", "quokka", "ibex"};

// Threads that keep every core busy while they live: our own threads then
// wait their turn, as on a loaded machine.
class BusyCores {
 public:
  BusyCores() {
    const unsigned n = 2 * std::max(2u, std::thread::hardware_concurrency());
    for (unsigned i = 0; i < n; ++i)
      threads_.emplace_back([this] {
        while (!stop_.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~BusyCores() {
    stop_ = true;
    for (auto& t : threads_) t.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::vector<std::thread> threads_;
};

// Key events sent to a window of ours as the hot keys' connection sends
// them, each with the server time it is given.
class KeySender {
 public:
  KeySender() : c_(xcb_connect(nullptr, nullptr)) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    root_ = screen->root;
    clock_ = xcb_generate_id(c_);
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, clock_, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
  }
  ~KeySender() { xcb_disconnect(c_); }
  // The server's time now, from a property change.
  std::uint32_t now() {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, clock_, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 1, "t");
    xcb_flush(c_);
    std::uint32_t time = 0;
    while (!time) {
      xcb_generic_event_t* e = xcb_wait_for_event(c_);
      if (!e) break;
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) time = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
      std::free(e);
    }
    return time;
  }
  std::uint32_t code(xcb_keysym_t sym) { return platform::keycodeOf(c_, sym); }
  void send(xcb_window_t to, bool press, xcb_keysym_t sym, std::uint32_t time, std::uint16_t state = 0) {
    xcb_key_press_event_t k{};
    k.response_type = press ? XCB_KEY_PRESS : XCB_KEY_RELEASE;
    k.detail = static_cast<xcb_keycode_t>(code(sym));
    k.time = time;
    k.state = state;
    k.root = root_;
    k.event = to;
    k.same_screen = 1;
    xcb_send_event(c_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&k));
    xcb_flush(c_);
  }

 private:
  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_window_t clock_ = 0;
};

// The hot keys of the fakes, which a test tells what is on its way.
class X11PanelKeyOrder : public X11Launcher {
 protected:
  std::string field() const { return c->views().searchField()->text().toStdString(); }
};

// With the clipboard scope's own hot key, Alt+V.
class X11PanelKeyOrderWithScopeKey : public X11PanelKeyOrder {
 protected:
  void prepare() override { h.engine->prefs.scopeHotkeys = {HotkeyBindingRecord("clipboard", 9, 0x0800, true)}; }
};

// With Alt+V as the clipboard scope's key besides Alt+Space.
class X11PanelTypingWithScopeKey : public X11PanelTyping {
 protected:
  void prepare() override {
    X11PanelTyping::prepare();
    h.engine->prefs.scopeHotkeys = {HotkeyBindingRecord("clipboard", 9, 0x0800, true)};
  }
};

// So long that a key waiting for it never comes within a test's bounds.
constexpr platform::Millis kEndlessWait = 3600 * 1000;

}  // namespace

TEST_F(X11PanelTyping, EveryLetterReachesTheFieldWithTheSettingsWindowOpenBehind) {
  c->showPanel();
  c->views().searchField()->setText("old query");
  c->hidePanel();
  for (int i = 0; i < 15; ++i) {
    SCOPED_TRACE(i);
    openSettings();
    round(kWords[i % 5]);
    settings.hide();
  }
}

// The window manager gives the keyboard to another window as the settings
// window goes, and the panel comes while that window has it.
TEST_F(X11PanelTyping, EveryLetterReachesTheFieldRightAfterTheSettingsWindowCloses) {
  c->showPanel();
  c->views().searchField()->setText("old query");
  c->hidePanel();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    openSettings();
    settings.close();
    ASSERT_TRUE(waitUntil([&] { return other().activeWindow() != xcb_window_t(settings.winId()); }));
    round(kWords[i % 5]);
    if (HasFatalFailure()) return;
  }
}

// Fast typists press the next key before letting go of the hot key's.
TEST_F(X11PanelTyping, ALetterPressedBeforeTheHotKeyIsReleasedReachesTheField) {
  c->showPanel();
  c->views().searchField()->setText("old query");
  c->hidePanel();
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(other().makeActive(userWindow));
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "alt", "space", "keyup", "alt", "keydown", "o", "keyup", "space",
                                            "keyup", "o"}),
              0);
    ASSERT_TRUE(waitUntil([&] { return other().inputFocus() != userWindow; }));
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "0", "kapi"}), 0);
    ASSERT_TRUE(waitUntil([&] { return field() == "okapi" && c->isPanelVisible(); }, 10000))
        << "the field shows \"" << field() << "\", panel visible " << c->isPanelVisible();
    EXPECT_EQ(other().keyPresses(), 0) << "keys went to the user's window";
    ASSERT_TRUE(waitUntil([&] { return other().activeWindow() == window(); }));
    c->hidePanel();
    ASSERT_TRUE(waitUntil([&] { return !c->isPanelVisible() && other().activeWindow() != window(); }));
  }
}

// The user presses the hot key and at once picks another window, and the
// window manager acts on that click before our event loop turns (as on a
// busy machine): the window picked keeps the keyboard, the letters typed
// next reach it, and the panel goes without taking the keyboard back.
TEST_F(X11PanelTyping, AWindowPickedRightAfterTheHotKeyKeepsTheKeyboard) {
  // Mapped, and given the keyboard once, before the rounds start.
  const xcb_window_t picked = other().openWindow(true);
  ASSERT_TRUE(other().makeActive(picked));
  ShowCount shows(*c->views().window());
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(other().makeActive(userWindow));
    const int keysBefore = other().keyPresses();
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "alt+space"}), 0);
    // From here until the window manager has acted on the click, our event
    // loop stands still: the hot key's callback waits in it.
    ASSERT_TRUE(whileOurLoopWaits([&] { return other().inputFocus() != userWindow; })) << "the press took no keyboard";
    other().activate(picked);
    ASSERT_TRUE(whileOurLoopWaits([&] { return other().activeWindow() == picked && other().inputFocus() == picked; }))
        << "the window manager did not act on the click";
    ASSERT_TRUE(waitUntil([&] { return shows.count == i + 1 && !c->isPanelVisible(); }))
        << "shown " << shows.count << ", visible " << c->isPanelVisible() << ", active window "
        << other().activeWindow() << " (the panel " << window() << ", the window picked " << picked << ")";
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "0", "kapi"}), 0);
    EXPECT_TRUE(waitUntil([&] { return other().keyPresses() == keysBefore + 4; }))
        << other().keyPresses() - keysBefore << " keys reached the window picked; the field shows \"" << field() << "\"";
    EXPECT_EQ(other().activeWindow(), picked);
    EXPECT_FALSE(c->isPanelVisible());
  }
}

// The panel can count itself inactive while our catcher still holds the
// keyboard for it (the catcher's own focus event at the hot key's release
// comes after the panel's activation was asked for): it stays up, and what
// the catcher is given reaches the field, until another window takes the
// keyboard.
TEST_F(X11PanelTyping, ThePanelStaysUpWhileTheCatcherHoldsTheKeyboardForIt) {
  QWidget* catcher = keyCatcher();
  ASSERT_NE(catcher, nullptr);
  show();
  if (HasFatalFailure()) return;
  c->views().searchField()->clear();
  other().focus(xcb_window_t(catcher->winId()));
  ASSERT_TRUE(waitUntil([&] { return catcher->isActiveWindow(); }));
  ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "0", "kapi"}), 0);
  EXPECT_TRUE(waitUntil([&] { return field() == "kapi"; })) << "the field shows \"" << field() << "\", panel visible "
                                                             << c->isPanelVisible();
  EXPECT_TRUE(c->isPanelVisible());
  other().activate(userWindow);
  EXPECT_TRUE(waitUntil([&] { return !c->isPanelVisible(); })) << "the user's window took the keyboard";
}

// Hiding the panel with the hot key while typing on: what is typed before
// the hot key is let go and after it reaches the terminal the panel came
// from, in order, from the display server itself (a terminal takes no sent
// key), and the panel stays hidden.
TEST_F(X11PanelTyping, ALetterPressedBeforeTheHidingHotKeyIsReleasedReachesTheTerminalThePanelCameFrom) {
  platform::LineTerminal term("user terminal");
  const xcb_window_t terminal = term.waitUntilActive();
  ASSERT_NE(terminal, 0u) << "the terminal is not the active window";
  // The panel's showings: the hot key's own callback hides it, and nothing
  // shows it again.
  ShowCount shows(*c->views().window());
  std::string expected;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(shows.count, i);
    ASSERT_TRUE(waitUntil([&] {
      if (other().inputFocus() != terminal) other().activate(terminal);
      return other().inputFocus() == terminal;
    }));
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "alt+space"}), 0);
    ASSERT_TRUE(waitUntil([&] { return c->isPanelVisible() && other().inputFocus() == window(); }));
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "alt", "space"}), 0);
    // The press gave the keyboard back and let it go.
    EXPECT_TRUE(waitUntil([&] { return other().inputFocus() == terminal && !other().keyboardGrabbed(); }))
        << "the keyboard is with " << other().inputFocus() << " (the terminal " << terminal << ", the panel "
        << window() << "), grabbed " << other().keyboardGrabbed();
    ASSERT_EQ(QProcess::execute("xdotool", {"keyup", "alt", "keydown", "o", "keyup", "space", "keyup", "o"}), 0);
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "0", "kapi"}), 0);
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "Return"}), 0);
    expected += "okapi\n";
    ASSERT_TRUE(waitUntil([&] { return term.written() == expected && !c->isPanelVisible(); }))
        << term.written() << ", panel visible " << c->isPanelVisible();
  }
}

// A letter pressed before the hot key is let go and the rest of the word
// typed at once after it, on a busy machine, while our event loop runs: the
// keys reach the catcher by two roads (the hot key's grab, then the server
// itself) and reach the field in order, round after round. What is typed
// before the press is read (there, the catcher's focus change comes after
// it) still reaches the window that had the keyboard, also in order; no
// letter is lost.
TEST_F(X11PanelTyping, AWordTypedRightAfterTheHotKeyLosesNoLetterOnABusyMachine) {
  const std::string word = "okapi";
  // Each letter once in the word: the letters of one part in the word's order.
  const auto inOrder = [&](const std::string& part) {
    std::size_t at = 0;
    for (char ch : part)
      if ((at = word.find(ch, at)) == std::string::npos) return false;
    return true;
  };
  platform::NoAutoRepeat noRepeat;
  BusyCores busy;
  int whole = 0;
  const int rounds = 20;
  for (int i = 0; i < rounds; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(other().makeActive(userWindow));
    const std::size_t before = other().lettersTyped().size();
    const auto toTheWindow = [&] { return other().lettersTyped().substr(before); };
    QProcess typing;
    typing.start("xdotool", {"keydown", "alt", "space", "keyup", "alt", "keydown", "o", "keyup", "space", "keyup",
                             "o", "type", "--delay", "12", "kapi"});
    ASSERT_TRUE(waitUntil([&] { return typing.state() == QProcess::NotRunning; }, 30000));
    ASSERT_EQ(typing.exitCode(), 0);
    // Every letter is in once five have come, or never.
    waitUntil([&] { return field().size() + toTheWindow().size() >= word.size() && c->isPanelVisible(); }, 10000);
    const std::string inTheField = field(), inTheWindow = toTheWindow();
    std::string all = inTheField + inTheWindow, letters = word;
    std::sort(all.begin(), all.end());
    std::sort(letters.begin(), letters.end());
    EXPECT_TRUE(all == letters && inOrder(inTheField) && inOrder(inTheWindow))
        << "the field shows \"" << inTheField << "\", the window got \"" << inTheWindow << "\", panel visible "
        << c->isPanelVisible();
    if (inTheField == word) ++whole;
    c->hidePanel();
    c->views().searchField()->clear();
    ASSERT_TRUE(waitUntil([&] { return !c->isPanelVisible() && other().inputFocus() != window(); }));
  }
  std::cout << whole << " of " << rounds << " rounds put the whole word into the field\n";
}

// The keys typed while the hot key was down come to the catcher through the
// hot keys' connection, here after the keys typed once it was let go came
// straight: they still go first, once their mark has come, or once the
// wait for them is given up.
TEST_F(X11PanelKeyOrder, KeysTypedWhileTheHotKeyWasDownGoBeforeThoseThatCameStraight) {
  auto& keys = *h.fp.hotkeys;
  ASSERT_NE(keys.catcher, 0u);
  KeySender sender;
  const struct {
    const char* name;
    bool markComes;
  } cases[] = {{"their mark comes", true}, {"their mark never comes", false}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    show();
    if (HasFatalFailure()) return;
    c->views().searchField()->clear();
    // Alt+Space pressed at t, "o" pressed at t+2, Space released at t+3;
    // then "k" and "a" typed.
    const std::uint32_t t = sender.now();
    keys.onTheirWaySince = t;
    keys.onTheirWay = {{true, sender.code('o'), t + 2, false}, {false, sender.code(' '), t + 3, true}};
    for (auto [press, sym, at] : {std::tuple{true, 'k', 5}, {false, 'k', 6}, {true, 'a', 7}, {false, 'a', 8}})
      sender.send(keys.catcher, press, xcb_keysym_t(sym), t + std::uint32_t(at));
    sender.send(keys.catcher, true, 'o', t + 2);
    if (tc.markComes) sender.send(keys.catcher, false, ' ', t + 3);
    EXPECT_TRUE(waitUntil([&] { return field() == "oka"; })) << "the field shows \"" << field() << "\"";
    EXPECT_TRUE(keys.onTheirWay.empty() || !tc.markComes);
    keys.onTheirWay.clear();
    c->hidePanel();
  }
}

// Ctrl+Alt+Right, a tiling key, pressed and released while Alt+Space is
// down lets the grab go, so the hot key's release does not come through it;
// the word typed after the hot key still reaches the field at once, round
// after round (the longest wait made endless: a key that waited would hang).
TEST_F(X11PanelTyping, AWordTypedAfterATilingKeyPressedWhileTheHotKeyIsDownReachesTheFieldAtOnce) {
  int tiled = 0;
  ASSERT_TRUE(h.fp.platform.hotkeys
                  ->registerHotkey(platform::HotkeyOwner::tiling, platform::hotkeyIdRange(platform::HotkeyOwner::tiling).first,
                                   124, 0x1800, [&] { ++tiled; })
                  .ok);
  c->focusHandoff().setKeysOnTheirWayCap(kEndlessWait);
  for (int i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(waitUntil([&] {
      if (other().activeWindow() != userWindow) other().activate(userWindow);
      return other().activeWindow() == userWindow;
    }));
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "alt", "keydown", "space", "keydown", "ctrl", "key", "Right",
                                            "keyup", "ctrl", "keyup", "space", "keyup", "alt"}),
              0);
    ASSERT_TRUE(waitUntil([&] { return other().inputFocus() != userWindow; }));
    ASSERT_EQ(QProcess::execute("xdotool", {"type", "--delay", "0", "okapi"}), 0);
    ASSERT_TRUE(waitUntil([&] { return field() == "okapi" && c->isPanelVisible(); }))
        << "the field shows \"" << field() << "\", panel visible " << c->isPanelVisible();
    EXPECT_EQ(tiled, i + 1);
    EXPECT_EQ(other().keyPresses(), 0) << "keys went to the user's window";
    c->views().searchField()->clear();
    c->hidePanel();
    ASSERT_TRUE(waitUntil([&] { return !c->isPanelVisible() && other().activeWindow() != window(); }));
  }
}

// Keys the hot keys sent to the catcher that never come to be claimed are
// awaited by the search field's keys only: what is typed into the settings
// window goes in at once, and its shortcut fires.
TEST_F(X11PanelKeyOrder, AKeyTheCatcherNeverGotDelaysNoKeyOfTheSettingsWindow) {
  auto& keys = *h.fp.hotkeys;
  ASSERT_NE(keys.catcher, 0u);
  c->focusHandoff().setKeysOnTheirWayCap(kEndlessWait);
  KeySender sender;
  const std::uint32_t t = sender.now();
  keys.onTheirWaySince = t;
  // Sent to the catcher, they never come: Qt drops keys for a window that
  // a modal dialog blocks.
  keys.onTheirWay = {{true, sender.code('o'), t + 2, false}, {false, sender.code(' '), t + 3, true}};
  QLineEdit settings;
  settings.setWindowTitle("Settings");
  int saves = 0;
  QShortcut save(QKeySequence("Ctrl+S"), &settings);
  QObject::connect(&save, &QShortcut::activated, [&] { ++saves; });
  settings.show();
  settings.activateWindow();
  ASSERT_TRUE(waitUntil([&] {
    if (other().activeWindow() != xcb_window_t(settings.winId())) other().activate(xcb_window_t(settings.winId()));
    return settings.isActiveWindow();
  }));
  const auto to = xcb_window_t(settings.winId());
  sender.send(to, true, 'x', t + 5);
  sender.send(to, false, 'x', t + 6);
  sender.send(to, true, 's', t + 7, XCB_MOD_MASK_CONTROL);
  sender.send(to, false, 's', t + 8, XCB_MOD_MASK_CONTROL);
  EXPECT_TRUE(waitUntil([&] { return settings.text() == "x" && saves == 1; }))
      << "the settings window shows \"" << settings.text().toStdString() << "\", saved " << saves << " times";
}

// The panel hides while the keys typed under the hot key that brought it up
// are still awaited (their mark never comes): the wait ends with it, and
// the panel shown again takes what is typed at once. The keys of a hot key
// pressed since, whose callback has yet to run, are still awaited.
TEST_F(X11PanelKeyOrder, HidingThePanelEndsTheWaitForTheKeysTypedUnderItsHotKey) {
  auto& keys = *h.fp.hotkeys;
  ASSERT_NE(keys.catcher, 0u);
  c->focusHandoff().setKeysOnTheirWayCap(kEndlessWait);
  KeySender sender;
  for (const bool pressedSince : {true, false}) {
    SCOPED_TRACE(pressedSince ? "a hot key pressed since" : "the hot key that brought it up");
    show();
    if (HasFatalFailure()) return;
    c->views().searchField()->clear();
    const std::uint32_t t = sender.now();
    keys.lastTime = t;
    keys.onTheirWaySince = pressedSince ? t + 1 : t;
    keys.onTheirWay = {{true, sender.code('o'), t + 2, false}, {false, sender.code(' '), t + 3, true}};
    c->hidePanel();
    EXPECT_EQ(keys.onTheirWay.empty(), !pressedSince);
    if (pressedSince) continue;
    show();
    if (HasFatalFailure()) return;
    c->views().searchField()->clear();
    for (auto [press, sym, at] : {std::tuple{true, 'k', 5}, {false, 'k', 6}, {true, 'a', 7}, {false, 'a', 8}})
      sender.send(keys.catcher, press, xcb_keysym_t(sym), t + std::uint32_t(at));
    EXPECT_TRUE(waitUntil([&] { return field() == "ka"; })) << "the field shows \"" << field() << "\"";
    c->hidePanel();
  }
}

// A scope key pressed and released while the panel is up, then a word typed
// at once: the key's mark has come, and the word's keys come straight,
// while the key's press still waits to be read on the hot keys' connection
// (its callback comes a turn after that). The key acts first, and the word
// goes into the field it empties.
TEST_F(X11PanelKeyOrderWithScopeKey, AWordTypedRightAfterAScopeKeyGoesInAfterTheKeySwitchedTheScope) {
  auto& keys = *h.fp.hotkeys;
  ASSERT_NE(keys.catcher, 0u);
  KeySender sender;
  show();
  if (HasFatalFailure()) return;
  c->views().searchField()->setText("old");
  // Alt+V pressed at t, released at t+1.
  const std::uint32_t t = sender.now();
  keys.pendingPresses = {{9, 0x0800, t}};
  keys.onTheirWaySince = t;
  keys.onTheirWay = {{false, sender.code('v'), t + 1, true}};
  sender.send(keys.catcher, false, 'v', t + 1);
  for (auto [press, sym, at] : {std::tuple{true, 'a', 2}, {false, 'a', 3}, {true, 'b', 4}, {false, 'b', 5}})
    sender.send(window(), press, xcb_keysym_t(sym), t + std::uint32_t(at));
  EXPECT_TRUE(waitUntil([&] { return field() == "ab" && keys.onTheirWay.empty(); }))
      << "the field shows \"" << field() << "\"";
  EXPECT_EQ(c->query().scope(), SearchScope::clipboard);
}

// The panel was last left in the clipboard scope; its scope key, pressed
// and released while the summon key is down, hides the panel the summon
// key brings up: the word typed at once after them reaches the terminal
// that had the keyboard, whole, round after round.
TEST_F(X11PanelTypingWithScopeKey, AScopeKeyThatHidesThePanelInTheSummonKeysHoldLetsTheWordReachTheTerminal) {
  platform::LineTerminal term("user terminal");
  const xcb_window_t terminal = term.waitUntilActive();
  ASSERT_NE(terminal, 0u) << "the terminal is not the active window";
  c->toggleScopePanel(SearchScope::clipboard);
  c->hidePanel();
  std::string expected;
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(waitUntil([&] {
      if (other().inputFocus() != terminal) other().activate(terminal);
      return other().inputFocus() == terminal && other().activeWindow() == terminal;
    }));
    ASSERT_EQ(QProcess::execute("xdotool", {"keydown", "alt", "keydown", "space", "keydown", "v", "keyup", "v",
                                            "keyup", "space", "keyup", "alt", "type", "--delay", "12", "okapi"}),
              0);
    ASSERT_EQ(QProcess::execute("xdotool", {"key", "Return"}), 0);
    expected += "okapi\n";
    ASSERT_TRUE(waitUntil([&] { return term.written() == expected && !c->isPanelVisible(); }))
        << term.written() << ", panel visible " << c->isPanelVisible() << ", the keyboard with "
        << other().inputFocus() << ", active " << other().activeWindow() << " (the terminal " << terminal
        << ", the panel " << window() << ", the catcher " << keyCatcher()->winId() << ")";
  }
}

// The panel summoned from the settings window and sent away at once, a word
// typed right after, while our event loop stands still (a busy machine): the
// keys the server gave the panel or the catcher before the keyboard was back
// reach the settings window, in order, and none the hidden panel's field.
TEST_F(X11PanelTyping, AWordTypedRightAfterThePanelIsSentAwayReachesTheSettingsWindowItCameFrom) {
  const struct {
    const char* name;
    std::function<void()> typeHello;
  } cases[] = {
      {"Escape once the panel is up",
       [&] {
         ASSERT_EQ(QProcess::execute("xdotool", {"key", "alt+space"}), 0);
         ASSERT_TRUE(waitUntil([&] { return c->isPanelVisible() && other().isViewable(window()); }));
         ASSERT_EQ(QProcess::execute("xdotool", {"key", "Escape", "sleep", "0.03", "type", "--delay", "12", "hello"}),
                   0);
       }},
      // The second press hides the panel the first brings up.
      {"the summon key pressed twice at once",
       [&] {
         ASSERT_EQ(QProcess::execute("xdotool", {"key", "alt+space", "alt+space", "type", "--delay", "12", "hello"}),
                   0);
       }},
  };
  for (const auto& tc : cases) {
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(::testing::Message() << tc.name << ", round " << i);
      openSettings();
      if (HasFatalFailure()) return;
      tc.typeHello();
      if (HasFatalFailure()) return;
      EXPECT_TRUE(waitUntil([&] { return settings.text() == "hello" && !c->isPanelVisible(); }))
          << "the settings window shows \"" << settings.text().toStdString() << "\", the field \"" << field()
          << "\", panel visible " << c->isPanelVisible();
      c->views().searchField()->clear();
      if (c->isPanelVisible()) c->hidePanel();
      settings.hide();
    }
  }
}
