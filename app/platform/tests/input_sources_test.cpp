// Keyboard layout groups read from the server's rules names.
#include <gtest/gtest.h>

#include "tessarin/platform/input_sources.h"
#include "tessarin/platform/testing/fakes.h"

using namespace tessarin::platform;

namespace {

std::string rules(const std::string& layouts, const std::string& variants) {
  return std::string("evdev\0pc105\0", 12) + layouts + std::string(1, '\0') + variants + std::string("\0grp:alt_shift_toggle\0", 22);
}

struct Case {
  const char* name;
  std::string value;
  std::vector<std::string> ids;
};

TEST(InputSources, GroupsFromRulesNames) {
  const std::vector<Case> cases = {
      {"one layout", rules("us", ""), {"xkb:us"}},
      {"variant per group", rules("cn,us,us", ",intl,"), {"xkb:cn", "xkb:us:intl", "xkb:us"}},
      {"fewer variants than layouts", rules("ru,us", "phonetic"), {"xkb:ru:phonetic", "xkb:us"}},
      {"only four groups exist", rules("de,fr,ru,us,gb", ""), {"xkb:de", "xkb:fr", "xkb:ru", "xkb:us"}},
      {"empty layout in the list", rules("ru,,us", ""), {}},
      {"no layouts field", std::string("evdev\0pc105", 11), {}},
      {"no property", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(xkbSourceIdsFromRulesNames(c.value), c.ids) << c.name;
}

TEST(InputSources, FakeSelectsOnlyEnabledSources) {
  FakeInputSources s;
  s.enabled = {"xkb:cn", "xkb:us"};
  s.current = "xkb:cn";
  EXPECT_FALSE(s.select("xkb:de"));
  EXPECT_EQ(s.current, "xkb:cn");
  EXPECT_TRUE(s.select("xkb:us"));
  EXPECT_EQ(s.currentSourceId(), "xkb:us");
}

}  // namespace
