#pragma once
// What the launcher's tests share whichever fixture they use: the one
// application object, a scripted engine that records every submitted query,
// and a maker of hits. No test framework here.
#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "tessarin/testing/fake_engine.h"

namespace tessarin::testing {

inline QApplication& launcherApp() {
  static int argc = 1;
  static char name[] = "kv_app_launcher";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Records queries; everything else answers with empty values.
class ScriptedEngine final : public RecordingEngine {
 public:
  ScriptedEngine() : RecordingEngine(nullptr) {}
  UserPreferences getUserConfig() override { return prefs; }
  bool hasFullDiskAccess() override { return fda; }
  void submitQuery(const QueryRequest& req) override { queries.push_back(req); }
  RuntimeMetrics getRuntimeMetrics() override { return metrics; }
  std::vector<ActionItem> getActions(const ActionContext&) override { return actions; }
  UserPreferences prefs = defaultTestPreferences();
  std::vector<ActionItem> actions;
  bool fda = true;
  RuntimeMetrics metrics{52'428'800, 83'886'080, 120, 40, 35210, true, true};
  std::vector<QueryRequest> queries;
};

inline SearchHit hit(HitKind kind, std::string title, std::string subtitle = {}, std::string target = {},
                     std::vector<MatchRange> highlights = {}, IconKey icon = IconKey::sfSymbol("app")) {
  static int counter = 0;
  return SearchHit("hit-" + std::to_string(++counter), kind, std::move(title), std::move(subtitle),
                   std::move(highlights), {}, std::move(icon), std::move(target), false, false, "", std::nullopt);
}

// Types text into a search field key by key, as a user would.
inline void typeInto(QWidget* field, const QString& text) {
  for (QChar ch : text) {
    const char16_t u = ch.unicode();
    int key = u < 128 ? int(u) : 0;
    if (u >= 'a' && u <= 'z') key = Qt::Key_A + (u - 'a');
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(field, &press);
  }
}
inline void pressKey(QWidget* field, int k, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, k, mods, text);
  QApplication::sendEvent(field, &press);
}

}  // namespace tessarin::testing
