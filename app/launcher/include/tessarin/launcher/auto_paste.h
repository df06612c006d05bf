#pragma once
// Pasting what the clipboard holds into the window the user came from: the
// window is brought back, Ctrl+V (Shift+Ctrl+V in terminals) is typed once
// the keys of the triggering shortcut are up, and the caret can then step
// left into an expanded snippet. Terminals without a clipboard paste key
// (xterm, rxvt) get the text as the mouse selection and Shift+Insert; the
// user's selection is put back afterwards. Nothing is typed while typing is
// private (another program holds the keyboard, a password field has it).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/clipboard.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/logging.h"

namespace tessarin {

namespace platform {
class Capabilities;
class SyntheticInput;
class WindowFocus;
}  // namespace platform

namespace launcher {

// Whether a window's WM_CLASS names (instance, class) belong to a terminal,
// where Ctrl+V means something else and Shift+Ctrl+V pastes.
bool isTerminalWindowClass(const std::vector<std::string>& wmClass);
// Terminals that bind no key to pasting the clipboard, only Shift+Insert to
// pasting the mouse selection (Shift+Ctrl+V there is a literal ^V).
bool pastesOnlyTheSelection(const std::vector<std::string>& wmClass);

}  // namespace launcher

class AutoPaster {
 public:
  struct Deps {
    platform::MainDispatcher& dispatcher;
    platform::SyntheticInput* input = nullptr;
    platform::WindowFocus* focus = nullptr;
    platform::Capabilities* capabilities = nullptr;
    // True while typing is private; nothing is typed then. Default: never.
    std::function<bool()> secureInput;
    // Reads the clipboard and lends its text to the mouse selection for
    // terminals that paste only that; without it they are given up on.
    platform::Clipboard* clipboard = nullptr;
    // Where a read that missed its bound is said.
    platform::Logger logger = platform::Logger("com.tessarin.app", "AutoPaste");
  };

  static constexpr platform::Millis kRequestedDelayMs = 60;
  static constexpr platform::Millis kMinDelayMs = 30;
  static constexpr platform::Millis kCaretDelayMs = 36;
  static constexpr int kMaxCaretSteps = 128;
  // How long the paste waits for Shift, Alt and Super to be let go, and how
  // often it looks.
  static constexpr platform::Millis kModifierWaitMs = 500;
  static constexpr platform::Millis kModifierPollMs = 10;
  // How long the pasted text stays the mouse selection before the user's
  // own selection is put back.
  static constexpr platform::Millis kSelectionRestoreMs = 200;
  // The most of a text pasted through the mouse selection, and of the
  // user's selection kept to be put back.
  static constexpr std::size_t kMaxSelectionText = 1u << 20;

  explicit AutoPaster(Deps deps);
  ~AutoPaster();
  AutoPaster(const AutoPaster&) = delete;
  AutoPaster& operator=(const AutoPaster&) = delete;

  // Whether a paste could be typed now (input trusted and available, typing
  // not private).
  bool canPaste();
  // Schedules a paste into `target` (brought to the front first while the
  // window manager still lists it; 0: whatever window has the keyboard
  // then). `targetIsOurs`: the window is this program's, so nothing is
  // activated. False when pasting is not possible now. A paste given up
  // later (the keys stayed down, typing became private) calls `gaveUp`. A
  // new paste replaces one still waiting.
  bool paste(std::uint32_t target, bool targetIsOurs, platform::Millis delayMs, int caretSteps,
             std::function<void()> gaveUp);
  // A paste scheduled, or reading what it pastes.
  bool isPending() const;
  // Drops a paste not typed yet (the panel came back meanwhile): `gaveUp`
  // runs, since the content stays on the clipboard untyped.
  void cancel();

 private:
  void tryType();
  void giveUp();
  void typed();
  bool secure() const;
  void typeThroughSelection();
  void restoreSelection();

  Deps d_;
  std::unique_ptr<platform::Timer> timer_;
  std::unique_ptr<platform::Timer> restoreTimer_;
  std::optional<std::string> selectionBefore_;
  int caretSteps_ = 0;
  platform::Millis waitingSince_ = -1;
  std::function<void()> gaveUp_;
  int pasteId_ = 0;  // the paste whose reads may still type
  bool reading_ = false;
  std::unique_ptr<platform::SelectionTextFetcher> fetcher_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
