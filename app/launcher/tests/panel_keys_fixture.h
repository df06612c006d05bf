#pragma once
// The fixture of the panel keys tests, shared by the launcher's own
// tests and those with the shell: it is written against the LauncherHarness
// of the file that includes it (launcher_fixture.h or launcher_shell_fixture.h).

namespace {

class ActionsEngine final : public RecordingEngine {
 public:
  ActionsEngine() : RecordingEngine(nullptr) {}
  UserPreferences getUserConfig() override { return prefs; }
  bool hasFullDiskAccess() override { return true; }
  void submitQuery(const QueryRequest& req) override { queries.push_back(req); }
  void recordSelection(const std::string& query, const std::string& id, SearchScope scope) override {
    records.push_back(query + "|" + id + "|" + std::to_string(int(scope)));
  }
  void saveUserConfig(const UserPreferences& p) override { saved.push_back(p); }
  std::string expandSnippetText(const std::string& t, const std::string&) override { return "expanded:" + t; }
  ExpandedSnippet expandSnippetWithCursor(const std::string& t, const std::string&) override {
    return ExpandedSnippet("expanded:" + t, 0);
  }
  UserPreferences prefs = defaultTestPreferences();
  std::vector<QueryRequest> queries;
  std::vector<std::string> records;
  std::vector<UserPreferences> saved;
};

struct Fixture {
  LauncherHarness h;
  std::shared_ptr<ActionsEngine> engine = std::make_shared<ActionsEngine>();
  LauncherController* c = nullptr;
  std::string apps;

  // `prepare` runs before the panel starts (stored user defaults, for one).
  explicit Fixture(bool escClearsFirst = true, const std::function<void(LauncherHarness&)>& prepare = {}) {
    if (prepare) prepare(h);
    // Installed applications live in the data folders' "applications".
    h.fp.platform.paths.dataHome = h.dir.path() + "/share";
    apps = h.dir.path() + "/share/applications";
    std::filesystem::create_directories(apps);
    std::ofstream(apps + "/org.sample.Editor.desktop")
        << "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor --new-window %U\n";
    engine->prefs.escClearsFirst = escClearsFirst;
    c = &h.make(engine);
    c->showPanel();
  }
  void key(Kind k, int index = 0) {
    SearchTextView::KeyAction a;
    a.kind = k;
    a.index = index;
    c->handleKeyAction(a);
  }
  void show(std::vector<SearchHit> hits) {
    if (!c->isPanelVisible()) c->showPanel();
    h.answer(std::move(hits));
  }
  platform::FakeWorkspace& ws() { return *h.fp.workspace; }
  std::string footer() const { return c->views().footerLabel()->text().toStdString(); }
};

SearchHit kindHit(HitKind kind, std::string target, std::string title = "T") {
  return hit(kind, std::move(title), {}, std::move(target));
}

}  // namespace
