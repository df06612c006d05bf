// The settings record in JSON, as a backup carries it: reading ends in a
// record or a ConfigReadError, and a record that reads writes back to JSON
// that reads to the same record once normalised.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv/storage/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv::storage;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  UserConfigFile cfg;
  try {
    cfg = UserConfigFile::visit_json_map(json);
  } catch (const ConfigReadError&) {
    return 0;
  }
  normalize_loaded_config(cfg);
  if (non_finite_layout_ratio(cfg)) std::abort();
  const std::string again = cfg.to_json(0);
  UserConfigFile back = UserConfigFile::visit_json_map(again);
  normalize_loaded_config(back);
  if (!(back == cfg)) std::abort();
  return 0;
}
