// The one root rule and the one alias and web shortcut rule, on every way
// the store takes them in: config.toml, a backup, and the store's own calls.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kv/error.h"
#include "kv/storage/config.h"
#include "kv/storage/state_db.h"
#include "kv/testing/root_cases.h"
#include "test_support.h"

using namespace kv::storage;
using namespace kv::storage::testing;
using kv::test_support::root_rule_cases;

namespace {

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (static_cast<unsigned char>(c) < 0x20) {
      char esc[8];
      std::snprintf(esc, sizeof esc, "\\u%04x", c);
      out += esc;
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string toml_roots(const std::vector<kv::test_support::RootCase>& cases) {
  std::string out = "root_set = [";
  for (const auto& c : cases) out += json_string(c.written) + ", ";
  return out + "]\n";
}

std::string backup_with(const std::string& config_json, const std::string& aliases, const std::string& bangs) {
  return R"({"brand": "Tessarin", "backup_version": 1, "exported_at": 0, "config": )" + config_json +
         R"(, "ignore_rules": "", "aliases": )" + aliases + R"(, "snippets": [], "bangs": )" + bangs + "}";
}

class EntryRulesTest : public ::testing::Test {
 protected:
  TempDir tmp;
  std::string dir = tmp / "data";
  ScopedEnv home{"HOME", (tmp / "home").c_str()};
  std::vector<kv::test_support::RootCase> cases = root_rule_cases(tmp / "roots");
  StateDb db = StateDb::open_with_locale(dir, true, [] { return kT; });

  std::vector<std::string> kept() const {
    std::vector<std::string> out;
    for (const auto& c : cases)
      if (c.kept) out.push_back(c.written);
    return out;
  }
  std::vector<std::string> refused() const {
    std::vector<std::string> out;
    for (const auto& c : cases)
      if (!c.kept) out.push_back(c.written);
    return out;
  }
};

}  // namespace

// A hand-written config.toml: what the rule refuses is left out and said in
// the log; a root whose media is not mounted yet stays.
TEST_F(EntryRulesTest, ConfigFileRootsFollowTheRootRule) {
  write_file(dir + "/config.toml", toml_roots(cases));
  ::testing::internal::CaptureStderr();
  const UserConfigFile cfg = load_config_from_dir(dir);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(cfg.root_set, kept());
  for (const auto& c : cases)
    EXPECT_EQ(log.find("“" + c.written + "”") == std::string::npos, c.kept) << c.name << "\n" << log;
}

TEST_F(EntryRulesTest, BackupRootsFollowTheRootRule) {
  std::string roots = "[";
  for (const auto& c : cases) roots += (roots.size() > 1 ? ", " : "") + json_string(c.written);
  roots += "]";
  const BackupImport imported = db.import_backup_json(backup_with(R"({"root_set": )" + roots + "}", "[]", "[]"));
  EXPECT_EQ(imported.config.root_set, kept());
  EXPECT_EQ(imported.refused_roots, refused());
}

namespace {

struct AliasCase {
  const char* name;
  std::string alias, target;
  bool kept;
};

std::vector<AliasCase> alias_cases() {
  return {
      {"ordinary", "wx", "app:wechat", true},
      {"longest", std::string(256, 'a'), std::string(4160, 't'), true},
      {"empty target", "gi", "   ", false},
      {"blank alias", " \t", "app:x", false},
      {"100,000-byte alias", std::string(100000, 'a'), "app:x", false},
      {"target past the bound", "big", "app:" + std::string(5000, 't'), false},
      {"control character", "a\x01" "b", "app:x", false},
  };
}

struct BangCase {
  const char* name;
  std::string trigger, tmpl;
  bool kept;
};

std::vector<BangCase> bang_cases() {
  return {
      {"ordinary", "!so", "https://stackoverflow.com/search?q={query}", true},
      {"space then bang", " !", "https://x.org/?q={query}", false},
      {"space inside", "s o", "https://x.org/?q={query}", false},
      {"bang then space", "! a", "https://x.org/?q={query}", false},
      {"ideographic space inside", "s\u3000o", "https://x.org/?q={query}", false},
      {"200 KB template", "big", "https://x.org/?q={query}&p=" + std::string(200 * 1024, 'p'), false},
      {"longest template", "long", "https://x.org/?q={query}&p=" + std::string(8192 - 28, 'p'), true},
      {"long trigger", std::string(65, 't'), "https://x.org/?q={query}", false},
      {"no placeholder", "np", "https://x.org/?q=", false},
  };
}

}  // namespace

TEST_F(EntryRulesTest, AliasesAreCheckedOnTheStoresCallAndOnImport) {
  std::string backup_aliases = "[";
  std::vector<std::string> refused;
  for (const auto& c : alias_cases()) {
    SCOPED_TRACE(c.name);
    if (c.kept) {
      EXPECT_NO_THROW(db.set_alias(c.alias, c.target));
    } else {
      try {
        db.set_alias(c.alias, c.target);
        ADD_FAILURE() << "accepted";
      } catch (const kv::EngineError& e) {
        EXPECT_EQ(e.kind, kv::EngineError::Kind::InvalidInput);
        EXPECT_FALSE(e.display_in(true).empty());
        EXPECT_NE(e.display_in(false), e.display_in(true));  // said in Chinese too
      }
      refused.push_back(std::string(c.alias.substr(0, 200)));
    }
    backup_aliases += (backup_aliases.size() > 1 ? ", [" : "[") + json_string(c.alias) + ", " +
                      json_string(c.target) + "]";
  }
  backup_aliases += "]";
  const auto trimmed = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.pop_back();
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
    return s;
  };
  for (auto& r : refused) r = trimmed(r);
  const BackupImport imported = db.import_backup_json(backup_with("{}", backup_aliases, "[]"));
  EXPECT_EQ(imported.refused_aliases, refused);
  EXPECT_EQ(db.list_aliases().size(), 2u);
}

TEST_F(EntryRulesTest, WebShortcutsAreCheckedOnTheStoresCallAndOnImport) {
  std::string backup_bangs = "[";
  std::vector<std::string> refused;
  std::size_t kept = 0;
  for (const auto& c : bang_cases()) {
    SCOPED_TRACE(c.name);
    if (c.kept) {
      ++kept;
      EXPECT_NO_THROW(db.upsert_bang(c.trigger, "Site", c.tmpl));
    } else {
      EXPECT_THROW(db.upsert_bang(c.trigger, "Site", c.tmpl), kv::EngineError);
      refused.push_back(c.trigger == " !" ? "!" : c.trigger);
    }
    backup_bangs += std::string(backup_bangs.size() > 1 ? ", " : "") + R"({"trigger": )" + json_string(c.trigger) +
                    R"(, "name": "Site", "url_template": )" + json_string(c.tmpl) + "}";
  }
  backup_bangs += "]";
  db.connection().exec("DELETE FROM user_bangs");
  const BackupImport imported = db.import_backup_json(backup_with("{}", "[]", backup_bangs));
  EXPECT_EQ(imported.refused_bangs, refused);
  EXPECT_EQ(db.load_bangs().size(), kept);
}
