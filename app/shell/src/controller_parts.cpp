#include "tessarin/shell/controller_parts.h"

#include "tessarin/shell/app_delegate.h"
#include "tessarin/shell/app_info.h"
#include "tessarin/shell/l10n.h"

namespace tessarin {
namespace {

class IdleLauncher final : public LauncherPart {
 public:
  void loadScreenPositions() override {}
  void buildPanel() override {}
  void setupActionExecutor() override {}
  void showPanel(bool) override {}
  void hidePanel() override {}
  bool isPanelVisible() const override { return false; }
  void toggleScopePanel(SearchScope) override {}
  void onResults(const SearchResultBatch&) override {}
  void onIndexStatus(const IndexStatus&) override {}
};

// The status item with the two entries every build has.
class BasicStatusMenu final : public StatusMenuPart {
 public:
  explicit BasicStatusMenu(AppDelegate& d) : d_(d) {}
  void setupStatusMenu() override {
    auto& item = d_.platform().statusItem;
    if (!item) return;
    item->setIcon(AppInfo::shared().appIcon());
    item->setToolTip("Tessarin");
    if (!item->isHostAvailable())
      uiLogger().info("No status area on this desktop; Tessarin keeps running and opens by hot key");
    rebuild();
    item->show();
  }
  void refreshStatusItem() override { rebuild(); }
  void refreshClipboardMenuItem() override {}
  void refreshSwitcherMenu() override {}
  void refreshMouseMenu() override {}
  void refreshIndexMenu() override {}
  void refreshDiagnosticsMenuItems() override {}

 private:
  void rebuild() {
    auto& item = d_.platform().statusItem;
    if (!item) return;
    std::weak_ptr<int> alive = d_.aliveToken();
    AppDelegate* d = &d_;
    platform::MenuModel m;
    m.items.push_back(platform::MenuItem::action("menu.summon", d_.l10n().text("menu.summon"), [alive, d] {
      if (alive.lock()) d->launcher().showPanel(false);
    }));
    m.items.push_back(platform::MenuItem::separator());
    auto quit = platform::MenuItem::action("menu.quit", d_.l10n().text("menu.quit"), [alive, d] {
      if (alive.lock()) d->quit();
    });
    quit.shortcut = "Ctrl+Q";
    m.items.push_back(std::move(quit));
    item->setMenu(std::move(m));
  }
  AppDelegate& d_;
};

class NoSettings final : public SettingsPart {
 public:
  void setupSnippetAutoExpander() override {}
  void applyMouseScrollSettings() override {}
  void applySnippetAutoExpandSettings() override {}
};
class NoWindowSwitcher final : public WindowSwitcherPart {
 public:
  void setupWindowSwitcher() override {}
  void applyWindowSwitcherSettings() override {}
};
class NoSources final : public SourcesPart {
 public:
  void rescanSources() override {}
  void workspaceAppsChanged() override {}
};
class NoOnboarding final : public OnboardingPart {
 public:
  void runOnboarding(std::uint32_t) override {}
};
// There is no Applications folder to move into on this desktop.
class NoMoveOffer final : public MoveOfferPart {
 public:
  bool offerMoveToApplicationsIfNeeded() override { return false; }
};
class NoUrlScheme final : public UrlSchemePart {
 public:
  void openUrl(const std::string&) override {
    uiLogger().info("A tessarin: link arrived; links are not handled in this build");
  }
};

}  // namespace

ControllerPartFactories defaultControllerParts() {
  ControllerPartFactories f;
  f.launcher = [](AppDelegate&) { return std::make_unique<IdleLauncher>(); };
  f.statusMenu = [](AppDelegate& d) { return std::make_unique<BasicStatusMenu>(d); };
  f.settings = [](AppDelegate&) { return std::make_unique<NoSettings>(); };
  f.windowSwitcher = [](AppDelegate&) { return std::make_unique<NoWindowSwitcher>(); };
  f.sources = [](AppDelegate&) { return std::make_unique<NoSources>(); };
  f.onboarding = [](AppDelegate&) { return std::make_unique<NoOnboarding>(); };
  f.moveOffer = [](AppDelegate&) { return std::make_unique<NoMoveOffer>(); };
  f.urlScheme = [](AppDelegate&) { return std::make_unique<NoUrlScheme>(); };
  return f;
}

}  // namespace tessarin
