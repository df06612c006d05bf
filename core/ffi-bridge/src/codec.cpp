#include "kv/ffi/codec.h"

#include <limits>

namespace kv::ffi {

namespace {

bool in(std::uint8_t b, std::uint8_t lo, std::uint8_t hi) { return b >= lo && b <= hi; }

}  // namespace

std::string utf8_error(std::string_view s) {
  const auto* b = reinterpret_cast<const std::uint8_t*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  auto invalid = [&](std::size_t bad_len) {
    return "invalid utf-8 sequence of " + std::to_string(bad_len) + " bytes from index " +
           std::to_string(i);
  };
  auto incomplete = [&] { return "incomplete utf-8 byte sequence from index " + std::to_string(i); };
  while (i < n) {
    std::uint8_t c = b[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t width;
    std::uint8_t lo = 0x80, hi = 0xBF;  // range of the second byte
    if (in(c, 0xC2, 0xDF)) {
      width = 2;
    } else if (in(c, 0xE0, 0xEF)) {
      width = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (in(c, 0xF0, 0xF4)) {
      width = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return invalid(1);
    }
    for (std::size_t k = 1; k < width; ++k) {
      if (i + k >= n) return incomplete();
      std::uint8_t ck = b[i + k];
      bool ok = k == 1 ? in(ck, lo, hi) : in(ck, 0x80, 0xBF);
      if (!ok) return invalid(k);
    }
    i += width;
  }
  return {};
}

void Writer::put_count(std::size_t n, const char* what) {
  if (n > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    throw WriteError(std::string(what) + " too long to encode (" + std::to_string(n) + ")");
  put_i32(static_cast<std::int32_t>(n));
}

namespace {

[[noreturn]] void not_enough(std::uint64_t left, std::uint64_t needed) {
  throw ReadError("not enough bytes remaining in buffer (" + std::to_string(left) + " < " + std::to_string(needed) +
                  ")");
}

}  // namespace

const std::uint8_t* Reader::take(std::size_t n) {
  if (left_ < n) not_enough(left_, n);
  const std::uint8_t* at = p_;
  p_ += n;
  left_ -= n;
  return at;
}

bool Reader::get_bool() {
  std::uint8_t b = *take(1);
  if (b > 1) throw ReadError("unexpected byte for Boolean");
  return b == 1;
}

std::size_t Reader::get_count() {
  std::int32_t n = get_i32();
  if (n < 0) throw ReadError("out of range integral type conversion attempted");
  return static_cast<std::size_t>(n);
}

void Reader::expect_room(std::size_t count, std::size_t each) const {
  // A count is at most 2^31 - 1 and an element's size small: the product fits.
  const std::uint64_t needed = std::uint64_t{count} * each;
  if (needed > left_) not_enough(left_, needed);
}

std::string Reader::get_string() {
  std::size_t n = get_count();
  const std::uint8_t* at = take(n);
  std::string s(reinterpret_cast<const char*>(at), n);
  if (std::string err = utf8_error(s); !err.empty()) throw ReadError(err);
  return s;
}

void Reader::expect_end() const {
  if (left_ != 0)
    throw ReadError("junk data left in buffer after lifting (count: " + std::to_string(left_) + ")");
}

void write_value(Writer& w, const IconKey& v) {
  w.put_i32(static_cast<std::int32_t>(v.kind));
  switch (v.kind) {
    case IconKey::Kind::AppBundle:
    case IconKey::Kind::ClipboardImage:
      w.put_string(v.path);
      break;
    case IconKey::Kind::FilePath:
      w.put_string(v.path);
      w.put_string(v.ext);
      break;
    case IconKey::Kind::SfSymbol:
      w.put_string(v.name);
      break;
  }
}

void write_value(Writer& w, const IndexStatus& v) {
  w.put_i32(static_cast<std::int32_t>(v.kind));
  switch (v.kind) {
    case IndexStatus::Kind::Ready:
      w.put_u32(v.indexed_count);
      w.put_bool(v.has_fda);
      break;
    case IndexStatus::Kind::PermissionDegraded:
      w.put_u32(v.indexed_count);
      break;
    case IndexStatus::Kind::WatchLimited:
      w.put_u32(v.indexed_count);
      w.put_bool(v.has_fda);
      w.put_u32(v.unwatched_folders);
      break;
    case IndexStatus::Kind::Scanning:
    case IndexStatus::Kind::Rebuilding:
      break;
  }
}

void read_value(Reader& r, IconKey& v) {
  std::int32_t n = r.get_i32();
  switch (n) {
    case 1: v = IconKey::app_bundle(r.get_string()); break;
    case 2: {
      std::string path = r.get_string();
      v = IconKey::file_path(std::move(path), r.get_string());
      break;
    }
    case 3: v = IconKey::sf_symbol(r.get_string()); break;
    case 4: v = IconKey::clipboard_image(r.get_string()); break;
    default: throw ReadError("Invalid IconKey enum value: " + std::to_string(n));
  }
}

void read_value(Reader& r, IndexStatus& v) {
  std::int32_t n = r.get_i32();
  switch (n) {
    case 1: v = IndexStatus::scanning(); break;
    case 2: {
      std::uint32_t count = r.get_u32();
      v = IndexStatus::ready(count, r.get_bool());
      break;
    }
    case 3: v = IndexStatus::rebuilding(); break;
    case 4: v = IndexStatus::permission_degraded(r.get_u32()); break;
    case 5: {
      const std::uint32_t count = r.get_u32();
      const bool fda = r.get_bool();
      v = IndexStatus::watch_limited(count, fda, r.get_u32());
      break;
    }
    default: throw ReadError("Invalid IndexStatus enum value: " + std::to_string(n));
  }
}

std::vector<std::uint8_t> encode_engine_error(std::string_view message) {
  Writer w;
  w.put_i32(1);
  w.put_string(message);
  return w.take();
}

std::string decode_engine_error(const std::uint8_t* data, std::size_t len) {
  Reader r(data, len);
  std::int32_t n = r.get_i32();
  if (n != 1) throw ReadError("Invalid FfiEngineError enum value: " + std::to_string(n));
  std::string msg = r.get_string();
  r.expect_end();
  return msg;
}

}  // namespace kv::ffi
