// Applying settings to the companions that act on them: window tiling and
// mouse scrolling, snippet expansion and the expander's handlers; and the
// preferences window, made on first use and kept.
#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/services/mouse_scroll.h"
#include "tessarin/services/snippet_expander.h"
#include "tessarin/base/app_info.h"
#include "tessarin/shell/app_url_route.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/base/launcher_part.h"
#include "tessarin/windows/switcher.h"
#include "tessarin/windows/tiling.h"

namespace tessarin {
namespace {

class DesktopSettings final : public SettingsPart {
 public:
  explicit DesktopSettings(SettingsDeps deps) : d_(std::move(deps)) {}
  ~DesktopSettings() override { lifetime_.end(); }

  void setupSnippetAutoExpander() override {
    // The expansion may run on the expander's own thread: it only reads the
    // engine accessor, which is safe there.
    auto expand = [engine = d_.engine](const std::string& content, const std::string& clipboard) {
      if (auto e = engine.get()) return e->expandSnippetWithCursor(content, clipboard);
      return ExpandedSnippet(content, 0);
    };
    d_.snippets.setHandlers(std::move(expand), lifetime_.guard([this] {
                              if (d_.markOwnPasteboardWrite) d_.markOwnPasteboardWrite();
                            }),
                            lifetime_.guard([this](const std::string& text) {
                              if (d_.toast) d_.toast(text);
                            }));
  }

  // Window tiling first (the shell decides what changes, the manager carries
  // it out), then mouse scrolling, then the mouse menu.
  void applyMouseScrollSettings(const UserPreferences& prefs) override {
    WindowTilingManager& tiling = d_.tiling();
    const bool trusted = d_.capabilities && d_.capabilities->trustedForInput();
    tiling.apply(planTilingSettings(prefs, trusted, tiling.hotkeysRegistered(), tiling.appliedSpecs()));
    d_.mouse.applyPreferences(prefs);
    d_.parts.statusMenu->refreshMouseMenu();
  }

  void applySnippetAutoExpandSettings(const UserPreferences& prefs) override {
    std::vector<SnippetRecord> snippets;
    if (auto e = d_.engine.get()) snippets = e->listSnippets();
    // Applications kept out of clipboard capture never expand keywords either.
    d_.snippets.configure(prefs.snippetAutoExpandEnabled, snippets, prefs.clipboardExcludedApps);
  }

  void openPreferences(int page) override {
    if (!window_) window_ = makeWindow();
    window_->reloadAll();
    if (page >= kPageGeneral && page < kNoPreferencesPage) window_->selectPage(page);
    window_->present();
  }

  void reloadPreferencesIfVisible() override {
    if (window_ && window_->isVisible()) window_->reloadAll();
  }

  QWidget* visiblePreferencesWindow() const override {
    return window_ && window_->isVisible() ? window_->window() : nullptr;
  }

 private:
  std::unique_ptr<PreferencesWindowHost> makeWindow() {
    std::unique_ptr<PreferencesWindowHost> w;
    if (d_.preferencesWindow) w = d_.preferencesWindow(callbacks());
    if (!w) w = std::make_unique<NullPreferencesWindow>();
    return w;
  }

  // What the window asks of the program; each does nothing once this part is gone.
  PreferencesCallbacks callbacks() {
    const ShellParts& parts = d_.parts;
    PreferencesCallbacks c;
    // The window is this part's own, so it never asks after the part is gone.
    c.isSwitcherTapInstalled = [this] { return d_.switcherTap.isInstalled(); };
    c.mouseScrollStatus = [this] { return d_.mouse.status(); };
    c.onResetPanelLayout = lifetime_.guard([&parts] { parts.launcher->resetPanelLayout(); });
    c.onCaptureWindowLayout = [this](const std::optional<std::string>& name) -> std::optional<WindowLayoutPresetRecord> {
      if (!d_.captureWindowLayout) return std::nullopt;
      return d_.captureWindowLayout(name);
    };
    c.onApplyWindowLayout = [this](const std::string& id) {
      if (d_.applyWindowLayout) d_.applyWindowLayout(id);
    };
    c.tilingConflictedCmdIds = [this] { return d_.tiling().conflictedCmdIds(); };
    c.onExportDiagnostics = lifetime_.guard([&parts](QWidget* window) {
      if (parts.diagnostics) parts.diagnostics->exportFromPreferences(window);
    });
    // The snippet list lives in the engine, not in the settings: its edits
    // re-arm expansion through the same section.
    c.onSnippetsChanged = lifetime_.guard([&parts] { parts.running->reapply(SettingsSection::snippets); });
    c.rearmCompanions = lifetime_.guard([&parts] { parts.running->rearmMissingCompanions(); });
    c.retryTakenHotkeys = lifetime_.guard([&parts] { parts.running->retryTakenHotkeys(); });
    c.onLanguageChanged = lifetime_.guard([this](const std::string& setting) {
      if (d_.applyLanguage) d_.applyLanguage(setting);
    });
    c.onRelaunch = lifetime_.guard([this] {
      if (d_.relaunch) d_.relaunch();
    });
    return c;
  }

  SettingsDeps d_;
  std::unique_ptr<PreferencesWindowHost> window_;
  platform::Lifetime lifetime_;
};

}  // namespace

std::unique_ptr<SettingsPart> makeDesktopSettings(SettingsDeps deps) {
  return std::make_unique<DesktopSettings>(std::move(deps));
}

}  // namespace tessarin
