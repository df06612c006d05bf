// A menu model shown in a QMenu: texts with their key or badge column, the
// look of each kind of item, updates in place, and chosen items running
// after the menu is done with the click.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPointer>

#include "tessarin/platform/status_item.h"

namespace tessarin::platform {
namespace {

// The program's application is a widget one (test_application.cpp).
bool haveWidgets() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

MenuModel sample(int* chosen) {
  MenuModel m;
  auto toggle = MenuItem::action("toggle", "Show Tessarin", [chosen] { ++*chosen; });
  toggle.shortcut = "Alt+Space";
  toggle.symbol = "magnifyingglass";
  toggle.paintSymbol = [](QPainter& p, const QRectF& r, const QColor& c) { p.fillRect(r, c); };
  m.items.push_back(toggle);
  auto clip = MenuItem::action("clipboard", "Clipboard History");
  clip.badge = "Off";
  m.items.push_back(clip);
  m.items.push_back(MenuItem::separator());
  m.items.push_back(MenuItem::header("Status & Controls"));
  auto enable = MenuItem::action("enable", "Enable Window Switcher");
  enable.checkable = true;
  enable.checked = true;
  enable.paintSymbol = toggle.paintSymbol;
  auto sub = MenuItem::submenu("switcher", "Window Switcher", {enable});
  sub.badge = "Ready";
  m.items.push_back(sub);
  return m;
}

TEST(ModelMenu, ShowsKeysBadgesHeadersAndChecks) {
  ASSERT_TRUE(haveWidgets());
  QMenu menu;
  ModelMenu mm(&menu);
  int chosen = 0;
  mm.setModel(sample(&chosen));
  const auto acts = menu.actions();
  ASSERT_EQ(acts.size(), 5);
  EXPECT_EQ(acts[0]->text(), "Show Tessarin\tAlt+Space");
  EXPECT_EQ(acts[0]->shortcut(), QKeySequence("Alt+Space"));
  EXPECT_FALSE(acts[0]->icon().isNull());
  EXPECT_EQ(acts[1]->text(), "Clipboard History\tOff");
  EXPECT_TRUE(acts[2]->isSeparator());
  EXPECT_EQ(acts[3]->text(), "Status && Controls");  // '&' is no mnemonic
  EXPECT_FALSE(acts[3]->isEnabled());
  EXPECT_TRUE(acts[3]->font().bold());
  ASSERT_NE(acts[4]->menu(), nullptr);
  EXPECT_EQ(acts[4]->text(), "Window Switcher\tReady");
  const auto subActs = acts[4]->menu()->actions();
  ASSERT_EQ(subActs.size(), 1);
  EXPECT_TRUE(subActs[0]->isCheckable());
  EXPECT_TRUE(subActs[0]->isChecked());
  EXPECT_TRUE(subActs[0]->icon().isNull());  // the check mark shows instead of the symbol
}

TEST(ModelMenu, SameItemsUpdateInPlaceOthersRebuild) {
  ASSERT_TRUE(haveWidgets());
  QMenu menu;
  ModelMenu mm(&menu);
  int chosen = 0;
  mm.setModel(sample(&chosen));
  QPointer<QAction> first = menu.actions()[0];
  QPointer<QMenu> sub = menu.actions()[4]->menu();
  MenuModel changed = sample(&chosen);
  changed.items[0].title = "Hide Tessarin";
  changed.items[4].badge = "Off";
  changed.items[4].children[0].checked = false;
  mm.setModel(changed);
  EXPECT_EQ(menu.actions()[0], first.data());
  EXPECT_EQ(first->text(), "Hide Tessarin\tAlt+Space");
  EXPECT_EQ(menu.actions()[4]->menu(), sub.data());
  EXPECT_EQ(menu.actions()[4]->text(), "Window Switcher\tOff");
  EXPECT_FALSE(sub->actions()[0]->isChecked());

  changed.items.push_back(MenuItem::action("quit", "Quit Tessarin"));
  mm.setModel(changed);
  EXPECT_EQ(menu.actions().size(), 6);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(sub.isNull());  // the old submenu is gone, not piled up
}

TEST(ModelMenu, AChosenItemRunsLaterAndMayRebuildTheMenu) {
  ASSERT_TRUE(haveWidgets());
  QMenu menu;
  ModelMenu mm(&menu);
  int chosen = 0;
  MenuModel m = sample(&chosen);
  m.items[0].onTrigger = [&] {
    ++chosen;
    MenuModel other;
    other.items.push_back(MenuItem::action("only", "Only"));
    mm.setModel(other);  // deletes the action that was chosen
  };
  mm.setModel(m);
  menu.actions()[0]->trigger();
  EXPECT_EQ(chosen, 0);
  QCoreApplication::processEvents();
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(menu.actions().size(), 1);
}

TEST(ModelMenu, ShortcutsShownBesideItemsActWhileTheMenuIsOpen) {
  ASSERT_TRUE(haveWidgets());
  QMenu menu;
  ModelMenu mm(&menu);
  std::vector<std::string> ran;
  MenuModel m;
  auto settings = MenuItem::action("settings", "Settings…", [&] { ran.push_back("settings"); });
  settings.shortcut = "Ctrl+,";
  auto quit = MenuItem::action("quit", "Quit", [&] { ran.push_back("quit"); });
  quit.shortcut = "Ctrl+Q";
  auto off = MenuItem::action("off", "Unavailable", [&] { ran.push_back("off"); });
  off.shortcut = "Ctrl+U";
  off.enabled = false;
  auto deep = MenuItem::action("deep", "Deep", [&] { ran.push_back("deep"); });
  deep.shortcut = "Ctrl+D";
  m.items = {settings, quit, off, MenuItem::submenu("sub", "More", {deep})};
  mm.setModel(m);
  menu.popup(QPoint(10, 10));
  auto press = [](QWidget* to, int key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(to, &e);
  };
  press(&menu, Qt::Key_Comma, Qt::ControlModifier);
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, std::vector<std::string>{"settings"});
  EXPECT_FALSE(menu.isVisible());  // the menu closes for the item
  // Disabled items and chords no item names do nothing; a submenu's own
  // items answer in it too.
  menu.popup(QPoint(10, 10));
  press(&menu, Qt::Key_U, Qt::ControlModifier);
  press(&menu, Qt::Key_J, Qt::ControlModifier);
  press(menu.actions()[3]->menu(), Qt::Key_D, Qt::ControlModifier);
  press(&menu, Qt::Key_Q, Qt::ControlModifier);
  QCoreApplication::processEvents();
  EXPECT_EQ(ran, (std::vector<std::string>{"settings", "deep", "quit"}));
}

}  // namespace
}  // namespace tessarin::platform
