// Hand-built wire bytes for the tests: each call appends one value exactly as
// the byte format lays it out, independently of the core's encoder.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace wire {

struct Bytes {
  std::vector<std::uint8_t> v;

  Bytes& raw(std::initializer_list<int> bs) {
    for (int b : bs) v.push_back(static_cast<std::uint8_t>(b));
    return *this;
  }
  Bytes& raw(std::string_view s) {
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  Bytes& raw(const std::vector<std::uint8_t>& bs) {
    v.insert(v.end(), bs.begin(), bs.end());
    return *this;
  }
  Bytes& u8(std::uint8_t b) { return raw({b}); }
  Bytes& b(bool x) { return raw({x ? 1 : 0}); }
  Bytes& u32(std::uint32_t x) { return raw({int(x >> 24 & 0xff), int(x >> 16 & 0xff), int(x >> 8 & 0xff), int(x & 0xff)}); }
  Bytes& i32(std::int32_t x) { return u32(static_cast<std::uint32_t>(x)); }
  Bytes& u64(std::uint64_t x) { return u32(static_cast<std::uint32_t>(x >> 32)).u32(static_cast<std::uint32_t>(x)); }
  Bytes& i64(std::int64_t x) { return u64(static_cast<std::uint64_t>(x)); }
  Bytes& f64(double d) {
    std::uint64_t bits;
    std::memcpy(&bits, &d, 8);
    return u64(bits);
  }
  Bytes& str(std::string_view s) { return i32(static_cast<std::int32_t>(s.size())).raw(s); }
  Bytes& strs(std::initializer_list<std::string_view> ss) {
    i32(static_cast<std::int32_t>(ss.size()));
    for (auto s : ss) str(s);
    return *this;
  }
  std::size_t size() const { return v.size(); }
};

inline std::vector<std::uint8_t> hex(std::string_view h) {
  std::vector<std::uint8_t> out;
  int hi = -1;
  for (char c : h) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
    if (d < 0) continue;
    if (hi < 0) {
      hi = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(hi * 16 + d));
      hi = -1;
    }
  }
  return out;
}

}  // namespace wire
