// The action panel's rows, filter, moving, confirmation and keys, offscreen.
#include "tessarin/views/action_panel_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "views_test_app.h"

using namespace tessarin;
using Kind = ActionDisplayRow::Kind;

namespace {

ActionItem action(std::string id, std::string title, bool destructive = false, bool confirm = false,
                  std::string subtitle = {}, std::string hint = {}) {
  return ActionItem(std::move(id), std::move(title), std::move(subtitle), std::move(hint), "doc", "target",
                    confirm, destructive);
}

std::vector<Kind> kinds(const std::vector<ActionDisplayRow>& rows) {
  std::vector<Kind> out;
  for (const auto& r : rows) out.push_back(r.kind);
  return out;
}

// A view inside a host window, as the launcher panel holds it.
struct Host {
  Host() {
    window.resize(400, 420);
    view = new ActionPanelView(&window);
    view->setGeometry(40, 20, 324, 340);
    view->onExecuteAction = [this](const ActionItem& a) { executed.push_back(a.actionId); };
    view->onDismiss = [this] { ++dismissed; };
    window.show();
  }
  void key(int k, Qt::KeyboardModifiers m = Qt::NoModifier, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, k, m, text);
    QApplication::sendEvent(view->filterField, &e);
  }
  void type(const QString& text) {
    for (QChar ch : text) key(0, Qt::NoModifier, QString(ch));
  }
  std::string selected() const {
    return view->filteredActions[static_cast<std::size_t>(view->selectedIndex)].actionId;
  }
  // The row the table shows selected.
  int tableRow() const {
    const auto rows = view->tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
  }
  QApplication& app = tessarin::testing::viewsApp();
  QWidget window;
  ActionPanelView* view = nullptr;
  std::vector<std::string> executed;
  int dismissed = 0;
};

const std::vector<ActionItem> kMixed{
    action("act:open", "Open", false, false, "", "↵"),
    action("act:move_to_trash", "Move to Trash", true, true, "delete the file", "Ctrl+⌫"),
    action("act:copy_path", "Copy Path", false, false, "full location on disk"),
    action("act:force_quit_app", "Force Quit", true, false),
};

}  // namespace

TEST(ActionPanelView, DestructiveActionsComeLastBehindOneSeparator) {
  struct Case {
    std::vector<ActionItem> actions;
    std::vector<Kind> rows;
    std::vector<int> order;
  };
  const std::vector<Case> cases{
      {{action("a", "A"), action("b", "B")}, {Kind::action, Kind::action}, {0, 1}},
      {{action("a", "A", true), action("b", "B", true)}, {Kind::action, Kind::action}, {0, 1}},
      {kMixed, {Kind::action, Kind::action, Kind::separator, Kind::action, Kind::action}, {0, 2, 1, 3}},
      {{}, {}, {}},
  };
  for (const auto& c : cases) {
    const ActionRows r = actionDisplayRows(c.actions);
    EXPECT_EQ(kinds(r.rows), c.rows);
    EXPECT_EQ(actionRowOrder(r.rows), c.order);
    for (const auto& [index, row] : r.rowOfAction) EXPECT_EQ(r.rows[static_cast<std::size_t>(row)].actionIndex, index);
  }
  Host h;
  h.view->show(kMixed, "report.pdf");
  EXPECT_EQ(h.view->tableView->model()->rowCount(), 5);  // the table shows the rows
  EXPECT_EQ(h.selected(), "act:open");
  EXPECT_EQ(h.tableRow(), 0);
  EXPECT_EQ(h.view->headerTargetLabel->text(), "report.pdf");
}

TEST(ActionPanelView, FilterMatchesTitlesAndSubtitlesAndSelectsTheFirst) {
  struct Case {
    std::string filter;
    std::vector<std::string> shown;
    std::vector<Kind> rows;
  };
  const std::vector<Case> cases{
      {"", {"act:open", "act:move_to_trash", "act:copy_path", "act:force_quit_app"}, {}},
      {"   \t ", {"act:open", "act:move_to_trash", "act:copy_path", "act:force_quit_app"}, {}},
      {"LOCATION", {"act:copy_path"}, {Kind::action}},  // a word of the subtitle, which is not shown
      {"  delete ", {"act:move_to_trash"}, {Kind::action}},
      {"force", {"act:force_quit_app"}, {Kind::action}},  // only a destructive one: no separator
      {"zzz", {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ids;
    for (const auto& a : filterActions(kMixed, c.filter)) ids.push_back(a.actionId);
    EXPECT_EQ(ids, c.shown) << c.filter;
  }
  Host h;
  h.view->show(kMixed, "x");
  h.type("force");
  EXPECT_EQ(kinds(h.view->displayRows), std::vector<Kind>{Kind::action});
  EXPECT_EQ(h.selected(), "act:force_quit_app");
  EXPECT_EQ(h.tableRow(), 0);
  EXPECT_TRUE(h.view->emptyFilterLabel->isHidden());
  h.type("z");
  EXPECT_TRUE(h.view->filteredActions.empty());
  EXPECT_FALSE(h.view->emptyFilterLabel->isHidden());
  h.key(Qt::Key_Return);  // nothing to run
  EXPECT_TRUE(h.executed.empty());
}

TEST(ActionPanelView, UpAndDownWrapInDisplayOrder) {
  Host h;
  h.view->show(kMixed, "x");
  std::vector<std::string> down;
  for (int i = 0; i < 5; ++i) {
    h.key(Qt::Key_Down);
    down.push_back(h.selected());
  }
  // Display order: the safe actions, then the destructive ones; past the end, the first again.
  EXPECT_EQ(down, (std::vector<std::string>{"act:copy_path", "act:move_to_trash", "act:force_quit_app", "act:open",
                                            "act:copy_path"}));
  h.key(Qt::Key_Up);
  h.key(Qt::Key_Up);
  EXPECT_EQ(h.selected(), "act:force_quit_app");  // up from the first is the last
  EXPECT_EQ(h.tableRow(), 4);
}

TEST(ActionPanelView, ConfirmationTakesASecondReturnOnTheSameAction) {
  Host h;
  h.view->setTexts({"Actions", "Filter actions…", "No matching actions", "Press ↵ to confirm",
                    [](const QString& t) { return "Confirm " + t + "?"; }});
  h.view->show(kMixed, "x");
  const double listHeight = h.view->tableView->height();
  h.key(Qt::Key_Down);
  h.key(Qt::Key_Down);
  ASSERT_EQ(h.selected(), "act:move_to_trash");
  h.key(Qt::Key_Return);
  EXPECT_TRUE(h.executed.empty());
  EXPECT_EQ(h.view->pendingConfirmationActionId, "act:move_to_trash");
  EXPECT_FALSE(h.view->confirmBannerBox->isHidden());
  EXPECT_EQ(h.view->confirmBanner->text(), "Confirm Move to Trash?");
  EXPECT_EQ(h.view->tableView->height(), listHeight - 34);  // the list makes room for the banner
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.executed, std::vector<std::string>{"act:move_to_trash"});
  EXPECT_FALSE(h.view->pendingConfirmationActionId);
  EXPECT_TRUE(h.view->confirmBannerBox->isHidden());

  // Moving away and back asks again.
  h.executed.clear();
  h.key(Qt::Key_Return);
  h.key(Qt::Key_Down);
  h.key(Qt::Key_Up);
  EXPECT_FALSE(h.view->pendingConfirmationActionId);
  h.key(Qt::Key_Return);
  EXPECT_TRUE(h.executed.empty());
  EXPECT_EQ(h.view->pendingConfirmationActionId, "act:move_to_trash");
  // Typing a filter clears it too.
  h.type("m");
  EXPECT_FALSE(h.view->pendingConfirmationActionId);

  // An action without confirmation runs on the first Return.
  h.view->show(kMixed, "x");
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.executed, std::vector<std::string>{"act:open"});
}

TEST(ActionPanelView, EscapeCancelsAConfirmationBeforeItCloses) {
  Host h;
  h.view->show(kMixed, "x");
  h.key(Qt::Key_Down);
  h.key(Qt::Key_Down);
  h.key(Qt::Key_Return);
  ASSERT_TRUE(h.view->pendingConfirmationActionId);
  h.key(Qt::Key_Escape);
  EXPECT_FALSE(h.view->pendingConfirmationActionId);
  EXPECT_TRUE(h.view->confirmBannerBox->isHidden());
  EXPECT_EQ(h.dismissed, 0);
  EXPECT_EQ(h.selected(), "act:move_to_trash");  // the selection stays
  h.key(Qt::Key_Escape);
  EXPECT_EQ(h.dismissed, 1);
  // Ctrl+K closes; with another modifier it is a key for the field.
  h.key(Qt::Key_K, Qt::ControlModifier);
  EXPECT_EQ(h.dismissed, 2);
  h.key(Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, "K");
  EXPECT_EQ(h.dismissed, 2);
  EXPECT_TRUE(h.executed.empty());
}

TEST(ActionPanelView, HeaderFallbackDoubleClicksAndLayout) {
  Host h;
  h.view->setTexts({"更多操作", "筛选操作…", "无匹配操作", "再按 ↵ 确认", nullptr});
  h.view->show(kMixed, " \n\t ");
  EXPECT_EQ(h.view->headerTargetLabel->text(), "更多操作");
  EXPECT_EQ(h.view->filterField->placeholderText(), "筛选操作…");
  h.view->finishFade();
  QApplication::processEvents();
  // A double click on the separator does nothing; on an action it runs it.
  auto doubleClick = [&](int row) {
    const QRect r = h.view->tableView->visualRect(h.view->tableView->model()->index(row, 0));
    QMouseEvent e(QEvent::MouseButtonDblClick, QPointF(r.center()), QPointF(h.view->tableView->mapToGlobal(r.center())),
                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(h.view->tableView->viewport(), &e);
  };
  doubleClick(2);
  EXPECT_TRUE(h.executed.empty());
  doubleClick(1);
  EXPECT_EQ(h.executed, std::vector<std::string>{"act:copy_path"});

  // The frames of the card, origin bottom-left.
  const ActionPanelLayout L = layoutActionPanel(324, 340, false);
  EXPECT_EQ(L.headerLabel, (Frame{14, 314, 296, 16}));
  EXPECT_EQ(L.filterBox, (Frame{12, 278, 300, 28}));
  EXPECT_EQ(L.filterField, (Frame{27, 4, 266, 20}));
  EXPECT_EQ(L.scroll, (Frame{0, 8, 324, 260}));
  EXPECT_EQ(L.emptyLabel, (Frame{16, 129, 292, 18}));
  EXPECT_EQ(layoutActionPanel(324, 100, true).scroll, (Frame{0, 42, 324, 44}));
  const ActionCellLayout hint = layoutActionCell(324, false, 0, 30);
  EXPECT_EQ(hint.hint, (Frame{278, 8.5, 30, 16}));
  EXPECT_EQ(hint.title, (Frame{38, 8, 232, 17}));
  const ActionCellLayout pill = layoutActionCell(100, true, 50, 30);  // narrow rows count as 120 wide
  EXPECT_TRUE(pill.pillShown);
  EXPECT_FALSE(pill.hintShown);
  EXPECT_EQ(pill.pill, (Frame{46, 7, 60, 19}));
  EXPECT_EQ(pill.title.w, 60);
  EXPECT_EQ(layoutActionCell(324, false, 0, 0).title.w, 324 - 38 - 18);
}

namespace {

// The shapes of a file's and of a window's actions.
const std::vector<ActionItem> kFileActions{
    action("act:open", "Open", false, false, "/home/u/trashme.txt", "↵"),
    action("act:reveal_finder", "Show in File Manager", false, false, "/home/u/trashme.txt", "Ctrl+↵"),
    action("act:copy_path", "Copy Path", false, false, "/home/u/trashme.txt", "Ctrl+Shift+C"),
    action("act:move_to_trash", "Move to Trash", true, true, "Can be restored from Trash", "Ctrl+Backspace"),
};
const std::vector<ActionItem> kWindowActions{
    action("act:focus_window", "Focus Window", false, false, "Bring to front (auto-restores minimized/hidden)", "↵"),
    action("act:minimize_window", "Minimize / Restore Window", false, false, "Toggle window minimized state",
           "Ctrl+M"),
    action("act:close_window", "Close Window", true, false, "Send close request to window", "Ctrl+W"),
};

}  // namespace

TEST(ActionPanelView, AFilterSelectsTheRowItNamesNotOneFoundByItsSubtitle) {
  struct Case {
    const std::vector<ActionItem>* actions;
    QString filter;
    std::string selected;
    int tableRow;
  };
  const std::vector<Case> cases{
      {&kFileActions, "trash", "act:move_to_trash", 4},  // Open, Show and Copy Path match by the path
      {&kWindowActions, "minim", "act:minimize_window", 1},
      {&kFileActions, "PATH", "act:copy_path", 0},  // the only row that matches
      {&kFileActions, "home", "act:open", 0},  // only subtitles match: the first row
      {&kFileActions, "", "act:open", 0},
  };
  for (const auto& c : cases) {
    Host h;
    h.view->show(*c.actions, "x");
    h.type(c.filter);
    EXPECT_EQ(h.selected(), c.selected) << c.filter.toStdString();
    EXPECT_EQ(h.tableRow(), c.tableRow) << c.filter.toStdString();
  }
  // The named row keeps its place behind the separator, and asks first.
  Host h;
  h.view->show(kFileActions, "trashme.txt");
  h.type("trash");
  EXPECT_EQ(kinds(h.view->displayRows),
            (std::vector<Kind>{Kind::action, Kind::action, Kind::action, Kind::separator, Kind::action}));
  h.key(Qt::Key_Return);
  EXPECT_TRUE(h.executed.empty());
  EXPECT_FALSE(h.view->confirmBannerBox->isHidden());
  h.key(Qt::Key_Return);
  EXPECT_EQ(h.executed, std::vector<std::string>{"act:move_to_trash"});
}

TEST(ActionPanelView, EveryShortcutARowShowsRunsThatRow) {
  struct Case {
    int key;
    Qt::KeyboardModifiers mods;
    std::string text;
  };
  const auto ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier, alt = Qt::AltModifier;
  const std::vector<Case> cases{
      {Qt::Key_Backspace, ctrl, "Ctrl+Backspace"},
      {Qt::Key_Backspace, Qt::NoModifier, ""},  // erases the filter's last letter
      {Qt::Key_Return, ctrl, "Ctrl+↵"},
      {Qt::Key_Enter, alt, "Alt+↵"},
      {Qt::Key_Return, shift, "Shift+↵"},
      {Qt::Key_Return, Qt::NoModifier, ""},  // runs the selected row
      {Qt::Key_Tab, Qt::NoModifier, "Tab"},
      {Qt::Key_C, ctrl | shift, "Ctrl+Shift+C"},
      {Qt::Key_M, ctrl, "Ctrl+M"},
      {Qt::Key_M, shift, ""},
      {Qt::Key_M, ctrl | Qt::MetaModifier, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(actionShortcutText(c.key, c.mods), c.text) << c.text;

  Host h;
  h.view->show(kFileActions, "trashme.txt");
  // Ctrl+Backspace is Move to Trash's: it asks, and runs on the second press.
  h.key(Qt::Key_Backspace, ctrl);
  EXPECT_TRUE(h.executed.empty());
  EXPECT_EQ(h.selected(), "act:move_to_trash");
  EXPECT_FALSE(h.view->confirmBannerBox->isHidden());
  h.key(Qt::Key_Backspace, ctrl);
  EXPECT_EQ(h.executed, std::vector<std::string>{"act:move_to_trash"});
  // Ctrl+Return is Show in File Manager's, whatever is selected.
  h.view->show(kFileActions, "trashme.txt");
  h.key(Qt::Key_Return, ctrl);
  EXPECT_EQ(h.executed.back(), "act:reveal_finder");
  // Plain Backspace still edits the filter.
  h.view->show(kFileActions, "trashme.txt");
  h.type("co");
  h.key(Qt::Key_Backspace, Qt::NoModifier, "");
  EXPECT_EQ(h.view->filterField->text(), "c");
  EXPECT_EQ(h.executed.size(), 2u);
}
