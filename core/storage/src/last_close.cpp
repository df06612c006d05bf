#include "kv/storage/last_close.h"

#include <unistd.h>

#include <charconv>
#include <string_view>

#include "kv/fs.h"

namespace kv::storage {
namespace {

// A few lines at most: one per kind of data and cause.
constexpr std::size_t kMaxBytes = 4096;

// A word of the file: lower-case ASCII letters and "_", as the engine writes.
bool is_word(std::string_view s) {
  if (s.empty() || s.size() > 32) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
  return true;
}

}  // namespace

void save_unsaved_at_close(const std::string& data_dir, const std::vector<UnsavedAtClose>& lost) {
  std::string text;
  for (const UnsavedAtClose& u : lost)
    if (is_word(u.what) && is_word(u.cause) && u.changes > 0)
      text += u.what + " " + std::to_string(u.changes) + " " + u.cause + "\n";
  fs::write_file_atomic(fs::join(data_dir, kUnsavedAtCloseFile), text);
}

std::vector<UnsavedAtClose> take_unsaved_at_close(const std::string& data_dir) {
  const std::string path = fs::join(data_dir, kUnsavedAtCloseFile);
  const std::optional<std::string> text = fs::read_file(path, kMaxBytes);
  std::vector<UnsavedAtClose> out;
  if (text) {
    std::string_view rest = *text;
    while (!rest.empty()) {
      const std::size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
      const std::size_t a = line.find(' '), b = line.rfind(' ');
      if (a == std::string_view::npos || a == b) continue;
      const std::string_view what = line.substr(0, a), count = line.substr(a + 1, b - a - 1), cause = line.substr(b + 1);
      std::uint64_t n = 0;
      const auto [at, ec] = std::from_chars(count.data(), count.data() + count.size(), n);
      if (!is_word(what) || !is_word(cause) || ec != std::errc() || at != count.data() + count.size() || n == 0)
        continue;
      out.push_back(UnsavedAtClose{std::string(what), n, std::string(cause)});
    }
  }
  // Whatever stands there (even what could not be read) has been told now.
  ::unlink(path.c_str());
  return out;
}

}  // namespace kv::storage
