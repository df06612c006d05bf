#pragma once
// The fixture of the action panel tests, shared by the launcher's own
// tests and those with the shell: it is written against the LauncherHarness
// of the file that includes it (launcher_fixture.h or launcher_shell_fixture.h).

namespace {

class PanelEngine final : public RecordingEngine {
 public:
  PanelEngine() : RecordingEngine(nullptr) {}
  UserPreferences getUserConfig() override { return prefs; }
  bool hasFullDiskAccess() override { return true; }
  void submitQuery(const QueryRequest& req) override { queries.push_back(req); }
  void recordSelection(const std::string& query, const std::string& id, SearchScope) override {
    records.push_back(query + "|" + id);
  }
  std::vector<ActionItem> getActions(const ActionContext& ctx) override {
    contexts.push_back(ctx);
    return actions;
  }
  UserPreferences prefs = defaultTestPreferences();
  std::vector<QueryRequest> queries;
  std::vector<std::string> records;
  std::vector<ActionContext> contexts;
  std::vector<ActionItem> actions;
};

ActionItem item(std::string id, std::string title, std::string target, bool destructive = false) {
  return ActionItem(std::move(id), std::move(title), "", "", "doc", std::move(target), false, destructive);
}

struct Fixture {
  LauncherHarness h;
  std::shared_ptr<PanelEngine> engine = std::make_shared<PanelEngine>();
  LauncherController* c = nullptr;

  Fixture() {
    c = &h.make(engine);
    c->showPanel();
  }
  void key(Kind k) { c->handleKeyAction(SearchTextView::KeyAction::of(k)); }
  void show(std::vector<SearchHit> hits) {
    if (!c->isPanelVisible()) c->showPanel();
    h.answer(std::move(hits));
  }
  ActionPanelView& view() { return *c->actionPanel().view(); }
  void panelKey(int k) {
    QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(view().filterField, &e);
  }
  std::string footer() const { return c->views().footerLabel()->text().toStdString(); }
};

}  // namespace
