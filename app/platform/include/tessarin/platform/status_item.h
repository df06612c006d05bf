#pragma once
// The status item (tray icon) and its menu. The menu is a plain model so that
// its contents are testable; the tray backend turns it into a QMenu.
#include <QIcon>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessarin::platform {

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

// QSystemTrayIcon + QMenu. Needs a QApplication.
std::unique_ptr<StatusItem> makeTrayStatusItem();


}  // namespace tessarin::platform
