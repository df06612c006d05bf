#include "tessarin/services/browser_scanner.h"

#include <fcntl.h>
#include <lz4.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "private_db.h"
#include "scan_util.h"
#include "tessarin/platform/files.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/outside_text.h"

namespace tessarin::services {
namespace {

using detail::listFolder;
using nlohmann::json;

constexpr std::size_t kMaxBookmarkFile = 64u << 20;
constexpr std::size_t kMaxSessionFile = 64u << 20;

const platform::Logger& browsersLog() {
  static const platform::Logger log("com.tessarin.app", "browsers");
  return log;
}

bool isHttpUrl(std::string_view u) { return u.starts_with("http://") || u.starts_with("https://"); }




const std::string* stringAt(const json& node, const char* key) {
  auto it = node.find(key);
  if (it == node.end() || !it->is_string()) return nullptr;
  return it->get_ptr<const std::string*>();
}

// Reads a "Bookmarks" file as a stream of JSON events, keeping only the
// bookmarks: a 60 MB file never becomes a tree in memory. Nodes are the
// values of "roots" and the objects in a node's "children"; a node of type
// "url" with a string "url" and "name" is a bookmark.
class ChromiumBookmarkReader final : public nlohmann::json_sax<json> {
 public:
  // Bookmarks beyond this many are not kept (the collector stops earlier).
  static constexpr std::size_t kMaxKept = 5000;
  struct Bookmark {
    std::string name, url;
  };
  std::vector<Bookmark> found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool string(string_t& v) override {
    if (!stack_.empty() && stack_.back().node) {
      Frame& f = stack_.back();
      if (f.key == "type") f.type = v;
      else if (f.key == "url") f.url = std::move(v), f.hasUrl = true;
      else if (f.key == "name") f.name = std::move(v), f.hasName = true;
    }
    return value();
  }
  bool key(string_t& k) override {
    stack_.back().key = std::move(k);
    return true;
  }
  bool start_object(std::size_t) override {
    Frame f;
    f.object = true;
    if (stack_.empty()) {
      f.role = Role::document;
    } else {
      const Frame& parent = stack_.back();
      if (parent.object && parent.role == Role::document && parent.key == "roots") f.role = Role::roots;
      else if (parent.object && parent.role == Role::roots) f.node = true, f.depth = 0;
      else if (!parent.object && parent.role == Role::children) f.node = true, f.depth = parent.depth + 1;
      // Bookmark trees are shallow; nothing deeper than this counts.
      if (f.node && f.depth > 256) f.node = false;
    }
    stack_.push_back(std::move(f));
    return true;
  }
  bool end_object() override {
    Frame f = std::move(stack_.back());
    stack_.pop_back();
    if (f.node && f.type == "url" && f.hasUrl && f.hasName && found.size() < kMaxKept)
      found.push_back({std::move(f.name), std::move(f.url)});
    return value();
  }
  bool start_array(std::size_t) override {
    Frame f;
    if (!stack_.empty() && stack_.back().node && stack_.back().key == "children") {
      f.role = Role::children;
      f.depth = stack_.back().depth;
    }
    stack_.push_back(std::move(f));
    return true;
  }
  bool end_array() override {
    stack_.pop_back();
    return value();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  enum class Role { plain, document, roots, children };
  struct Frame {
    bool object = false;
    Role role = Role::plain;
    bool node = false;
    int depth = 0;
    std::string key;
    std::string type, url, name;
    bool hasUrl = false, hasName = false;
  };
  // A value ends: the key it belonged to is done with.
  bool value() {
    if (!stack_.empty()) stack_.back().key.clear();
    return true;
  }
  std::vector<Frame> stack_;
};

void addChromiumBookmarks(ChromiumBookmarkReader& reader, bool parsed, std::string_view displayName,
                          BookmarkCollector& out) {
  // A file that does not parse to its end gives nothing, as a damaged one.
  if (!parsed) return;
  for (auto& b : reader.found) {
    if (out.full()) return;
    out.add(b.name, b.url, displayName);
  }
}

}  // namespace

std::string browserEntryId(std::string_view kind, std::string_view displayName, std::string_view address) {
  std::string name;
  for (char c : QString::fromUtf8(displayName.data(), static_cast<qsizetype>(displayName.size()))
                    .toLower()
                    .toStdString())
    name += c == ' ' ? '_' : c;
  const std::string url = detail::trimmedText(address);
  const QByteArray digest =
      QCryptographicHash::hash(QByteArray(url.data(), static_cast<qsizetype>(url.size())), QCryptographicHash::Sha256);
  return std::string(kind) + ":" + name + ":" + digest.left(8).toHex().toStdString();
}

bool BookmarkCollector::add(std::string_view title, std::string_view url, std::string_view displayName) {
  if (full() || !isHttpUrl(url)) return false;
  // The address is opened as it is written; one the engine cannot hold (not
  // UTF-8) is left out rather than changed.
  if (!platform::isValidUtf8(url)) {
    platform::Logger("com.tessarin.app", "browsers").info("Skipped a bookmark whose address is not UTF-8");
    return false;
  }
  if (!seen_.insert(std::string(url)).second) return false;
  entries_.emplace_back(browserEntryId("bm", displayName, url), platform::displayText(title.empty() ? url : title),
                        std::string(url), platform::validUtf8(displayName), false);
  return true;
}

bool naturalLess(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]);
    const auto cb = static_cast<unsigned char>(b[j]);
    if (std::isdigit(ca) && std::isdigit(cb)) {
      std::size_t ei = i, ej = j;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Compare by value: skip leading zeros, then the longer run is larger.
      std::size_t si = i, sj = j;
      while (si + 1 < ei && a[si] == '0') ++si;
      while (sj + 1 < ej && b[sj] == '0') ++sj;
      const std::string_view da = a.substr(si, ei - si), db = b.substr(sj, ej - sj);
      if (da.size() != db.size()) return da.size() < db.size();
      if (da != db) return da < db;
      i = ei, j = ej;
      continue;
    }
    const int la = std::tolower(ca), lb = std::tolower(cb);
    if (la != lb) return la < lb;
    ++i, ++j;
  }
  if ((a.size() - i) != (b.size() - j)) return (a.size() - i) < (b.size() - j);
  return a < b;  // equal but for case or zeros: a fixed order all the same
}

std::vector<std::string> chromiumProfileOrder(std::vector<std::string> names,
                                              const std::function<bool(const std::string&)>& hasBookmarks) {
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    if ((a == "Default") != (b == "Default")) return a == "Default";
    return naturalLess(a, b);
  });
  std::vector<std::string> out;
  for (auto& n : names)
    if ((n == "Default" || n.starts_with("Profile ")) && hasBookmarks(n)) out.push_back(std::move(n));
  return out;
}

void readChromiumBookmarks(std::string_view text, std::string_view displayName, BookmarkCollector& out) {
  ChromiumBookmarkReader reader;
  const bool parsed = json::sax_parse(text.begin(), text.end(), &reader);
  addChromiumBookmarks(reader, parsed, displayName, out);
}

void readChromiumBookmarksFile(const std::string& path, std::string_view displayName, BookmarkCollector& out) {
  const int fd = platform::openRegularFile(path);
  if (fd < 0) {
    platform::reportSetAsideFile(browsersLog(), path, errno, kMaxBookmarkFile);
    return;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || st.st_size > static_cast<off_t>(kMaxBookmarkFile)) {
    ::close(fd);
    platform::reportSetAsideFile(browsersLog(), path, EFBIG, kMaxBookmarkFile);
    return;
  }
  std::FILE* file = ::fdopen(fd, "r");
  if (!file) {
    ::close(fd);
    return;
  }
  ChromiumBookmarkReader reader;
  bool parsed = false;
  try {
    parsed = json::sax_parse(file, &reader);
  } catch (const std::exception&) {
    parsed = false;
  }
  std::fclose(file);
  addChromiumBookmarks(reader, parsed, displayName, out);
}

std::vector<std::string> geckoProfileFolders(std::string_view ini, const std::string& folder) {
  struct Profile {
    std::string path;
    bool relative = true;
  };
  std::vector<Profile> profiles;
  bool inProfile = false;
  while (!ini.empty()) {
    const auto nl = ini.find('\n');
    std::string line = detail::trimmedText(ini.substr(0, nl));
    ini = nl == std::string_view::npos ? std::string_view() : ini.substr(nl + 1);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      inProfile = line.starts_with("[Profile") && line.back() == ']';
      if (inProfile) profiles.push_back({});
      continue;
    }
    if (!inProfile) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = detail::trimmedText(std::string_view(line).substr(0, eq));
    const std::string value = detail::trimmedText(std::string_view(line).substr(eq + 1));
    if (key == "Path") profiles.back().path = value;
    else if (key == "IsRelative") profiles.back().relative = value != "0";
  }
  std::vector<std::string> out;
  for (const auto& p : profiles) {
    if (p.path.empty()) continue;
    if (p.relative) {
      // A relative path stays inside the profiles folder.
      if (p.path.front() == '/' || p.path == ".." || p.path.starts_with("../") ||
          p.path.find("/../") != std::string::npos || p.path.ends_with("/.."))
        continue;
      out.push_back(folder + "/" + p.path);
    } else if (p.path.front() == '/') {
      out.push_back(p.path);
    }
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void readGeckoPlaces(const std::string& placesPath, std::string_view displayName, BookmarkCollector& out,
                     const std::string& copiesFolder) {
  using Rows = std::vector<std::pair<std::string, std::string>>;  // title, address
  static detail::DatabaseReadCache<Rows> cache;
  const auto rows = cache.get(placesPath, "tessarin_gecko_", copiesFolder, [](sqlite3* db) -> std::optional<Rows> {
    static const char* kQuery =
        "SELECT COALESCE(NULLIF(b.title, ''), p.title, p.url) AS title, p.url\n"
        "FROM moz_bookmarks b\n"
        "JOIN moz_places p ON b.fk = p.id\n"
        "WHERE b.type = 1 AND p.url LIKE 'http%'\n"
        "ORDER BY b.lastModified DESC\n"
        "LIMIT 1500;";
    detail::Statement st;
    if (!st.prepare(db, kQuery)) return std::nullopt;
    Rows rows;
    while (sqlite3_step(st.s) == SQLITE_ROW) {
      if (sqlite3_column_type(st.s, 1) == SQLITE_NULL) continue;
      rows.emplace_back(detail::columnText(st.s, 0), detail::columnText(st.s, 1));
    }
    return rows;
  });
  if (!rows) return;
  for (const auto& [title, url] : *rows) {
    if (out.full()) break;
    out.add(title, url, displayName);
  }
}

std::optional<std::string> decodeMozLz4(std::string_view bytes, std::size_t maxBytes) {
  static constexpr char kMagic[8] = {'m', 'o', 'z', 'L', 'z', '4', '0', '\0'};
  if (bytes.size() < 12 || std::memcmp(bytes.data(), kMagic, 8) != 0) return std::nullopt;
  std::uint32_t size = 0;
  for (int i = 0; i < 4; ++i) size |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[8 + i])) << (8 * i);
  if (size > maxBytes || size > static_cast<std::uint32_t>(LZ4_MAX_INPUT_SIZE) * 255u) return std::nullopt;
  const std::string_view block = bytes.substr(12);
  if (block.size() > static_cast<std::size_t>(LZ4_MAX_INPUT_SIZE)) return std::nullopt;
  std::string out(size, '\0');
  const int n = LZ4_decompress_safe(block.data(), out.data(), static_cast<int>(block.size()), static_cast<int>(size));
  if (n < 0 || static_cast<std::uint32_t>(n) != size) return std::nullopt;
  return out;
}

std::vector<OpenTab> parseGeckoSessionTabs(std::string_view text) {
  std::vector<OpenTab> out;
  const json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (!doc.is_object()) return out;
  auto windows = doc.find("windows");
  if (windows == doc.end() || !windows->is_array()) return out;
  for (const auto& w : *windows) {
    if (!w.is_object()) continue;
    auto tabs = w.find("tabs");
    if (tabs == w.end() || !tabs->is_array()) continue;
    for (const auto& t : *tabs) {
      if (!t.is_object()) continue;
      auto entries = t.find("entries");
      if (entries == t.end() || !entries->is_array() || entries->empty()) continue;
      // "index" counts from 1 and names the page shown; the last one by default.
      std::size_t index = entries->size();
      if (auto it = t.find("index"); it != t.end() && it->is_number_integer()) {
        const auto i = it->get<std::int64_t>();
        if (i >= 1 && static_cast<std::size_t>(i) <= entries->size()) index = static_cast<std::size_t>(i);
      }
      const json& page = (*entries)[index - 1];
      if (!page.is_object()) continue;
      const std::string* url = stringAt(page, "url");
      if (!url) continue;
      std::string address = detail::trimmedText(*url);
      if (!address.starts_with("http")) continue;
      const std::string* title = stringAt(page, "title");
      std::string name = title ? detail::trimmedText(*title) : std::string();
      if (name.empty()) name = address;
      out.push_back({std::move(name), std::move(address)});
    }
  }
  return out;
}

BrowserScanOptions browserScanOptions(const platform::DesktopPaths& paths) {
  return {browserSources(paths), detail::copiesFolderFor(paths), platform::temporaryFolder()};
}

std::vector<BrowserSource> browserSources(const platform::DesktopPaths& p) {
  using F = BrowserSource::Family;
  const std::string& home = p.home;
  const std::string& config = p.configHome;
  const std::string flatpak = home + "/.var/app/";
  return {
      {"Chrome", F::Chromium, {config + "/google-chrome", flatpak + "com.google.Chrome/config/google-chrome"},
       {"google-chrome", "com.google.Chrome"}},
      {"Chrome Beta", F::Chromium, {config + "/google-chrome-beta"}, {"google-chrome-beta"}},
      {"Chromium", F::Chromium,
       {config + "/chromium", flatpak + "org.chromium.Chromium/config/chromium", home + "/snap/chromium/common/chromium"},
       {"chromium", "org.chromium.Chromium", "chromium_chromium"}},
      {"Edge", F::Chromium, {config + "/microsoft-edge", flatpak + "com.microsoft.Edge/config/microsoft-edge"},
       {"microsoft-edge", "com.microsoft.Edge"}},
      {"Brave", F::Chromium,
       {config + "/BraveSoftware/Brave-Browser", flatpak + "com.brave.Browser/config/BraveSoftware/Brave-Browser"},
       {"brave-browser", "com.brave.Browser"}},
      {"Vivaldi", F::Chromium, {config + "/vivaldi", flatpak + "com.vivaldi.Vivaldi/config/vivaldi"},
       {"vivaldi-stable", "com.vivaldi.Vivaldi"}},
      {"Firefox", F::Gecko,
       {home + "/.mozilla/firefox", config + "/mozilla/firefox", home + "/snap/firefox/common/.mozilla/firefox",
        flatpak + "org.mozilla.firefox/.mozilla/firefox"},
       {"firefox", "firefox-esr", "org.mozilla.firefox", "firefox_firefox"}},
      {"Zen", F::Gecko, {home + "/.zen", flatpak + "app.zen_browser.zen/.zen"},
       {"zen", "zen-browser", "app.zen_browser.zen"}},
  };
}

namespace {

std::vector<std::string> geckoProfiles(const std::string& folder) {
  if (auto ini = detail::readSourceFile(folder + "/profiles.ini", 1u << 20, browsersLog()))
    return geckoProfileFolders(*ini, folder);
  // Without profiles.ini: every sub-folder, by name.
  auto names = listFolder(folder);
  std::sort(names.begin(), names.end());
  std::vector<std::string> out;
  for (const auto& n : names) out.push_back(folder + "/" + n);
  return out;
}

bool profileInUse(const std::string& profile) {
  // A running Gecko browser keeps a "lock" link in the profile it uses.
  struct stat st {};
  return ::lstat((profile + "/lock").c_str(), &st) == 0;
}

}  // namespace

std::vector<BrowserEntryRecord> collectBookmarks(const BrowserScanOptions& options) {
  BookmarkCollector out;
  for (const auto& src : options.sources) {
    if (src.family != BrowserSource::Family::Chromium) continue;
    for (const auto& folder : src.folders) {
      const auto profiles = chromiumProfileOrder(listFolder(folder), [&](const std::string& name) {
        return detail::regularFileOrSaid(folder + "/" + name + "/Bookmarks", browsersLog());
      });
      for (const auto& name : profiles) {
        if (out.full()) break;
        readChromiumBookmarksFile(folder + "/" + name + "/Bookmarks", src.displayName, out);
      }
    }
  }
  for (const auto& src : options.sources) {
    if (src.family != BrowserSource::Family::Gecko) continue;
    for (const auto& folder : src.folders)
      for (const auto& profile : geckoProfiles(folder)) {
        if (out.full()) break;
        const std::string places = profile + "/places.sqlite";
        if (detail::regularFileOrSaid(places, browsersLog())) readGeckoPlaces(places, src.displayName, out, options.copiesFolder);
      }
  }
  return out.take();
}

OpenTabs collectOpenTabs(const BrowserScanOptions& options, const std::set<std::string>& runningIds) {
  OpenTabs result;
  for (const auto& src : options.sources) {
    // Chromium keeps its session in an undocumented format: no tabs from it.
    if (src.family != BrowserSource::Family::Gecko) continue;
    const auto running = std::find_if(src.appIds.begin(), src.appIds.end(),
                                      [&](const std::string& id) { return runningIds.count(id) > 0; });
    if (running == src.appIds.end()) continue;
    std::vector<std::string> profiles;
    for (const auto& folder : src.folders)
      for (auto& p : geckoProfiles(folder))
        if (profileInUse(p)) profiles.push_back(std::move(p));
    for (const auto& profile : profiles) {
      auto bytes =
          detail::readSourceFile(profile + "/sessionstore-backups/recovery.jsonlz4", kMaxSessionFile, browsersLog());
      if (!bytes) continue;
      auto text = decodeMozLz4(*bytes);
      if (!text) continue;
      for (auto& tab : parseGeckoSessionTabs(*text)) {
        result.ownerByUrl.emplace(tab.url, *running);
        result.entries.emplace_back(browserEntryId("tab", src.displayName, tab.url), platform::displayText(tab.title), tab.url,
                                    src.displayName, true);
      }
    }
  }
  return result;
}

DesktopBrowserScanner::DesktopBrowserScanner(platform::MainDispatcher& main, platform::Workspace& workspace,
                                             BrowserScanOptions options)
    : main_(main), workspace_(workspace), options_(std::move(options)) {
  // Copies a killed run left behind go before the first scan.
  queue_.run([folder = options_.copiesFolder, earlier = options_.earlierCopiesFolder] {
    detail::removeStaleCopies("tessarin_gecko_", folder, earlier);
  });
}

DesktopBrowserScanner::~DesktopBrowserScanner() { lifetime_.end(); }

std::set<std::string> DesktopBrowserScanner::runningIds() const {
  std::set<std::string> ids;
  for (const auto& app : workspace_.runningApplications())
    if (!app.appId.empty() && !app.terminated) ids.insert(app.appId);
  return ids;
}

void DesktopBrowserScanner::scan(bool, std::function<void(std::vector<BrowserEntryRecord>)> completion) {
  auto deliver = lifetime_.onMain(main_, [completion = std::move(completion)](std::vector<BrowserEntryRecord> list) {
    if (completion) completion(std::move(list));
  });
  queue_.run([this, deliver] {
    detail::enterBackgroundPriority();
    deliver(collectBookmarks(options_));
  });
}

void DesktopBrowserScanner::scanOpenTabs(std::vector<BrowserEntryRecord> bookmarks,
                                         std::function<void(std::vector<BrowserEntryRecord>)> completion) {
  auto deliver = lifetime_.onMain(main_, [completion = std::move(completion)](std::vector<BrowserEntryRecord> list) {
    if (completion) completion(std::move(list));
  });
  queue_.run([this, running = runningIds(), bookmarks = std::move(bookmarks), deliver]() mutable {
    detail::enterBackgroundPriority();
    OpenTabs tabs = collectOpenTabs(options_, running);
    bookmarks.insert(bookmarks.end(), std::make_move_iterator(tabs.entries.begin()),
                     std::make_move_iterator(tabs.entries.end()));
    {
      std::lock_guard lock(ownerLock_);
      ownerByUrl_ = std::move(tabs.ownerByUrl);
    }
    deliver(std::move(bookmarks));
  });
}

std::optional<std::string> DesktopBrowserScanner::tabOwner(const std::string& url) const {
  std::lock_guard lock(ownerLock_);
  auto it = ownerByUrl_.find(url);
  if (it == ownerByUrl_.end()) return std::nullopt;
  return it->second;
}

}  // namespace tessarin::services
