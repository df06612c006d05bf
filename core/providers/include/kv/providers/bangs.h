// Web search shortcuts: "!trigger words" becomes the site's search URL.
#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv/provider.h"
#include "kv/records.h"

namespace kv::providers {

namespace bangs {
// Percent-encodes UTF-8 bytes; keeps A-Z a-z 0-9 - . _ ~.
std::string percent_encode(std::string_view text);
// Every "{query}" replaced by the encoded search text (by nothing when empty).
std::string fill_template(std::string_view url_template, std::string_view search_text);

struct ParsedQuery {
  std::string trigger;      // composed (NFC) and lower-cased, without "!"
  std::string search_text;  // as typed, trimmed
};
// Trimmed query beginning with "!"; nothing otherwise.
std::optional<ParsedQuery> parse_query(std::string_view query);

struct BangEntry {
  WebBangRecord record;          // as stored, and listed back as it is
  std::string composed_trigger;  // the trigger composed (NFC), empty where it is already

  std::string_view trigger() const { return composed_trigger.empty() ? record.trigger : composed_trigger; }
};
}  // namespace bangs

using BangList = std::vector<bangs::BangEntry>;

class BangProvider final : public SearchProvider {
 public:
  BangProvider();
  void replace_bangs(std::vector<WebBangRecord> bangs);
  std::vector<WebBangRecord> list_records() const;
  void search(const QueryContext& ctx, std::vector<ScoredHit>& out) const override;

 private:
  std::atomic<std::shared_ptr<const BangList>> bangs_;
};

}  // namespace kv::providers
