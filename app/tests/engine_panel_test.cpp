// The panel over the real engine on a temporary data folder: the calculator
// row and a Chinese title found by its pinyin initials, typed key by key.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "launcher_shell_fixture.h"
#include "tessarin/search_engine.h"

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

}  // namespace
}  // namespace tessarin
