// The Extensions page: clipboard and exchange rates, snippets, web
// shortcuts and aliases, one card each behind a segmented control. The two
// clipboard switches edit the working copy; everything else goes straight
// to the engine's lists, which are read again shortly after every edit.
#include <QApplication>
#include <QEvent>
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
#include "pref_labels.h"
#include "snippet_editor.h"
#include "tessarin/base/hotkey_slots.h"
#include "tessarin/platform/clipboard.h"
#include "tessarin/platform/key_names.h"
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
#include "tessarin/views/style.h"

namespace tessarin {
namespace {

using extensions::RateOutcome;
using extensions::RateReply;

constexpr const char* kDoneSymbol = "checkmark.circle.fill";
constexpr double kToastSeconds = 1.4;
// The most of the clipboard's text the snippet preview reads; it shows three lines.
constexpr std::size_t kMaxPreviewClipboardText = 65536;

QWidget* separator() {
  auto* line = new PrefHairlineView;
  line->setFixedHeight(1);
  return line;
}

// 11.5-point text in a secondary or tertiary colour; `shrinks`: cut with an
// ellipsis when narrow instead of asking for its whole width.
QLabel* caption(const QString& text, ToneLabel::Tone tone, bool shrinks) {
  auto* label = new ToneLabel(text, systemFont(11.5), tone);
  label->setSizePolicy(shrinks ? QSizePolicy::Ignored : QSizePolicy::Preferred, QSizePolicy::Fixed);
  return label;
}

// The entry of the table's selected row; none without a selection or past the list.
template <class T>
const T* selectedEntry(const TableWell& well, const std::vector<T>& list) {
  const int row = well.table->selectedRow();
  return row >= 0 && row < int(list.size()) ? &list[std::size_t(row)] : nullptr;
}

QHBoxLayout* row(int spacing) {
  auto* r = new QHBoxLayout;
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(spacing);
  r->setAlignment(Qt::AlignVCenter);
  return r;
}

// Runs `fn` each time the watched widget comes into view.
class OnShow final : public QObject {
 public:
  OnShow(QWidget* watched, std::function<void()> fn) : QObject(watched), fn_(std::move(fn)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Show) fn_();
    return false;
  }

 private:
  std::function<void()> fn_;
};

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

  QWidget* textStack(const QString& title, QLabel* subtitle, QLabel** titleLabel = nullptr);
  // The parts every list card has: a header with the title, the count and
  // buttons; the table; a row of input fields ending in Add.
  struct HeaderButton {
    QString title;
    const char* name;
    std::function<void()> action;
  };
  QLabel* addListHeader(QVBoxLayout* card, const QString& title, const char* countName,
                        const std::vector<HeaderButton>& buttons);
  TableWell addTable(QVBoxLayout* card, PrefTable table, const char* name);
  struct Field {
    QLineEdit** field;
    QString placeholder;
    std::optional<int> width;  // none: takes the remaining width
    const char* name;
  };
  // Return in the stretching field adds, like the button.
  void addInputRow(QVBoxLayout* card, const std::vector<Field>& fields, const char* addName,
                   std::function<void()> onAdd);
  void buildClipboardCard(QVBoxLayout* card);
  // The clipboard title names the key registered at this moment.
  void showClipboardKey();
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
  QLabel* clipboardTitle_ = nullptr;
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
  // The snippet preview's clipboard text, read off the main thread.
  std::unique_ptr<platform::SelectionTextFetcher> clipboardText_;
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
  // The cards take their visibility once they are in the document: shown
  // before, the first would map as a window of its own for a moment.
  document_ = h.makePageDocument(stack);
  showSubTab(0);
  return document_;
}

QWidget* ExtensionsPage::textStack(const QString& title, QLabel* subtitle, QLabel** titleLabel) {
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(2);
  QLabel* heading = host().makeSectionTitle(title);
  if (titleLabel) *titleLabel = heading;
  v->addWidget(heading);
  v->addWidget(subtitle);
  box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  return box;
}

QLabel* ExtensionsPage::addListHeader(QVBoxLayout* card, const QString& title, const char* countName,
                                      const std::vector<HeaderButton>& buttons) {
  auto* header = row(8);
  header->addWidget(host().makeSectionTitle(title));
  QLabel* count = caption(QString(), ToneLabel::tertiary, false);
  count->setObjectName(QLatin1String(countName));
  header->addWidget(count);
  header->addStretch(1);
  for (const HeaderButton& b : buttons) {
    auto* button = host().makeButton(b.title, b.action);
    button->setObjectName(QLatin1String(b.name));
    header->addWidget(button);
  }
  card->addLayout(header);
  return count;
}

TableWell ExtensionsPage::addTable(QVBoxLayout* card, PrefTable table, const char* name) {
  TableWell well = host().makeTableWell(table);
  well.table->setObjectName(QLatin1String(name));
  card->addWidget(well.well);
  return well;
}

void ExtensionsPage::addInputRow(QVBoxLayout* card, const std::vector<Field>& fields, const char* addName,
                                 std::function<void()> onAdd) {
  auto* inputs = row(8);
  for (const Field& f : fields) {
    *f.field = host().makeInputField(f.placeholder, f.width, f.width ? std::function<void()>() : onAdd);
    (*f.field)->setObjectName(QLatin1String(f.name));
    inputs->addWidget(*f.field, f.width ? 0 : 1);
  }
  auto* add = host().makeButton(pick("Add", "添加"), std::move(onAdd));
  add->setObjectName(QLatin1String(addName));
  tintWithAccent(add);
  inputs->addWidget(add);
  card->addLayout(inputs);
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
  // The key in the title is set at each reload: the one registered then.
  header->addWidget(textStack(extensions::clipboardCardTitle(std::nullopt, host().english()),
                              caption(pick("Automatically ignores entries from password managers", "自动忽略密码管理器中的敏感内容"),
                                      ToneLabel::secondary, true),
                              &clipboardTitle_),
                    1);
  clipboardTitle_->setObjectName(QStringLiteral("clipboardCardTitle"));
  // The key may be registered after a save on another page: looked at each
  // time the title comes into view.
  new OnShow(clipboardTitle_, [this] { showClipboardKey(); });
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
  currencyStatusLabel_ = caption(QString(), ToneLabel::secondary, true);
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
  host().savePrefs(SettingsSection::clipboard);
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
  snippetCountLabel_ = addListHeader(card, pick("Snippets", "文本片段"), "snippetCountLabel",
                                     {{pick("Edit…", "多行编辑…"), "snippetEditButton", [this] { onOpenSnippetEditor(); }},
                                      {pick("Delete", "删除"), "snippetDeleteButton", [this] { onDeleteSnippet(); }}});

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

  snippetWell_ = addTable(card, PrefTable::snippets, "snippetTable");
  snippetWell_.table->onDoubleClick = [this](int) { onOpenSnippetEditor(); };
  addInputRow(card,
              {{&snipKwInput_, pick("Keyword (sig)", "触发词 (sig)"), 92, "snipKwInput"},
               {&snipTitleInput_, pick("Title", "名称"), 120, "snipTitleInput"},
               {&snipContentInput_,
                pick("Content ({date}, {clipboard}, {cursor})", "内容（支持 {date} / {clipboard} / {cursor}）"),
                std::nullopt, "snipContentInput"}},
              "snippetAddButton", [this] { onAddSnippet(); });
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
  host().savePrefs(SettingsSection::snippets);
}

void ExtensionsPage::onAddSnippet() {
  if (const auto problem = extensions::snippetInputProblem(snipKwInput_->text(), snipTitleInput_->text(),
                                                           snipContentInput_->text(), host().english())) {
    host().showInfoAlert(problem->title, problem->text);
    return;
  }
  const auto draft = extensions::snippetDraft(snipKwInput_->text(), snipTitleInput_->text(), snipContentInput_->text());
  if (!draft) return;
  auto store = [this, d = *draft] {
    if (auto engine = host().engine())
      engine->upsertSnippet(d.keyword.toStdString(), d.title.toStdString(), d.content.toStdString());
    snipKwInput_->clear();
    snipTitleInput_->clear();
    snipContentInput_->clear();
    host().scheduleListReload(true);
  };
  // The engine keeps one snippet per keyword: another one under it is
  // replaced only when the user says so; Cancel keeps the fields as typed.
  const auto replaced = extensions::snippetReplacedBy(host().snippets(), draft->keyword, std::nullopt);
  if (!replaced) return store();
  const auto q = extensions::snippetReplaceQuestion(*replaced, host().english());
  host().askThen(q.title, q.message, q.replace, q.cancel, host().guard(std::move(store)));
}

void ExtensionsPage::onDeleteSnippet() {
  const SnippetRecord* snippet = selectedEntry(snippetWell_, host().snippets());
  if (!snippet) return;
  if (auto engine = host().engine()) engine->deleteSnippet(snippet->id);
  host().scheduleListReload(true);
}

void ExtensionsPage::onOpenSnippetEditor() {
  QWidget* window = host().window();
  if (!window) return;
  std::optional<SnippetRecord> editing;
  if (const SnippetRecord* selected = selectedEntry(snippetWell_, host().snippets())) editing = *selected;

  SnippetEditorDialog::Hooks hooks;
  const bool english = host().english();
  hooks.expand = [this, english](const QString& content, const std::optional<std::string>& clipboardText) {
    auto engine = host().engine();
    if (!engine) return content;
    const QString value = extensions::previewClipboardValue(clipboardText, english);
    try {
      return QString::fromStdString(engine->expandSnippetText(content.toStdString(), value.toStdString()));
    } catch (const FfiEngineError& refused) {
      return QString::fromStdString(refused.msg());  // too large to expand: the preview says so
    } catch (const std::exception&) {
      return content;
    }
  };
  // The clipboard's owner may be slow or never answer: its text is read on
  // a worker, within the reader's bound, and the preview follows it.
  hooks.readClipboard = [this](std::function<void(std::optional<std::string>)> done) {
    auto* clipboard = host().deps().platform.clipboard.get();
    if (!clipboard) return done(std::nullopt);
    if (!clipboardText_)
      clipboardText_ = std::make_unique<platform::SelectionTextFetcher>(*clipboard, host().deps().dispatcher);
    clipboardText_->fetch(false, kMaxPreviewClipboardText, [done = std::move(done)](platform::SelectionRead::Data d) {
      if (d.status == platform::SelectionRead::Status::TimedOut)
        platform::Logger("com.tessarin.app", "settings")
            .info("Dropped the clipboard read for the snippet preview: its owner did not answer in time");
      done(d.status == platform::SelectionRead::Status::Ok ? std::optional<std::string>(std::move(d.bytes))
                                                           : std::nullopt);
    });
  };
  // A changed keyword is stored as a snippet of its own: the engine knows
  // snippets by keyword, and the one under the old keyword stays listed.
  // Another snippet already under the new keyword goes only when the user
  // says so; Cancel leaves the editor open as typed.
  hooks.confirmStore = [this, editedId = editing ? std::optional<std::string>(editing->id) : std::nullopt](
                           QWidget* editor, const extensions::SnippetDraft& d, std::function<void()> store) {
    const auto replaced = extensions::snippetReplacedBy(host().snippets(), d.keyword, editedId);
    if (!replaced) return store();
    const auto q = extensions::snippetReplaceQuestion(*replaced, host().english());
    dialogs().ask(editor, q.title, q.message, q.replace, q.cancel, std::move(store));
  };
  hooks.save = [this](const extensions::SnippetDraft& d) {
    if (auto engine = host().engine())
      engine->upsertSnippet(d.keyword.toStdString(), d.title.toStdString(), d.content.toStdString());
    host().scheduleListReload(true);
  };
  hooks.beep = [] { QApplication::beep(); };
  hooks.refuse = [this](const extensions::InputProblem& problem) { host().showInfoAlert(problem.title, problem.text); };
  auto* editor = new SnippetEditorDialog(host(), editing, std::move(hooks), window);
  editor->open();
}

// ---- web shortcuts card ----

void ExtensionsPage::buildBangsCard(QVBoxLayout* card) {
  bangCountLabel_ = addListHeader(card, pick("Web Search Shortcuts", "网页快捷搜索"), "bangCountLabel",
                                  {{pick("Delete", "删除"), "bangDeleteButton", [this] { onDeleteBang(); }}});
  bangWell_ = addTable(card, PrefTable::webShortcuts, "bangTable");
  addInputRow(card,
              {{&bangTrigInput_, pick("Trigger (so)", "指令 (so)"), 84, "bangTrigInput"},
               {&bangNameInput_, pick("Site name", "站点名称"), 120, "bangNameInput"},
               {&bangUrlInput_, QStringLiteral("https://...?q={query}"), std::nullopt, "bangUrlInput"}},
              "bangAddButton", [this] { onAddBang(); });
}

void ExtensionsPage::onAddBang() {
  const QString trigger = bangTrigInput_->text().trimmed();
  const QString name = bangNameInput_->text().trimmed();
  const QString tmpl = bangUrlInput_->text().trimmed();
  if (const auto problem = extensions::bangInputProblem(trigger, name, tmpl, host().english())) {
    host().showInfoAlert(problem->title, problem->text);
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
  const WebBangRecord* bang = selectedEntry(bangWell_, host().bangs());
  if (!bang) return;
  if (auto engine = host().engine()) engine->deleteBang(bang->trigger);
  host().scheduleListReload(false);
}

// ---- aliases card ----

void ExtensionsPage::buildAliasesCard(QVBoxLayout* card) {
  aliasCountLabel_ = addListHeader(
      card, pick("Search Aliases", "搜索别名"), "aliasCountLabel",
      {{pick("Choose App…", "选择应用…"), "aliasChooseAppButton", [this] { onPickAppForAlias(); }},
       {pick("Delete", "删除"), "aliasDeleteButton", [this] { onDeleteAlias(); }}});
  aliasWell_ = addTable(card, PrefTable::aliases, "aliasTable");
  addInputRow(card,
              {{&aliasInput_, pick("Alias (e.g. wx)", "别名 (如 wx)"), 108, "aliasInput"},
               {&targetInput_, pick("Click Choose App… or enter target ID", "点击「选择应用…」或输入目标标识"),
                std::nullopt, "targetInput"}},
              "aliasAddButton", [this] { onAddAlias(); });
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
  if (const auto problem = extensions::aliasInputProblem(alias, target, host().english())) {
    host().showInfoAlert(problem->title, problem->text);
    return;
  }
  if (auto engine = host().engine()) engine->setAlias(alias.toStdString(), target.toStdString());
  aliasInput_->clear();
  targetInput_->clear();
  host().scheduleListReload(false);
}

void ExtensionsPage::onDeleteAlias() {
  const UserAliasRecord* alias = selectedEntry(aliasWell_, host().aliases());
  if (!alias) return;
  if (auto engine = host().engine()) engine->deleteAlias(alias->alias);
  host().scheduleListReload(false);
}

// ---- reload ----

void ExtensionsPage::showClipboardKey() {
  std::optional<std::string> keys;
  const auto& registered = host().deps().registeredKeys;
  if (const auto k = registered ? registered(GlobalHotkeySlot::clipboard) : std::nullopt)
    keys = linuxHotkeyDisplayString(k->first, k->second);
  clipboardTitle_->setText(extensions::clipboardCardTitle(keys, host().english()));
}

void ExtensionsPage::reload(PrefPageHost& h) {
  host_ = &h;
  const bool english = h.english();
  const UserPreferences& p = h.prefs();
  for (auto [toggle, on] : {std::pair{clipEnableSwitch_, p.clipboardEnabled}, std::pair{autoPasteSwitch_, p.autoPasteEnabled},
                            std::pair{snippetAutoExpandSwitch_, p.snippetAutoExpandEnabled}}) {
    const QSignalBlocker quiet(toggle);
    toggle->setChecked(on);
  }
  showClipboardKey();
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
