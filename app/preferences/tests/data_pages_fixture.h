#pragma once
// The settings window of the harness with the About page's two outside
// actions (update check, diagnostics) counted, for the File Search and About
// pages and the data actions.
#include <algorithm>
#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>

#include "tessarin/preferences/testing/prefs_harness.h"
#include "tessarin/views/controls.h"

namespace tessarin::testing {

struct DataPagesHarness : PrefsHarness {
  explicit DataPagesHarness(const std::string& language = "en") : PrefsHarness(language) {
    callbacks.onExportDiagnostics = [this](QWidget* w) { diagnosticsParents.push_back(w); };
    PreferencesDeps d = deps();
    d.checkForUpdatesInteractively = [this] { ++updateChecks; };
    window = std::make_unique<PreferencesWindowController>(std::move(d));
  }

  int called(const std::string& name) const {
    return static_cast<int>(std::count(engineCalls.begin(), engineCalls.end(), "engine." + name));
  }
  std::string lastToast() const { return toast.shown.empty() ? std::string() : toast.shown.back(); }

  int updateChecks = 0;
  std::vector<QWidget*> diagnosticsParents;
};

inline QPushButton* findButton(QWidget* page, const QString& title) {
  for (auto* b : page->findChildren<QPushButton*>())
    if (b->text() == title) return b;
  ADD_FAILURE() << "no button " << title.toStdString();
  return nullptr;
}

inline void clickButton(QWidget* page, const char* title) {
  if (auto* b = findButton(page, QString::fromUtf8(title))) b->click();
}

// Every text the page's labels show (TextLabel has no meta-object of its
// own, so it is told apart by its type).
inline QStringList labelTexts(QWidget* page) {
  QStringList out;
  for (auto* w : page->findChildren<QWidget*>()) {
    if (auto* t = dynamic_cast<TextLabel*>(w)) out << t->text();
    if (auto* l = dynamic_cast<QLabel*>(w)) out << l->text();
  }
  return out;
}

}  // namespace tessarin::testing
