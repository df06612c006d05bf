#pragma once
// The status item (tray icon) and its menu. The menu is a plain model so that
// its contents are testable; the tray backend turns it into a QMenu.
#include <QColor>
#include <QIcon>
#include <QRectF>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QKeyCombination;
class QMenu;
class QPainter;

namespace tessarin::platform {

// Draws an item's symbol into a square; `textColor` is the menu's text colour
// for the item's state, which symbols without a colour of their own take.
using SymbolPainter = std::function<void(QPainter& painter, const QRectF& rect, const QColor& textColor)>;

struct MenuItem {
  enum class Kind { Action, Separator, SectionHeader, Submenu };
  Kind kind = Kind::Action;
  std::string id;       // stable name for tests and lookups
  std::string title;
  bool enabled = true;
  bool checked = false;
  bool checkable = false;
  std::string shortcut;  // shown key combination, Linux spelling ("Ctrl+Q"); may be empty
  std::string badge;     // short text shown after the title; may be empty
  std::string iconName;  // freedesktop icon name; may be empty
  // A drawn symbol, used before iconName: its name, its own colour (invalid:
  // the menu's text colour) and how it is drawn. Checkable items show their
  // check mark instead.
  std::string symbol;
  QColor symbolColor;
  SymbolPainter paintSymbol;
  std::vector<MenuItem> children;  // Submenu only
  std::function<void()> onTrigger;

  static MenuItem action(std::string id, std::string title, std::function<void()> fn = {});
  static MenuItem separator();
  static MenuItem header(std::string title);
  static MenuItem submenu(std::string id, std::string title, std::vector<MenuItem> children);
};

struct MenuModel {
  std::vector<MenuItem> items;
  // Depth-first search by id; nullptr when absent.
  MenuItem* find(const std::string& id);
  const MenuItem* find(const std::string& id) const;
};

class StatusItem {
 public:
  virtual ~StatusItem() = default;
  // True when a tray host is there to show the item.
  virtual bool isHostAvailable() const = 0;
  virtual void setIcon(const QIcon& icon) = 0;
  virtual void setToolTip(const std::string& text) = 0;
  virtual void setMenu(MenuModel model) = 0;
  // Runs before each opening of the menu, so its owner can refresh it.
  virtual void setAboutToShow(std::function<void()> fn) = 0;
  virtual void setOnActivated(std::function<void()> fn) = 0;  // left click
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual bool isVisible() const = 0;
};

// Shows a menu model in a QMenu. A model of the same items (kinds and ids)
// as the last one updates the menu's actions in place, so an open menu stays
// open; another rebuilds it. Chosen items run one event-loop turn later.
class ModelMenu {
 public:
  explicit ModelMenu(QMenu* menu);  // not owned; outlives this object
  ~ModelMenu();
  ModelMenu(const ModelMenu&) = delete;
  ModelMenu& operator=(const ModelMenu&) = delete;
  void setModel(MenuModel model);
  QMenu* menu() const { return menu_; }

 private:
  void apply(QAction* action, const MenuItem& item);
  void build(QMenu* menu, const std::vector<MenuItem>& items);
  void update(const std::vector<MenuItem>& items, std::size_t& next);
  // A key press in an open menu that is an item's shortcut: the menus close
  // and that item runs. True when one did.
  bool runShortcut(const QKeyCombination& keys);
  class KeyFilter;
  QMenu* menu_;
  std::unique_ptr<KeyFilter> keyFilter_;
  std::string shape_;
  std::vector<QAction*> actions_;  // depth first, one per item
  std::vector<QMenu*> submenus_;
  std::vector<std::function<void()>> triggers_;
};

// QSystemTrayIcon + QMenu. Needs a QApplication.
std::unique_ptr<StatusItem> makeTrayStatusItem();


}  // namespace tessarin::platform
