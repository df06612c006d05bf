#include "kv/storage/last_close.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <set>
#include <string_view>
#include <utility>

#include "kv/error.h"
#include "kv/fs.h"
#include "kv/log.h"
#include "kv/text.h"

namespace kv::storage {
namespace {

// One line per kind of data and cause, a few dozen at most: anything larger
// was not written by the engine.
constexpr std::size_t kMaxBytes = 4096;

// A word of the file: lower-case ASCII letters and "_", as the engine writes.
bool is_word(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

// Moves what is no record of ours out of the way, so that the next release
// can write one, and says so.
void set_aside(const std::string& path, const std::string& what, std::int64_t now) {
  try {
    const std::string to = fs::set_aside(path, now);
    log::line(what + "; it is not read and was moved aside to " + text::sanitize_utf8(to) + ".");
  } catch (const EngineError& e) {
    log::line(what + "; it is not read and could not be moved aside: " + e.text);
  }
}

// The file's bytes, or why what stands there is no record of ours (empty
// reason and no bytes: there is none).
std::pair<std::string, std::string> read_record(const std::string& path) {
  // No link is followed and no FIFO waited on.
  std::optional<std::string> text = fs::read_file(path, kMaxBytes, false);
  if (text) return {std::move(*text), {}};
  const int err = errno;
  if (err == ENOENT) return {};
  if (err == EFBIG) return {{}, "larger than " + std::to_string(kMaxBytes) + " bytes"};
  if (struct stat st {}; ::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return {{}, std::string(fs::kind_of(st.st_mode)) + ", not a regular file"};
  return {{}, std::string("unreadable (") + std::strerror(err) + ")"};
}

}  // namespace

void save_unsaved_at_close(const std::string& data_dir, const std::vector<UnsavedAtClose>& lost,
                           std::int64_t now_unix_secs) {
  std::string text;
  for (const UnsavedAtClose& u : lost)
    if (is_word(u.what) && is_word(u.cause) && u.changes > 0)
      text += u.what + " " + std::to_string(u.changes) + " " + u.cause + "\n";
  const std::string path = fs::join(data_dir, kUnsavedAtCloseFile);
  // A folder cannot be replaced by a file: without this every later close
  // would fail to keep what it lost.
  if (struct stat st {}; ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    set_aside(path, std::string(kUnsavedAtCloseFile) + " is a folder, not a regular file", now_unix_secs);
  fs::write_file_atomic(path, text);
}

std::vector<UnsavedAtClose> read_unsaved_at_close(const std::string& data_dir, const UnsavedAtCloseRules& rules,
                                                  std::int64_t now_unix_secs) {
  const std::string path = fs::join(data_dir, kUnsavedAtCloseFile);
  const auto [text, not_ours] = read_record(path);
  if (!not_ours.empty()) {
    set_aside(path, std::string(kUnsavedAtCloseFile) + " is " + not_ours, now_unix_secs);
    return {};
  }
  std::vector<UnsavedAtClose> out;
  std::set<std::pair<std::string_view, std::string_view>> seen;
  std::uint64_t total = 0;
  std::size_t left_out = 0;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.empty()) continue;
    const std::size_t a = line.find(' '), b = line.rfind(' ');
    if (a == std::string_view::npos || a == b) {
      ++left_out;
      continue;
    }
    const std::string_view what = line.substr(0, a), count = line.substr(a + 1, b - a - 1), cause = line.substr(b + 1);
    std::uint64_t n = 0;
    const auto [at, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
    // One close writes one line per kind and cause, and all its lines
    // together count no more than it could have left unsaved.
    const bool believed = is_word(what) && is_word(cause) && rules.known_kind && rules.known_kind(what) &&
                          rules.known_cause && rules.known_cause(cause) && ec == std::errc() &&
                          at == count.data() + count.size() && n > 0 && n <= rules.most_changes - total &&
                          seen.emplace(what, cause).second;
    if (!believed) {
      ++left_out;
      continue;
    }
    total += n;
    out.push_back(UnsavedAtClose{std::string(what), n, std::string(cause)});
  }
  if (left_out > 0)
    log::line(std::string(kUnsavedAtCloseFile) + ": " + std::to_string(left_out) +
              " line(s) that no close of Tessarin writes were left out.");
  return out;
}

void forget_unsaved_at_close(const std::string& data_dir) {
  ::unlink(fs::join(data_dir, kUnsavedAtCloseFile).c_str());
}

}  // namespace kv::storage
