// UTF-8 test text as the code points the matcher works on.
#pragma once

#include <string>
#include <string_view>

#include "kv/text.h"

namespace kv::matcher::test_text {

inline std::u32string u32(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out.push_back(kv::text::decode_utf8(s, i));
  return out;
}

}  // namespace kv::matcher::test_text
