#include "kv/file_index/snapshot.h"

#include "kv/text.h"

namespace kv::file_index {

namespace {

bool is_ascii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Ideographs of U+3400..U+9FFF are three-byte sequences led by 0xE3..0xE9.
bool may_hold_cjk(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0xE3 && c <= 0xE9) return true;
  return false;
}

}  // namespace

IndexShared::IndexShared() : snapshot(std::make_shared<const IndexSnapshot>()) {}

OverlayEntry make_overlay_entry(std::string_view path, std::string_view name, bool is_dir, bool is_package,
                                bool is_dataless, bool in_build, std::int64_t mtime, bool lowercase) {
  OverlayEntry e;
  e.path.assign(path);
  e.name.assign(name);

  // Names keep their on-disk bytes; the values used for matching come from
  // the composed form, exactly as the full scan derives them.
  const std::string composed = is_ascii(name) ? std::string() : kv::text::nfc(name);
  const std::string_view match_name = composed.empty() ? name : std::string_view(composed);
  if (may_hold_cjk(match_name)) {
    e.pinyin = kv::matcher::PinyinIndex::build(match_name);
    if (!e.pinyin->has_cjk) e.pinyin.reset();
  }
  if (!is_dir || is_package) e.ext = extension_of(match_name);
  e.char_mask = name_char_mask(match_name, e.pinyin ? &*e.pinyin : nullptr);
  e.path_hash = name_hash(path, lowercase);
  e.path_lower = kv::text::to_lower(path);

  if (is_dir) e.flags |= kFlagDir;
  if (!name.empty() && name.front() == '.') e.flags |= kFlagHidden;
  if (e.pinyin) e.flags |= kFlagPinyin;
  if (is_package) e.flags |= kFlagPackage;
  if (is_dataless) e.flags |= kFlagDataless;
  if (in_build) e.flags |= kFlagBuild;

  if (mtime < 0) mtime = 0;
  e.mtime = mtime > static_cast<std::int64_t>(UINT32_MAX) ? UINT32_MAX : static_cast<std::uint32_t>(mtime);
  return e;
}

std::uint64_t disk_path_hash(std::string_view disk_path) { return name_hash(disk_path, false); }

RemovedBits RemovedBits::of(const Roaring& removed) {
  RemovedBits bits;
  if (removed.isEmpty()) return bits;
  bits.words.assign((static_cast<std::size_t>(removed.maximum()) >> 6) + 1, 0);
  for (const std::uint32_t v : removed) bits.words[v >> 6] |= std::uint64_t{1} << (v & 63);
  return bits;
}

void IndexSnapshot::seal() {
  removed_bits = overlay.removed.isEmpty() ? nullptr : std::make_shared<const RemovedBits>(RemovedBits::of(overlay.removed));
}

}  // namespace kv::file_index
