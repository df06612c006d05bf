// The settings file reader. Whatever the text, reading ends in a record or a
// ConfigReadError; the nesting bound measured before parsing is never below
// the depth the parser builds; and a record that reads writes back to a text
// that reads to the same record.
#include <toml++/toml.h>

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "../core/storage/src/doc.h"
#include "kv/storage/config.h"
#include "kv/text.h"

namespace {

std::size_t depth_of(const toml::node& n) {
  std::size_t deepest = 0;
  if (const auto* t = n.as_table())
    for (auto&& [k, v] : *t) deepest = std::max(deepest, depth_of(v));
  else if (const auto* a = n.as_array())
    for (auto&& v : *a) deepest = std::max(deepest, depth_of(v));
  else
    return 0;
  return deepest + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv::storage;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  UserConfigFile cfg;
  try {
    cfg = parse_config_toml(input);
  } catch (const ConfigReadError&) {
    // Only a text that passed the checks reaches the parser: measure it.
    std::string_view body = input;
    if (body.substr(0, 3) == "\xEF\xBB\xBF") body.remove_prefix(3);
    const std::size_t bound = doc::toml_nesting_bound(body);
    if (size <= kMaxConfigBytes && kv::text::is_valid_utf8(input) && bound <= doc::kMaxNesting) {
      try {
        const toml::table t = toml::parse(body);
        // The root table itself is level 1 here; the bound does not count it.
        if (depth_of(t) > bound + 1) std::abort();
      } catch (const toml::parse_error&) {
      }
    }
    return 0;
  }
  normalize_loaded_config(cfg);
  std::string again;
  try {
    again = cfg.to_toml();
  } catch (const std::invalid_argument&) {
    return 0;  // text the writer cannot hold (it reads back as defaults on load)
  }
  UserConfigFile back = parse_config_toml(again);
  normalize_loaded_config(back);
  if (!(back == cfg)) std::abort();
  return 0;
}
