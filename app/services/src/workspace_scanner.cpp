#include "tessarin/services/workspace_scanner.h"

#include <QCollator>
#include <QString>
#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "private_db.h"
#include "scan_util.h"
#include "tessarin/platform/files.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/outside_text.h"

namespace tessarin::services {
namespace {

using nlohmann::json;
using detail::modificationTime;
using detail::pathExists;

constexpr std::size_t kMaxStoreFile = 32u << 20;

std::string lastComponent(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const auto slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::vector<WorkspaceRecord> entriesToRecords(const json& list, const EditorApp& editor, std::int64_t now) {
  std::vector<WorkspaceRecord> out;
  if (!list.is_object()) return out;
  auto entries = list.find("entries");
  if (entries == list.end() || !entries->is_array()) return out;
  const std::size_t n = std::min<std::size_t>(entries->size(), 50);
  for (std::size_t i = 0; i < n; ++i) {
    const json& e = (*entries)[i];
    if (!e.is_object()) continue;
    std::string address;
    if (auto f = e.find("folderUri"); f != e.end() && f->is_string()) {
      address = f->get<std::string>();
    } else if (auto w = e.find("workspace"); w != e.end() && w->is_object()) {
      if (auto c = w->find("configPath"); c != w->end() && c->is_string()) address = c->get<std::string>();
    }
    if (address.empty()) continue;  // recent single files and the like
    auto path = filePathOfUri(address);
    if (!path || !pathExists(*path)) continue;
    std::string name;
    if (auto l = e.find("label"); l != e.end() && l->is_string()) name = l->get<std::string>();
    if (name.empty()) name = lastComponent(*path);
    const auto step = static_cast<std::int64_t>(i);
    const std::int64_t opened = std::max(modificationTime(*path).value_or(now - 60 * step), now - 300 * step);
    out.emplace_back("ws:" + editor.bundleId + ":" + *path, std::move(name), *path, editor.ideName,
                     editor.bundleId, editor.appPath, opened);
  }
  return out;
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The five named entities and numeric references; anything else stays.
std::string xmlUnescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    const auto semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 12) {
      out += s[i];
      continue;
    }
    const std::string_view ent = s.substr(i + 1, semi - i - 1);
    std::optional<std::uint32_t> cp;
    if (ent == "amp") cp = '&';
    else if (ent == "lt") cp = '<';
    else if (ent == "gt") cp = '>';
    else if (ent == "quot") cp = '"';
    else if (ent == "apos") cp = '\'';
    else if (ent.size() > 1 && ent[0] == '#') {
      std::uint32_t v = 0;
      const bool hex = ent[1] == 'x' || ent[1] == 'X';
      bool ok = ent.size() > (hex ? 2u : 1u);
      for (std::size_t k = hex ? 2 : 1; ok && k < ent.size(); ++k) {
        const int d = hex ? hexValue(ent[k]) : (ent[k] >= '0' && ent[k] <= '9' ? ent[k] - '0' : -1);
        if (d < 0 || v > 0x10FFFF) ok = false;
        else v = v * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      }
      if (ok && v > 0 && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) cp = v;
    }
    if (!cp) {
      out += s[i];
      continue;
    }
    appendUtf8(out, *cp);
    i = semi;
  }
  return out;
}

void replaceAll(std::string& s, std::string_view from, const std::string& to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

// ---- the editors of this desktop ---------------------------------------------------

struct EditorRow {
  std::string ideName;
  std::vector<std::string> folders;  // below the configuration folder, or absolute
  std::vector<std::string> ids;      // desktop-file ids, in order
  std::vector<std::string> names;    // or plain names of their entries
  bool sharesStore;
};

struct JetBrainsRow {
  std::string prefix;
  std::string ideName;
  std::vector<std::string> names;
};

std::vector<EditorRow> vscodeRows(const platform::DesktopPaths& p) {
  const std::string c = p.configHome + "/";
  return {
      {"Grok Build", {c + "Grok Build", c + "Cursor"}, {"grok-build"}, {"Grok Build"}, true},
      {"Cursor", {c + "Cursor"}, {"cursor", "co.anysphere.cursor"}, {"Cursor"}, true},
      {"Antigravity", {c + "Antigravity"}, {"antigravity", "com.google.antigravity"}, {"Antigravity"}, false},
      {"VS Code",
       {c + "Code", p.home + "/.var/app/com.visualstudio.code/config/Code"},
       {"code", "com.visualstudio.code", "visual-studio-code"},
       {"Visual Studio Code"},
       false},
      {"VS Code Insiders",
       {c + "Code - Insiders"},
       {"code-insiders", "com.visualstudio.code.insiders"},
       {"Visual Studio Code - Insiders"},
       false},
      {"Windsurf", {c + "Windsurf"}, {"windsurf"}, {"Windsurf"}, false},
      {"Trae", {c + "Trae"}, {"trae"}, {"Trae"}, false},
  };
}

const std::vector<JetBrainsRow>& jetBrainsRows() {
  static const std::vector<std::string> ultimate{"IntelliJ IDEA Ultimate", "IntelliJ IDEA",
                                                 "IntelliJ IDEA Ultimate Edition"};
  static const std::vector<std::string> community{"IntelliJ IDEA Community Edition", "IntelliJ IDEA CE",
                                                  "IntelliJ IDEA Community"};
  auto join = [](std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  static const std::vector<JetBrainsRow> rows{
      {"IntelliJIdea", "IntelliJ IDEA", join(ultimate, community)},
      {"IdeaIC", "IntelliJ IDEA CE", join(community, ultimate)},
      {"PyCharm", "PyCharm",
       {"PyCharm Professional Edition", "PyCharm Professional", "PyCharm", "PyCharm Community Edition", "PyCharm CE",
        "PyCharm Community"}},
      {"WebStorm", "WebStorm", {"WebStorm"}},
      {"RustRover", "RustRover", {"RustRover"}},
      {"GoLand", "GoLand", {"GoLand"}},
      {"CLion", "CLion", {"CLion"}},
      {"DataGrip", "DataGrip", {"DataGrip"}},
      {"Rider", "Rider", {"Rider", "JetBrains Rider"}},
  };
  return rows;
}

const AppRecord* findInstalled(const std::vector<AppRecord>& apps, const std::vector<std::string>& ids,
                               const std::vector<std::string>& names) {
  for (const auto& id : ids)
    for (const auto& a : apps)
      if (a.bundleId == id) return &a;
  for (const auto& n : names)
    for (const auto& a : apps)
      if (a.englishName == n) return &a;
  return nullptr;
}

std::string lower(std::string s) {
  return QString::fromStdString(s).toLower().toStdString();
}

}  // namespace

std::optional<std::string> filePathOfUri(std::string_view uri) {
  if (!uri.starts_with("file://")) return std::nullopt;
  std::string_view rest = uri.substr(7);
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return std::nullopt;
  rest = rest.substr(slash);
  if (const auto q = rest.find_first_of("?#"); q != std::string_view::npos) rest = rest.substr(0, q);
  std::string out;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && hexValue(rest[i + 1]) >= 0 && hexValue(rest[i + 2]) >= 0) {
      out += static_cast<char>(hexValue(rest[i + 1]) * 16 + hexValue(rest[i + 2]));
      i += 2;
    } else {
      out += rest[i];
    }
  }
  if (out.find('\0') != std::string::npos) return std::nullopt;
  return out;
}

std::vector<WorkspaceRecord> parseVSCodeEntries(std::string_view text, const EditorApp& editor, std::int64_t now) {
  return entriesToRecords(json::parse(text.begin(), text.end(), nullptr, false), editor, now);
}

std::optional<std::string> readVSCodeStateValue(const std::string& stateDbPath, const std::string& copiesFolder) {
  // A key that is missing is remembered as an empty value, told apart below.
  static detail::DatabaseReadCache<std::optional<std::string>> cache;
  const auto value = cache.get(stateDbPath, "tessarin_db_", copiesFolder,
                               [](sqlite3* db) -> std::optional<std::optional<std::string>> {
                                 detail::Statement st;
                                 if (!st.prepare(db, "SELECT value FROM ItemTable WHERE key = ?1 LIMIT 1"))
                                   return std::optional<std::string>();
                                 sqlite3_bind_text(st.s, 1, "history.recentlyOpenedPathsList", -1, SQLITE_STATIC);
                                 if (sqlite3_step(st.s) != SQLITE_ROW || sqlite3_column_type(st.s, 0) == SQLITE_NULL)
                                   return std::optional<std::string>();
                                 return std::optional<std::string>(detail::columnText(st.s, 0));
                               });
  if (!value) return std::nullopt;
  return *value;
}

std::vector<WorkspaceRecord> readVSCodeRecent(const std::string& folder, const EditorApp& editor, std::int64_t now,
                                              const std::string& copiesFolder) {
  // A value that is there but unreadable gives nothing; storage.json is only
  // for a database without the key.
  if (auto value = readVSCodeStateValue(folder + "/User/globalStorage/state.vscdb", copiesFolder))
    return parseVSCodeEntries(*value, editor, now);
  auto text = detail::readSourceFile(folder + "/User/globalStorage/storage.json", kMaxStoreFile,
                                     platform::Logger("com.tessarin.app", "workspaces"));
  if (!text) return {};
  const json doc = json::parse(*text, nullptr, false);
  if (!doc.is_object()) return {};
  auto list = doc.find("openedPathsList");
  if (list == doc.end()) return {};
  return entriesToRecords(*list, editor, now);
}

std::vector<std::string> zedWorkspacePaths(std::string_view value) {
  std::vector<std::string> pieces;
  bool parsed = false;
  if (detail::trimmedText(value).starts_with("[")) {
    const json doc = json::parse(value.begin(), value.end(), nullptr, false);
    if (doc.is_array() && std::all_of(doc.begin(), doc.end(), [](const json& v) { return v.is_string(); })) {
      for (const auto& v : doc) pieces.push_back(v.get<std::string>());
      parsed = true;
    }
  }
  if (!parsed) {
    std::size_t start = 0;
    while (start <= value.size()) {
      const auto nl = value.find_first_of("\r\n", start);
      pieces.emplace_back(value.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start));
      if (nl == std::string_view::npos) break;
      start = nl + 1;
    }
  }
  std::vector<std::string> out;
  for (const auto& p : pieces) {
    std::string t = detail::trimmedText(p);
    if (t.starts_with("/")) out.push_back(std::move(t));
  }
  return out;
}

std::vector<WorkspaceRecord> readZedWorkspaces(const std::string& dbPath, const EditorApp& editor, std::int64_t now,
                                               const std::string& copiesFolder) {
  using Rows = std::vector<std::string>;  // "paths" values, newest first
  static detail::DatabaseReadCache<Rows> cache;
  const auto rows = cache.get(dbPath, "tessarin_db_", copiesFolder, [](sqlite3* db) -> std::optional<Rows> {
    detail::Statement st;
    if (!st.prepare(db,
                    "SELECT paths, timestamp FROM workspaces WHERE paths IS NOT NULL ORDER BY timestamp DESC LIMIT 50"))
      return std::nullopt;
    Rows rows;
    while (sqlite3_step(st.s) == SQLITE_ROW)
      if (sqlite3_column_type(st.s, 0) != SQLITE_NULL) rows.push_back(detail::columnText(st.s, 0));
    return rows;
  });
  std::vector<WorkspaceRecord> out;
  if (!rows) return out;
  std::int64_t k = 0;
  for (const auto& value : *rows) {
    for (const auto& path : zedWorkspacePaths(value)) {
      if (!pathExists(path)) continue;
      out.emplace_back("ws:dev.zed.Zed:" + path, lastComponent(path), path, "Zed", editor.bundleId, editor.appPath,
                       modificationTime(path).value_or(now - 120 * k));
      ++k;
    }
  }
  return out;
}

std::vector<std::string> jetBrainsRecentPaths(std::string_view xml, const std::string& home) {
  static constexpr std::string_view kOpen = "<entry key=\"";
  std::vector<std::string> out;
  std::size_t pos = 0;
  for (int match = 0; match < 40; ++match) {
    pos = xml.find(kOpen, pos);
    if (pos == std::string_view::npos) break;
    const std::size_t start = pos + kOpen.size();
    const auto end = xml.find('"', start);
    if (end == std::string_view::npos) break;
    pos = end + 1;
    if (end == start) {
      // `<entry key=""` is no match; the search goes on after it.
      --match;
      continue;
    }
    std::string path = xmlUnescape(xml.substr(start, end - start));
    replaceAll(path, "$USER_HOME$", home);
    out.push_back(std::move(path));
  }
  return out;
}

void sortWorkspaces(std::vector<WorkspaceRecord>& list) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(list.begin(), list.end(), [&](const WorkspaceRecord& a, const WorkspaceRecord& b) {
    if (a.lastOpened != b.lastOpened) return a.lastOpened > b.lastOpened;
    return collator.compare(QString::fromStdString(a.name), QString::fromStdString(b.name)) < 0;
  });
}

WorkspaceScanOptions workspaceScanOptions(const platform::DesktopPaths& paths, const platform::EnvLookup& env) {
  return {paths, appScanOptions(paths, env), detail::copiesFolderFor(paths), platform::temporaryFolder()};
}

std::vector<WorkspaceRecord> collectWorkspaces(const WorkspaceScanOptions& options, std::int64_t now) {
  const auto apps = scanDesktopApplications(options.apps, {});
  std::map<std::string, WorkspaceRecord> byId;
  auto add = [&](WorkspaceRecord r) {
    // A project is opened by its folder, so its path must stay the bytes it
    // is; one the engine cannot hold (not UTF-8) is left out.
    if (!platform::isValidUtf8(r.path) || !platform::isValidUtf8(r.ideAppPath)) {
      platform::Logger("com.tessarin.app", "workspaces")
          .info("Skipped a project whose path is not UTF-8: " + platform::validUtf8(r.path));
      return;
    }
    r.id = platform::validUtf8(r.id);
    r.name = platform::displayText(r.name);
    r.ideName = platform::validUtf8(r.ideName);
    r.ideBundleId = platform::validUtf8(r.ideBundleId);
    byId.try_emplace(r.id, std::move(r));
  };

  std::set<std::string> sharedSeen;
  for (const auto& row : vscodeRows(options.paths)) {
    const AppRecord* app = findInstalled(apps, row.ids, row.names);
    if (!app) continue;
    const EditorApp editor{row.ideName, app->bundleId, app->path};
    for (const auto& folder : row.folders)
      for (auto& r : readVSCodeRecent(folder, editor, now, options.copiesFolder)) {
        if (row.sharesStore && !sharedSeen.insert(r.path).second) continue;
        add(std::move(r));
      }
  }

  if (const AppRecord* zed = findInstalled(apps, {"dev.zed.Zed", "zed"}, {"Zed"})) {
    const EditorApp editor{"Zed", zed->bundleId, zed->path};
    for (const std::string& db :
         {options.paths.dataHome + "/zed/db/0-stable/db.sqlite",
          options.paths.home + "/.var/app/dev.zed.Zed/data/zed/db/0-stable/db.sqlite"})
      for (auto& r : readZedWorkspaces(db, editor, now, options.copiesFolder)) add(std::move(r));
  }

  const std::string jetbrains = options.paths.configHome + "/JetBrains";
  for (const auto& folder : detail::listFolder(jetbrains)) {
    const std::string file = jetbrains + "/" + folder + "/options/recentProjects.xml";
    const auto row = std::find_if(jetBrainsRows().begin(), jetBrainsRows().end(),
                                  [&](const JetBrainsRow& r) { return folder.starts_with(r.prefix); });
    if (row == jetBrainsRows().end()) continue;
    const AppRecord* app = findInstalled(apps, {}, row->names);
    if (!app) continue;
    auto xml = detail::readSourceFile(file, kMaxStoreFile, platform::Logger("com.tessarin.app", "workspaces"));
    if (!xml) continue;
    const std::string bundleId = "com.jetbrains." + lower(row->ideName);
    std::int64_t j = 0;
    for (const auto& path : jetBrainsRecentPaths(*xml, options.paths.home)) {
      const std::int64_t step = j++;
      if (!path.starts_with("/") || !pathExists(path)) continue;
      add(WorkspaceRecord("ws:jb:" + row->ideName + ":" + path, lastComponent(path), path, row->ideName, bundleId,
                          app->path, modificationTime(path).value_or(now - 120 * step)));
    }
  }

  std::vector<WorkspaceRecord> out;
  out.reserve(byId.size());
  for (auto& [id, r] : byId) out.push_back(std::move(r));
  sortWorkspaces(out);
  return out;
}

EditorWorkspaceScanner::EditorWorkspaceScanner(platform::MainDispatcher& main, WorkspaceScanOptions options)
    : main_(main), options_(std::move(options)) {
  // Copies a killed run left behind go before the first scan.
  queue_.run([folder = options_.copiesFolder, earlier = options_.earlierCopiesFolder] {
    detail::removeStaleCopies("tessarin_db_", folder, earlier);
  });
}

EditorWorkspaceScanner::~EditorWorkspaceScanner() { lifetime_.end(); }

void EditorWorkspaceScanner::scan(std::function<void(std::vector<WorkspaceRecord>)> completion) {
  auto deliver = lifetime_.onMain(main_, [completion = std::move(completion)](std::vector<WorkspaceRecord> list) {
    if (completion) completion(std::move(list));
  });
  queue_.run([this, deliver] {
    detail::enterBackgroundPriority();
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    deliver(collectWorkspaces(options_, now));
  });
}

}  // namespace tessarin::services
