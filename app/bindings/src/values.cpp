#include "tessarin/values.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdio>

namespace tessarin {
namespace {

bool isAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// Decodes strictly: false for anything that is not well-formed UTF-8.
bool toUtf16(std::string_view s, icu::UnicodeString& out) {
  out.remove();
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const auto n = static_cast<int32_t>(s.size());
  if (static_cast<std::size_t>(n) != s.size()) return false;
  int32_t i = 0;
  while (i < n) {
    UChar32 c = 0;
    U8_NEXT(p, i, n, c);
    if (c < 0) return false;
    out.append(c);
  }
  return true;
}

const icu::Normalizer2* nfc() {
  static const icu::Normalizer2* instance = [] {
    UErrorCode err = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(err);
    return U_SUCCESS(err) ? n : nullptr;
  }();
  return instance;
}

// The NFC form of a valid non-ASCII text; false when the text is not valid
// UTF-8 (or normalisation is unavailable), which means "compare bytes".
bool normalized(std::string_view s, icu::UnicodeString& out) {
  const icu::Normalizer2* n = nfc();
  if (n == nullptr) return false;
  icu::UnicodeString raw;
  if (!toUtf16(s, raw)) return false;
  UErrorCode err = U_ZERO_ERROR;
  out = n->normalize(raw, err);
  return U_SUCCESS(err);
}

}  // namespace

bool textEquals(std::string_view a, std::string_view b) {
  if (a == b) return true;
  if (isAscii(a) && isAscii(b)) return false;  // ASCII is already NFC
  icu::UnicodeString na;
  icu::UnicodeString nb;
  if (!normalized(a, na) || !normalized(b, nb)) return false;
  return na == nb;
}

void hashText(Hasher& h, std::string_view text) {
  icu::UnicodeString n;
  if (isAscii(text) || !normalized(text, n)) {
    h.combineBytes(text.data(), text.size());
  } else {
    std::string utf8;
    n.toUTF8String(utf8);
    h.combineBytes(utf8.data(), utf8.size());
  }
  h.combineByte(0xff);  // terminator: ("ab","c") and ("a","bc") feed differently
}

namespace {

std::string quoted(const std::string& s) {
  std::string out = "\"";
  for (char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\'': out += "\\'"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u{%02X}", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

FfiEngineError::FfiEngineError(Message m)
    : value_(std::move(m)),
      description_("Tessarin.FfiEngineError.Message(msg: " + quoted(msg()) + ")") {}

std::string diskPath(const SearchHit& hit) {
  const std::string& text = hit.originalPath;
  if (text.empty()) return hit.primaryTarget;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && digit(text[i + 1]) >= 0 && digit(text[i + 2]) >= 0) {
      out += static_cast<char>(digit(text[i + 1]) * 16 + digit(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace tessarin
