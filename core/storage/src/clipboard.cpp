// Clipboard history: captures with their duplicate keys, limits, pinning,
// deletion of rows and of the image files that belong to them, text export.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <unordered_set>

#include "kv/fs.h"
#include "kv/storage/state_db.h"
#include "kv/text.h"
#include "kv/unique_fd.h"

namespace kv::storage {
namespace {

constexpr const char* kLoadSql =
    "SELECT id, content, content_type, image_meta, source_app, created_at, pinned FROM (\n"
    "                     SELECT id, content, content_type, image_meta, source_app, created_at, pinned\n"
    "                     FROM clipboard_history\n"
    "                     WHERE pinned = 1\n"
    "                     ORDER BY created_at DESC, id DESC\n"
    "                 )\n"
    "                 UNION ALL\n"
    "                 SELECT id, content, content_type, image_meta, source_app, created_at, pinned FROM (\n"
    "                     SELECT id, content, content_type, image_meta, source_app, created_at, pinned\n"
    "                     FROM clipboard_history\n"
    "                     WHERE pinned = 0\n"
    "                     ORDER BY created_at DESC, id DESC\n"
    "                     LIMIT ?1\n"
    "                 )";

// The same order as kLoadSql, ids only: read from the ordering index alone.
constexpr const char* kOrderSql =
    "SELECT id FROM (SELECT id FROM clipboard_history WHERE pinned = 1 ORDER BY created_at DESC, id DESC)\n"
    " UNION ALL\n"
    " SELECT id FROM (SELECT id FROM clipboard_history WHERE pinned = 0 ORDER BY created_at DESC, id DESC LIMIT ?1)";

constexpr const char* kRowSql =
    "SELECT id, content, content_type, image_meta, source_app, created_at, pinned FROM clipboard_history WHERE id = ?1";

// One row of kLoadSql or kRowSql; nothing when a column does not read.
std::optional<ClipboardHistoryItem> read_item(const sql::Statement& st) {
  auto id = st.integer(0);
  auto content = st.text(1), type = st.text(2), meta = st.text(3), source = st.text(4);
  auto created = st.integer(5), pinned = st.integer(6);
  if (!id || !content || !type || !meta || !source || !created || !pinned) return std::nullopt;
  return ClipboardHistoryItem{*id, std::move(*content), std::move(*type), std::move(*meta), std::move(*source),
                              *created, *pinned != 0};
}

std::uint64_t rotl(std::uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

// Runs a query that yields image paths in its first column; unreadable rows
// are skipped.
std::vector<std::string> collect_paths(sql::Statement& st) {
  std::vector<std::string> out;
  while (st.step())
    if (auto p = st.text(0)) out.push_back(std::move(*p));
  return out;
}

// Removes the unpinned rows beyond the newest `keep` (of every kind, or of
// images only) and returns the image files those rows owned.
std::vector<std::string> prune_unpinned(sql::Connection& conn, std::int64_t keep, bool images_only) {
  const std::string scope = images_only ? "content_type = 'image' AND pinned = 0" : "pinned = 0";
  const std::string beyond_newest = " AND id NOT IN (SELECT id FROM clipboard_history WHERE " + scope +
                                    " ORDER BY created_at DESC, id DESC LIMIT ?1)";
  auto images = conn.prepare("SELECT content FROM clipboard_history WHERE content_type = 'image' AND pinned = 0" +
                             beyond_newest);
  images.bind(1, keep);
  std::vector<std::string> dropped = collect_paths(images);
  auto prune = conn.prepare("DELETE FROM clipboard_history WHERE " + scope + beyond_newest);
  prune.bind(1, keep);
  prune.run();
  return dropped;
}

// Path components without empty and "." parts; an absolute path starts with
// a "/" component so that it never matches a relative one.
std::vector<std::string> split_components(std::string_view path) {
  std::vector<std::string> out;
  if (!path.empty() && path.front() == '/') out.emplace_back("/");
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    std::string_view part = path.substr(i, j - i);
    if (!part.empty() && part != ".") out.emplace_back(part);
    i = j + 1;
  }
  return out;
}

using Fd = kv::UniqueFd;

// The components of `path` below `root`, or nothing when `path` does not lie
// strictly inside `root` (whole components compared).
std::optional<std::vector<std::string>> relative_to(const std::vector<std::string>& path,
                                                    const std::vector<std::string>& root) {
  if (path.size() <= root.size() || !std::equal(root.begin(), root.end(), path.begin())) return std::nullopt;
  return std::vector<std::string>(path.begin() + static_cast<std::ptrdiff_t>(root.size()), path.end());
}

}  // namespace

std::string clipboard_text_key(std::string_view content) {
  std::uint64_t h1 = 0xcbf29ce484222325ULL;
  std::uint64_t h2 = 0x9e3779b97f4a7c15ULL;
  for (unsigned char b : content) {
    h1 = (h1 ^ b) * 0x100000001b3ULL;
    h2 = h2 + static_cast<std::uint64_t>(b) * 0xbf58476d1ce4e5b9ULL;
    h2 = rotl(h2, 13);
    h2 = h2 * 0x94d049bb133111ebULL;
  }
  std::uint64_t m = (h2 ^ (h2 >> 30)) * 0xbf58476d1ce4e5b9ULL;
  m = m ^ (m >> 27);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%016llx%016llx", static_cast<unsigned long long>(h1),
                static_cast<unsigned long long>(m));
  return std::string(buf) + ":" + std::to_string(content.size());
}

bool remove_clipboard_image_file(const std::string& data_dir, const std::string& path) {
  auto parts = split_components(path);
  if (parts.empty() || std::find(parts.begin(), parts.end(), "..") != parts.end()) return false;

  std::string images = fs::join(data_dir, "clipboard_images");
  std::string root_path = images;
  auto rel = relative_to(parts, split_components(images));
  if (!rel) {
    // The capturing side may have stored the resolved form of the folder.
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(images.c_str(), nullptr), &std::free);
    if (!real) return false;
    rel = relative_to(parts, split_components(real.get()));
    if (!rel) return false;
    root_path = real.get();
  }
  // Walk down from the images folder without following any symbolic link.
  Fd dir(::open(root_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (dir.get() < 0) return false;
  int at = dir.get();
  std::vector<std::unique_ptr<Fd>> held;
  for (std::size_t i = 0; i + 1 < rel->size(); ++i) {
    int next = ::openat(at, (*rel)[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return false;
    held.push_back(std::make_unique<Fd>(next));
    at = next;
  }
  const std::string& leaf = rel->back();
  struct stat st {};
  if (::fstatat(at, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::unlinkat(at, leaf.c_str(), 0) == 0;
}

std::vector<ClipboardHistoryItem> StateDb::load_clipboard_history(std::uint32_t limit) {
  const std::int64_t version = data_version();
  std::vector<ClipboardHistoryItem> out;
  auto st = conn_.prepare(kLoadSql);
  st.bind(1, limit);
  while (st.step())
    if (auto item = read_item(st)) out.push_back(std::move(*item));
  clipboard_handed_out_.clear();
  for (const auto& it : out) clipboard_handed_out_.insert(it.id);
  clipboard_read_at_ = version;
  return out;
}

StateDb::ClipboardRefresh StateDb::clipboard_refresh(std::uint32_t limit, const std::vector<std::int64_t>& written) {
  // Read before the rows: a commit of another connection meanwhile makes
  // the next refresh read everything.
  const std::int64_t version = data_version();
  if (clipboard_read_at_ != version) clipboard_handed_out_.clear();
  clipboard_read_at_.reset();  // until this read is complete
  const std::unordered_set<std::int64_t> rewritten(written.begin(), written.end());

  ClipboardRefresh out;
  std::unordered_set<std::int64_t> held;
  auto ids = conn_.prepare(kOrderSql);
  ids.bind(1, limit);
  auto row = conn_.prepare(kRowSql);
  while (ids.step()) {
    const auto id = ids.integer(0);
    if (!id) continue;
    if (clipboard_handed_out_.count(*id) && !rewritten.count(*id)) {
      out.order.push_back(*id);
      held.insert(*id);
      continue;
    }
    row.bind(1, *id);
    if (row.step())
      if (auto item = read_item(row)) {
        out.order.push_back(*id);
        held.insert(*id);
        out.fresh.push_back(std::move(*item));
      }
    row.reset();
  }
  clipboard_handed_out_ = std::move(held);
  clipboard_read_at_ = version;
  return out;
}

std::vector<std::int64_t> StateDb::save_clipboard_text(std::string_view content, std::string_view source_app,
                                                       std::int64_t now_secs, std::uint32_t max_items) {
  std::string_view cut = text::cut_at_char_boundary(content, kClipboardTextMaxBytes);
  if (text::trim(cut).empty()) return {};
  std::string key = clipboard_text_key(cut);
  std::vector<std::string> dropped;
  std::vector<std::int64_t> written;
  {
    sql::Transaction tx(conn_);
    auto insert = conn_.prepare(
        "INSERT INTO clipboard_history (content, content_hash, content_type, image_meta, source_app, created_at, "
        "pinned)\n"
        "             VALUES (?1, ?2, 'text', '', ?3, ?4, 0)\n"
        "             ON CONFLICT(content_hash) DO UPDATE SET\n"
        "               content = excluded.content,\n"
        "               source_app = excluded.source_app,\n"
        "               created_at = excluded.created_at\n"
        "             RETURNING id");
    insert.bind_all(cut, key, source_app, now_secs);
    while (insert.step())
      if (auto id = insert.integer(0)) written.push_back(*id);
    dropped = prune_unpinned(conn_, std::max<std::int64_t>(max_items, 20), false);
    tx.commit();
  }
  for (const auto& p : dropped) remove_clipboard_image_file(data_dir_, p);
  return written;
}

std::vector<ClipboardHistoryItem> StateDb::record_clipboard_text(std::string_view content,
                                                                 std::string_view source_app, std::int64_t now_secs,
                                                                 std::uint32_t max_items) {
  save_clipboard_text(content, source_app, now_secs, max_items);
  return load_clipboard_history(max_items);
}

std::vector<std::int64_t> StateDb::save_clipboard_image(std::string_view image_path, std::string_view image_meta,
                                                        std::string_view source_app, std::int64_t now_secs,
                                                        std::uint32_t /*max_items*/, std::uint32_t max_images) {
  if (text::trim(image_path).empty()) return {};
  std::string key = "img:" + std::string(image_path);
  std::vector<std::string> dropped;
  std::vector<std::int64_t> written;
  {
    sql::Transaction tx(conn_);
    auto insert = conn_.prepare(
        "INSERT INTO clipboard_history (content, content_hash, content_type, image_meta, source_app, created_at, "
        "pinned)\n"
        "             VALUES (?1, ?2, 'image', ?3, ?4, ?5, 0)\n"
        "             ON CONFLICT(content_hash) DO UPDATE SET\n"
        "               image_meta = excluded.image_meta,\n"
        "               source_app = excluded.source_app,\n"
        "               created_at = excluded.created_at\n"
        "             RETURNING id");
    insert.bind_all(image_path, key, image_meta, source_app, now_secs);
    while (insert.step())
      if (auto id = insert.integer(0)) written.push_back(*id);
    dropped = prune_unpinned(conn_, std::max<std::int64_t>(max_images, 1), true);
    tx.commit();
  }
  for (const auto& p : dropped) remove_clipboard_image_file(data_dir_, p);
  return written;
}

std::vector<ClipboardHistoryItem> StateDb::record_clipboard_image(std::string_view image_path,
                                                                  std::string_view image_meta,
                                                                  std::string_view source_app, std::int64_t now_secs,
                                                                  std::uint32_t max_items, std::uint32_t max_images) {
  save_clipboard_image(image_path, image_meta, source_app, now_secs, max_items, max_images);
  return load_clipboard_history(max_items);
}

std::vector<std::int64_t> StateDb::save_clipboard_pin_toggle(std::int64_t id) {
  auto st = conn_.prepare("UPDATE clipboard_history SET pinned = CASE WHEN pinned = 0 THEN 1 ELSE 0 END WHERE id = ?1");
  st.bind(1, id);
  st.run();
  return {id};
}

std::vector<ClipboardHistoryItem> StateDb::toggle_pin_clipboard(std::int64_t id, std::uint32_t max_items) {
  save_clipboard_pin_toggle(id);
  return load_clipboard_history(max_items);
}

void StateDb::remove_clipboard_item(std::int64_t id) {
  std::optional<std::string> image;
  try {
    auto find = conn_.prepare("SELECT content FROM clipboard_history WHERE id = ?1 AND content_type = 'image'");
    find.bind(1, id);
    if (find.step()) image = find.text(0);
  } catch (const EngineError&) {
    image.reset();
  }
  auto del = conn_.prepare("DELETE FROM clipboard_history WHERE id = ?1");
  del.bind(1, id);
  del.run();
  if (image) remove_clipboard_image_file(data_dir_, *image);
}

std::vector<ClipboardHistoryItem> StateDb::delete_clipboard_item(std::int64_t id, std::uint32_t max_items) {
  remove_clipboard_item(id);
  return load_clipboard_history(max_items);
}

void StateDb::remove_clipboard_history(bool keep_pinned) {
  std::vector<std::string> dropped;
  try {
    auto images = conn_.prepare(keep_pinned
                                    ? "SELECT content FROM clipboard_history WHERE content_type = 'image' AND pinned = 0"
                                    : "SELECT content FROM clipboard_history WHERE content_type = 'image'");
    dropped = collect_paths(images);
  } catch (const EngineError&) {
    dropped.clear();
  }
  conn_.exec(keep_pinned ? "DELETE FROM clipboard_history WHERE pinned = 0" : "DELETE FROM clipboard_history");
  for (const auto& p : dropped) remove_clipboard_image_file(data_dir_, p);
}

std::vector<ClipboardHistoryItem> StateDb::clear_clipboard_history(bool keep_pinned, std::uint32_t max_items) {
  remove_clipboard_history(keep_pinned);
  return load_clipboard_history(max_items);
}

std::string StateDb::export_clipboard_plain_text() {
  std::string out = "# Tessarin Clipboard Text Export\n";
  auto st = conn_.prepare(
      "SELECT content, source_app, created_at, pinned\n"
      "                 FROM clipboard_history\n"
      "                 WHERE content_type = 'text'\n"
      "                 ORDER BY pinned DESC, created_at DESC, id DESC");
  std::size_t n = 0;
  while (st.step()) {
    auto content = st.text(0), source = st.text(1);
    auto created = st.integer(2), pinned = st.integer(3);
    if (!content || !source || !created || !pinned) continue;
    out += "\n--- #" + std::to_string(++n) + " | ts=" + std::to_string(*created) + " | source=";
    out += source->empty() ? std::string("Unknown") : *source;
    if (*pinned != 0) out += " [PINNED]";
    out += " ---\n";
    out += *content;
    out += "\n";
  }
  if (n == 0) out += "\n(No text clipboard entries)\n";
  return out;
}

}  // namespace kv::storage
