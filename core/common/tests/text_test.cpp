#include "kv/text.h"

#include <gtest/gtest.h>

using namespace kv::text;

TEST(Text, TrimUsesUnicodeWhiteSpace) {
  struct Case { std::string in, out; };
  const Case cases[] = {
      {"  a b  ", "a b"},
      {"\u3000中文\u00A0", "中文"},
      {"\t\n", ""},
      {"", ""},
      {"x", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(trim(c.in), c.out) << c.in;
}

TEST(Text, CaseMappingAndNormalisation) {
  EXPECT_EQ(to_lower("ÉCOLE Straße"), "école straße");
  EXPECT_EQ(to_upper("straße"), "STRASSE");
  EXPECT_EQ(nfc("e\u0301"), "\u00e9");
  EXPECT_EQ(nfc("\xff"), "\xff");
  // is_nfc(s) exactly when nfc(s) leaves s as it is.
  for (const char* s : {"Cafe", "Caf\u00e9", "Cafe\u0301", "\u1100\u1161", "\uac00", "a\u0323\u0307",
                        "\u1e0b\u0323", "中文", "", "\xff" "e\u0301"})
    EXPECT_EQ(is_nfc(s), nfc(s) == s) << s;
}

TEST(Text, CountsAndBoundaries) {
  EXPECT_EQ(utf16_length("a😀b"), 4u);
  EXPECT_EQ(scalar_count("a😀b"), 3u);
  EXPECT_EQ(cut_at_char_boundary("ab中", 3), "ab");
  EXPECT_FALSE(is_valid_utf8("a\xc3"));
  EXPECT_EQ(sanitize_utf8("a\xff" "b"), "a\uFFFDb");
}
