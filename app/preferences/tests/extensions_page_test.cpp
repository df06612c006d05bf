// The Extensions page in the real settings window over a fake engine with
// lists, dialogs that answer at once and a rate request the test answers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <algorithm>
#include <ctime>
#include <future>

#include "fixed_zone.h"
#include "pages/snippet_editor.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/rate_fetcher.h"
#include "tessarin/platform/testing/log_capture.h"
#include "tessarin/preferences/testing/prefs_harness.h"
#include "tessarin/views/segmented_control.h"

namespace tessarin {
namespace {

using extensions::RateReply;
using testing::PrefsHarness;

constexpr int kExtensionsPage = 4;

// An engine that keeps the three lists, the rates' time and what it was asked, with arguments.
class ListEngine final : public testing::RecordingEngine {
 public:
  explicit ListEngine(std::vector<std::string>& log)
      : RecordingEngine([&log](const std::string& s) { log.push_back(s); }), log_(log) {}

  UserPreferences getUserConfig() override { return prefs; }
  void saveUserConfig(const UserPreferences& p) override {
    note("saveUserConfig");
    saved.push_back(p);
  }
  std::vector<UserAliasRecord> listAliases() override { return aliases; }
  std::vector<SnippetRecord> listSnippets() override { return snippets; }
  std::vector<WebBangRecord> listBangs() override { return bangs; }
  std::int64_t getCurrencyRatesUpdatedAt() override { return ratesUpdatedAt; }

  void updateCurrencyRates(const std::vector<CurrencyRateRecord>& rates) override {
    note("updateCurrencyRates");
    rateUpdates.push_back(rates);
    if (!rates.empty()) ratesUpdatedAt = rates.front().updatedAt;
  }
  void clearClipboardHistory(bool keepPinned) override { note(keepPinned ? "clearClipboardHistory(keepPinned)" : "clearClipboardHistory(all)"); }
  void upsertSnippet(const std::string& k, const std::string& t, const std::string& c) override {
    note("upsertSnippet(" + k + "|" + t + "|" + c + ")");
    std::erase_if(snippets, [&](const SnippetRecord& s) { return s.keyword == k; });
    snippets.emplace_back("snip:" + k, k, t.empty() ? k : t, c, 1);
  }
  void deleteSnippet(const std::string& id) override {
    note("deleteSnippet(" + id + ")");
    std::erase_if(snippets, [&](const SnippetRecord& s) { return s.id == id; });
  }
  std::string expandSnippetText(const std::string& tmpl, const std::string& clipboard) override {
    return testing::fakeSnippetExpansion(tmpl, clipboard);
  }
  void upsertBang(const std::string& trigger, const std::string& name, const std::string& tmpl) override {
    note("upsertBang(" + trigger + "|" + name + "|" + tmpl + ")");
    bangs.emplace_back(trigger, name, tmpl);
  }
  void deleteBang(const std::string& trigger) override {
    note("deleteBang(" + trigger + ")");
    std::erase_if(bangs, [&](const WebBangRecord& b) { return b.trigger == trigger; });
  }
  void setAlias(const std::string& alias, const std::string& target) override {
    note("setAlias(" + alias + "|" + target + ")");
    aliases.emplace_back(alias, target);
  }
  void deleteAlias(const std::string& alias) override {
    note("deleteAlias(" + alias + ")");
    std::erase_if(aliases, [&](const UserAliasRecord& a) { return a.alias == alias; });
  }

  // The calls of one name, with their arguments.
  std::vector<std::string> calls(const std::string& name) const {
    std::vector<std::string> out;
    for (const auto& s : log_)
      if (s.rfind("engine." + name, 0) == 0) out.push_back(s.substr(7));
    return out;
  }

  UserPreferences prefs = testing::defaultTestPreferences();
  std::vector<UserPreferences> saved;
  std::vector<UserAliasRecord> aliases;
  std::vector<SnippetRecord> snippets;
  std::vector<WebBangRecord> bangs;
  std::int64_t ratesUpdatedAt = 0;
  std::vector<std::vector<CurrencyRateRecord>> rateUpdates;

 private:
  std::vector<std::string>& log_;
};

// Keeps every request until the test answers it.
class HeldRateFetcher final : public RateFetcher {
 public:
  struct Request {
    QString url;
    int timeoutMs;
    std::function<void(RateReply)> done;
  };
  void get(const QString& url, int timeoutMs, std::function<void(RateReply)> done) override {
    requests.push_back({url, timeoutMs, std::move(done)});
  }
  std::vector<Request> requests;
};

class ExtensionsPageTest : public ::testing::Test {
 protected:
  explicit ExtensionsPageTest(const std::string& language = "en") : h(language) {}

  void SetUp() override { open(); }

  void open() {
    engine = std::make_shared<ListEngine>(log);
    engine->prefs.appLanguage = h.l10n.isEnglish() ? "en" : "zh-Hans";
    fetcher = std::make_shared<HeldRateFetcher>();
    PreferencesDeps d = h.deps(EngineAccessor::of(engine));
    d.rateFetcher = fetcher;
    h.window = std::make_unique<PreferencesWindowController>(std::move(d));
    h.window->selectPage(kExtensionsPage);
    h.window->present();
    h.reload();
  }

  template <class T>
  T* find(const char* name) {
    T* w = h.window->window()->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  QString text(const char* label) { return find<QLabel>(label)->text(); }
  void click(const char* button) { find<QAbstractButton>(button)->click(); }
  void type(const char* field, const QString& value) { find<QLineEdit>(field)->setText(value); }
  void showTab(int index) {
    auto* tabs = find<SegmentedControl>("extensionsSubTabSegment");
    const int w = tabs->width() / int(tabs->labels().size());
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint(w * index + w / 2, tabs->height() / 2));
  }
  void selectRow(const char* table, int row) { find<PrefTableView>(table)->setSelectedRow(row); }
  // The deferred reloads run 120 ms after their edits.
  void settle() { h.fp.dispatcher->advance(120); }
  SnippetEditorDialog* editor() { return h.window->window()->findChild<SnippetEditorDialog*>(); }
  // The editor opened on the snippet in `row` of the list.
  SnippetEditorDialog* editRow(int row) {
    selectRow("snippetTable", row);
    click("snippetEditButton");
    return editor();
  }
  const testing::FakePrefDialogs::Asked* lastInfo() { return h.dialogs->last("info"); }

  PrefsHarness h;
  std::vector<std::string> log;
  std::shared_ptr<ListEngine> engine;
  std::shared_ptr<HeldRateFetcher> fetcher;
};

// ---- sub-tabs ----

TEST_F(ExtensionsPageTest, OneCardShowsAtATimeStartingWithTheClipboard) {
  const char* cards[] = {"extensionsClipboardCard", "extensionsSnippetsCard", "extensionsWebSearchCard",
                         "extensionsAliasesCard"};
  auto shown = [&] {
    std::vector<int> out;
    for (int i = 0; i < 4; ++i)
      if (!find<QWidget>(cards[i])->isHidden()) out.push_back(i);
    return out;
  };
  EXPECT_EQ(shown(), std::vector<int>{0});
  for (int i : {3, 1, 2, 0}) {
    showTab(i);
    EXPECT_EQ(shown(), std::vector<int>{i});
  }
  // The choice survives a reload.
  showTab(2);
  h.reload();
  EXPECT_EQ(shown(), std::vector<int>{2});
}

TEST_F(ExtensionsPageTest, SwitchingCardsScrollsThePageToItsTop) {
  auto* scroll = dynamic_cast<QScrollArea*>(h.window->shownPage()->parentWidget()->parentWidget());
  ASSERT_NE(scroll, nullptr);
  h.window->window()->resize(880, 300);  // shorter than the cards
  for (auto [from, to] : {std::pair{1, 3}, std::pair{3, 0}, std::pair{2, 1}}) {
    showTab(from);
    QApplication::processEvents();
    scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
    ASSERT_GT(scroll->verticalScrollBar()->value(), 0) << from;
    showTab(to);
    EXPECT_EQ(scroll->verticalScrollBar()->value(), 0) << from << " to " << to;
  }
}

// ---- clipboard ----

TEST_F(ExtensionsPageTest, TheClipboardSwitchesSaveBothSettings) {
  engine->prefs.clipboardEnabled = true;
  engine->prefs.autoPasteEnabled = false;
  h.reload();
  auto* clip = find<PrefSwitch>("clipEnableSwitch");
  auto* paste = find<PrefSwitch>("autoPasteSwitch");
  ASSERT_TRUE(clip->isChecked());
  ASSERT_FALSE(paste->isChecked());

  clip->click();
  ASSERT_EQ(engine->saved.size(), 1u);
  EXPECT_FALSE(engine->saved.back().clipboardEnabled);
  EXPECT_FALSE(engine->saved.back().autoPasteEnabled);
  paste->click();
  ASSERT_EQ(engine->saved.size(), 2u);
  EXPECT_FALSE(engine->saved.back().clipboardEnabled);
  EXPECT_TRUE(engine->saved.back().autoPasteEnabled);
  EXPECT_EQ(h.updates, 2);
  // A reload shows the settings without saving them again.
  h.reload();
  EXPECT_EQ(engine->saved.size(), 2u);
}

// The title names the key the clipboard history really has: none until one
// is registered, and none again once it is not.
TEST_F(ExtensionsPageTest, TheClipboardTitleShowsTheKeyThatIsRegistered) {
  EXPECT_EQ(text("clipboardCardTitle"), QStringLiteral("Clipboard History (cb)"));
  ASSERT_TRUE(h.hotkeys->registerSlot(GlobalHotkeySlot::clipboard, 9, 0x300));
  h.reload();
  EXPECT_EQ(text("clipboardCardTitle"), QStringLiteral("Clipboard History (cb / Shift+Super+V)"));
  h.hotkeys->unregister(GlobalHotkeySlot::clipboard);
  h.reload();
  EXPECT_EQ(text("clipboardCardTitle"), QStringLiteral("Clipboard History (cb)"));
  // Registered while another page showed (the General page's preset): the
  // title says so once its page shows again.
  h.window->selectPage(0);
  ASSERT_TRUE(h.hotkeys->registerSlot(GlobalHotkeySlot::clipboard, 9, 0x1100));
  h.window->selectPage(kExtensionsPage);
  EXPECT_EQ(text("clipboardCardTitle"), QStringLiteral("Clipboard History (cb / Ctrl+Super+V)"));
  EXPECT_EQ(extensions::clipboardCardTitle(std::string("Ctrl+Alt+V"), false), QStringLiteral("剪贴板历史（cb / Ctrl+Alt+V）"));
  EXPECT_EQ(extensions::clipboardCardTitle(std::nullopt, false), QStringLiteral("剪贴板历史（cb）"));
}

TEST_F(ExtensionsPageTest, ClearingTheHistoryAsksFirstKeepsPinnedItemsAndConfirms) {
  h.dialogs->confirmContinues = false;
  click("clipboardClearButton");
  EXPECT_EQ(h.dialogs->last("confirm")->title, QStringLiteral("Clear Clipboard History?"));
  EXPECT_TRUE(engine->calls("clearClipboardHistory").empty());
  EXPECT_TRUE(h.toast.shown.empty());

  h.dialogs->confirmContinues = true;
  click("clipboardClearButton");
  EXPECT_EQ(engine->calls("clearClipboardHistory"), std::vector<std::string>{"clearClipboardHistory(keepPinned)"});
  EXPECT_EQ(h.toast.shown, std::vector<std::string>{"Clipboard history cleared"});
}

// ---- exchange rates ----

class RatesTest : public ExtensionsPageTest {
 protected:
  void answer(std::size_t request, RateReply reply) {
    ASSERT_LT(request, fetcher->requests.size());
    fetcher->requests[request].done(std::move(reply));
  }
  static RateReply body(const char* json) {
    RateReply r;
    r.body = QByteArray(json);
    return r;
  }

 private:
  testing::FixedZoneAndLocale zone_;
};

TEST_F(RatesTest, TheStatusLineTellsWhenTheRatesWereUpdated) {
  EXPECT_EQ(text("currencyStatusLabel"), QStringLiteral("Using built-in offline rates"));
  engine->ratesUpdatedAt = 1;
  h.reload();
  // One second after the epoch, at UTC+8.
  EXPECT_TRUE(text("currencyStatusLabel").startsWith(QStringLiteral("Updated 1/1/1970 8:00")))
      << text("currencyStatusLabel").toStdString();
}

TEST_F(RatesTest, AnUpdateAsksOverHttpsAndStoresTheTwelveCurrencies) {
  click("currencyUpdateButton");
  EXPECT_EQ(text("currencyStatusLabel"), QStringLiteral("Updating rates…"));
  ASSERT_EQ(fetcher->requests.size(), 1u);
  EXPECT_TRUE(fetcher->requests[0].url.startsWith(QStringLiteral("https://")));
  EXPECT_TRUE(fetcher->requests[0].url.endsWith(QStringLiteral("/v6/latest/USD")));
  EXPECT_EQ(fetcher->requests[0].timeoutMs, 10'000);

  const auto before = std::int64_t(std::time(nullptr));
  answer(0, body(R"({"result":"success","rates":{"USD":1,"CNY":7.1,"XYZ":3,"JPY":0}})"));
  const auto after = std::int64_t(std::time(nullptr));
  ASSERT_EQ(engine->rateUpdates.size(), 1u);
  const auto& rates = engine->rateUpdates[0];
  ASSERT_EQ(rates.size(), 2u);
  EXPECT_EQ(rates[0].code, "USD");
  EXPECT_EQ(rates[1].code, "CNY");
  EXPECT_DOUBLE_EQ(rates[1].ratePerUsd, 7.1);
  EXPECT_EQ(rates[0].updatedAt, rates[1].updatedAt);
  EXPECT_GE(rates[0].updatedAt, before);
  EXPECT_LE(rates[0].updatedAt, after);
  EXPECT_TRUE(text("currencyStatusLabel").startsWith(QStringLiteral("Updated "))) << text("currencyStatusLabel").toStdString();
  EXPECT_EQ(h.toast.shown, std::vector<std::string>{"Currency rates updated"});
  EXPECT_EQ(h.dialogs->count("info"), 0);
}

TEST_F(RatesTest, AnUnusableAnswerOrAFailureReloadsAndSaysWhy) {
  const struct {
    const char* name;
    RateReply reply;
    const char* message;
  } cases[] = {
      {"no usable rate", body(R"({"rates":{"XYZ":3,"USD":0}})"), "Invalid response data."},
      {"not JSON", body("<html>oops</html>"), "Invalid response data."},
      {"a string among the rates", body(R"({"rates":{"USD":1,"EUR":"0.9"}})"), "Invalid response data."},
      {"time-out", RateReply{RateReply::Failure::timedOut, {}, {}}, "The request timed out."},
      {"not HTTPS", RateReply{RateReply::Failure::insecure, {}, {}}, "The rate service must be reached over HTTPS."},
      {"transport error", RateReply{RateReply::Failure::transport, QStringLiteral("Connection refused"), {}},
       "Connection refused"},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    click("currencyUpdateButton");
    ASSERT_EQ(text("currencyStatusLabel"), QStringLiteral("Updating rates…")) << c.name;
    answer(i, c.reply);
    EXPECT_EQ(text("currencyStatusLabel"), QStringLiteral("Using built-in offline rates")) << c.name;
    ASSERT_NE(lastInfo(), nullptr) << c.name;
    EXPECT_EQ(lastInfo()->title, QStringLiteral("Could Not Update Rates")) << c.name;
    EXPECT_EQ(lastInfo()->message, QString::fromUtf8(c.message)) << c.name;
    EXPECT_EQ(h.dialogs->count("info"), int(i) + 1) << c.name;
  }
  EXPECT_TRUE(engine->rateUpdates.empty());
  EXPECT_TRUE(h.toast.shown.empty());
}

TEST_F(RatesTest, EveryClickSendsItsOwnRequestAndAnAnswerAfterTheWindowHasGoneIsDropped) {
  click("currencyUpdateButton");
  click("currencyUpdateButton");
  ASSERT_EQ(fetcher->requests.size(), 2u);
  answer(1, body(R"({"rates":{"EUR":0.9}})"));
  EXPECT_EQ(engine->rateUpdates.size(), 1u);

  auto late = std::move(fetcher->requests[0].done);
  h.window.reset();
  late(body(R"({"rates":{"USD":1}})"));
  EXPECT_EQ(engine->rateUpdates.size(), 1u);
  EXPECT_EQ(h.toast.shown.size(), 1u);
}

TEST(NetworkRateFetcher, APlainHttpAddressIsRefusedBeforeAnythingIsSent) {
  testing::prefsTestApp();
  const auto fetcher = makeNetworkRateFetcher();
  for (const char* url : {"http://127.0.0.1:9/v6/latest/USD", "file:///etc/hostname"}) {
    std::optional<RateReply> got;
    fetcher->get(QString::fromLatin1(url), 10'000, [&](RateReply r) { got = std::move(r); });
    ASSERT_TRUE(got.has_value()) << url;
    EXPECT_EQ(got->failure, RateReply::Failure::insecure) << url;
    EXPECT_TRUE(got->body.isEmpty()) << url;
  }
}

// ---- web shortcuts ----

TEST_F(ExtensionsPageTest, AWebShortcutNeedsATriggerAndAQueryPlaceholder) {
  showTab(2);
  // Each refusal names the field to mend; the engine would refuse them all.
  const struct {
    std::string trigger;
    std::string url;
    const char* title;
    const char* message;
  } refused[] = {
      {"so", "https://stackoverflow.com/search?q=", "Invalid URL Template",
       "URL template must include {query}, e.g. https://www.google.com/search?q={query}"},
      {"so", "ftp://x.org/?q={query}", "Invalid URL Template",
       "URL template must start with http:// or https://, e.g. https://www.google.com/search?q={query}"},
      {"  ", "https://x.org/?q={query}", "Cannot Save Web Shortcut", "Enter a trigger, e.g. so."},
      {"!", "https://x.org/?q={query}", "Cannot Save Web Shortcut", "Enter a trigger, e.g. so."},
      {"s o", "https://x.org/?q={query}", "Cannot Save Web Shortcut",
       "The trigger cannot hold spaces or control characters, e.g. so."},
      {"! a", "https://x.org/?q={query}", "Cannot Save Web Shortcut",
       "The trigger cannot hold spaces or control characters, e.g. so."},
      {"so", "https://x.org/?q={query}&p=" + std::string(20000, 'p'), "Invalid URL Template",
       "The URL template is longer than 8192 bytes."},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.message);
    type("bangTrigInput", QString::fromStdString(c.trigger));
    type("bangNameInput", QStringLiteral("Site"));
    type("bangUrlInput", QString::fromStdString(c.url));
    click("bangAddButton");
    ASSERT_NE(lastInfo(), nullptr);
    EXPECT_EQ(lastInfo()->title, QString::fromUtf8(c.title));
    EXPECT_EQ(lastInfo()->message, QString::fromUtf8(c.message));
    EXPECT_EQ(find<QLineEdit>("bangUrlInput")->text(), QString::fromStdString(c.url));  // kept
  }
  EXPECT_TRUE(engine->calls("upsertBang").empty());
  EXPECT_EQ(h.fp.dispatcher->activeTimerCount(), 0u);
}

TEST_F(ExtensionsPageTest, AddingAndDeletingWebShortcutsGoesToTheEngineAndReloads) {
  showTab(2);
  type("bangTrigInput", QStringLiteral(" !G "));
  type("bangNameInput", QStringLiteral(""));
  type("bangUrlInput", QStringLiteral("https://www.google.com/search?q={query}"));
  QTest::keyClick(find<QLineEdit>("bangUrlInput"), Qt::Key_Return);  // Return adds, like the button
  EXPECT_EQ(engine->calls("upsertBang"),
            std::vector<std::string>{"upsertBang(!G|!G|https://www.google.com/search?q={query})"});
  EXPECT_TRUE(find<QLineEdit>("bangTrigInput")->text().isEmpty());
  EXPECT_TRUE(find<QLineEdit>("bangUrlInput")->text().isEmpty());
  EXPECT_EQ(text("bangCountLabel"), QStringLiteral("0"));
  settle();
  EXPECT_EQ(text("bangCountLabel"), QStringLiteral("1"));

  click("bangDeleteButton");  // nothing selected
  EXPECT_TRUE(engine->calls("deleteBang").empty());
  EXPECT_EQ(h.fp.dispatcher->activeTimerCount(), 0u);
  selectRow("bangTable", 0);
  click("bangDeleteButton");
  EXPECT_EQ(engine->calls("deleteBang"), std::vector<std::string>{"deleteBang(!G)"});
  settle();
  EXPECT_EQ(text("bangCountLabel"), QStringLiteral("0"));
  EXPECT_EQ(h.snippetsChanged, 0);
}

// ---- aliases ----

TEST_F(ExtensionsPageTest, ChoosingAnApplicationFillsItsTargetAndSuggestsItsInitials) {
  showTab(3);
  const struct {
    const char* name;
    const char* typedAlias;
    const char* id;
    const char* appName;
    const char* alias;
    const char* target;
  } cases[] = {
      {"initials of the name", "", "code", "Visual Studio Code", "vsc", "app:code"},
      {"punctuation and a digit", "", "some-app", "Some-App 2", "sa2", "app:some-app"},
      {"a typed alias stays", "code", "code", "Visual Studio Code", "code", "app:code"},
      {"a name without letters leaves the alias empty", "", "x.y", "---", "", "app:x.y"},
  };
  for (const auto& c : cases) {
    type("aliasInput", QString::fromUtf8(c.typedAlias));
    type("targetInput", QString());
    h.dialogs->application = DesktopAppChoice{c.id, c.appName, std::string("/usr/share/applications/") + c.id};
    click("aliasChooseAppButton");
    EXPECT_EQ(find<QLineEdit>("aliasInput")->text(), QString::fromUtf8(c.alias)) << c.name;
    EXPECT_EQ(find<QLineEdit>("targetInput")->text(), QString::fromUtf8(c.target)) << c.name;
  }
  EXPECT_EQ(h.dialogs->count("info"), 0);
  EXPECT_TRUE(engine->calls("setAlias").empty());
}

TEST_F(ExtensionsPageTest, AnApplicationWithoutAnIdOrACancelledChoiceChangesNothing) {
  showTab(3);
  type("aliasInput", QStringLiteral("x"));
  h.dialogs->application = std::nullopt;
  click("aliasChooseAppButton");
  EXPECT_EQ(h.dialogs->count("info"), 0);
  h.dialogs->application = DesktopAppChoice{"", "Broken", "/tmp/broken.desktop"};
  click("aliasChooseAppButton");
  ASSERT_NE(lastInfo(), nullptr);
  EXPECT_EQ(lastInfo()->title, QStringLiteral("Could Not Read Application"));
  EXPECT_EQ(find<QLineEdit>("aliasInput")->text(), QStringLiteral("x"));
  EXPECT_TRUE(find<QLineEdit>("targetInput")->text().isEmpty());
}

TEST_F(ExtensionsPageTest, AddingAndDeletingAliasesGoesToTheEngineAndReloads) {
  showTab(3);
  const struct {
    std::string alias;
    const char* target;
    const char* message;
  } refused[] = {{"", "app:code", "Enter an alias, e.g. wx."},
                 {"vsc", "  ", "Enter a target ID, or click Choose App…"},
                 {" \t", "", "Enter an alias, e.g. wx."},
                 {std::string(300, 'a'), "app:code", "The alias is longer than 256 bytes."}};
  for (const auto& c : refused) {
    type("aliasInput", QString::fromStdString(c.alias));
    type("targetInput", QString::fromUtf8(c.target));
    click("aliasAddButton");
    ASSERT_NE(lastInfo(), nullptr);
    EXPECT_EQ(lastInfo()->title, QStringLiteral("Cannot Save Alias"));
    EXPECT_EQ(lastInfo()->message, QString::fromUtf8(c.message));
  }
  EXPECT_TRUE(engine->calls("setAlias").empty());
  EXPECT_EQ(h.dialogs->count("info"), 4);
  EXPECT_EQ(h.fp.dispatcher->activeTimerCount(), 0u);

  type("aliasInput", QStringLiteral(" vsc "));
  type("targetInput", QStringLiteral(" app:code "));
  QTest::keyClick(find<QLineEdit>("targetInput"), Qt::Key_Return);
  EXPECT_EQ(engine->calls("setAlias"), std::vector<std::string>{"setAlias(vsc|app:code)"});
  EXPECT_TRUE(find<QLineEdit>("aliasInput")->text().isEmpty());
  settle();
  EXPECT_EQ(text("aliasCountLabel"), QStringLiteral("1"));

  click("aliasDeleteButton");
  EXPECT_TRUE(engine->calls("deleteAlias").empty());
  selectRow("aliasTable", 0);
  click("aliasDeleteButton");
  EXPECT_EQ(engine->calls("deleteAlias"), std::vector<std::string>{"deleteAlias(vsc)"});
  settle();
  EXPECT_EQ(text("aliasCountLabel"), QStringLiteral("0"));
}

// ---- snippets ----

TEST_F(ExtensionsPageTest, QuickAddNeedsAKeywordAndAContentAndReloadsTheExpander) {
  showTab(1);
  const struct {
    const char* keyword;
    QString content;
    const char* message;
  } refused[] = {
      {"   ", QStringLiteral("x"), "Enter a keyword, e.g. sig."},
      {";;", QStringLiteral("x"), "Enter a keyword, e.g. sig."},  // the engine drops leading ";"
      {"sig", QString(), "Enter the content."},
      // Three bytes each in UTF-8 (a line edit holds at most 32,767 characters).
      {"sig", QString(30000, QChar(0x4E2D)), "The snippet is larger than 64 KB."},
  };
  for (const auto& c : refused) {
    type("snipKwInput", QString::fromUtf8(c.keyword));
    type("snipContentInput", c.content);
    click("snippetAddButton");
    ASSERT_NE(lastInfo(), nullptr);
    EXPECT_EQ(lastInfo()->title, QStringLiteral("Cannot Save Snippet"));
    EXPECT_EQ(lastInfo()->message, QString::fromUtf8(c.message));
  }
  EXPECT_TRUE(engine->calls("upsertSnippet").empty());
  EXPECT_EQ(find<QLineEdit>("snipKwInput")->text(), QStringLiteral("sig"));  // kept

  type("snipKwInput", QStringLiteral(" sig "));
  type("snipTitleInput", QStringLiteral(" Signature "));
  type("snipContentInput", QStringLiteral(" Best, Ada "));
  QTest::keyClick(find<QLineEdit>("snipContentInput"), Qt::Key_Return);
  EXPECT_EQ(engine->calls("upsertSnippet"), std::vector<std::string>{"upsertSnippet(sig|Signature| Best, Ada )"});
  EXPECT_TRUE(find<QLineEdit>("snipContentInput")->text().isEmpty());
  EXPECT_EQ(h.snippetsChanged, 0);
  settle();
  EXPECT_EQ(h.snippetsChanged, 1);
  EXPECT_EQ(text("snippetCountLabel"), QStringLiteral("1"));

  click("snippetDeleteButton");  // nothing selected
  EXPECT_TRUE(engine->calls("deleteSnippet").empty());
  selectRow("snippetTable", 0);
  click("snippetDeleteButton");
  EXPECT_EQ(engine->calls("deleteSnippet"), std::vector<std::string>{"deleteSnippet(snip:sig)"});
  settle();
  EXPECT_EQ(h.snippetsChanged, 2);
  EXPECT_EQ(text("snippetCountLabel"), QStringLiteral("0"));
}

TEST_F(ExtensionsPageTest, AutoExpansionNeedsInputAccessBeforeItIsSaved) {
  showTab(1);
  auto* toggle = find<PrefSwitch>("snippetAutoExpandSwitch");
  h.fp.capabilities->value = {};  // no X11 input here
  toggle->click();
  EXPECT_FALSE(toggle->isChecked());
  ASSERT_NE(lastInfo(), nullptr);
  EXPECT_EQ(lastInfo()->title, QStringLiteral("Input Access Required"));
  EXPECT_TRUE(engine->saved.empty());

  h.fp.capabilities->value = platform::CapabilityReport{true, true, true, false};
  toggle->click();
  ASSERT_EQ(engine->saved.size(), 1u);
  EXPECT_TRUE(engine->saved.back().snippetAutoExpandEnabled);
  toggle->click();  // turning off needs nothing
  ASSERT_EQ(engine->saved.size(), 2u);
  EXPECT_FALSE(engine->saved.back().snippetAutoExpandEnabled);
}

TEST_F(ExtensionsPageTest, TheEditorWritesANewSnippetWithAPreview) {
  showTab(1);
  h.fp.clipboard->content = "World";
  click("snippetEditButton");
  SnippetEditorDialog* e = editor();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->windowTitle(), QStringLiteral("New Snippet"));
  EXPECT_EQ(e->windowModality(), Qt::WindowModal);
  EXPECT_TRUE(e->keywordField()->text().isEmpty());

  e->contentView()->setPlainText(QStringLiteral("Hi {clipboard}"));
  EXPECT_EQ(e->previewLabel()->text(), QStringLiteral("Preview:\n"));  // not while typing
  e->previewButton()->click();
  EXPECT_EQ(e->previewLabel()->text(), QStringLiteral("Preview:\nHi World"));
  h.fp.clipboard->content.reset();
  e->previewButton()->click();
  EXPECT_EQ(e->previewLabel()->text(), QStringLiteral("Preview:\nHi <clipboard>"));

  // Without a keyword Save stays open and stores nothing.
  e->saveButton()->click();
  EXPECT_EQ(editor(), e);
  EXPECT_TRUE(e->isVisible());
  EXPECT_TRUE(engine->calls("upsertSnippet").empty());

  e->keywordField()->setText(QStringLiteral(" hi "));
  e->titleField()->setText(QStringLiteral("Greeting"));
  e->saveButton()->click();
  EXPECT_EQ(engine->calls("upsertSnippet"), std::vector<std::string>{"upsertSnippet(hi|Greeting|Hi {clipboard})"});
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(editor(), nullptr);
  settle();
  EXPECT_EQ(h.snippetsChanged, 1);
}

// The clipboard's owner may stall: the preview reads its text off the main
// thread, so the editor opens and answers at once, showing the placeholder
// until the text comes (or for good, with a message, when the read missed
// its bound).
TEST_F(ExtensionsPageTest, ThePreviewReadsTheClipboardOffTheMainThread) {
  for (const bool answers : {true, false}) {
    SCOPED_TRACE(answers ? "answers" : "stalls past the bound");
    platform::LogCapture log;
    showTab(1);
    h.fp.clipboard->externalCopy("World");
    std::promise<void> reached;
    std::promise<bool> answer;
    std::shared_future<bool> answered = answer.get_future().share();
    h.fp.clipboard->readGate = [&] {
      reached.set_value();
      return answered.get();
    };
    click("snippetEditButton");
    SnippetEditorDialog* e = editor();
    ASSERT_NE(e, nullptr);
    reached.get_future().wait();
    e->contentView()->setPlainText(QStringLiteral("Hi {clipboard}"));
    bool ran = false;
    h.fp.dispatcher->post([&] { ran = true; });
    h.fp.dispatcher->runPending();
    EXPECT_TRUE(ran);
    answer.set_value(answers);
    ASSERT_TRUE(h.fp.dispatcher->waitForPosted(std::chrono::seconds(30)));
    h.fp.dispatcher->runPending();
    EXPECT_EQ(e->previewLabel()->text().toStdString(), answers ? "Preview:\nHi World" : "Preview:\nHi <clipboard>");
    const auto messages = log.messages();
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                         "Dropped the clipboard read for the snippet preview: its owner did not answer in time"),
              answers ? 0 : 1);
    h.fp.clipboard->readGate = nullptr;
    e->cancelButton()->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

TEST_F(ExtensionsPageTest, TheEditorOpensTheSelectedSnippetAndARenameKeepsTheOldOne) {
  engine->snippets = {SnippetRecord("snip:sig", "sig", "Signature", "Best,\nAda", 1)};
  h.reload();
  showTab(1);
  SnippetEditorDialog* e = editRow(0);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->windowTitle(), QStringLiteral("Edit Snippet ;sig"));
  EXPECT_EQ(e->keywordField()->text(), QStringLiteral("sig"));
  EXPECT_EQ(e->titleField()->text(), QStringLiteral("Signature"));
  EXPECT_EQ(e->contentView()->toPlainText(), QStringLiteral("Best,\nAda"));
  EXPECT_EQ(e->previewLabel()->text(), QStringLiteral("Preview:\nBest,\nAda"));  // filled on opening

  e->keywordField()->setText(QStringLiteral("sign"));
  e->saveButton()->click();
  settle();
  ASSERT_EQ(engine->snippets.size(), 2u);
  EXPECT_EQ(text("snippetCountLabel"), QStringLiteral("2"));

  // Cancel stores nothing.
  e = editRow(0);
  ASSERT_NE(e, nullptr);
  e->contentView()->setPlainText(QStringLiteral("changed"));
  e->cancelButton()->click();
  EXPECT_EQ(engine->calls("upsertSnippet").size(), 1u);
}

// A store under a keyword another snippet has would replace that snippet:
// the page asks first, naming it; Cancel keeps both and what was typed.
TEST_F(ExtensionsPageTest, QuickAddUnderAKeywordInUseAsksBeforeReplacing) {
  engine->snippets = {SnippetRecord("snip:now", "now", "Insert Full Date & Time", "{datetime}", 1)};
  h.reload();
  showTab(1);
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "Replace" : "Cancel");
    h.dialogs->confirmContinues = replace;
    const int asked = h.dialogs->count("ask");
    type("snipKwInput", QStringLiteral(" ;Now "));
    type("snipTitleInput", QStringLiteral("Mine"));
    type("snipContentInput", QStringLiteral("12:00"));
    click("snippetAddButton");
    ASSERT_EQ(h.dialogs->count("ask"), asked + 1);
    const auto* q = h.dialogs->last("ask");
    EXPECT_EQ(q->title, QStringLiteral("Replace Snippet ;now?"));
    EXPECT_TRUE(q->message.contains(QStringLiteral("“Insert Full Date & Time”"))) << q->message.toStdString();
    EXPECT_EQ(q->first, QStringLiteral("Replace"));
    EXPECT_EQ(q->second, QStringLiteral("Cancel"));
    EXPECT_EQ(engine->calls("upsertSnippet").size(), replace ? 1u : 0u);
    EXPECT_EQ(find<QLineEdit>("snipKwInput")->text(), replace ? QString() : QStringLiteral(" ;Now "));
    EXPECT_EQ(find<QLineEdit>("snipContentInput")->text(), replace ? QString() : QStringLiteral("12:00"));
    settle();
    EXPECT_EQ(h.snippetsChanged, replace ? 1 : 0);
  }
  // A free keyword is stored without a question.
  const int asked = h.dialogs->count("ask");
  type("snipKwInput", QStringLiteral("sig"));
  type("snipContentInput", QStringLiteral("Best"));
  click("snippetAddButton");
  EXPECT_EQ(h.dialogs->count("ask"), asked);
  EXPECT_EQ(engine->calls("upsertSnippet").size(), 2u);
}

TEST_F(ExtensionsPageTest, AnEditorSaveOntoAnotherSnippetsKeywordAsksBeforeReplacing) {
  engine->snippets = {SnippetRecord("snip:fast", "fast", "Fast", "quick", 1),
                      SnippetRecord("snip:date", "date", "Insert Date", "{date}", 1)};
  h.reload();
  showTab(1);
  SnippetEditorDialog* e = editRow(0);
  ASSERT_NE(e, nullptr);
  // The snippet's own keyword, in other letters, asks nothing.
  h.dialogs->confirmContinues = false;
  e->keywordField()->setText(QStringLiteral("FAST"));
  e->saveButton()->click();
  EXPECT_EQ(h.dialogs->count("ask"), 0);
  EXPECT_EQ(engine->calls("upsertSnippet").size(), 1u);
  settle();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  e = editRow(0);
  ASSERT_NE(e, nullptr);
  e->keywordField()->setText(QStringLiteral("date"));
  e->contentView()->setPlainText(QStringLiteral("typed"));
  e->saveButton()->click();  // Cancel
  ASSERT_EQ(h.dialogs->count("ask"), 1);
  EXPECT_EQ(h.dialogs->last("ask")->title, QStringLiteral("Replace Snippet ;date?"));
  EXPECT_TRUE(h.dialogs->last("ask")->message.contains(QStringLiteral("“Insert Date”")));
  EXPECT_EQ(h.dialogs->parents.back(), e);  // asked over the editor
  EXPECT_EQ(engine->calls("upsertSnippet").size(), 1u);
  EXPECT_TRUE(e->isVisible());
  EXPECT_EQ(e->keywordField()->text(), QStringLiteral("date"));
  EXPECT_EQ(e->contentView()->toPlainText(), QStringLiteral("typed"));

  h.dialogs->confirmContinues = true;
  e->saveButton()->click();  // Replace
  EXPECT_EQ(h.dialogs->count("ask"), 2);
  ASSERT_EQ(engine->calls("upsertSnippet").size(), 2u);
  EXPECT_EQ(engine->calls("upsertSnippet").back(), "upsertSnippet(date|Fast|typed)");
  EXPECT_FALSE(e->isVisible());
}

TEST(SnippetPreviewLabel, CutsTheExpansionToThreeLines) {
  testing::prefsTestApp();
  LineLimitedLabel label(3);
  label.setText(QStringLiteral("Preview:\none\ntwo\nthree\nfour"));
  const QStringList lines = label.shownLines(2000);
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines[0], QStringLiteral("Preview:"));
  EXPECT_EQ(lines[1], QStringLiteral("one"));
  EXPECT_TRUE(lines[2].startsWith(QStringLiteral("two"))) << lines[2].toStdString();
  EXPECT_TRUE(lines[2].endsWith(QStringLiteral("…")));
  label.setText(QStringLiteral("Preview:\nshort"));
  EXPECT_EQ(label.shownLines(2000), (QStringList{QStringLiteral("Preview:"), QStringLiteral("short")}));
}

// ---- Chinese ----

class ExtensionsPageChineseTest : public ExtensionsPageTest {
 protected:
  ExtensionsPageChineseTest() : ExtensionsPageTest("zh-Hans") {}
};

TEST_F(ExtensionsPageChineseTest, CountsAndMessagesAreChinese) {
  engine->snippets = {SnippetRecord("snip:a", "a", "A", "x", 1), SnippetRecord("snip:b", "b", "B", "y", 1)};
  h.reload();
  EXPECT_EQ(text("snippetCountLabel"), QStringLiteral("2 条"));
  EXPECT_EQ(text("currencyStatusLabel"), QStringLiteral("当前使用内置离线汇率，可按需更新"));
  showTab(2);
  click("bangAddButton");
  ASSERT_NE(lastInfo(), nullptr);
  EXPECT_EQ(lastInfo()->title, QStringLiteral("无法保存网页快捷搜索"));
  EXPECT_EQ(lastInfo()->message, QStringLiteral("请填写指令，例如 so。"));
  type("bangTrigInput", QStringLiteral("so"));
  type("bangUrlInput", QStringLiteral("https://x.org/?q="));
  click("bangAddButton");
  EXPECT_EQ(lastInfo()->title, QStringLiteral("链接格式不正确"));
  EXPECT_EQ(lastInfo()->message,
            QStringLiteral("搜索链接必须包含 {query} 占位符，例如 https://www.google.com/search?q={query}"));
  showTab(1);
  click("snippetAddButton");
  EXPECT_EQ(lastInfo()->title, QStringLiteral("无法保存片段"));
  EXPECT_EQ(lastInfo()->message, QStringLiteral("请填写触发词，例如 sig。"));
  showTab(3);
  click("aliasAddButton");
  EXPECT_EQ(lastInfo()->title, QStringLiteral("无法保存别名"));
  EXPECT_EQ(lastInfo()->message, QStringLiteral("请填写别名，例如 wx。"));
}

}  // namespace
}  // namespace tessarin
