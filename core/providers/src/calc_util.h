// Helpers shared by the calculator's source files.
#pragma once

#include <string>
#include <string_view>

namespace kv::providers::calculator {

// Correctly rounded fixed-point text, independent of the process locale.
std::string format_fixed(double v, int precision);
std::string strip_commas(std::string_view s);

inline bool starts_with(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace kv::providers::calculator
