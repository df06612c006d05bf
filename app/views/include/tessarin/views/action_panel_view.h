#pragma once
// The action panel: a small card inside the launcher panel listing the
// actions of the selected hit under its title, with a filter field. The
// destructive actions come last, behind one separator. Actions that ask for
// confirmation are chosen twice: the first Return shows a warning banner and
// marks the row. The view reports the chosen action and the wish to close
// through two callbacks; what an action does is not its business.
//
// Geometry is kept in the card's own coordinates (points, origin at the
// bottom-left) by pure functions and flipped only when applied.
#include <QListView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/values.h"
#include "tessarin/views/controls.h"

class QLineEdit;
class QPropertyAnimation;

namespace tessarin {

class ThemeManager;

// ---- pure rules ----------------------------------------------------------------

struct ActionDisplayRow {
  enum class Kind { action, separator };
  Kind kind = Kind::action;
  int actionIndex = -1;  // into the filtered actions; -1 for the separator
  friend bool operator==(const ActionDisplayRow&, const ActionDisplayRow&) = default;
};

// The non-destructive actions in order, then (behind one separator, only
// when both groups have actions) the destructive ones; with the map from
// action index to row.
struct ActionRows {
  std::vector<ActionDisplayRow> rows;
  std::map<int, int> rowOfAction;
};
ActionRows actionDisplayRows(const std::vector<ActionItem>& filtered);
// The action indices of the action rows, top to bottom.
std::vector<int> actionRowOrder(const std::vector<ActionDisplayRow>& rows);
// The actions whose lower-cased title or subtitle contains the filter text
// trimmed of spaces and tabs and lower-cased, in their order; all of them
// for an empty filter.
std::vector<ActionItem> filterActions(const std::vector<ActionItem>& all, const std::string& filter);
// The action a filter selects among the filtered ones laid out in `rows`:
// the first in display order whose own title matches, else the first in
// display order (0 when there is none).
int filteredSelection(const std::vector<ActionItem>& filtered, const std::vector<ActionDisplayRow>& rows,
                      const std::string& filter);
// The shortcut hint a key press matches ("Ctrl+M", "Ctrl+Shift+C",
// "Ctrl+Backspace", "Alt+↵", "Tab"); empty for the keys that belong to
// the filter field (typing, Backspace, Return on the selected row).
std::string actionShortcutText(int key, Qt::KeyboardModifiers mods);
// The header: the hit's title trimmed of white space and line breaks, else
// the fallback.
std::string actionPanelHeader(const std::string& hitTitle, const std::string& fallback);

struct ActionPanelLayout {
  Frame headerLabel, filterBox, filterIcon, filterField, headerDivider;
  Frame banner, bannerIcon, bannerLabel;
  Frame scroll, emptyLabel;
};
ActionPanelLayout layoutActionPanel(double width, double height, bool bannerShown);

// Inside an action row of width w (at least 120 is used) and height 33.
struct ActionCellLayout {
  Frame icon, title;
  bool pillShown = false, hintShown = false;
  Frame pill, hint;
};
ActionCellLayout layoutActionCell(double width, bool pending, double pillTextWidth, double hintTextWidth);

// ---- the view ----------------------------------------------------------------

class ActionPanelView : public QWidget {
 public:
  // The texts it shows; the keyed ones come from the program's language.
  struct Texts {
    QString headerFallback = "Actions";
    QString filterPlaceholder = "Filter actions…";
    QString noMatches = "No matching actions";
    QString pendingPill = "Press ↵ to confirm";
    // The banner's text for an action's title.
    std::function<QString(const QString& title)> confirmHint;
  };

  explicit ActionPanelView(QWidget* parent = nullptr, ThemeManager* theme = nullptr);
  ~ActionPanelView() override;

  std::function<void(const ActionItem&)> onExecuteAction;
  std::function<void()> onDismiss;

  void setTexts(Texts texts);
  // Fills the view with the hit's actions, shows it (fading in) and gives the
  // filter field the keyboard.
  void show(const std::vector<ActionItem>& actions, const std::string& hitTitle);
  // Ends a running fade at full opacity.
  void finishFade();
  void applyTheme();

  // ---- state
  std::vector<ActionItem> allActions;
  std::vector<ActionItem> filteredActions;
  std::vector<ActionDisplayRow> displayRows;
  std::map<int, int> actionIndexToDisplayRow;
  int selectedIndex = 0;
  std::optional<std::string> pendingConfirmationActionId;

  // ---- operations
  void applyFilter();
  void selectAction(int actionIndex, bool scroll);
  void moveSelection(int delta);
  void executeSelected();
  // Escape in the filter field: a pending confirmation is cancelled, else
  // the view asks to be dismissed.
  void escapePressed();
  // Clears a pending confirmation and hides its banner (7 callers).
  void clearConfirmation();
  // The filtered action whose shortcut hint is `shortcut`; -1 for none.
  int indexOfShortcut(const std::string& shortcut) const;

  // ---- parts (for the controller and tests)
  TextLabel* headerTargetLabel = nullptr;
  QLineEdit* filterField = nullptr;
  QListView* tableView = nullptr;
  TextLabel* emptyFilterLabel = nullptr;
  QWidget* confirmBannerBox = nullptr;
  TextLabel* confirmBanner = nullptr;
  QWidget* filterBox = nullptr;
  SeparatorView* headerDivider = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Model;
  class Delegate;
  void rebuildRows();
  void reload();
  void relayout();
  void selectFirst(bool scroll);
  bool isBannerShown() const;
  int firstInDisplayOrder() const;

  ThemeManager* theme_;
  Texts texts_;
  Model* model_ = nullptr;
  SymbolView* filterIcon_ = nullptr;
  SymbolView* confirmIcon_ = nullptr;
  QPointer<QPropertyAnimation> fade_;
  bool reloading_ = false;
};

}  // namespace tessarin
