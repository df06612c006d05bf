// The Extensions page: clipboard and exchange rates, snippets, web
// shortcuts and aliases, one card each behind a segmented control. The two
// clipboard switches edit the working copy; everything else goes straight
// to the engine's lists, which are read again shortly after every edit.
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <array>
#include <ctime>

#include "extensions_widgets.h"
#include "snippet_editor.h"
#include "tessarin/platform/platform.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/extensions_rules.h"
#include "tessarin/preferences/pages.h"
#include "tessarin/preferences/rate_fetcher.h"
#include "tessarin/preferences/settings_tables.h"
#include "tessarin/preferences/surfaces.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/segmented_control.h"

namespace tessarin {
namespace {

using extensions::RateOutcome;
using extensions::RateReply;

constexpr const char* kDoneSymbol = "checkmark.circle.fill";
constexpr double kToastSeconds = 1.4;

QWidget* separator() {
  auto* line = new PrefHairlineView;
  line->setFixedHeight(1);
  return line;
}

QHBoxLayout* row(int spacing) {
  auto* r = new QHBoxLayout;
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(spacing);
  r->setAlignment(Qt::AlignVCenter);
  return r;
}

class ExtensionsPage final : public PreferencesPage {
 public:
  QWidget* build(PrefPageHost& host) override;
  void reload(PrefPageHost& host) override;

 private:
  PrefPageHost& host() const { return *host_; }
  QString pick(const char* en, const char* zh) const { return host_->pick(en, zh); }
  void toast(const QString& text) const { host_->deps().toast.show(text.toStdString(), kDoneSymbol, kToastSeconds); }
  PrefDialogs& dialogs() const { return *host_->deps().dialogs; }
  RateFetcher& rateFetcher();

  QWidget* textStack(const QString& title, QLabel* subtitle);
  void buildClipboardCard(QVBoxLayout* card);
  void buildSnippetsCard(QVBoxLayout* card);
  void buildBangsCard(QVBoxLayout* card);
  void buildAliasesCard(QVBoxLayout* card);

  void showSubTab(int index);
  // Clipboard
  void onToggleClipboard();
  void onClearClipboard();
  void onRefreshCurrencyRates();
  void applyCurrencyResponse(const RateReply& reply);
  // Snippets
  void onToggleSnippetAutoExpand(bool on);
  void onAddSnippet();
  void onDeleteSnippet();
  void onOpenSnippetEditor();
  // Web shortcuts
  void onAddBang();
  void onDeleteBang();
  // Aliases
  void onPickAppForAlias();
  void onAddAlias();
  void onDeleteAlias();

  PrefPageHost* host_ = nullptr;
  QWidget* document_ = nullptr;
  SegmentedControl* subTabs_ = nullptr;
  std::array<QWidget*, 4> cards_{};

  PrefSwitch* clipEnableSwitch_ = nullptr;
  PrefSwitch* autoPasteSwitch_ = nullptr;
  QLabel* currencyStatusLabel_ = nullptr;

  QLabel* snippetCountLabel_ = nullptr;
  PrefSwitch* snippetAutoExpandSwitch_ = nullptr;
  TableWell snippetWell_;
  QLineEdit* snipKwInput_ = nullptr;
  QLineEdit* snipTitleInput_ = nullptr;
  QLineEdit* snipContentInput_ = nullptr;

  QLabel* bangCountLabel_ = nullptr;
  TableWell bangWell_;
  QLineEdit* bangTrigInput_ = nullptr;
  QLineEdit* bangNameInput_ = nullptr;
  QLineEdit* bangUrlInput_ = nullptr;

  QLabel* aliasCountLabel_ = nullptr;
  TableWell aliasWell_;
  QLineEdit* aliasInput_ = nullptr;
  QLineEdit* targetInput_ = nullptr;

  std::unique_ptr<RateFetcher> ownFetcher_;
};

QWidget* ExtensionsPage::build(PrefPageHost& h) {
  host_ = &h;
  auto* stack = new QVBoxLayout;
  stack->setSpacing(14);
  stack->setAlignment(Qt::AlignTop);

  subTabs_ = new SegmentedControl({pick("Clipboard", "剪贴板与汇率"), pick("Snippets", "文本片段"),
                                   pick("Web Search", "网页快捷搜索"), pick("Aliases", "搜索别名")});
  subTabs_->setObjectName(QStringLiteral("extensionsSubTabSegment"));
  subTabs_->setFixedHeight(28);
  subTabs_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  subTabs_->setSelectedSegment(0);
  subTabs_->onChanged = [this](int index) { showSubTab(index); };
  stack->addWidget(subTabs_);

  using Builder = void (ExtensionsPage::*)(QVBoxLayout*);
  const std::array<Builder, 4> builders{&ExtensionsPage::buildClipboardCard, &ExtensionsPage::buildSnippetsCard,
                                        &ExtensionsPage::buildBangsCard, &ExtensionsPage::buildAliasesCard};
  const std::array<const char*, 4> names{"extensionsClipboardCard", "extensionsSnippetsCard", "extensionsWebSearchCard",
                                         "extensionsAliasesCard"};
  for (std::size_t i = 0; i < cards_.size(); ++i) {
    const CardAndStack card = h.makeCard(10, 14);
    card.card->setObjectName(QLatin1String(names[i]));
    (this->*builders[i])(card.stack);
    cards_[i] = card.card;
    stack->addWidget(cards_[i]);
  }
  showSubTab(0);
  document_ = h.makePageDocument(stack);
  return document_;
}

QWidget* ExtensionsPage::textStack(const QString& title, QLabel* subtitle) {
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  v->addWidget(host().makeSectionTitle(title));
  v->addWidget(subtitle);
  box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return box;
}

// ---- sub-tabs ----

void ExtensionsPage::showSubTab(int index) {
  index = std::clamp(index, 0, int(cards_.size()) - 1);
  for (std::size_t i = 0; i < cards_.size(); ++i) cards_[i]->setVisible(int(i) == index);
  if (!document_) return;
  // The page's scroll view starts afresh: routing state and position.
  for (QWidget* w = document_->parentWidget(); w; w = w->parentWidget()) {
    if (auto* page = dynamic_cast<PrefPageScrollView*>(w)) {
      page->resetForPageSwitch();
      break;
    }
    if (auto* plain = dynamic_cast<QScrollArea*>(w)) {
      plain->verticalScrollBar()->setValue(plain->verticalScrollBar()->minimum());
      break;
    }
  }
}

// ---- clipboard card ----

void ExtensionsPage::buildClipboardCard(QVBoxLayout* card) {
  auto* header = row(10);
  header->addWidget(textStack(pick("Clipboard History (cb / Shift+Super+V)", "剪贴板历史（cb / Shift+Super+V）"),
                              new CaptionLabel(pick("Automatically ignores entries from password managers",
                                                    "自动忽略密码管理器中的敏感内容"),
                                               false)),
                    1);
  auto* clear = host().makeButton(pick("Clear", "清空历史"), [this] { onClearClipboard(); });
  clear->setObjectName(QStringLiteral("clipboardClearButton"));
  header->addWidget(clear);
  clipEnableSwitch_ = new PrefSwitch;
  clipEnableSwitch_->setObjectName(QStringLiteral("clipEnableSwitch"));
  QObject::connect(clipEnableSwitch_, &QAbstractButton::clicked, clipEnableSwitch_, [this] { onToggleClipboard(); });
  header->addWidget(clipEnableSwitch_);
  card->addLayout(header);

  card->addWidget(separator());
  const SwitchRow autoPaste = host().makeSwitchRow(
      pick("Auto-Paste on Return", "回车直接粘贴"),
      pick("Pastes directly into the active app (Alt+Return to copy only)",
           "选中剪贴板或片段按回车自动粘贴到原应用（Alt+Return 仅复制）"),
      [this](bool) { onToggleClipboard(); });
  autoPasteSwitch_ = autoPaste.toggle;
  autoPasteSwitch_->setObjectName(QStringLiteral("autoPasteSwitch"));
  card->addWidget(autoPaste.row);

  card->addWidget(separator());
  auto* currency = row(10);
  currencyStatusLabel_ = new CaptionLabel(QString(), false);
  currencyStatusLabel_->setObjectName(QStringLiteral("currencyStatusLabel"));
  currency->addWidget(textStack(pick("Currency Rates", "汇率换算"), currencyStatusLabel_), 1);
  auto* update = host().makeButton(pick("Update", "更新汇率"), [this] { onRefreshCurrencyRates(); });
  update->setObjectName(QStringLiteral("currencyUpdateButton"));
  currency->addWidget(update);
  card->addLayout(currency);
}

void ExtensionsPage::onToggleClipboard() {
  UserPreferences& p = host().prefs();
  p.clipboardEnabled = clipEnableSwitch_->isChecked();
  p.autoPasteEnabled = autoPasteSwitch_->isChecked();
  host().savePrefs();
}

void ExtensionsPage::onClearClipboard() {
  // The history is cleared only while the window lives; the toast shows either way.
  auto clear = host().guard([this] {
    if (auto engine = host().engine()) engine->clearClipboardHistory(true);
  });
  Toast& toast = host().deps().toast;
  const std::string done = pick("Clipboard history cleared", "已清空剪贴板历史").toStdString();
  host().confirmThen(pick("Clear Clipboard History?", "清空剪贴板历史？"),
                     pick("Unpinned clipboard history will be removed. Pinned items are kept.",
                          "将移除所有未置顶的剪贴板记录，置顶条目会保留。"),
                     [clear, &toast, done] {
                       clear();
                       toast.show(done, kDoneSymbol, kToastSeconds);
                     });
}

RateFetcher& ExtensionsPage::rateFetcher() {
  if (host().deps().rateFetcher) return *host().deps().rateFetcher;
  if (!ownFetcher_) ownFetcher_ = makeNetworkRateFetcher();
  return *ownFetcher_;
}

void ExtensionsPage::onRefreshCurrencyRates() {
  const QString url = QString::fromLatin1(extensions::kRateServiceUrl);
  if (!extensions::rateUrlAllowed(url)) return;
  currencyStatusLabel_->setText(pick("Updating rates…", "正在更新汇率…"));
  // Each click sends its own request; each answer is handled as it arrives,
  // and dropped when the window has gone in between.
  auto reply = std::make_shared<RateReply>();
  auto apply = host().guard([this, reply] { applyCurrencyResponse(*reply); });
  rateFetcher().get(url, extensions::kRateTimeoutMs, [reply, apply](RateReply r) {
    *reply = std::move(r);
    apply();
  });
}

void ExtensionsPage::applyCurrencyResponse(const RateReply& reply) {
  const RateOutcome outcome =
      extensions::interpretRateReply(reply, std::int64_t(std::time(nullptr)), host().english());
  if (outcome.kind != RateOutcome::Kind::updated) {
    host().reloadAll();
    host().showInfoAlert(pick("Could Not Update Rates", "更新汇率失败"), outcome.errorText);
    return;
  }
  if (auto engine = host().engine()) engine->updateCurrencyRates(outcome.rates);
  host().reloadAll();
  toast(pick("Currency rates updated", "汇率已更新"));
}

// ---- snippets card ----

void ExtensionsPage::buildSnippetsCard(QVBoxLayout* card) {
  auto* header = row(8);
  header->addWidget(host().makeSectionTitle(pick("Snippets", "文本片段")));
  snippetCountLabel_ = new CaptionLabel(QString(), true);
  snippetCountLabel_->setObjectName(QStringLiteral("snippetCountLabel"));
  header->addWidget(snippetCountLabel_);
  header->addStretch(1);
  auto* edit = host().makeButton(pick("Edit…", "多行编辑…"), [this] { onOpenSnippetEditor(); });
  edit->setObjectName(QStringLiteral("snippetEditButton"));
  header->addWidget(edit);
  auto* del = host().makeButton(pick("Delete", "删除"), [this] { onDeleteSnippet(); });
  del->setObjectName(QStringLiteral("snippetDeleteButton"));
  header->addWidget(del);
  card->addLayout(header);

  const SwitchRow expand = host().makeSwitchRow(
      pick("Global Inline Auto-Expand (XTest/XInput2)", "全局打字自动展开（需 XTest/XInput2）"),
      pick("Type ;keyword + Space/Tab anywhere to expand with {cursor} support; pauses in password fields & IME",
           "任意应用输入 ;触发词 + 空格/Tab 自动展开并支持 {cursor} 光标定位，密码框与中文组词期间自动暂停"),
      [this](bool on) { onToggleSnippetAutoExpand(on); });
  // The subtitle is long: it wraps instead of being cut.
  if (auto* subtitle = expand.row->findChild<QLabel*>(QStringLiteral("subtitle"))) subtitle->setWordWrap(true);
  snippetAutoExpandSwitch_ = expand.toggle;
  snippetAutoExpandSwitch_->setObjectName(QStringLiteral("snippetAutoExpandSwitch"));
  card->addWidget(expand.row);
  card->addWidget(separator());

  snippetWell_ = host().makeTableWell(PrefTable::snippets);
  snippetWell_.table->setObjectName(QStringLiteral("snippetTable"));
  snippetWell_.table->onDoubleClick = [this](int) { onOpenSnippetEditor(); };
  card->addWidget(snippetWell_.well);

  auto* inputs = row(8);
  snipKwInput_ = host().makeInputField(pick("Keyword (sig)", "触发词 (sig)"), 92);
  snipTitleInput_ = host().makeInputField(pick("Title", "名称"), 120);
  snipContentInput_ = host().makeInputField(
      pick("Content ({date}, {clipboard}, {cursor})", "内容（支持 {date} / {clipboard} / {cursor}）"), std::nullopt,
      [this] { onAddSnippet(); });
  snipKwInput_->setObjectName(QStringLiteral("snipKwInput"));
  snipTitleInput_->setObjectName(QStringLiteral("snipTitleInput"));
  snipContentInput_->setObjectName(QStringLiteral("snipContentInput"));
  inputs->addWidget(snipKwInput_);
  inputs->addWidget(snipTitleInput_);
  inputs->addWidget(snipContentInput_, 1);
  auto* add = host().makeButton(pick("Add", "添加"), [this] { onAddSnippet(); });
  add->setObjectName(QStringLiteral("snippetAddButton"));
  tintWithAccent(add);
  inputs->addWidget(add);
  card->addLayout(inputs);
}

void ExtensionsPage::onToggleSnippetAutoExpand(bool on) {
  const auto* caps = host().deps().platform.capabilities.get();
  if (on && !(caps && caps->trustedForInput())) {
    const QSignalBlocker quiet(snippetAutoExpandSwitch_);
    snippetAutoExpandSwitch_->setChecked(false);
    host().showInfoAlert(
        pick("Input Access Required", "需要输入权限"),
        pick("Tessarin needs an X11 session with the XTest and XInput2 extensions before global snippet "
             "auto-expansion can be turned on.",
             "Tessarin 需要带有 XTest 与 XInput2 扩展的 X11 会话，才能开启全局片段自动展开。"));
    return;
  }
  host().prefs().snippetAutoExpandEnabled = on;
  host().savePrefs();
}

void ExtensionsPage::onAddSnippet() {
  const auto draft = extensions::snippetDraft(snipKwInput_->text(), snipTitleInput_->text(), snipContentInput_->text());
  if (!draft) return;
  if (auto engine = host().engine())
    engine->upsertSnippet(draft->keyword.toStdString(), draft->title.toStdString(), draft->content.toStdString());
  snipKwInput_->clear();
  snipTitleInput_->clear();
  snipContentInput_->clear();
  host().scheduleListReload(true);
}

void ExtensionsPage::onDeleteSnippet() {
  const int row = snippetWell_.table->selectedRow();
  const auto& list = host().snippets();
  if (row < 0 || row >= int(list.size())) return;
  if (auto engine = host().engine()) engine->deleteSnippet(list[std::size_t(row)].id);
  host().scheduleListReload(true);
}

void ExtensionsPage::onOpenSnippetEditor() {
  QWidget* window = host().window();
  if (!window) return;
  const int row = snippetWell_.table->selectedRow();
  const auto& list = host().snippets();
  std::optional<SnippetRecord> editing;
  if (row >= 0 && row < int(list.size())) editing = list[std::size_t(row)];

  SnippetEditorDialog::Hooks hooks;
  const bool english = host().english();
  hooks.expand = [this, english](const QString& content) {
    auto engine = host().engine();
    if (!engine) return content;
    const auto* clipboard = host().deps().platform.clipboard.get();
    const QString value =
        extensions::previewClipboardValue(clipboard ? clipboard->text() : std::nullopt, english);
    return QString::fromStdString(engine->expandSnippetText(content.toStdString(), value.toStdString()));
  };
  // A changed keyword is stored as a snippet of its own: the engine knows
  // snippets by keyword, and the one under the old keyword stays listed.
  hooks.save = [this](const extensions::SnippetDraft& d) {
    if (auto engine = host().engine())
      engine->upsertSnippet(d.keyword.toStdString(), d.title.toStdString(), d.content.toStdString());
    host().scheduleListReload(true);
  };
  hooks.beep = [] { QApplication::beep(); };
  auto* editor = new SnippetEditorDialog(host(), editing, std::move(hooks), window);
  editor->open();
}

// ---- web shortcuts card ----

void ExtensionsPage::buildBangsCard(QVBoxLayout* card) {
  auto* header = row(8);
  header->addWidget(host().makeSectionTitle(pick("Web Search Shortcuts", "网页快捷搜索")));
  bangCountLabel_ = new CaptionLabel(QString(), true);
  bangCountLabel_->setObjectName(QStringLiteral("bangCountLabel"));
  header->addWidget(bangCountLabel_);
  header->addStretch(1);
  auto* del = host().makeButton(pick("Delete", "删除"), [this] { onDeleteBang(); });
  del->setObjectName(QStringLiteral("bangDeleteButton"));
  header->addWidget(del);
  card->addLayout(header);

  bangWell_ = host().makeTableWell(PrefTable::webShortcuts);
  bangWell_.table->setObjectName(QStringLiteral("bangTable"));
  card->addWidget(bangWell_.well);

  auto* inputs = row(8);
  bangTrigInput_ = host().makeInputField(pick("Trigger (so)", "指令 (so)"), 84);
  bangNameInput_ = host().makeInputField(pick("Site name", "站点名称"), 120);
  bangUrlInput_ = host().makeInputField(QStringLiteral("https://...?q={query}"), std::nullopt, [this] { onAddBang(); });
  bangTrigInput_->setObjectName(QStringLiteral("bangTrigInput"));
  bangNameInput_->setObjectName(QStringLiteral("bangNameInput"));
  bangUrlInput_->setObjectName(QStringLiteral("bangUrlInput"));
  inputs->addWidget(bangTrigInput_);
  inputs->addWidget(bangNameInput_);
  inputs->addWidget(bangUrlInput_, 1);
  auto* add = host().makeButton(pick("Add", "添加"), [this] { onAddBang(); });
  add->setObjectName(QStringLiteral("bangAddButton"));
  tintWithAccent(add);
  inputs->addWidget(add);
  card->addLayout(inputs);
}

void ExtensionsPage::onAddBang() {
  const QString trigger = bangTrigInput_->text().trimmed();
  const QString name = bangNameInput_->text().trimmed();
  const QString tmpl = bangUrlInput_->text().trimmed();
  if (!extensions::bangInputAcceptable(trigger, tmpl)) {
    const QString example = QString::fromLatin1(extensions::kBangTemplateExample);
    host().showInfoAlert(pick("Invalid URL Template", "链接格式不正确"),
                         pick("URL template must include {query}, e.g. ", "搜索链接必须包含 {query} 占位符，例如 ") +
                             example);
    return;
  }
  if (auto engine = host().engine())
    engine->upsertBang(trigger.toStdString(), (name.isEmpty() ? trigger : name).toStdString(), tmpl.toStdString());
  bangTrigInput_->clear();
  bangNameInput_->clear();
  bangUrlInput_->clear();
  host().scheduleListReload(false);
}

void ExtensionsPage::onDeleteBang() {
  const int row = bangWell_.table->selectedRow();
  const auto& list = host().bangs();
  if (row < 0 || row >= int(list.size())) return;
  if (auto engine = host().engine()) engine->deleteBang(list[std::size_t(row)].trigger);
  host().scheduleListReload(false);
}

// ---- aliases card ----

void ExtensionsPage::buildAliasesCard(QVBoxLayout* card) {
  auto* header = row(8);
  header->addWidget(host().makeSectionTitle(pick("Search Aliases", "搜索别名")));
  aliasCountLabel_ = new CaptionLabel(QString(), true);
  aliasCountLabel_->setObjectName(QStringLiteral("aliasCountLabel"));
  header->addWidget(aliasCountLabel_);
  header->addStretch(1);
  auto* choose = host().makeButton(pick("Choose App…", "选择应用…"), [this] { onPickAppForAlias(); });
  choose->setObjectName(QStringLiteral("aliasChooseAppButton"));
  header->addWidget(choose);
  auto* del = host().makeButton(pick("Delete", "删除"), [this] { onDeleteAlias(); });
  del->setObjectName(QStringLiteral("aliasDeleteButton"));
  header->addWidget(del);
  card->addLayout(header);

  aliasWell_ = host().makeTableWell(PrefTable::aliases);
  aliasWell_.table->setObjectName(QStringLiteral("aliasTable"));
  card->addWidget(aliasWell_.well);

  auto* inputs = row(8);
  aliasInput_ = host().makeInputField(pick("Alias (e.g. wx)", "别名 (如 wx)"), 108);
  targetInput_ = host().makeInputField(pick("Click Choose App… or enter target ID", "点击「选择应用…」或输入目标标识"),
                                       std::nullopt, [this] { onAddAlias(); });
  aliasInput_->setObjectName(QStringLiteral("aliasInput"));
  targetInput_->setObjectName(QStringLiteral("targetInput"));
  inputs->addWidget(aliasInput_);
  inputs->addWidget(targetInput_, 1);
  auto* add = host().makeButton(pick("Add", "添加"), [this] { onAddAlias(); });
  add->setObjectName(QStringLiteral("aliasAddButton"));
  tintWithAccent(add);
  inputs->addWidget(add);
  card->addLayout(inputs);
}

void ExtensionsPage::onPickAppForAlias() {
  const auto choice = dialogs().chooseApplication(host().window(), pick("Choose", "选择"));
  if (!choice) return;
  if (choice->desktopId.empty()) {
    host().showInfoAlert(pick("Could Not Read Application", "无法读取应用信息"),
                         pick("Please select an installed application (a desktop entry).",
                              "请选择已安装的应用（桌面启动项）。"));
    return;
  }
  targetInput_->setText(QString::fromStdString(extensions::appAliasTarget(choice->desktopId)));
  if (aliasInput_->text().trimmed().isEmpty()) {
    const QString suggested = extensions::aliasInitials(QString::fromStdString(choice->name));
    if (!suggested.isEmpty()) aliasInput_->setText(suggested);
  }
  aliasInput_->setFocus(Qt::OtherFocusReason);
}

void ExtensionsPage::onAddAlias() {
  const QString alias = aliasInput_->text().trimmed();
  const QString target = targetInput_->text().trimmed();
  if (alias.isEmpty() || target.isEmpty()) return;
  if (auto engine = host().engine()) engine->setAlias(alias.toStdString(), target.toStdString());
  aliasInput_->clear();
  targetInput_->clear();
  host().scheduleListReload(false);
}

void ExtensionsPage::onDeleteAlias() {
  const int row = aliasWell_.table->selectedRow();
  const auto& list = host().aliases();
  if (row < 0 || row >= int(list.size())) return;
  if (auto engine = host().engine()) engine->deleteAlias(list[std::size_t(row)].alias);
  host().scheduleListReload(false);
}

// ---- reload ----

void ExtensionsPage::reload(PrefPageHost& h) {
  host_ = &h;
  const bool english = h.english();
  const UserPreferences& p = h.prefs();
  for (auto [toggle, on] : {std::pair{clipEnableSwitch_, p.clipboardEnabled}, std::pair{autoPasteSwitch_, p.autoPasteEnabled},
                            std::pair{snippetAutoExpandSwitch_, p.snippetAutoExpandEnabled}}) {
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(on);
  }
  snippetCountLabel_->setText(extensions::countText(h.snippets().size(), english));
  bangCountLabel_->setText(extensions::countText(h.bangs().size(), english));
  aliasCountLabel_->setText(extensions::countText(h.aliases().size(), english));
  snippetWell_.emptyLabel->setVisible(h.snippets().empty());
  bangWell_.emptyLabel->setVisible(h.bangs().empty());
  aliasWell_.emptyLabel->setVisible(h.aliases().empty());
  const auto engine = h.engine();
  currencyStatusLabel_->setText(extensions::currencyStatusText(engine ? engine->getCurrencyRatesUpdatedAt() : 0, english));
}

}  // namespace

std::unique_ptr<PreferencesPage> makeExtensionsPage() { return std::make_unique<ExtensionsPage>(); }

}  // namespace tessarin
