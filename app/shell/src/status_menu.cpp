// The status item and its menu: the drawn icon, the menu rebuilt from the
// program's state (status_menu_model.h) each time something it shows
// changes and before each opening, and every action of its items.
#include <QApplication>
#include <QGuiApplication>
#include <QPalette>

#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/status_item.h"
#include "tessarin/platform/workspace.h"
#include "tessarin/services/hotkey_manager.h"
#include "tessarin/services/mouse_scroll.h"
#include "tessarin/services/snippet_expander.h"
#include "tessarin/base/app_info.h"
#include "tessarin/shell/app_url_route.h"
#include "tessarin/base/conflict_detector.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/base/l10n.h"
#include "tessarin/base/launcher_part.h"
#include "tessarin/base/open_outcome.h"
#include "tessarin/shell/status_menu_model.h"
#include "tessarin/shell/update_service.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/menu_symbols.h"
#include "tessarin/views/theme_manager.h"
#include "tessarin/windows/switcher.h"
#include "tessarin/windows/tiling.h"

namespace tessarin {
namespace {

constexpr double kToastSeconds = 2.5;

bool anyMouseFeature(const UserPreferences& p) {
  return p.mouseReverseScrollEnabled || p.mouseReverseHorizontalEnabled || p.mouseSmoothScrollEnabled;
}

class DesktopStatusMenu final : public StatusMenuPart {
 public:
  explicit DesktopStatusMenu(StatusMenuDeps deps) : d_(std::move(deps)) {
    if (!d_.revealKeysHeld)
      d_.revealKeysHeld = [] {
        const auto mods = QGuiApplication::queryKeyboardModifiers();
        return bool(mods & (Qt::AltModifier | Qt::ShiftModifier));
      };
    if (!d_.mouseConflicts)
      d_.mouseConflicts = [ws = d_.workspace] {
        if (!ws) return std::vector<std::string>{};
        const ConflictDetector detector(ConflictDetector::linuxTable(), [ws] { return runningPrograms(*ws); });
        std::vector<std::string> names;
        for (const auto& found : detector.detectRunning(ConflictCategory::mouseScroll))
          names.push_back(found.displayName);
        return names;
      };
  }
  ~DesktopStatusMenu() override { lifetime_.end(); }

  void setupStatusMenu() override {
    if (!d_.item) return;
    // Drawn in the text colour of the desktop's palette, as tray icons are.
    d_.item->setIcon(statusIcon(QApplication::palette().color(QPalette::WindowText)));
    d_.item->setToolTip("Tessarin");
    if (!d_.item->isHostAvailable())
      uiLogger().info("No status area on this desktop; Tessarin keeps running and opens by hot key");
    d_.item->setAboutToShow(lifetime_.guard([this] { refreshStatusMenu(); }));
    d_.updates.observeChecking(lifetime_.guard([this] { rebuild(); }));
    built_ = true;
    rebuild();
    d_.item->show();
  }
  // As many of the folders as the toast's first sentence holds whole; the
  // others are counted there, and Settings lists them all.
  std::string skippedFoldersNotice(const std::vector<FolderProblem>& problems) const {
    const bool english = d_.l10n.isEnglish();
    std::size_t named = problems.size();
    std::string text = folderProblemsNotice(problems, d_.homeFolder, english, named);
    while (named > 0 && !toastShowsLeadWhole(text))
      text = folderProblemsNotice(problems, d_.homeFolder, english, --named);
    return text;
  }

  // Every refresh rebuilds the model from the state; an open menu is
  // updated in place when its items stay the same.
  void refreshStatusItem() override { rebuild(); }
  void refreshClipboardMenuItem() override { rebuild(); }
  void refreshSwitcherMenu() override { rebuild(); }
  void refreshMouseMenu() override { rebuild(); }
  void refreshIndexMenu() override { rebuild(); }
  void refreshDiagnosticsMenuItems() override { rebuild(); }

 private:
  const ShellParts& parts() const { return d_.parts; }
  bool trusted() const { return d_.capabilities && d_.capabilities->trustedForInput(); }
  platform::CapabilityReport capabilities() const {
    return d_.capabilities ? d_.capabilities->report() : platform::CapabilityReport{};
  }
  void toast(const std::string& text, const char* symbol) { d_.toast.show(text, symbol, kToastSeconds); }
  // The opener's failure is told once it has ended: starting it is not opening.
  platform::OpenDone openerEnds() {
    return lifetime_.guard(tellOpenFailure(
        d_.clock ? *d_.clock : platform::steadyClock(), false, [this] { return d_.l10n.isEnglish(); },
        [this](const std::string& text) { toast(text, "exclamationmark.triangle.fill"); }, uiLogger()));
  }

  // Before each opening: event taps of enabled features that went missing
  // are set up again, the access answer is read, then every section is rebuilt.
  void refreshStatusMenu() {
    parts().running->rearmMissingCompanions();
    if (auto engine = d_.engine.get()) parts().running->applyFoldersReadable(engine->hasFullDiskAccess());
    revealDiagnostics_ = d_.revealKeysHeld();
    rebuild();
  }

  StatusMenuState state() const {
    StatusMenuState s;
    s.prefs = parts().running->current();
    s.panelVisible = parts().launcher->isPanelVisible();
    s.capabilities = capabilities();
    s.switcherTapInstalled = d_.switcherTap.isInstalled();
    // Only read while a mouse feature is on: the conflict state needs one.
    if (s.prefs && anyMouseFeature(*s.prefs)) s.mouseConflicts = d_.mouseConflicts();
    s.mouseStatus = d_.mouse.status();
    s.index = parts().running->indexState();
    if (s.prefs && s.index.phase == IndexMenuPhase::degraded)
      for (const FolderProblem& p : folderProblems(*s.prefs, d_.homeFolder)) s.skippedFolders.push_back(p.kind);
    if (HotkeyManager* keys = d_.hotkeys ? d_.hotkeys() : nullptr) {
      s.mainHotkey = registeredSlotKeys(*keys, GlobalHotkeySlot::mainLauncher);
      s.clipboardHotkey = registeredSlotKeys(*keys, GlobalHotkeySlot::clipboard);
    }
    s.diagnosticsEnabled = parts().launcher->isDiagnosticsBarOn();
    s.diagnosticsRevealed = revealDiagnostics_;
    s.updateCheckRunning = d_.updates.isChecking();
    s.startupNotes = parts().running->startupNotes();
    s.darkAppearance = ThemeManager::bestMatch(QApplication::palette("QMenu")) == AppearanceName::dark;
    return s;
  }

  void rebuild() {
    if (!d_.item || !built_) return;
    StatusMenuView view =
        buildStatusMenu(state(), d_.l10n, lifetime_.guard([this](StatusMenuAction a) { perform(a); }));
    d_.item->setMenu(std::move(view.menu));
    d_.item->setToolTip(view.toolTip);
  }

  void perform(StatusMenuAction a) {
    const ShellParts& p = parts();
    using A = StatusMenuAction;
    if (auto toggle = settingToggle(a)) {
      toggleSetting(a, *toggle);
      return;
    }
    switch (a) {
      case A::toggle:
        if (p.launcher->isPanelVisible()) p.launcher->hidePanel();
        else p.launcher->showPanel();
        break;
      case A::openClipboard: p.launcher->openScope(SearchScope::clipboard); break;
      case A::openPreferences: p.settings->openPreferences(kNoPreferencesPage); break;
      case A::checkUpdates: d_.updates.checkForUpdatesInteractively(); break;
      case A::quit:
        if (d_.quit) d_.quit();
        break;
      case A::refresh: p.sources->rescanSources(); break;
      case A::reindexFiles:
        // The new phase arrives later with the engine's index status.
        if (auto engine = d_.engine.get()) engine->triggerReindex();
        break;
      case A::resetPanelLayout: p.launcher->resetPanelLayout(); break;
      case A::openDataDir:
        if (!d_.workspace || !d_.workspace->openPath(d_.dataDirectory, openerEnds()))
          toast(d_.l10n.pick("Could not open the data folder", "无法打开数据目录"), "exclamationmark.triangle.fill");
        break;
      case A::exportDiagnostics:
        if (p.diagnostics) p.diagnostics->exportFromMenu();
        break;
      case A::runOnboarding: p.onboarding->runOnboarding(0); break;
      case A::toggleDiag:
        p.launcher->setDiagnosticsBarOn(!p.launcher->isDiagnosticsBarOn());
        refreshDiagnosticsMenuItems();
        break;
      case A::openAccessibilitySettings: {
        // No settings pane grants input access here: say what is missing.
        const std::string missing = missingInputText(capabilities(), d_.l10n.isEnglish());
        if (!missing.empty()) toast(d_.l10n.pick("Missing: ", "缺少：") + missing, "hand.raised");
        break;
      }
      case A::openFolderAccessSettings: {
        // No settings pane grants access here: name the folders that cannot be read.
        const UserPreferences* prefs = p.running->current();
        const auto problems = prefs ? folderProblems(*prefs, d_.homeFolder) : std::vector<FolderProblem>{};
        if (!problems.empty())
          toast(skippedFoldersNotice(problems), "lock.shield");
        else
          toast(d_.l10n.pick("Tessarin indexes the folders your user can read; check the skipped folders' permissions",
                             "Tessarin 只索引当前用户可读取的文件夹；请检查被跳过文件夹的权限"),
                "lock.shield");
        break;
      }
      case A::retryWindowSwitcher:
        // The switcher and the drag snap share the input access being retried.
        p.running->rearmMissingCompanions();
        break;
      case A::openSwitcherPreferences:
      case A::openMousePreferences: p.settings->openPreferences(kPageWindowsAndMouse); break;
      case A::openIndexingPreferences: p.settings->openPreferences(kPageFileSearch); break;
      default: break;
    }
  }

  // Flips one setting, saves it and has the settings path apply its
  // section. A failed save keeps the new value for this run and says so; it
  // is never reported as done.
  void toggleSetting(StatusMenuAction a, const SettingToggle& t) {
    RunningSettings& running = *parts().running;
    if (!running.current()) return;
    bool nowOn = false;
    const bool saved = running.change(t.section, [&](UserPreferences& prefs) {
      prefs.*t.field = !(prefs.*t.field);
      nowOn = prefs.*t.field;
    });
    const bool english = d_.l10n.isEnglish();
    if (!saved) toast(settingNotSavedText(english), "exclamationmark.triangle.fill");
    else if (t.needsInput && nowOn && !trusted()) toast(settingNeedsInputText(capabilities(), english), "hand.raised");
    else if (t.section.has(SettingsSection::tilingAndMouse) && nowOn)
      if (auto note = mouseToggleNote(a, d_.mouse.status(), english)) toast(*note, "exclamationmark.triangle.fill");
  }

  StatusMenuDeps d_;
  bool built_ = false;
  bool revealDiagnostics_ = false;  // for the opening that held Alt or Shift
  platform::Lifetime lifetime_;
};

}  // namespace

std::unique_ptr<StatusMenuPart> makeDesktopStatusMenu(StatusMenuDeps deps) {
  return std::make_unique<DesktopStatusMenu>(std::move(deps));
}

}  // namespace tessarin
