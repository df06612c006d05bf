// The backup reader an import runs before it changes anything: a document
// either fails with the invalid-input error or gives settings the import can
// write, and what it writes reads back as the same settings.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kv/error.h"
#include "kv/storage/config.h"
#include "kv/storage/state_db.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kv::storage;
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  BackupDocument doc;
  try {
    doc = read_backup_document(json);
  } catch (const kv::EngineError& e) {
    if (e.kind != kv::EngineError::Kind::InvalidInput) std::abort();
    return 0;
  }
  std::string toml;
  try {
    toml = doc.config.to_toml();
  } catch (const std::invalid_argument&) {
    std::abort();  // every document that reads must import
  }
  UserConfigFile back = parse_config_toml(toml);
  normalize_loaded_config(back);
  if (!(back == doc.config)) std::abort();
  for (const auto& b : doc.bangs) (void)is_valid_bang_url_template(b.url_template);
  for (const auto& a : doc.aliases) (void)normalize_alias(a.alias);
  for (const auto& s : doc.snippets) (void)normalize_snippet_keyword(s.keyword);
  return 0;
}
