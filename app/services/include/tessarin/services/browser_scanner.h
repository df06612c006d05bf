#pragma once
// Browser bookmarks and open tabs. Bookmarks come from the Chromium family's
// "Bookmarks" files and from private copies of the Gecko family's places
// databases; open tabs from a running Gecko browser's session file. Other
// programs' databases are only ever read as copies in a folder of ours below
// the cache folder, which is always removed; a database is copied again only
// when it changed, and one over 256 MiB is not read.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/paths.h"
#include "tessarin/platform/workspace.h"
#include "tessarin/services/scanners.h"
#include "tessarin/values.h"

namespace tessarin::services {

// "bm" or "tab", ":", the display name lower-cased with spaces as "_", ":",
// then the first 8 bytes of the SHA-256 of the trimmed address in hex.
std::string browserEntryId(std::string_view kind, std::string_view displayName, std::string_view address);

// Collects bookmarks from every source: an address is kept once (the first
// source wins) and the list stops growing at `limit` entries.
class BookmarkCollector {
 public:
  explicit BookmarkCollector(std::size_t limit = 5000) : limit_(limit) {}
  bool full() const { return entries_.size() >= limit_; }
  // Adds an http(s) bookmark not seen before; the title falls back to the
  // address. False when it was not added.
  bool add(std::string_view title, std::string_view url, std::string_view displayName);
  std::vector<BrowserEntryRecord> take() { return std::move(entries_); }
  const std::vector<BrowserEntryRecord>& entries() const { return entries_; }

 private:
  std::size_t limit_;
  std::vector<BrowserEntryRecord> entries_;
  std::unordered_set<std::string> seen_;
};

// File names in the order a file manager shows them: digit runs compare by
// value, letters without regard to case ("Profile 2" before "Profile 10").
bool naturalLess(std::string_view a, std::string_view b);

// The profile folder names of a Chromium user-data folder to read, in order:
// "Default" first, then every "Profile …" in natural order; only those for
// which `hasBookmarks(name)` holds.
std::vector<std::string> chromiumProfileOrder(std::vector<std::string> names,
                                              const std::function<bool(const std::string&)>& hasBookmarks);
// Walks a "Bookmarks" file's "roots" into the collector, reading the JSON as
// a stream (no tree of the whole file is built); a text that does not parse
// to its end gives nothing. The file form reads at most 64 MiB.
void readChromiumBookmarks(std::string_view json, std::string_view displayName, BookmarkCollector& out);
void readChromiumBookmarksFile(const std::string& path, std::string_view displayName, BookmarkCollector& out);

// The profile folders a Gecko profiles.ini lists (relative ones resolved
// against `folder`), sorted by their path.
std::vector<std::string> geckoProfileFolders(std::string_view profilesIni, const std::string& folder);
// Reads a places database through a private copy (with its -wal and -shm)
// in a "tessarin_gecko_" folder below `copiesFolder` (empty: our folder in
// the cache folder), newest changes first, at most 1500 rows. The copy is
// removed on every path; an unchanged database is not copied again.
void readGeckoPlaces(const std::string& placesPath, std::string_view displayName, BookmarkCollector& out,
                     const std::string& copiesFolder = {});

// The JSON inside a "mozLz40" file (magic, 32-bit little-endian size, one LZ4
// block); none when the bytes are not one or would exceed `maxBytes`.
std::optional<std::string> decodeMozLz4(std::string_view bytes, std::size_t maxBytes = 64u << 20);
struct OpenTab {
  std::string title;
  std::string url;
};
// The current page of every tab of every open window of a session file;
// http(s) addresses only, the title falling back to the address.
std::vector<OpenTab> parseGeckoSessionTabs(std::string_view json);

// A browser of this desktop: where its files are and which desktop-file ids
// it runs under.
struct BrowserSource {
  enum class Family { Chromium, Gecko };
  std::string displayName;
  Family family;
  std::vector<std::string> folders;  // user-data (Chromium) or profiles (Gecko) folders, in order
  std::vector<std::string> appIds;   // desktop-file ids; a running one has open tabs to read
};
// The browsers in reading order, for these folders: native, then Flatpak and
// Snap installations.
std::vector<BrowserSource> browserSources(const platform::DesktopPaths& paths);

struct BrowserScanOptions {
  std::vector<BrowserSource> sources;
  std::string copiesFolder;  // for database copies; empty: <cache>/tessarin/database-copies
  // Where earlier versions left their copies (the shared temporary folder):
  // this user's old copies there go at start. Empty: nothing there is looked at.
  std::string earlierCopiesFolder;
};
// What the program scans with: these browsers, copies under
// <cache>/tessarin/database-copies, and earlier versions' copies looked for
// in the temporary folder ($TMPDIR, else /tmp).
BrowserScanOptions browserScanOptions(const platform::DesktopPaths& paths);

std::vector<BrowserEntryRecord> collectBookmarks(const BrowserScanOptions& options);
// Open tabs of the running browsers (`runningIds`: desktop-file ids), with
// the owner of each address: the first browser that has it open.
struct OpenTabs {
  std::vector<BrowserEntryRecord> entries;
  std::map<std::string, std::string> ownerByUrl;  // address -> desktop-file id
};
OpenTabs collectOpenTabs(const BrowserScanOptions& options, const std::set<std::string>& runningIds);

// Scans on a queue of its own; completions run on the main thread.
class DesktopBrowserScanner final : public BrowserScanner {
 public:
  DesktopBrowserScanner(platform::MainDispatcher& main, platform::Workspace& workspace, BrowserScanOptions options);
  ~DesktopBrowserScanner() override;

  // Bookmarks. There is no Safari here, so the flag changes nothing.
  void scan(bool includeSafari, std::function<void(std::vector<BrowserEntryRecord>)> completion) override;
  // The given entries followed by the open tabs; refreshes the owner table.
  void scanOpenTabs(std::vector<BrowserEntryRecord> bookmarks,
                    std::function<void(std::vector<BrowserEntryRecord>)> completion) override;
  std::optional<std::string> tabOwner(const std::string& url) const override;
  void waitIdle() { queue_.waitForDone(); }

 private:
  std::set<std::string> runningIds() const;

  platform::MainDispatcher& main_;
  platform::Workspace& workspace_;
  const BrowserScanOptions options_;
  mutable std::mutex ownerLock_;
  std::map<std::string, std::string> ownerByUrl_;
  platform::WorkQueue queue_{"com.tessarin.browserScanner"};
  platform::Lifetime lifetime_;
};

}  // namespace tessarin::services
