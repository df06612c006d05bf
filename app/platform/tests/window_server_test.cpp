// Window names in X's compound text, as terminals set them.
#include <gtest/gtest.h>

#include "tessarin/platform/window_server.h"

using namespace tessarin::platform;

TEST(CompoundText, LatinOneWithUtf8SegmentsBecomesUtf8) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"caf\xe9", "café"},
      {"notes \x1b%G\xe2\x80\x94\x1b%@ vim", "notes — vim"},
      {"\x1b%G\xe6\x96\x87\xe6\xa1\xa3\x1b%@", "文档"},
      {"\x1b%G\xe6\x96\x87", "文"},            // a segment left open at the end
      {"a\x1b%G\xff\x1b%@b", "a\xef\xbf\xbd" "b"},  // invalid UTF-8 replaced
      {"x\x1b$)Ay", "xy"},                    // another designation: dropped
      {"tab\there\x01", "tab\there"},          // control bytes dropped
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(compoundTextToUtf8(c.text), c.expected) << c.text;
}
