// The panel over the real engine on a temporary data folder: the calculator
// row and a Chinese title found by its pinyin initials, typed key by key; the
// engine's own texts; and the keys the default settings take beside the keys
// the panel, the tray menu and the engine's texts name.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include <QKeySequence>

#include "launcher_shell_fixture.h"
#include "tessarin/platform/key_names.h"
#include "tessarin/search_engine.h"
#include "tessarin/shell/status_menu_model.h"
#include "tessarin/views/search_text_view.h"
#include "tessarin/windows/switcher_keys.h"
#include "tessarin/windows/tiling_shortcuts.h"

namespace tessarin {
namespace {

using namespace std::chrono_literals;

// Hands every answer to the delegate's callback and tells the test when the
// final answer of a query has come.
class Relay final : public SearchCallback {
 public:
  explicit Relay(std::shared_ptr<SearchCallback> next) : next_(std::move(next)) {}
  void onResults(SearchResultBatch batch) override {
    const auto id = batch.queryId;
    const bool final = batch.isFinal;
    next_->onResults(std::move(batch));
    std::lock_guard lock(mu_);
    if (final) finals_[id] = true;
    cv_.notify_all();
  }
  void onIndexStatus(IndexStatus status) override { next_->onIndexStatus(std::move(status)); }
  void onStoreFailure(StoreFailure failure) override { next_->onStoreFailure(std::move(failure)); }
  void onLog(std::string line) override { next_->onLog(std::move(line)); }
  bool waitFinal(std::uint64_t id) {
    std::unique_lock lock(mu_);
    // Generous: only a hang reaches it.
    return cv_.wait_for(lock, 60s, [&] { return finals_.count(id) > 0; });
  }

 private:
  std::shared_ptr<SearchCallback> next_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::uint64_t, bool> finals_;
};

class EnginePanel : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string home = h.dir.path() + "/home";
    std::filesystem::create_directories(home);
    // Never the real home folder.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home + "/.local/share").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home + "/.local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home + "/.cache").c_str(), 1);
    controller = &h.make([this](const EngineConfig& config, std::shared_ptr<SearchCallback> cb) {
      h.callback = cb;
      relay = std::make_shared<Relay>(cb);
      return std::make_shared<SearchEngine>(config, relay);
    });
    auto app = [](std::string id, std::string name, std::string english) {
      return AppRecord(id, "/usr/share/applications/" + id + ".desktop", std::move(name), std::move(english), false);
    };
    h.delegate->engine()->syncApps({app("org.gnome.Calculator", "Calculator", "Calculator"),
                                  app("org.gnome.Terminal", "Terminal", "Terminal"),
                                  app("com.tencent.wechat", "微信", "WeChat"),
                                  app("org.mozilla.firefox", "Firefox", "Firefox")});
  }
  void TearDown() override { h.delegate.reset(); }

  // Types the text, then waits for the answer to the newest query and applies it.
  void typeAndSettle(const QString& text) {
    h.type(text);
    ASSERT_TRUE(relay->waitFinal(h.controller->query().queryId()));
    h.fp.dispatcher->runPending();
  }

  // What the panel shows of the engine's own lists: the hits of the built-in
  // commands (and their tiling and settings variants) and of the fixed rows,
  // and the action lists of every kind of hit.
  struct Shown {
    std::set<std::string> symbols;
    std::vector<std::string> texts;
    std::map<std::string, std::string> windowCommandTitles;  // by command
    std::vector<std::string> shortcutHints;                   // of the action lists
  };
  Shown harvest() {
    Shown out;
    auto collect = [&](SearchScope scope, const std::string& text) {
      h.controller->switchScope(scope, false, text);
      EXPECT_TRUE(relay->waitFinal(h.controller->query().queryId()));
      h.fp.dispatcher->runPending();
      for (const auto& hit : controller->query().hits()) {
        if (const auto* s = hit.iconKey.getIf<IconKey::SfSymbol>()) out.symbols.insert(s->name);
        out.texts.push_back(hit.title);
        out.texts.push_back(hit.subtitle);
        if (hit.primaryTarget.rfind("win:", 0) == 0) out.windowCommandTitles[hit.primaryTarget] = hit.title;
      }
    };
    // Commands, a letter at a time (the listing of an empty query stops at 20).
    for (char c = 'a'; c <= 'z'; ++c) collect(SearchScope::command, std::string(1, c));
    collect(SearchScope::default_, "2+3");       // calculator
    collect(SearchScope::default_, "qzxjqzxj");  // the search-files row
    collect(SearchScope::file, "");              // the file index's own row
    collect(SearchScope::content, "q");          // the content-search hint
    const HitKind kinds[] = {HitKind::app,          HitKind::file,          HitKind::directory,
                             HitKind::calculator,   HitKind::systemCommand, HitKind::shortcut,
                             HitKind::settingsPane, HitKind::clipboardItem, HitKind::contentMatch,
                             HitKind::browserBookmark, HitKind::browserTab, HitKind::webBang,
                             HitKind::snippet,      HitKind::openWindow,    HitKind::ideProject};
    for (HitKind kind : kinds)
      for (bool running : {false, true})
        for (const std::string& target : {std::string("/home/u/a.txt"), std::string("img:/home/u/i.png")}) {
          const ActionContext ctx("app:org.example.App", kind, "Title", target, running, false);
          for (const auto& item : h.delegate->engine()->getActions(ctx)) {
            out.symbols.insert(item.sfSymbol);
            out.texts.insert(out.texts.end(), {item.title, item.subtitle, item.shortcutHint});
            if (!item.shortcutHint.empty()) out.shortcutHints.push_back(item.shortcutHint);
          }
        }
    return out;
  }

  testing::LauncherHarness h;
  LauncherController* controller = nullptr;
  std::shared_ptr<Relay> relay;
};

TEST_F(EnginePanel, ArithmeticShowsTheCalculatorRow) {
  typeAndSettle("2+3*4");
  const auto& rows = controller->views().table()->resultModel()->rows();
  ASSERT_FALSE(rows.empty());
  bool hero = false;
  for (const auto& r : rows)
    if (r.type == ResultRowItem::Type::calcHero) {
      hero = true;
      EXPECT_EQ(r.hero.result, "= 14");  // the core's own title
      EXPECT_EQ(r.hero.expression, "2+3*4");
    }
  EXPECT_TRUE(hero);
  ASSERT_FALSE(controller->query().hits().empty());
  EXPECT_EQ(controller->query().hits()[0].kind, HitKind::calculator);
  EXPECT_EQ(controller->views().footerLabel()->text(), "Press Tab to continue calculating");
}

TEST_F(EnginePanel, CalcFindsTheCalculator) {
  typeAndSettle("calc");
  ASSERT_FALSE(controller->query().hits().empty());
  EXPECT_EQ(controller->query().hits()[0].title, "Calculator");
  EXPECT_FALSE(controller->views().table()->isHidden());
}

TEST_F(EnginePanel, ChineseTitleByPinyinInitials) {
  typeAndSettle("wx");
  ASSERT_FALSE(controller->query().hits().empty());
  EXPECT_EQ(controller->query().hits()[0].title, "微信");
  const auto& rows = controller->views().table()->resultModel()->rows();
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0].headerTitle, "Applications");
  EXPECT_EQ(rows[1].cell.title, QString::fromUtf8("微信"));
}

// Every icon name the engine hands out has a glyph of its own in the panel.
TEST_F(EnginePanel, EverySymbolTheEngineNamesHasAGlyph) {
  const auto shown = harvest();
  EXPECT_GE(shown.symbols.size(), 60u);
  for (const auto& name : shown.symbols) EXPECT_TRUE(hasSymbolGlyph(QString::fromStdString(name))) << name;
}

// The engine's own texts, in both languages, name the Linux desktop's things:
// no Mac, Finder, System Settings or macOS key glyphs.
TEST_F(EnginePanel, TheEngineTextsShownUseLinuxWords) {
  const char* const macWords[] = {"Mac",      "Finder", "System Settings", "Trackpad", "pasteboard", "open -a",
                                  "\u2318", "\u2325",  "\u2303",           "\u21E7",    "\u21E5",
                                  "访达",     "废纸篓", "系统设置"};
  for (const char* locale : {"en", "zh-Hans"}) {
    h.delegate->engine()->setLocale(locale);
    const auto shown = harvest();
    EXPECT_GE(shown.texts.size(), 200u) << locale;
    for (const auto& text : shown.texts)
      for (const char* word : macWords) EXPECT_EQ(text.find(word), std::string::npos) << locale << ": " << text;
  }
}

// ---- the keys of the default settings ---------------------------------------------------

// A combination as the menus and the guide spell it, as Qt reads it.
QKeyCombination combination(const std::string& keys) {
  QString text = QString::fromStdString(keys);
  text.replace("Super+", "Meta+").replace(QString::fromUtf8("\u21B5"), "Return");  // ↵
  const QKeySequence seq = QKeySequence::fromString(text, QKeySequence::PortableText);
  return seq.count() == 1 ? seq[0] : QKeyCombination();
}

struct GlobalKey {
  std::string what;
  std::string keys;  // Linux spelling
};

// Every global key the settings grab: the summon key, the scope keys, the
// tiling keys and the window switcher's.
std::vector<GlobalKey> globalKeys(const UserPreferences& p) {
  std::vector<GlobalKey> out;
  auto grab = [&](std::string what, std::uint32_t key, std::uint32_t mods) {
    out.push_back({std::move(what), linuxHotkeyDisplayString(key, mods)});
  };
  grab("the summon key", p.hotkeyKeyCode, p.hotkeyModifiers);
  for (const auto& b : p.scopeHotkeys)
    if (b.enabled && b.modifiers != 0) grab("the scope key " + b.id, b.keyCode, b.modifiers);
  if (p.windowTilingHotkeysEnabled)
    for (const auto& spec : effectiveTilingSpecs(p.tilingHotkeyOverrides))
      grab(spec.cmdId, spec.keyCode, spec.carbonMods);
  if (p.windowSwitcherEnabled)
    for (const auto& [key, mods] : switcherTriggerCombos(p.windowSwitcherUseCmdTab)) grab("the switcher", key, mods);
  return out;
}

void collectShortcuts(const std::vector<platform::MenuItem>& items,
                      std::vector<std::pair<std::string, std::string>>& out) {
  for (const auto& item : items) {
    if (!item.shortcut.empty()) out.push_back({item.id, item.shortcut});
    collectShortcuts(item.children, out);
  }
}

// A global key takes its combination before any window sees it. With the
// default settings no two global keys are one combination, and none is a
// key that the panel, the tray menu or the engine's action lists name.
TEST_F(EnginePanel, NoDefaultGlobalKeyIsAnotherKeyOfOurs) {
  const UserPreferences prefs = h.delegate->engine()->getUserConfig();
  const auto global = globalKeys(prefs);
  ASSERT_GE(global.size(), 23u);  // the summon key, 18 tiling keys, 4 of the switcher
  for (std::size_t i = 0; i < global.size(); ++i) {
    ASSERT_FALSE(combination(global[i].keys).toCombined() == 0) << global[i].keys;
    for (std::size_t j = i + 1; j < global.size(); ++j)
      EXPECT_NE(combination(global[i].keys), combination(global[j].keys))
          << global[i].what << " and " << global[j].what << " are both " << global[i].keys;
  }

  using Kind = SearchTextView::KeyAction::Kind;
  // The panel's keys as its footers, its menus and the guide name them; each
  // does its work in the search field.
  const std::pair<const char*, Kind> panelKeys[] = {
      {"Ctrl+Alt+D", Kind::toggleDiagnostics},     {"Ctrl+Alt+S", Kind::toggleScoreBreakdown},
      {"Ctrl+Alt+0", Kind::resetPanelLayout},      {"Ctrl+K", Kind::toggleActionPanel},
      {"Ctrl+F", Kind::promoteToFileScope},        {"Ctrl+Y", Kind::toggleFloatingQuickLook},
      {"Ctrl+P", Kind::toggleSplitPreview},        {"Ctrl+L", Kind::cycleWindowLayout},
      {"Ctrl+M", Kind::minimizeSelectedWindow},    {"Ctrl+N", Kind::moveDown},
      {"Ctrl+,", Kind::openPreferences},           {"Ctrl+Return", Kind::secondaryEnterPressed},
      {"Alt+Return", Kind::alternateEnterPressed}, {"Shift+Return", Kind::plainTextEnterPressed},
      {"Ctrl+Shift+C", Kind::copyPrimary},         {"Ctrl+Shift+V", Kind::enterClipboardScope},
  };
  std::vector<std::pair<std::string, std::string>> named;  // where, keys
  for (const auto& [keys, kind] : panelKeys) {
    SearchTextView field;
    std::vector<Kind> got;
    field.onKeyAction = [&](const SearchTextView::KeyAction& a) { got.push_back(a.kind); };
    const QKeyCombination c = combination(keys);
    testing::pressKey(&field, c.key(), c.keyboardModifiers());
    EXPECT_EQ(got, std::vector<Kind>{kind}) << keys;
    named.push_back({"the panel", keys});
  }
  // The tray menu with every item shown; the items that name a global key
  // of their own (the summon key's) are that key, not another.
  StatusMenuState state;
  state.prefs = &prefs;
  state.mainHotkey = std::pair{prefs.hotkeyKeyCode, prefs.hotkeyModifiers};  // registered as configured
  state.diagnosticsRevealed = true;
  std::vector<std::pair<std::string, std::string>> menu;
  collectShortcuts(buildStatusMenu(state, h.l10n, [](StatusMenuAction) {}).menu.items, menu);
  ASSERT_GE(menu.size(), 5u);
  for (const auto& [id, keys] : menu)
    if (id != "menu.summon") named.push_back({id, keys});
  // The shortcuts of the engine's action lists.
  for (const auto& text : harvest().shortcutHints) named.push_back({"an action", text});

  for (const auto& [where, keys] : named) {
    ASSERT_FALSE(combination(keys).toCombined() == 0) << where << " names " << keys;
    for (const auto& g : global)
      EXPECT_NE(combination(keys), combination(g.keys)) << where << " names " << keys << ", the default key of "
                                                        << g.what;
  }
}

// The window commands name their default keys in both languages.
TEST_F(EnginePanel, WindowCommandsNameTheirDefaultKeys) {
  for (const char* locale : {"en", "zh-Hans"}) {
    h.delegate->engine()->setLocale(locale);
    const auto titles = harvest().windowCommandTitles;
    for (const auto& spec : defaultTilingShortcuts()) {
      const std::string keys = "(" + linuxHotkeyDisplayString(spec.keyCode, spec.carbonMods) + ")";
      ASSERT_TRUE(titles.count(spec.cmdId)) << locale << ": " << spec.cmdId;
      const std::string& title = titles.at(spec.cmdId);
      EXPECT_TRUE(title.size() > keys.size() && title.compare(title.size() - keys.size(), keys.size(), keys) == 0)
          << locale << ": \"" << title << "\" should end in " << keys;
    }
  }
}

}  // namespace
}  // namespace tessarin
