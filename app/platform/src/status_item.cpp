#include "tessarin/platform/status_item.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tessarin::platform {

MenuItem MenuItem::action(std::string id, std::string title, std::function<void()> fn) {
  MenuItem m;
  m.id = std::move(id);
  m.title = std::move(title);
  m.onTrigger = std::move(fn);
  return m;
}

MenuItem MenuItem::separator() {
  MenuItem m;
  m.kind = Kind::Separator;
  return m;
}

MenuItem MenuItem::header(std::string title) {
  MenuItem m;
  m.kind = Kind::SectionHeader;
  m.title = std::move(title);
  m.enabled = false;
  return m;
}

MenuItem MenuItem::submenu(std::string id, std::string title, std::vector<MenuItem> children) {
  MenuItem m;
  m.kind = Kind::Submenu;
  m.id = std::move(id);
  m.title = std::move(title);
  m.children = std::move(children);
  return m;
}

namespace {
template <class Item>
Item* findIn(std::vector<Item>& items, const std::string& id) {
  for (auto& it : items) {
    if (!id.empty() && it.id == id) return &it;
    if (auto* c = findIn(it.children, id)) return c;
  }
  return nullptr;
}
}  // namespace

MenuItem* MenuModel::find(const std::string& id) { return findIn(items, id); }
const MenuItem* MenuModel::find(const std::string& id) const {
  return findIn(const_cast<std::vector<MenuItem>&>(items), id);
}

namespace {

void fillMenu(QMenu* menu, const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    QString title = QString::fromStdString(item.title);
    if (!item.badge.empty()) title += "  " + QString::fromStdString(item.badge);
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        menu->addSeparator();
        break;
      case MenuItem::Kind::SectionHeader:
        menu->addSection(title);
        break;
      case MenuItem::Kind::Submenu: {
        QMenu* sub = menu->addMenu(title);
        sub->setEnabled(item.enabled);
        if (!item.iconName.empty()) sub->setIcon(QIcon::fromTheme(QString::fromStdString(item.iconName)));
        fillMenu(sub, item.children);
        break;
      }
      case MenuItem::Kind::Action: {
        QAction* a = menu->addAction(title);
        a->setObjectName(QString::fromStdString(item.id));
        a->setEnabled(item.enabled);
        a->setCheckable(item.checkable || item.checked);
        a->setChecked(item.checked);
        if (!item.shortcut.empty()) {
          a->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
          a->setShortcutVisibleInContextMenu(true);
        }
        if (!item.iconName.empty()) a->setIcon(QIcon::fromTheme(QString::fromStdString(item.iconName)));
        if (item.onTrigger) {
          auto fn = item.onTrigger;
          QObject::connect(a, &QAction::triggered, a, [fn] { fn(); });
        }
        break;
      }
    }
  }
}

class TrayStatusItem final : public StatusItem {
 public:
  TrayStatusItem() {
    tray_.setContextMenu(&menu_);
    QObject::connect(&menu_, &QMenu::aboutToShow, &menu_, [this] {
      if (aboutToShow_) aboutToShow_();
    });
    QObject::connect(&tray_, &QSystemTrayIcon::activated, &tray_, [this](QSystemTrayIcon::ActivationReason r) {
      if (r == QSystemTrayIcon::Trigger && onActivated_) onActivated_();
    });
  }
  bool isHostAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void setIcon(const QIcon& icon) override { tray_.setIcon(icon); }
  void setToolTip(const std::string& text) override { tray_.setToolTip(QString::fromStdString(text)); }
  void setMenu(MenuModel model) override {
    // Rebuilt in place: the menu object stays the one the tray knows.
    menu_.clear();
    model_ = std::move(model);
    fillMenu(&menu_, model_.items);
  }
  void setAboutToShow(std::function<void()> fn) override { aboutToShow_ = std::move(fn); }
  void setOnActivated(std::function<void()> fn) override { onActivated_ = std::move(fn); }
  void show() override { tray_.show(); }
  void hide() override { tray_.hide(); }
  bool isVisible() const override { return tray_.isVisible(); }

 private:
  QMenu menu_;
  QSystemTrayIcon tray_;
  MenuModel model_;
  std::function<void()> aboutToShow_;
  std::function<void()> onActivated_;
};

}  // namespace

std::unique_ptr<StatusItem> makeTrayStatusItem() { return std::make_unique<TrayStatusItem>(); }

}  // namespace tessarin::platform
