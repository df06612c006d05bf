// The on-disk b-tree format, read defensively: every offset is checked
// against its page, chains are bounded, and whatever does not decode is
// skipped rather than trusted.
#include "leaf_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kv/unique_fd.h"

namespace kv::storage::leaf_scan {
namespace {

constexpr unsigned char kTableInterior = 0x05, kTableLeaf = 0x0D, kIndexInterior = 0x02, kIndexLeaf = 0x0A;

std::uint32_t be(const unsigned char* p, int n) {
  std::uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

// A varint at `at` within [at, end); nullopt when it runs past the end.
std::optional<std::uint64_t> varint(const unsigned char* p, std::size_t& at, std::size_t end) {
  std::uint64_t v = 0;
  for (int i = 0; i < 9; ++i) {
    if (at >= end) return std::nullopt;
    const unsigned char b = p[at++];
    if (i == 8) return (v << 8) | b;
    v = (v << 7) | (b & 0x7f);
    if (!(b & 0x80)) return v;
  }
  return v;
}

}  // namespace

std::optional<File> File::read(const std::string& path, std::size_t max_bytes) {
  kv::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 512 ||
      static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return std::nullopt;
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pread(fd.get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return from_bytes(std::move(bytes));
}

std::optional<File> File::from_bytes(std::string bytes) {
  if (bytes.size() < 512) return std::nullopt;
  File f;
  f.bytes_ = std::move(bytes);
  const auto* h = reinterpret_cast<const unsigned char*>(f.bytes_.data());
  if (std::memcmp(h, "SQLite format 3", 16) == 0) {
    std::uint32_t size = be(h + 16, 2);
    if (size == 1) size = 65536;
    // A damaged header keeps the usual page size.
    if (size >= 512 && size <= 65536 && (size & (size - 1)) == 0) f.page_size_ = size;
    const std::uint32_t reserved = h[20];
    f.usable_ = f.page_size_ > reserved + 480 ? f.page_size_ - reserved : f.page_size_;
  }
  return f;
}

std::uint32_t File::page_count() const { return static_cast<std::uint32_t>(bytes_.size() / page_size_); }

const unsigned char* File::page(std::uint32_t n) const {
  if (n == 0 || n > page_count()) return nullptr;
  return reinterpret_cast<const unsigned char*>(bytes_.data()) + static_cast<std::size_t>(n - 1) * page_size_;
}

std::set<std::uint32_t> File::tree_pages(std::uint32_t root, bool& damaged) const {
  std::set<std::uint32_t> seen;
  std::vector<std::uint32_t> todo{root};
  while (!todo.empty()) {
    const std::uint32_t n = todo.back();
    todo.pop_back();
    const unsigned char* p = page(n);
    if (!p || seen.count(n)) {
      damaged = true;
      continue;
    }
    const std::size_t h = header_at(n);
    const unsigned char type = p[h];
    if (type == kTableLeaf || type == kIndexLeaf) {
      seen.insert(n);
      continue;
    }
    if (type != kTableInterior && type != kIndexInterior) {
      damaged = true;
      continue;
    }
    seen.insert(n);
    const std::uint32_t cells = be(p + h + 3, 2);
    if (h + 12 + 2 * static_cast<std::size_t>(cells) > usable_) {
      damaged = true;
      continue;
    }
    for (std::uint32_t i = 0; i < cells; ++i) {
      const std::uint32_t at = be(p + h + 12 + 2 * i, 2);
      if (at + 4 > usable_) {
        damaged = true;
        continue;
      }
      todo.push_back(be(p + at, 4));
    }
    todo.push_back(be(p + h + 8, 4));
  }
  return seen;
}

std::vector<std::uint32_t> File::table_leaves() const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t n = 1; n <= page_count(); ++n)
    if (page(n)[header_at(n)] == kTableLeaf) out.push_back(n);
  return out;
}

std::optional<std::string> File::payload(const unsigned char* p, std::size_t at, std::uint64_t size) const {
  // How much of a payload sits on the leaf itself.
  const std::uint64_t x = usable_ - 35;
  std::uint64_t local = size;
  if (size > x) {
    const std::uint64_t m = ((usable_ - 12) * 32 / 255) - 23;
    const std::uint64_t k = m + ((size - m) % (usable_ - 4));
    local = k <= x ? k : m;
  }
  if (at + local > usable_) return std::nullopt;
  std::string out(reinterpret_cast<const char*>(p + at), static_cast<std::size_t>(local));
  if (local == size) return out;
  if (at + local + 4 > usable_) return std::nullopt;
  std::uint32_t next = be(p + at + local, 4);
  std::set<std::uint32_t> visited;
  while (out.size() < size) {
    const unsigned char* o = page(next);
    if (!o || !visited.insert(next).second) return std::nullopt;
    const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(size - out.size(), usable_ - 4));
    out.append(reinterpret_cast<const char*>(o + 4), take);
    next = be(o, 4);
  }
  return out;
}

std::vector<Row> File::rows(std::uint32_t n, std::uint64_t& faults) const {
  std::vector<Row> out;
  const unsigned char* p = page(n);
  if (!p) return out;
  const std::size_t h = header_at(n);
  if (p[h] != kTableLeaf) return out;
  const std::uint32_t cells = be(p + h + 3, 2);
  if (h + 8 + 2 * static_cast<std::size_t>(cells) > usable_) {
    ++faults;
    return out;
  }
  for (std::uint32_t i = 0; i < cells; ++i) {
    std::size_t at = be(p + h + 8 + 2 * i, 2);
    const auto size = varint(p, at, usable_);
    const auto rowid = varint(p, at, usable_);
    std::optional<std::string> bytes;
    if (size && rowid && *size <= (1u << 30)) bytes = payload(p, at, *size);
    std::optional<std::vector<Value>> values;
    if (bytes) values = decode_record(*bytes);
    if (!values) {
      ++faults;
      continue;
    }
    out.push_back({static_cast<std::int64_t>(*rowid), std::move(*values)});
  }
  return out;
}

std::optional<std::vector<Value>> decode_record(const std::string& payload) {
  const auto* p = reinterpret_cast<const unsigned char*>(payload.data());
  std::size_t at = 0;
  const auto header = varint(p, at, payload.size());
  if (!header || *header > payload.size() || *header < at) return std::nullopt;
  std::vector<std::uint64_t> types;
  while (at < *header) {
    const auto t = varint(p, at, static_cast<std::size_t>(*header));
    if (!t) return std::nullopt;
    types.push_back(*t);
  }
  std::size_t body = static_cast<std::size_t>(*header);
  std::vector<Value> out;
  for (std::uint64_t t : types) {
    Value v;
    auto need = [&](std::size_t n) { return body + n <= payload.size(); };
    if (t == 0) {
      v.kind = Value::Kind::Null;
    } else if (t <= 6) {
      static const int kSizes[] = {0, 1, 2, 3, 4, 6, 8};
      const int len = kSizes[t];
      if (!need(static_cast<std::size_t>(len))) return std::nullopt;
      std::uint64_t u = 0;
      for (int i = 0; i < len; ++i) u = (u << 8) | p[body + i];
      // Sign-extend from `len` bytes.
      if (len < 8 && (p[body] & 0x80)) u |= ~std::uint64_t{0} << (8 * len);
      v.kind = Value::Kind::Integer;
      v.i = static_cast<std::int64_t>(u);
      body += static_cast<std::size_t>(len);
    } else if (t == 7) {
      if (!need(8)) return std::nullopt;
      std::uint64_t u = 0;
      for (int i = 0; i < 8; ++i) u = (u << 8) | p[body + i];
      std::memcpy(&v.r, &u, 8);
      v.kind = Value::Kind::Real;
      body += 8;
    } else if (t == 8 || t == 9) {
      v.kind = Value::Kind::Integer;
      v.i = t == 9 ? 1 : 0;
    } else if (t >= 12) {
      const std::size_t len = static_cast<std::size_t>((t - (t % 2 ? 13 : 12)) / 2);
      if (!need(len)) return std::nullopt;
      v.kind = t % 2 ? Value::Kind::Text : Value::Kind::Blob;
      v.bytes.assign(payload, body, len);
      body += len;
    } else {
      return std::nullopt;  // 10 and 11 are reserved
    }
    out.push_back(std::move(v));
  }
  return out;
}

}  // namespace kv::storage::leaf_scan
