#include "tessarin/views/action_panel_view.h"

#include <QAbstractListModel>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <algorithm>
#include <cmath>

#include "tessarin/views/theme_manager.h"

namespace tessarin {

// ---- pure rules ----------------------------------------------------------------

ActionRows actionDisplayRows(const std::vector<ActionItem>& filtered) {
  ActionRows out;
  auto add = [&out](int i) {
    out.rowOfAction[i] = static_cast<int>(out.rows.size());
    out.rows.push_back({ActionDisplayRow::Kind::action, i});
  };
  for (int i = 0; i < int(filtered.size()); ++i)
    if (!filtered[static_cast<std::size_t>(i)].isDestructive) add(i);
  const bool hadSafe = !out.rows.empty();
  bool separated = false;
  for (int i = 0; i < int(filtered.size()); ++i) {
    if (!filtered[static_cast<std::size_t>(i)].isDestructive) continue;
    if (hadSafe && !separated) {
      out.rows.push_back({ActionDisplayRow::Kind::separator, -1});
      separated = true;
    }
    add(i);
  }
  return out;
}

std::vector<int> actionRowOrder(const std::vector<ActionDisplayRow>& rows) {
  std::vector<int> out;
  for (const auto& r : rows)
    if (r.kind == ActionDisplayRow::Kind::action) out.push_back(r.actionIndex);
  return out;
}

namespace {

// The filter as matched: trimmed of spaces and tabs only (other white space
// is part of it), lower-cased.
QString normalizedFilter(const std::string& filter) {
  QString q = QString::fromStdString(filter);
  qsizetype a = 0, b = q.size();
  while (a < b && (q[a] == ' ' || q[a] == '\t')) ++a;
  while (b > a && (q[b - 1] == ' ' || q[b - 1] == '\t')) --b;
  return q.mid(a, b - a).toLower();
}

bool contains(const std::string& text, const QString& q) { return QString::fromStdString(text).toLower().contains(q); }

}  // namespace

std::vector<ActionItem> filterActions(const std::vector<ActionItem>& all, const std::string& filter) {
  const QString q = normalizedFilter(filter);
  if (q.isEmpty()) return all;
  std::vector<ActionItem> out;
  for (const auto& item : all)
    if (contains(item.title, q) || contains(item.subtitle, q)) out.push_back(item);
  return out;
}

int filteredSelection(const std::vector<ActionItem>& filtered, const std::vector<ActionDisplayRow>& rows,
                      const std::string& filter) {
  const auto order = actionRowOrder(rows);
  if (order.empty()) return 0;
  const QString q = normalizedFilter(filter);
  for (int i : order)
    if (contains(filtered[static_cast<std::size_t>(i)].title, q)) return i;
  return order.front();
}

std::string actionPanelHeader(const std::string& hitTitle, const std::string& fallback) {
  const QString t = QString::fromStdString(hitTitle).trimmed();
  return t.isEmpty() ? fallback : t.toStdString();
}

ActionPanelLayout layoutActionPanel(double W, double H, bool bannerShown) {
  ActionPanelLayout L;
  L.headerLabel = {14, H - 26, std::max(W - 28, 60.0), 16};
  L.filterBox = {12, H - 62, W - 24, 28};
  L.filterIcon = {8, 7, 14, 14};
  L.filterField = {27, 4, std::max(L.filterBox.w - 34, 40.0), 20};
  L.headerDivider = {0, H - 70, W, 1};
  L.banner = {10, 8, W - 20, 28};
  L.bannerIcon = {8, 7.5, 13, 13};
  L.bannerLabel = {26, 6.5, std::max(L.banner.w - 34, 40.0), 15};
  const double b = bannerShown ? 42 : 8;
  L.scroll = {0, b, W, std::max(H - 72 - b, 44.0)};
  L.emptyLabel = {16, b + std::floor((L.scroll.h - 18) / 2), std::max(W - 32, 60.0), 18};
  return L;
}

ActionCellLayout layoutActionCell(double width, bool pending, double pillTextWidth, double hintTextWidth) {
  ActionCellLayout L;
  const double w = std::max(width, 120.0);
  L.icon = {16, 8.5, 16, 16};
  double reserved = 18;
  if (pending) {
    const double pw = pillTextWidth + 10;
    L.pillShown = true;
    L.pill = {w - pw - 14, 7, pw, 19};
    reserved = pw + 22;
  } else if (hintTextWidth > 0) {
    const double hw = std::max(hintTextWidth, 20.0);
    L.hintShown = true;
    L.hint = {w - hw - 16, 8.5, hw, 16};
    reserved = hw + 24;
  }
  L.title = {38, 8, std::max(w - 38 - reserved, 60.0), 17};
  return L;
}

// ---- table ----------------------------------------------------------------------

namespace {

constexpr double kActionRowHeight = 33;
constexpr double kSeparatorRowHeight = 11;

QFont pillFont() { return systemFont(10, Weight::medium); }
QFont hintFont() { return monospacedFont(11); }

// A frame of a row, in the painter's coordinates.
QRectF inRow(const QRectF& row, const Frame& f) { return flipped(f, row.height()).translated(row.topLeft()); }

// A plain rounded box (the filter box and the banner).
class RoundedBox : public QWidget {
 public:
  explicit RoundedBox(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }
  void setColors(const QColor& fill, const QColor& border) {
    fill_ = fill;
    border_ = border;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(border_, 0.75));
    p.setBrush(fill_);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375), 8, 8);
  }

 private:
  QColor fill_, border_;
};

// The table: no scroll bars, never takes the keyboard from the filter field.
class ActionTable : public QListView {
 public:
  explicit ActionTable(QWidget* parent) : QListView(parent) {}
  std::function<void(int row)> onDoubleClicked;

 protected:
  void mouseDoubleClickEvent(QMouseEvent* e) override {
    const QModelIndex i = indexAt(e->position().toPoint());
    if (onDoubleClicked) onDoubleClicked(i.isValid() ? i.row() : -1);
  }
};

}  // namespace

class ActionPanelView::Model : public QAbstractListModel {
 public:
  explicit Model(ActionPanelView* view) : QAbstractListModel(view), view_(view) {}
  void reset() {
    beginResetModel();
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : static_cast<int>(view_->displayRows.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    const auto* row = rowAt(index);
    if (!row) return {};
    const bool separator = row->kind == ActionDisplayRow::Kind::separator;
    if (role == Qt::SizeHintRole) return QSize(100, int(separator ? kSeparatorRowHeight : kActionRowHeight));
    if (role == Qt::DisplayRole && !separator) return QString::fromStdString(action(*row).title);
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    const auto* row = rowAt(index);
    if (!row) return Qt::NoItemFlags;
    if (row->kind == ActionDisplayRow::Kind::separator) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }
  const ActionDisplayRow* rowAt(const QModelIndex& index) const {
    if (!index.isValid() || index.row() >= int(view_->displayRows.size())) return nullptr;
    return &view_->displayRows[static_cast<std::size_t>(index.row())];
  }
  const ActionItem& action(const ActionDisplayRow& row) const {
    return view_->filteredActions[static_cast<std::size_t>(row.actionIndex)];
  }
  ActionPanelView* view() const { return view_; }

 private:
  ActionPanelView* view_;
};

class ActionPanelView::Delegate : public QStyledItemDelegate {
 public:
  Delegate(Model* model, QObject* parent) : QStyledItemDelegate(parent), model_(model) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(option.rect.width(), index.data(Qt::SizeHintRole).toSize().height());
  }
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const ActionDisplayRow* row = model_->rowAt(index);
    if (!row) return;
    const bool dark = isDarkAppearance(option.widget);
    const SystemColors c = SystemColors::forAppearance(dark);
    const QRectF r(option.rect);
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    p->setRenderHint(QPainter::TextAntialiasing);
    if (row->kind == ActionDisplayRow::Kind::separator) {
      p->fillRect(inRow(r, Frame{12, 5, std::max(r.width() - 24, 20.0), 1}), c.separator);
      p->restore();
      return;
    }
    const ActionItem& item = model_->action(*row);
    const ActionPanelView& view = *model_->view();
    const bool destructive = item.isDestructive;
    const bool pending = view.pendingConfirmationActionId == item.actionId;
    if (option.state & QStyle::State_Selected)
      paintSelectionPlate(*p, r, dark, c, destructive ? std::optional<QColor>(c.red) : std::nullopt, 8, 1.5);
    const QString hint = QString::fromStdString(item.shortcutHint);
    const ActionCellLayout L = layoutActionCell(r.width(), pending, fittingTextWidth(pillFont(), view.texts_.pendingPill),
                                                fittingTextWidth(hintFont(), hint));
    paintSymbol(*p, QString::fromStdString(item.sfSymbol), inRow(r, L.icon), destructive ? c.red : c.secondaryLabel);
    if (L.pillShown) {
      const QRectF pill = inRow(r, L.pill);
      const PillColors pc = pillColors(c.red, dark, c);
      p->setPen(QPen(pc.border, 0.6));
      p->setBrush(pc.fill);
      p->drawRoundedRect(pill.adjusted(0.3, 0.3, -0.3, -0.3), pill.height() / 2, pill.height() / 2);
      paintRuns(*p, pill, {{view.texts_.pendingPill, pillFont(), pc.text}}, Qt::AlignCenter, Truncation::tail);
    } else if (L.hintShown) {
      paintRuns(*p, inRow(r, L.hint), {{hint, hintFont(), destructive ? withAlpha(c.red, 0.75) : c.tertiaryLabel}},
                Qt::AlignRight | Qt::AlignVCenter, Truncation::clip);
    }
    const QFont titleFont = systemFont(13, destructive || pending ? Weight::medium : Weight::regular);
    paintRuns(*p, inRow(r, L.title), {{QString::fromStdString(item.title), titleFont, destructive ? c.red : c.label}},
              Qt::AlignLeft | Qt::AlignVCenter, Truncation::tail);
    p->restore();
  }

 private:
  Model* model_;
};

// ---- the view ----------------------------------------------------------------------

ActionPanelView::ActionPanelView(QWidget* parent, ThemeManager* theme) : QWidget(parent), theme_(theme) {
  setAttribute(Qt::WA_TranslucentBackground);
  texts_.confirmHint = [](const QString& title) { return "Press Enter again to confirm “" + title + "”"; };

  headerTargetLabel = new TextLabel(this);
  headerTargetLabel->setLabelFont(systemFont(12.5, Weight::semibold));
  headerTargetLabel->setTruncation(Truncation::tail);

  filterBox = new RoundedBox(this);
  filterIcon_ = new SymbolView(filterBox);
  filterIcon_->setSymbol("magnifyingglass");
  filterField = new QLineEdit(filterBox);
  filterField->setFrame(false);
  filterField->setFont(systemFont(12.5));
  filterField->setAttribute(Qt::WA_MacShowFocusRect, false);
  filterField->setStyleSheet("QLineEdit { background: transparent; border: none; }");
  filterField->installEventFilter(this);
  connect(filterField, &QLineEdit::textEdited, this, [this] { applyFilter(); });

  headerDivider = new SeparatorView(this);

  model_ = new Model(this);
  auto* table = new ActionTable(this);
  tableView = table;
  tableView->setModel(model_);
  tableView->setItemDelegate(new Delegate(model_, tableView));
  tableView->setFrameShape(QFrame::NoFrame);
  tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tableView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  tableView->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  tableView->setSelectionMode(QAbstractItemView::SingleSelection);
  tableView->setFocusPolicy(Qt::NoFocus);
  tableView->setUniformItemSizes(false);
  tableView->setAttribute(Qt::WA_TranslucentBackground);
  tableView->viewport()->setAutoFillBackground(false);
  tableView->setStyleSheet("QListView { background: transparent; border: none; }");
  connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (reloading_) return;
    const auto rows = tableView->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const int r = rows.first().row();
    if (r < int(displayRows.size()) && displayRows[static_cast<std::size_t>(r)].kind == ActionDisplayRow::Kind::action)
      selectedIndex = displayRows[static_cast<std::size_t>(r)].actionIndex;
  });
  table->onDoubleClicked = [this](int r) {
    if (r < 0 || r >= int(displayRows.size())) return;
    const auto& row = displayRows[static_cast<std::size_t>(r)];
    if (row.kind != ActionDisplayRow::Kind::action) return;  // the separator does nothing
    selectedIndex = row.actionIndex;
    executeSelected();
  };

  emptyFilterLabel = new TextLabel(this);
  emptyFilterLabel->setLabelFont(systemFont(12));
  emptyFilterLabel->setAlignment(Qt::AlignCenter);
  emptyFilterLabel->hide();

  confirmBannerBox = new RoundedBox(this);
  confirmBannerBox->hide();
  confirmIcon_ = new SymbolView(confirmBannerBox);
  confirmIcon_->setSymbol("exclamationmark.triangle.fill");
  confirmBanner = new TextLabel(confirmBannerBox);
  confirmBanner->setLabelFont(systemFont(11, Weight::medium));
  confirmBanner->setTruncation(Truncation::tail);

  setTexts(texts_);
  applyTheme();
}

ActionPanelView::~ActionPanelView() = default;

void ActionPanelView::setTexts(Texts texts) {
  if (!texts.confirmHint) texts.confirmHint = texts_.confirmHint;
  texts_ = std::move(texts);
  filterField->setPlaceholderText(texts_.filterPlaceholder);
  emptyFilterLabel->setText(texts_.noMatches);
  tableView->viewport()->update();
}

bool ActionPanelView::isBannerShown() const { return !confirmBannerBox->isHidden(); }

void ActionPanelView::rebuildRows() {
  ActionRows r = actionDisplayRows(filteredActions);
  displayRows = std::move(r.rows);
  actionIndexToDisplayRow = std::move(r.rowOfAction);
}

int ActionPanelView::firstInDisplayOrder() const {
  const auto order = actionRowOrder(displayRows);
  return order.empty() ? 0 : order.front();
}

void ActionPanelView::reload() {
  reloading_ = true;
  model_->reset();
  reloading_ = false;
}

void ActionPanelView::selectAction(int actionIndex, bool scroll) {
  reloading_ = true;
  const auto it = actionIndexToDisplayRow.find(actionIndex);
  if (it != actionIndexToDisplayRow.end() && it->second < model_->rowCount()) {
    const QModelIndex i = model_->index(it->second);
    tableView->selectionModel()->select(i, QItemSelectionModel::ClearAndSelect);
    if (scroll) tableView->scrollTo(i, QAbstractItemView::EnsureVisible);
  } else {
    tableView->selectionModel()->clearSelection();
  }
  reloading_ = false;
}

void ActionPanelView::selectFirst(bool scroll) {
  selectedIndex = firstInDisplayOrder();
  reload();
  selectAction(selectedIndex, scroll);
}

void ActionPanelView::show(const std::vector<ActionItem>& actions, const std::string& hitTitle) {
  allActions = actions;
  filteredActions = actions;
  headerTargetLabel->setText(QString::fromStdString(actionPanelHeader(hitTitle, texts_.headerFallback.toStdString())));
  clearConfirmation();
  filterField->clear();
  rebuildRows();
  emptyFilterLabel->setVisible(filteredActions.empty());
  selectFirst(false);
  // Fades in; the shadow comes back once it has.
  if (fade_) {
    fade_->stop();
    fade_ = nullptr;
  }
  auto* fadeEffect = new QGraphicsOpacityEffect(this);
  fadeEffect->setOpacity(0);
  setGraphicsEffect(fadeEffect);
  setHidden(false);
  relayout();
  fade_ = new QPropertyAnimation(fadeEffect, "opacity", this);
  fade_->setDuration(90);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  fade_->setEasingCurve(QEasingCurve::OutCubic);
  connect(fade_, &QPropertyAnimation::finished, this, [this] {
    fade_ = nullptr;
    applyTheme();
  });
  fade_->start(QAbstractAnimation::DeleteWhenStopped);
  filterField->setFocus(Qt::OtherFocusReason);
}

void ActionPanelView::finishFade() {
  if (fade_) fade_->setCurrentTime(fade_->duration());
}

void ActionPanelView::clearConfirmation() {
  pendingConfirmationActionId.reset();
  if (isBannerShown()) {
    confirmBannerBox->hide();
    relayout();
  }
}

void ActionPanelView::applyFilter() {
  clearConfirmation();
  const std::string filter = filterField->text().toStdString();
  filteredActions = filterActions(allActions, filter);
  rebuildRows();
  emptyFilterLabel->setVisible(filteredActions.empty());
  // A row found only by its subtitle (Open, by the file's path) must not
  // take Return from the row the user named.
  selectedIndex = filteredSelection(filteredActions, displayRows, filter);
  reload();
  selectAction(selectedIndex, false);
  relayout();
}

void ActionPanelView::moveSelection(int delta) {
  const auto order = actionRowOrder(displayRows);
  if (order.empty()) return;
  clearConfirmation();
  const int n = int(order.size());
  const auto at = std::find(order.begin(), order.end(), selectedIndex);
  const int position = at == order.end() ? 0 : int(at - order.begin());
  selectedIndex = order[static_cast<std::size_t>(((position + delta) % n + n) % n)];
  reload();
  selectAction(selectedIndex, true);
  relayout();
}

void ActionPanelView::executeSelected() {
  if (selectedIndex < 0 || selectedIndex >= int(filteredActions.size())) return;
  const ActionItem item = filteredActions[static_cast<std::size_t>(selectedIndex)];
  if (item.requiresConfirmation && pendingConfirmationActionId != item.actionId) {
    pendingConfirmationActionId = item.actionId;
    confirmBanner->setText(texts_.confirmHint(QString::fromStdString(item.title)));
    confirmBannerBox->show();
    reload();
    selectAction(selectedIndex, true);
    relayout();  // the list shrinks to make room
    return;
  }
  clearConfirmation();
  if (onExecuteAction) onExecuteAction(item);
}

void ActionPanelView::escapePressed() {
  if (pendingConfirmationActionId) {
    clearConfirmation();
    reload();
    selectAction(selectedIndex, false);
    relayout();
    return;
  }
  if (onDismiss) onDismiss();
}

bool ActionPanelView::eventFilter(QObject* watched, QEvent* event) {
  if (watched != filterField || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* k = static_cast<QKeyEvent*>(event);
  const Qt::KeyboardModifiers mods = k->modifiers() & ~Qt::KeypadModifier;
  switch (k->key()) {
    case Qt::Key_Escape: escapePressed(); return true;
    case Qt::Key_Up: moveSelection(-1); return true;
    case Qt::Key_Down: moveSelection(+1); return true;
    case Qt::Key_K:
      // Ctrl+K alone (the launcher's Command) closes the panel it opened.
      if (mods == Qt::ControlModifier) {
        if (onDismiss) onDismiss();
        return true;
      }
      break;
    default: break;
  }
  // A row's own shortcut (the hint it shows, such as "Ctrl+M" or
  // "Ctrl+Backspace") runs that row, through the same confirmation as Return.
  if (const int i = indexOfShortcut(actionShortcutText(k->key(), mods)); i >= 0) {
    if (selectedIndex != i) {
      clearConfirmation();
      selectedIndex = i;
      reload();
      selectAction(selectedIndex, true);
    }
    executeSelected();
    return true;
  }
  switch (k->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: executeSelected(); return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return true;  // the keyboard stays in the filter
    default: break;
  }
  return QWidget::eventFilter(watched, event);
}

int ActionPanelView::indexOfShortcut(const std::string& shortcut) const {
  if (shortcut.empty()) return -1;
  for (std::size_t i = 0; i < filteredActions.size(); ++i)
    if (filteredActions[i].shortcutHint == shortcut) return int(i);
  return -1;
}

std::string actionShortcutText(int key, Qt::KeyboardModifiers mods) {
  if (mods & Qt::MetaModifier) return {};
  const bool chord = mods & (Qt::ControlModifier | Qt::AltModifier);
  std::string name;
  if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9)) {
    if (!chord) return {};  // typed letters and digits filter
    name = char(key);
  } else if (key == Qt::Key_Backspace) {
    if (!chord) return {};  // erases the filter's last letter
    name = "Backspace";
  } else if (key == Qt::Key_Return || key == Qt::Key_Enter) {
    if (!mods) return {};  // Return runs the selected row
    name = "\u21B5";
  } else if (key == Qt::Key_Tab) {
    if (mods) return {};
    name = "Tab";
  } else {
    return {};
  }
  std::string text;
  if (mods & Qt::ControlModifier) text += "Ctrl+";
  if (mods & Qt::AltModifier) text += "Alt+";
  if (mods & Qt::ShiftModifier) text += "Shift+";
  return text + name;
}

void ActionPanelView::relayout() {
  const double W = width(), H = height();
  const ActionPanelLayout L = layoutActionPanel(W, H, isBannerShown());
  setFrame(headerTargetLabel, L.headerLabel);
  setFrame(filterBox, L.filterBox);
  setFrame(filterIcon_, L.filterIcon);
  setFrame(filterField, L.filterField);
  setFrame(headerDivider, L.headerDivider);
  setFrame(confirmBannerBox, L.banner);
  setFrame(confirmIcon_, L.bannerIcon);
  setFrame(confirmBanner, L.bannerLabel);
  setFrame(tableView, L.scroll);
  setFrame(emptyFilterLabel, L.emptyLabel);
}

void ActionPanelView::resizeEvent(QResizeEvent*) { relayout(); }

void ActionPanelView::applyTheme() {
  const bool dark = theme_ ? theme_->resolve(this).isDark : isDarkAppearance(this);
  const SystemColors c = SystemColors::forAppearance(dark);
  headerTargetLabel->setColor(c.label);
  static_cast<RoundedBox*>(filterBox)->setColors(withAlpha(c.label, dark ? 0.07 : 0.045),
                                                 withAlpha(c.label, dark ? 0.10 : 0.07));
  filterIcon_->setTint(c.tertiaryLabel);
  QPalette pal = filterField->palette();
  pal.setColor(QPalette::Text, c.label);
  pal.setColor(QPalette::PlaceholderText, c.placeholder);
  filterField->setPalette(pal);
  emptyFilterLabel->setColor(c.tertiaryLabel);
  static_cast<RoundedBox*>(confirmBannerBox)->setColors(withAlpha(c.orange, dark ? 0.18 : 0.12),
                                                        withAlpha(c.orange, 0.28));
  confirmIcon_->setTint(c.orange);
  confirmBanner->setColor(dark ? c.orange : QColor::fromRgbF(0.58f, 0.25f, 0.05f));
  // The shadow, unless a fade is running (one effect at a time).
  if (!fade_) {
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setColor(QColor::fromRgbF(0, 0, 0, dark ? 0.34f : 0.14f));
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 6);
    setGraphicsEffect(shadow);
  }
  reload();
  selectAction(selectedIndex, false);
  update();
}

void ActionPanelView::paintEvent(QPaintEvent*) {
  const bool dark = theme_ ? theme_->resolve(this).isDark : isDarkAppearance(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r = QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375);
  // The card: an opaque popover tone (no compositor is assumed behind it).
  p.setBrush(dark ? QColor::fromRgbF(0.17f, 0.17f, 0.19f, 0.97f) : QColor::fromRgbF(0.97f, 0.97f, 0.98f, 0.98f));
  p.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.14f) : QColor::fromRgbF(0, 0, 0, 0.10f), 0.75));
  p.drawRoundedRect(r, 13, 13);
}

}  // namespace tessarin
