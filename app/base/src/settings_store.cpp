#include "tessarin/base/settings_store.h"

#include "tessarin/base/app_info.h"
#include "tessarin/binding_error.h"

namespace tessarin {
namespace {

std::string describeError(const std::exception& e) {
  if (auto* f = dynamic_cast<const FfiEngineError*>(&e)) return f->msg();
  if (auto* b = dynamic_cast<const BindingError*>(&e)) return b->description();
  return e.what();
}

}  // namespace

bool SettingsStore::load() {
  auto engine = engine_.get();
  if (!engine) return false;
  prefs_ = engine->getUserConfig();
  return true;
}

bool SettingsStore::save() {
  if (!prefs_) {
    lastSaveError_ = "no engine";
    return false;
  }
  // The running copy keeps a change whose save failed; the next save writes it.
  return write(*prefs_);
}

bool SettingsStore::write(const UserPreferences& prefs) {
  auto engine = engine_.get();
  if (!engine) {
    lastSaveError_ = "no engine";
    return false;
  }
  try {
    engine->saveUserConfig(prefs);
    lastSaveError_.clear();
    // The save wrote the roots in use alone: those the engine had left out
    // of the file are gone from it now.
    if (prefs_) prefs_->refusedRoots.clear();
    if (draft_) draft_->refusedRoots.clear();
    if (written_) written_();
    return true;
  } catch (const std::exception& e) {
    lastSaveError_ = describeError(e);
    uiLogger().error("Saving the settings failed: " + lastSaveError_);
    return false;
  }
}

SettingsSections sectionsToRearm(const UserPreferences& p, const CompanionsInPlace& running) {
  SettingsSections out;
  if (!running.inputTrusted) return out;
  if (p.windowSwitcherEnabled && !running.switcherTap) out = out | SettingsSection::windowSwitcher;
  const bool mouseWanted = p.mouseReverseScrollEnabled || p.mouseReverseHorizontalEnabled || p.mouseSmoothScrollEnabled;
  if ((mouseWanted && !running.mouseTap) || (p.windowTilingDragSnapEnabled && !running.dragTap))
    out = out | SettingsSection::tilingAndMouse;
  if (p.snippetAutoExpandEnabled && !running.snippetExpander) out = out | SettingsSection::snippets;
  return out;
}

bool SettingsStore::saveAndApply(SettingsSections changed, bool tellWindow) {
  const bool saved = save();
  if (saved && tellWindow && savedElsewhere_) savedElsewhere_();
  apply(changed);
  return saved;
}

void SettingsStore::apply(SettingsSections changed) {
  lastApplied_ = {};
  if (!changed.empty() && apply_) lastApplied_ = apply_(*prefs_, changed);
}

bool SettingsStore::change(SettingsSections changed, const std::function<void(UserPreferences&)>& edit) {
  if (!prefs_) return false;
  edit(*prefs_);
  // An open window's edit must not undo this change when it is committed.
  if (draft_) edit(*draft_);
  return saveAndApply(changed, true);
}

UserPreferences* SettingsStore::editable() {
  if (!prefs_) return nullptr;
  if (!draft_) draft_ = *prefs_;
  return &*draft_;
}

bool SettingsStore::commit(SettingsSections changed) {
  lastApplied_ = {};
  if (!prefs_) return false;
  if (!draft_) return saveAndApply(changed, false);
  if (!write(*draft_)) return false;
  prefs_ = *draft_;
  apply(changed);
  return true;
}

void SettingsStore::replace(const UserPreferences& prefs, SettingsSections changed) {
  prefs_ = prefs;
  draft_.reset();
  if (written_) written_();
  apply(changed);
}

void SettingsStore::reapply(SettingsSections changed) {
  if (prefs_) apply(changed);
}

}  // namespace tessarin
