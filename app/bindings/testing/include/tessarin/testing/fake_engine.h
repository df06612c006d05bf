#pragma once
// A stand-in engine: every method records its name; the settings and its
// answer on whether the indexed folders can be read are set by the test.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/binding_error.h"
#include "tessarin/search_engine.h"

namespace tessarin::testing {

#include "tessarin/detail/def_types_begin.inc"

// A value of any interface type with every field empty or zero.
template <class T>
struct Zero {
  static T make() { return T{}; }
};
template <>
struct Zero<void> {
  static void make() {}
};
template <>
struct Zero<IconKey> {
  static IconKey make() { return IconKey::sfSymbol(""); }
};
template <>
struct Zero<IndexStatus> {
  static IndexStatus make() { return IndexStatus::scanning(); }
};
#define KV_ZERO_ARG(T, core, client) , Zero<T>::make()
#define KV_ZERO_RECORD(N)                                                      \
  template <>                                                                  \
  struct Zero<N> {                                                             \
    static N make() { return N(TS_LIST(KV_RECORD_##N(KV_ZERO_ARG))); }         \
  };
KV_RECORDS(KV_ZERO_RECORD)
#undef KV_ZERO_RECORD
#undef KV_ZERO_ARG

#define KV_FAKE_PARAM(T, core, client) , [[maybe_unused]] In<T> client
#define KV_FAKE_METHOD(core, client, R, throws)            \
  R client(TS_LIST(KV_ARGS_##core(KV_FAKE_PARAM))) override { \
    note(#client);                                         \
    return Zero<R>::make();                                \
  }

class RecordingEngine : public SearchEngineProtocol {
 public:
  explicit RecordingEngine(std::function<void(const std::string&)> sink) : sink_(std::move(sink)) {}
  KV_METHODS(KV_FAKE_METHOD)

 protected:
  void note(const std::string& what) {
    if (sink_) sink_("engine." + what);
  }

 private:
  std::function<void(const std::string&)> sink_;
};

#undef KV_FAKE_METHOD
#undef KV_FAKE_PARAM

#include "tessarin/detail/def_types_end.inc"

inline UserPreferences defaultTestPreferences() {
  UserPreferences p = Zero<UserPreferences>::make();
  p.hotkeyKeyCode = 49;
  p.hotkeyModifiers = 2048;
  p.panelWidth = 680;
  p.panelMaxRows = 9;
  p.panelDensity = "standard";
  p.appearanceMode = "system";
  p.glassOpacity = 72;
  p.showScopeBar = true;
  p.showCalcHeroCard = true;
  p.appLanguage = "en";
  p.onboardingVersion = 1;
  p.clipboardEnabled = true;
  return p;
}

// A stand-in for the engine's snippet expansion: "{clipboard}" becomes the
// clipboard text, every other placeholder stays as written.
inline std::string fakeSnippetExpansion(const std::string& tmpl, const std::string& clipboard) {
  static const std::string kToken = "{clipboard}";
  std::string out = tmpl;
  for (auto at = out.find(kToken); at != std::string::npos; at = out.find(kToken, at + clipboard.size()))
    out.replace(at, kToken.size(), clipboard);
  return out;
}

class FakeEngine final : public RecordingEngine {
 public:
  using RecordingEngine::RecordingEngine;
  UserPreferences getUserConfig() override {
    note("getUserConfig");
    return prefs;
  }
  bool hasFullDiskAccess() override {
    note("hasFullDiskAccess");
    return fda;
  }
  void setLocale(const std::string& locale) override {
    note("setLocale(" + locale + ")");
    lastLocale = locale;
  }
  void recordClipboardText(const std::string& content, const std::string& source) override {
    note("recordClipboardText");
    clips.push_back(content + "|" + source);
  }
  void saveUserConfig(const UserPreferences& p) override {
    note("saveUserConfig");
    if (saveError) throw FfiEngineError(FfiEngineError::Message{*saveError});
    saved.push_back(p);
  }
  std::vector<UserAliasRecord> listAliases() override {
    note("listAliases");
    return aliases;
  }
  std::vector<SnippetRecord> listSnippets() override {
    note("listSnippets");
    return snippets;
  }
  std::vector<WebBangRecord> listBangs() override {
    note("listBangs");
    return bangs;
  }
  std::string expandSnippetText(const std::string& tmpl, const std::string& clipboard) override {
    note("expandSnippetText");
    if (expandError) throw FfiEngineError(FfiEngineError::Message{*expandError});
    return fakeSnippetExpansion(tmpl, clipboard);
  }

  RuntimeMetrics getRuntimeMetrics() override {
    note("getRuntimeMetrics");
    return metrics;
  }
  StartupRecovery getStartupRecovery() override {
    note("getStartupRecovery");
    return recovery;
  }
  std::string getIgnoreFileContent() override {
    note("getIgnoreFileContent");
    return ignoreContent;
  }
  void saveIgnoreFileContent(const std::string& content) override {
    note("saveIgnoreFileContent");
    if (ignoreSaveError) throw FfiEngineError(FfiEngineError::Message{*ignoreSaveError});
    ignoreContent = content;
  }
  bool verifyIndexIntegrity() override {
    note("verifyIndexIntegrity");
    return indexIntact;
  }
  std::string exportBackupJson() override {
    note("exportBackupJson");
    if (exportError) throw FfiEngineError(FfiEngineError::Message{*exportError});
    return backupJson;
  }
  std::string exportClipboardPlainText() override {
    note("exportClipboardPlainText");
    if (exportError) throw FfiEngineError(FfiEngineError::Message{*exportError});
    return clipboardText;
  }
  BackupImportResult importBackupJson(const std::string& json) override {
    note("importBackupJson");
    if (importError) throw FfiEngineError(FfiEngineError::Message{*importError});
    imported.push_back(json);
    prefs = importResult;
    return BackupImportResult(prefs, importRefusedRoots, importRefusedSnippets, importRefusedAliases, importRefusedBangs);
  }
  UserPreferences resetDefaultConfig() override {
    note("resetDefaultConfig");
    if (resetError) throw FfiEngineError(FfiEngineError::Message{*resetError});
    prefs = resetTo;
    return prefs;
  }

  UserPreferences prefs = defaultTestPreferences();
  std::optional<std::string> saveError;  // saves fail with this message
  std::vector<UserPreferences> saved;
  bool fda = true;
  std::string lastLocale;
  std::vector<std::string> clips;
  // The engine's lists, as the test sets them.
  std::vector<UserAliasRecord> aliases;
  std::vector<SnippetRecord> snippets;
  std::vector<WebBangRecord> bangs;
  // The file index and the data files, as the test sets them.
  RuntimeMetrics metrics = Zero<RuntimeMetrics>::make();
  StartupRecovery recovery = Zero<StartupRecovery>::make();
  std::string ignoreContent;
  std::optional<std::string> ignoreSaveError;  // rules saves fail with this message
  bool indexIntact = true;
  std::string backupJson = "{}";
  std::string clipboardText;
  std::optional<std::string> exportError;  // both exports fail with this message
  UserPreferences importResult = defaultTestPreferences();
  std::optional<std::string> importError;  // imports fail with this message
  std::vector<std::string> importRefusedRoots;     // what an import says it left out
  std::vector<std::string> importRefusedSnippets;
  std::vector<std::string> importRefusedAliases;
  std::vector<std::string> importRefusedBangs;
  std::optional<std::string> expandError;  // expansions fail with this message
  std::vector<std::string> imported;
  UserPreferences resetTo = defaultTestPreferences();
  std::optional<std::string> resetError;  // resets fail with this message
};

}  // namespace tessarin::testing
