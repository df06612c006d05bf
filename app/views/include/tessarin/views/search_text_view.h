#pragma once
// The one-line search field of the launcher panel. It turns keys, typed
// scope prefixes and folder paths into launcher commands before the text
// system sees them, and reports every change of the query text with an
// input-method composing flag.
//
// Inside the panel the macOS Command shortcuts are Ctrl shortcuts, Option is
// Alt. The two Control bindings become: Control-N (move down) stays on Ctrl+N
// and also answers to Super+N; Control-P (move up) is Super+P, because Ctrl+P
// toggles the split preview.
#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "tessarin/values.h"

namespace tessarin {

class SearchTextView : public QLineEdit {
  Q_OBJECT
 public:
  struct KeyAction {
    enum class Kind {
      enterPathScope,  // payload: text
      quickSelect,     // payload: index 0...8
      enterFileScopeEmptySpace,
      enterCommandScopePrefix,
      enterClipboardScope,
      enterContentScope,
      enterBrowserScope,
      enterSnippetScope,
      enterWindowScope,
      enterWorkspaceScope,
      promoteToFileScope,
      exitScopeBackspace,
      escapePressed,
      enterPressed,
      secondaryEnterPressed,
      alternateEnterPressed,
      plainTextEnterPressed,
      tabPressed,
      copyPrimary,
      toggleActionPanel,
      toggleFloatingQuickLook,
      toggleSplitPreview,
      cycleWindowLayout,
      toggleDiagnostics,
      toggleScoreBreakdown,
      resetPanelLayout,
      openPreferences,
      moveUp,
      moveDown,
      shortShiftPreview,
      minimizeSelectedWindow,  // Ctrl+M on a window hit
    };
    Kind kind = Kind::escapePressed;
    std::string text;  // enterPathScope
    int index = 0;     // quickSelect

    static KeyAction of(Kind k) { return KeyAction{k, {}, 0}; }
    static KeyAction path(std::string t) { return KeyAction{Kind::enterPathScope, std::move(t), 0}; }
    static KeyAction select(int i) { return KeyAction{Kind::quickSelect, {}, i}; }
    friend bool operator==(const KeyAction&, const KeyAction&) = default;
  };
  static const char* kindName(KeyAction::Kind k);

  // The modifier bits the key rules test (command, option, control, shift).
  enum Modifier : unsigned { shift = 1, control = 2, option = 4, command = 8 };

  // The text no typed text equals; makes the next report count as new.
  static const std::string kSentinel;

  explicit SearchTextView(QWidget* parent = nullptr);

  std::function<void(const std::string& text, bool isComposing)> onQueryChanged;
  std::function<void(const KeyAction&)> onKeyAction;
  SearchScope currentScope = SearchScope::default_;
  bool shiftPressedAlone = false;
  std::optional<std::string> shiftDownInputSourceId;
  std::string lastEmittedText = kSentinel;
  bool lastEmittedComposing = false;

  // The keyboard input source's identifier; the default reads the input
  // method's locale. Tests replace it.
  std::function<std::optional<std::string>()> currentInputSourceId;
  // Runs fn on the main thread after ms milliseconds; tests replace it.
  std::function<void(int ms, std::function<void()> fn)> scheduleAfter;

  // Placeholder language; English exactly when the effective language is "en".
  void setEnglish(bool english);
  static QString placeholderFor(SearchScope scope, bool english);
  void refreshPlaceholder();

  bool hasMarkedText() const { return !preedit_.isEmpty(); }
  // The text with any composing (marked) text in place, as the user sees it.
  QString fullText() const;
  void resetEmitted() {
    lastEmittedText = kSentinel;
    lastEmittedComposing = false;
  }
  // Sets the text without running the prefix and path rules.
  void setTextSilently(const QString& t);

  void emitQuery();
  void handleTextChange();
  // The rules' modifier bits of a Qt event's modifiers.
  static unsigned modifierSet(Qt::KeyboardModifiers m);
  // The window system's time of the last key pressed or released here; a
  // window opened by that key asks for the keyboard with it.
  std::uint32_t lastKeyTime() const { return lastKeyTime_; }

 protected:
  bool event(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;

 private:
  std::optional<KeyAction> actionForKey(QKeyEvent* e) const;
  void handleModifierKey(QKeyEvent* e, bool pressed);
  void report(const KeyAction& a);

  QString preedit_;
  std::uint32_t lastKeyTime_ = 0;
  bool english_ = true;
  bool inTextChange_ = false;
};

// The scope prefix that begins a text (matched after lower-casing) and the
// action it gives; the rest is the text after the prefix.
struct PrefixMatch {
  SearchTextView::KeyAction::Kind action;
  std::string rest;
};
std::optional<PrefixMatch> matchScopePrefix(std::string_view text);
// "/" or "~" alone, or a text beginning with "/" or "~/".
bool looksLikePath(std::string_view text);
// The query as reported: zero-width spaces removed, and while composing the
// apostrophes that pinyin input methods put between syllables.
std::string reportedQuery(std::string_view text, bool composing);

}  // namespace tessarin
