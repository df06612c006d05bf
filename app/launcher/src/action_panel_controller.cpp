#include "tessarin/launcher/action_panel_controller.h"

#include <set>

#include "tessarin/base/l10n.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {

bool actionKeepsLauncherOpen(const std::string& actionId) {
  static const std::set<std::string> kStay{"act:fill_query", "act:copy_text", "act:copy_path", "act:pin_clipboard",
                                           "act:delete_clipboard"};
  return kStay.count(actionId) != 0;
}

ActionPanelController::ActionPanelController(ActionPanelHost& host, EngineAccessor engine, const L10n& l10n,
                                             ThemeManager& theme)
    : host_(host), engine_(std::move(engine)), l10n_(l10n), theme_(theme) {}

void ActionPanelController::build(QWidget* content) {
  view_ = new ActionPanelView(content, &theme_);
  view_->hide();
  applyLanguage();
  // The view lives inside the panel, which the launcher owns with this controller.
  view_->onExecuteAction = [this](const ActionItem& item) { executeActionItem(item); };
  view_->onDismiss = [this] { hide(); };
}

void ActionPanelController::applyLanguage() {
  if (!view_) return;
  const L10n& l = l10n_;
  const bool en = l.isEnglish();
  ActionPanelView::Texts texts;
  texts.headerFallback = QString::fromStdString(l.text("action_panel.title", en ? "Actions" : "更多操作"));
  texts.filterPlaceholder =
      QString::fromStdString(l.text("action_panel.filter_placeholder", en ? "Filter actions…" : "筛选操作…"));
  texts.noMatches = QString::fromUtf8(en ? "No matching actions" : "无匹配操作");
  texts.pendingPill = QString::fromUtf8(en ? "Press ↵ to confirm" : "再按 ↵ 确认");
  // The table's text is a format taking the title; without one the key itself is.
  texts.confirmHint = [&l](const QString& title) {
    return QString::fromStdString(l.format("action_panel.confirm_hint", {title.toStdString()}));
  };
  view_->setTexts(std::move(texts));
}

void ActionPanelController::layout(const launcher::PanelLayout& L) {
  if (view_ && L.actionPanel) setFrame(view_, *L.actionPanel);
}

void ActionPanelController::applyTheme() {
  if (view_) view_->applyTheme();
}

void ActionPanelController::resizePanel() { host_.refitPanel(); }

void ActionPanelController::open() {
  const SearchHit* hit = host_.selectedHit();
  auto engine = engine_.get();
  if (!hit || !engine || !view_) return;
  const ActionContext context(hit->id, hit->kind, hit->title, hit->primaryTarget, hit->isRunning,
                              hit->isDatalessIcloud);
  const std::vector<ActionItem> actions = engine->getActions(context);
  if (actions.empty()) return;
  hit_ = *hit;
  view_->setHidden(false);
  resizePanel();  // taller while the action panel shows
  view_->show(actions, hit->title);
  const bool en = l10n_.isEnglish();
  host_.showFooter(en ? "Type to filter actions" : "输入筛选操作", {{"↵", en ? "Run" : "执行"}, {"Esc", en ? "Back" : "返回"}});
}

void ActionPanelController::hide() {
  if (!isVisible()) return;
  view_->clearConfirmation();
  view_->finishFade();
  view_->hide();
  hit_.reset();
  resizePanel();
  host_.focusSearchField();
  host_.updateFooter();
}

void ActionPanelController::executeActionItem(const ActionItem& item) {
  // The choice counts for the hit the list was fetched for, whatever the
  // results show by now.
  if (hit_) host_.recordChoice(*hit_);
  // The engine names a file by its shown path; one that is not UTF-8 on
  // disk is acted on by its own bytes.
  std::string target = item.target;
  if (hit_ && !hit_->originalPath.empty() && target == hit_->primaryTarget) target = diskPath(*hit_);
  hide();
  const bool done = host_.runAction(item.actionId, target);
  // A failed action keeps the panel so that the footer can say why.
  if (done && !actionKeepsLauncherOpen(item.actionId)) host_.hidePanel();
}

bool ActionPanelController::handleKeyAction(const SearchTextView::KeyAction& a) {
  if (a.kind != SearchTextView::KeyAction::Kind::toggleActionPanel) return false;
  if (isVisible()) hide();
  else open();
  return true;
}

}  // namespace tessarin
