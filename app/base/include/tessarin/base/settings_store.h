#pragma once
// The running settings: one copy for the whole program, saved whole through
// the engine. Whoever changes a setting (a menu toggle, the settings window,
// the panel's layout, the first-run guide) edits this copy and names the
// sections it touched; the shell's one settings path then applies exactly
// those to the modules. Main thread.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "tessarin/engine_accessor.h"
#include "tessarin/values.h"

namespace tessarin {

// What a module applies from the settings, in the order the settings path
// applies them.
enum class SettingsSection : std::uint32_t {
  panel = 1u << 0,           // the panel's width, visible rows and density
  appearance = 1u << 1,      // the theme
  updates = 1u << 2,         // the automatic update check
  clipboard = 1u << 3,       // clipboard history capture
  scopeHotkeys = 1u << 4,    // the scope keys, and the keys the switcher lets through
  windowSwitcher = 1u << 5,  // the switcher's keys and tap
  switcherOptions = 1u << 6,  // read by the switcher when it opens; only its menu shows them
  tilingAndMouse = 1u << 7,  // window tiling, then mouse scrolling
  snippets = 1u << 8,        // snippet expansion
  mainHotkey = 1u << 9,      // the main hot key, with its fallbacks
};

// What applying the main hot key did, for whoever changed it.
struct MainHotkeyOutcome {
  bool registered = false;         // some key opens the panel
  bool configuredInForce = false;  // and it is the configured one
  std::uint32_t keyCode = 0;       // the key in force, when registered
  std::uint32_t modifiers = 0;
};

// What the settings path reports back from applying some sections.
struct AppliedSettings {
  std::optional<MainHotkeyOutcome> mainHotkey;  // set when the main hot key was applied
};

class SettingsSections {
 public:
  constexpr SettingsSections() = default;  // none: saved, nothing to apply
  constexpr SettingsSections(SettingsSection s) : bits_(static_cast<std::uint32_t>(s)) {}
  constexpr SettingsSections(std::initializer_list<SettingsSection> list) {
    for (SettingsSection s : list) bits_ |= static_cast<std::uint32_t>(s);
  }
  static constexpr SettingsSections all() {
    SettingsSections s;
    s.bits_ = (static_cast<std::uint32_t>(SettingsSection::mainHotkey) << 1) - 1;
    return s;
  }
  constexpr bool has(SettingsSection s) const { return bits_ & static_cast<std::uint32_t>(s); }
  constexpr bool empty() const { return bits_ == 0; }
  constexpr bool isAll() const { return bits_ == all().bits_; }
  constexpr SettingsSections operator|(SettingsSections o) const { return fromBits(bits_ | o.bits_); }
  constexpr SettingsSections without(SettingsSections o) const { return fromBits(bits_ & ~o.bits_); }
  constexpr bool operator==(const SettingsSections&) const = default;

 private:
  static constexpr SettingsSections fromBits(std::uint32_t b) {
    SettingsSections s;
    s.bits_ = b;
    return s;
  }
  std::uint32_t bits_ = 0;
};

// What the companions that watch or grab input have running now.
struct CompanionsInPlace {
  bool inputTrusted = false;  // the desktop lets us observe and synthesise input
  bool switcherTap = false;
  bool mouseTap = false;
  bool dragTap = false;
  bool snippetExpander = false;
};

// The sections to apply again so that each enabled companion whose event tap
// or keyboard watch is missing is set up anew; none without input access,
// and never a section whose companion runs. Every "set up again" asks this
// one rule: before the panel shows, before the status menu opens, its retry
// item, and the settings window's Refresh and Recheck.
SettingsSections sectionsToRearm(const UserPreferences& prefs, const CompanionsInPlace& running);

class SettingsStore {
 public:
  // The shell's settings path: applies the named sections of the settings.
  using Apply = std::function<AppliedSettings(const UserPreferences&, SettingsSections changed)>;

  explicit SettingsStore(EngineAccessor engine) : engine_(std::move(engine)) {}

  // Start-up: the engine's stored settings become the running ones; nothing
  // is applied. False without an engine.
  bool load();
  // Null until the settings were loaded.
  const UserPreferences* current() const { return prefs_ ? &*prefs_ : nullptr; }

  // Edits the running copy, saves it whole, then applies what `changed`
  // names. A failed save keeps the edit in force for this run (the next
  // good save writes it): false, the engine's message in lastSaveError() and
  // a log line.
  bool change(SettingsSections changed, const std::function<void(UserPreferences&)>& edit);
  // The settings window edits a working copy of the running settings and
  // commits it: saved, then it becomes the running copy and what `changed`
  // names is applied, without telling the window back. A refused save
  // applies nothing: the window keeps showing its edit (false, the message
  // in lastSaveError()) until discardEdits() shows the running copy again.
  UserPreferences* editable();
  // The working copy while there is one, else the running copy.
  const UserPreferences* shown() const { return draft_ ? &*draft_ : current(); }
  bool commit(SettingsSections changed);
  void discardEdits() { draft_.reset(); }
  // Replaces the running copy as a whole (saved elsewhere already, as each
  // step of the first-run guide is) and applies what `changed` names.
  void replace(const UserPreferences& prefs, SettingsSections changed = SettingsSections::all());
  // Applies the named sections of the running copy again, unchanged and
  // unsaved (after access was granted, say). Which ones is the caller's
  // question: applying every section re-grabs keys and restarts services.
  void reapply(SettingsSections changed);
  // Saves the running copy; false (and the message kept) when it failed.
  // Every good save writes the roots in use alone: the roots the engine had
  // left out of the file (refusedRoots) are gone from it, and from both copies.
  bool save();
  // The engine's message when the last save failed; empty after a good one.
  const std::string& lastSaveError() const { return lastSaveError_; }
  // What the last save or replacement applied; empty when it applied nothing.
  const AppliedSettings& lastApplied() const { return lastApplied_; }

  // The one settings path, set by the shell once.
  void setApply(Apply apply) { apply_ = std::move(apply); }
  // After a successful save made by anyone but the settings window: the
  // window, when it shows, reads the settings again.
  void setSavedElsewhere(std::function<void()> saved) { savedElsewhere_ = std::move(saved); }
  // After every good save, and every replacement (saved elsewhere): the
  // engine may have moved a settings file it could not read aside.
  void setWritten(std::function<void()> written) { written_ = std::move(written); }

 private:
  bool saveAndApply(SettingsSections changed, bool tellWindow);
  void apply(SettingsSections changed);
  bool write(const UserPreferences& prefs);

  EngineAccessor engine_;
  std::optional<UserPreferences> prefs_;
  std::optional<UserPreferences> draft_;  // the settings window's edit
  std::string lastSaveError_;
  Apply apply_;
  AppliedSettings lastApplied_;
  std::function<void()> savedElsewhere_;
  std::function<void()> written_;
};

}  // namespace tessarin
