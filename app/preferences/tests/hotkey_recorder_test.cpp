// The shortcut recorder: what it stores for a combination, what it refuses,
// what cancels it, and that keys typed in its window while it records never
// reach anything else there, while other windows keep theirs.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <X11/keysym.h>

#include <memory>
#include <optional>
#include <utility>

#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/testing/prefs_harness.h"
#include "tessarin/base/l10n.h"

namespace tessarin {
namespace {

QApplication& app() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return testing::prefsTestApp();
}

L10n& english() {
  static L10n l10n([] { return std::vector<std::string>{"en"}; });
  static bool applied = (l10n.apply("en"), true);
  (void)applied;
  return l10n;
}

// A window with a text field holding the focus and a recorder beside it.
struct RecorderWindow {
  explicit RecorderWindow(const L10n& l10n = english()) {
    auto* layout = new QVBoxLayout(&window);
    field = new QLineEdit(&window);
    button = new HotkeyRecorderButton(l10n, &window);
    layout->addWidget(field);
    layout->addWidget(button);
    button->setText("Ctrl+Alt+Space");
    button->beep = [this] { ++beeps; };
    button->onHotkeyCaptured = [this](std::uint32_t code, std::uint32_t mods) { captured = {code, mods}; };
    window.show();
    window.activateWindow();
    field->setFocus();
  }
  QApplication& application = app();  // before any widget
  QWidget window;
  QLineEdit* field;
  HotkeyRecorderButton* button;
  int beeps = 0;
  std::optional<std::pair<std::uint32_t, std::uint32_t>> captured;
};

TEST(HotkeyRecorder, StoresTheKeyCodeAndCarbonModifiersOfACombination) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::uint32_t code, carbon;
  };
  const Case cases[] = {
      {Qt::Key_K, Qt::ShiftModifier | Qt::AltModifier, 40, 0xA00},
      {Qt::Key_F5, Qt::ShiftModifier, 96, 0x200},  // Shift alone on a key that types nothing
      {Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier, 49, 0x1800},
      {Qt::Key_Space, Qt::AltModifier, 49, 0x800},
      {Qt::Key_Return, Qt::MetaModifier | Qt::ShiftModifier, 36, 0x300},
      {Qt::Key_Tab, Qt::AltModifier, 48, 0x800},
      {Qt::Key_Backtab, Qt::ShiftModifier, 48, 0x200},
      {Qt::Key_Backspace, Qt::ControlModifier, 51, 0x1000},
      {Qt::Key_Delete, Qt::MetaModifier, 117, 0x100},
      {Qt::Key_Exclam, Qt::ShiftModifier | Qt::ControlModifier, 18, 0x1200},  // Shift+1 as Qt names it
      {Qt::Key_F5, Qt::ControlModifier, 96, 0x1000},
      {Qt::Key_Left, Qt::ControlModifier | Qt::MetaModifier, 123, 0x1100},
      {Qt::Key_1, Qt::AltModifier | Qt::KeypadModifier, 83, 0x800},
  };
  for (const Case& c : cases) {
    RecorderWindow w;
    w.button->startRecording();
    QTest::keyClick(w.field, c.key, c.mods);
    ASSERT_TRUE(w.captured) << c.key;
    EXPECT_EQ(w.captured->first, c.code) << c.key;
    EXPECT_EQ(w.captured->second, c.carbon) << c.key;
    EXPECT_FALSE(w.button->isRecording());
    EXPECT_EQ(w.beeps, 0);
  }
}

TEST(HotkeyRecorder, ReadsTheX11KeySymbolWhenThePlatformGivesOne) {
  RecorderWindow w;
  w.button->startRecording();
  // The symbol names the key even where Qt's key would say otherwise (a non-US layout).
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Z, Qt::ControlModifier, 52, XK_y, 0x4);
  QApplication::sendEvent(w.field, &press);
  ASSERT_TRUE(w.captured);
  EXPECT_EQ(w.captured->first, 16u);
  EXPECT_EQ(w.captured->second, 0x1000u);
}

TEST(HotkeyRecorder, AKeyThatWouldTakeACharacterBeepsAndKeepsRecording) {
  // Without a modifier, or with Shift alone on a letter, digit or punctuation
  // key: every program would lose that character.
  const std::pair<Qt::Key, Qt::KeyboardModifiers> refused[] = {
      {Qt::Key_K, Qt::NoModifier},
      {Qt::Key_A, Qt::ShiftModifier},
      {Qt::Key_Exclam, Qt::ShiftModifier},  // Shift+1
      {Qt::Key_Question, Qt::ShiftModifier},
      {Qt::Key_BracketLeft, Qt::ShiftModifier},
      {Qt::Key_5, Qt::ShiftModifier | Qt::KeypadModifier},
  };
  for (const auto& [key, mods] : refused) {
    RecorderWindow w;
    w.button->startRecording();
    QTest::keyClick(w.field, key, mods);
    EXPECT_EQ(w.beeps, 1) << key;
    EXPECT_TRUE(w.button->isRecording()) << key;
    EXPECT_FALSE(w.captured) << key;
  }
  RecorderWindow w;
  w.button->startRecording();
  QTest::keyClick(w.field, Qt::Key_A, Qt::ShiftModifier);
  ASSERT_EQ(w.beeps, 1);
  // A modifier on its own is the start of a combination, not a mistake.
  QTest::keyPress(w.field, Qt::Key_Control, Qt::ShiftModifier);
  EXPECT_EQ(w.beeps, 1);
  QTest::keyClick(w.field, Qt::Key_K, Qt::ShiftModifier | Qt::ControlModifier);
  ASSERT_TRUE(w.captured);
  EXPECT_EQ(*w.captured, std::make_pair(40u, 0x1200u));
  EXPECT_EQ(w.field->text(), "");
}

// Another program-level window with a text field, as the launcher panel is.
struct OtherWindow {
  OtherWindow() {
    auto* layout = new QVBoxLayout(&window);
    field = new QLineEdit(&window);
    layout->addWidget(field);
    window.show();
  }
  QWidget window;
  QLineEdit* field;
};

// Shift+A as the platform delivers it, with its text.
void typeShiftA(QWidget* target) { QTest::sendKeyEvent(QTest::Click, target, Qt::Key_A, QStringLiteral("A"), Qt::ShiftModifier); }

TEST(HotkeyRecorder, OtherWindowsKeepTheirKeysWhileRecording) {
  RecorderWindow w;
  OtherWindow other;
  w.window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  w.button->startRecording();
  QTest::keyClicks(other.field, "ab");
  typeShiftA(other.field);
  EXPECT_EQ(other.field->text(), "abA");
  EXPECT_FALSE(w.captured);
  EXPECT_EQ(w.beeps, 0);
  EXPECT_TRUE(w.button->isRecording());
}

TEST(HotkeyRecorder, RecordingEndsWhenTheWindowHidesOrLosesTheKeyboardOrThePageChanges) {
  const std::pair<const char*, std::function<void(RecorderWindow&, OtherWindow&)>> ends[] = {
      {"window closed", [](RecorderWindow& w, OtherWindow&) { w.window.close(); }},
      {"window hidden", [](RecorderWindow& w, OtherWindow&) { w.window.hide(); }},
      {"another window active",
       [](RecorderWindow&, OtherWindow& o) {
         o.window.activateWindow();
         ASSERT_TRUE(QTest::qWaitForWindowActive(&o.window));
       }},
      {"page changed", [](RecorderWindow& w, OtherWindow&) { w.button->hide(); }},
  };
  for (const auto& [name, end] : ends) {
    RecorderWindow w;
    OtherWindow other;
    w.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window)) << name;
    w.button->startRecording();
    end(w, other);
    EXPECT_FALSE(w.button->isRecording()) << name;
    EXPECT_EQ(w.button->text(), "Ctrl+Alt+Space") << name;
    // Shift+A typed in the launcher afterwards is text, not a shortcut.
    typeShiftA(other.field);
    EXPECT_EQ(other.field->text(), "A") << name;
    EXPECT_FALSE(w.captured) << name;
    EXPECT_EQ(w.beeps, 0) << name;
  }
}

TEST(HotkeyRecorder, ShowsThePromptInTheUsersLanguage) {
  L10n chinese([] { return std::vector<std::string>{"zh-Hans"}; });
  chinese.apply("zh-Hans");
  for (auto [l10n, prompt] : {std::pair<const L10n*, QString>{&english(), "Press shortcut…"},
                              std::pair<const L10n*, QString>{&chinese, "请按下快捷键…"}}) {
    RecorderWindow w(*l10n);
    w.button->startRecording();
    EXPECT_EQ(w.button->text(), prompt);
  }
}

TEST(HotkeyRecorder, CancellingRestoresTheTitleAndReportsNothing) {
  // Escape, even with a modifier, and a second click both cancel.
  const std::function<void(RecorderWindow&)> cancels[] = {
      [](RecorderWindow& w) { QTest::keyClick(w.field, Qt::Key_Escape); },
      [](RecorderWindow& w) { QTest::keyClick(w.field, Qt::Key_Escape, Qt::ControlModifier); },
      [](RecorderWindow& w) { QTest::mouseClick(w.button, Qt::LeftButton); },
  };
  for (const auto& cancel : cancels) {
    RecorderWindow w;
    QTest::mouseClick(w.button, Qt::LeftButton);  // a click starts
    ASSERT_TRUE(w.button->isRecording());
    EXPECT_EQ(w.button->previousTitle(), "Ctrl+Alt+Space");
    cancel(w);
    EXPECT_FALSE(w.button->isRecording());
    EXPECT_EQ(w.button->text(), "Ctrl+Alt+Space");
    EXPECT_FALSE(w.captured);
    EXPECT_EQ(w.beeps, 0);
  }
}

TEST(HotkeyRecorder, AReloadStopsWithoutRestoringAndLetsKeysThroughAgain) {
  RecorderWindow w;
  w.button->startRecording();
  w.button->stopRecording(false);
  EXPECT_FALSE(w.button->isRecording());
  EXPECT_EQ(w.button->text(), "Press shortcut…");  // the reload writes the title next
  QTest::keyClicks(w.field, "ab");
  EXPECT_EQ(w.field->text(), "ab");
  EXPECT_FALSE(w.captured);
}

TEST(HotkeyRecorder, KeysTypedWhileRecordingNeverReachTheFocusedFieldOrAShortcut) {
  RecorderWindow w;
  int shortcutFired = 0;
  auto* shortcut = new QShortcut(QKeySequence("Ctrl+S"), &w.window);
  QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w.window));
  QTest::keyClick(w.field, Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(shortcutFired, 1);  // the shortcut works when idle

  w.button->startRecording();
  QTest::keyClicks(w.field, "xyz");
  EXPECT_EQ(w.field->text(), "");
  EXPECT_EQ(w.beeps, 3);
  // Through the window, as the platform delivers it.
  QTest::keyClick(w.window.windowHandle(), Qt::Key_Q);
  EXPECT_EQ(w.field->text(), "");
  QTest::keyClick(w.field, Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(shortcutFired, 1);
  ASSERT_TRUE(w.captured);
  EXPECT_EQ(*w.captured, std::make_pair(1u, 0x1000u));

  QTest::keyClicks(w.field, "ok");
  EXPECT_EQ(w.field->text(), "ok");
}

TEST(HotkeyRecorder, DestroyingTheButtonWhileRecordingReleasesTheKeyboard) {
  RecorderWindow w;
  w.button->startRecording();
  delete w.button;
  QTest::keyClicks(w.field, "hi");
  EXPECT_EQ(w.field->text(), "hi");
  EXPECT_EQ(w.beeps, 0);
}

}  // namespace
}  // namespace tessarin
