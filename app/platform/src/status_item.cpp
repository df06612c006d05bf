#include "tessarin/platform/status_item.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QIconEngine>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVariant>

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

// An icon drawn on demand at whatever size the menu asks for, in the menu's
// text colour for the item's state.
class PaintedIconEngine final : public QIconEngine {
 public:
  explicit PaintedIconEngine(SymbolPainter paint) : paint_(std::move(paint)) {}
  void paint(QPainter* p, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const QPalette pal = QApplication::palette("QMenu");
    const QColor text = pal.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                  mode == QIcon::Selected ? QPalette::HighlightedText : QPalette::Text);
    p->save();
    paint_(*p, QRectF(rect), text);
    p->restore();
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap pm(size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paint(&p, QRect(QPoint(0, 0), size), mode, state);
    return pm;
  }
  QIconEngine* clone() const override { return new PaintedIconEngine(paint_); }

 private:
  SymbolPainter paint_;
};

// Title, then after a tab what the style draws in the shortcut column: the
// key combination, else the badge. '&' is shown as itself, not a mnemonic.
QString shownText(const MenuItem& item) {
  QString t = QString::fromStdString(item.title);
  t.replace('&', "&&");
  const std::string& right = !item.shortcut.empty() ? item.shortcut : item.badge;
  if (!right.empty() && item.kind != MenuItem::Kind::SectionHeader) t += '\t' + QString::fromStdString(right);
  return t;
}

QIcon iconOf(const MenuItem& item) {
  if (item.checkable || item.checked) return {};
  if (item.paintSymbol) return QIcon(new PaintedIconEngine(item.paintSymbol));
  if (!item.iconName.empty()) return QIcon::fromTheme(QString::fromStdString(item.iconName));
  return {};
}

// The kinds and ids of a model, nested: two models of one shape update in place.
void shapeOf(const std::vector<MenuItem>& items, std::string& out) {
  for (const auto& it : items) {
    out += char('0' + int(it.kind));
    out += it.id;
    out += '(';
    shapeOf(it.children, out);
    out += ')';
  }
}

}  // namespace

// An open menu takes the keyboard and reads letters as item initials: the
// shortcuts it shows beside its items are matched here.
class ModelMenu::KeyFilter final : public QObject {
 public:
  explicit KeyFilter(ModelMenu& owner) : owner_(owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* k = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
    // Plain keys keep moving through the menu.
    if (!(mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))) return false;
    return owner_.runShortcut(QKeyCombination(mods, Qt::Key(k->key())));
  }

 private:
  ModelMenu& owner_;
};

ModelMenu::ModelMenu(QMenu* menu) : menu_(menu), keyFilter_(std::make_unique<KeyFilter>(*this)) {
  menu_->installEventFilter(keyFilter_.get());
}
ModelMenu::~ModelMenu() {
  if (menu_) menu_->removeEventFilter(keyFilter_.get());
}

bool ModelMenu::runShortcut(const QKeyCombination& keys) {
  const QKeySequence pressed(keys);
  for (QAction* a : actions_) {
    if (!a || a->menu() || a->shortcut().isEmpty() || a->shortcut() != pressed || !a->isEnabled()) continue;
    for (QMenu* sub : submenus_) sub->hide();
    menu_->hide();
    a->trigger();
    return true;
  }
  return false;
}

void ModelMenu::setModel(MenuModel model) {
  std::string shape;
  shapeOf(model.items, shape);
  triggers_.clear();
  if (shape == shape_) {
    // Same items: updated in place, so an open menu or submenu stays open.
    std::size_t next = 0;
    update(model.items, next);
  } else {
    // The menu object stays the one its owner knows; its submenus go.
    for (QMenu* sub : submenus_) sub->deleteLater();
    submenus_.clear();
    actions_.clear();
    menu_->clear();
    build(menu_, model.items);
    shape_ = std::move(shape);
  }
}

void ModelMenu::apply(QAction* a, const MenuItem& item) {
  a->setText(shownText(item));
  a->setEnabled(item.enabled);
  const bool checkable = item.checkable || item.checked;
  a->setCheckable(checkable);
  a->setChecked(item.checked);
  QString keys = QString::fromStdString(item.shortcut);
  keys.replace("Super+", "Meta+");
  a->setShortcut(QKeySequence(keys));
  a->setIcon(iconOf(item));
  const std::size_t index = triggers_.size();
  triggers_.push_back(item.onTrigger);
  a->setData(QVariant::fromValue<qulonglong>(index));
}

void ModelMenu::build(QMenu* menu, const std::vector<MenuItem>& items) {
  for (const auto& item : items) {
    QAction* a = nullptr;
    switch (item.kind) {
      case MenuItem::Kind::Separator:
        a = menu->addSeparator();
        break;
      case MenuItem::Kind::SectionHeader: {
        a = menu->addAction(QString());
        QFont f = a->font();
        f.setBold(true);
        a->setFont(f);
        break;
      }
      case MenuItem::Kind::Submenu: {
        QMenu* sub = menu->addMenu(QString());
        sub->installEventFilter(keyFilter_.get());
        submenus_.push_back(sub);
        a = sub->menuAction();
        actions_.push_back(a);
        apply(a, item);
        build(sub, item.children);
        continue;
      }
      case MenuItem::Kind::Action:
        a = menu->addAction(QString());
        a->setObjectName(QString::fromStdString(item.id));
        // Queued: the action runs after the menu has finished with the
        // click, so it may rebuild the menu that holds this very action.
        QObject::connect(a, &QAction::triggered, menu_, [this, a] {
          const auto i = a->data().toULongLong();
          if (i < triggers_.size() && triggers_[i]) {
            auto fn = triggers_[i];
            QMetaObject::invokeMethod(menu_, [fn] { fn(); }, Qt::QueuedConnection);
          }
        });
        break;
    }
    actions_.push_back(a);
    if (item.kind != MenuItem::Kind::Separator) apply(a, item);
  }
}

void ModelMenu::update(const std::vector<MenuItem>& items, std::size_t& next) {
  for (const auto& item : items) {
    QAction* a = actions_[next++];
    if (item.kind != MenuItem::Kind::Separator) apply(a, item);
    if (item.kind == MenuItem::Kind::Submenu) update(item.children, next);
  }
}

namespace {

class TrayStatusItem final : public StatusItem {
 public:
  TrayStatusItem() {
    tray_.setContextMenu(&menu_);
    QObject::connect(&menu_, &QMenu::aboutToShow, &menu_, [this] {
      if (aboutToShow_) aboutToShow_();
    });
    QObject::connect(&tray_, &QSystemTrayIcon::activated, &tray_, [this](QSystemTrayIcon::ActivationReason r) {
      if (r != QSystemTrayIcon::Trigger) return;
      // A click opens the menu, as a right click does, unless its owner
      // asked for something else.
      if (onActivated_) onActivated_();
      else menu_.popup(QCursor::pos());
    });
  }
  bool isHostAvailable() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void setIcon(const QIcon& icon) override { tray_.setIcon(icon); }
  void setToolTip(const std::string& text) override { tray_.setToolTip(QString::fromStdString(text)); }
  void setMenu(MenuModel model) override { model_.setModel(std::move(model)); }
  void setAboutToShow(std::function<void()> fn) override { aboutToShow_ = std::move(fn); }
  void setOnActivated(std::function<void()> fn) override { onActivated_ = std::move(fn); }
  void show() override { tray_.show(); }
  void hide() override { tray_.hide(); }
  bool isVisible() const override { return tray_.isVisible(); }

 private:
  QMenu menu_;
  ModelMenu model_{&menu_};
  QSystemTrayIcon tray_;
  std::function<void()> aboutToShow_;
  std::function<void()> onActivated_;
};

}  // namespace

std::unique_ptr<StatusItem> makeTrayStatusItem() { return std::make_unique<TrayStatusItem>(); }

}  // namespace tessarin::platform
