#include <gtest/gtest.h>

#include "kv/file_index/query.h"

namespace kv::file_index {
namespace {

using Strings = std::vector<std::string>;

struct Case {
  const char* text;
  FileQuery expected;
};

FileQuery q(Strings terms, Strings excluded = {}, Strings exts = {}, std::optional<std::string> in = std::nullopt,
            bool dirs = false, bool files = false) {
  return {std::move(terms), std::move(excluded), std::move(exts), std::move(in), dirs, files};
}

TEST(ParseFileQuery, Table) {
  const Case cases[] = {
      {"", q({})},
      {" \t\n ", q({})},
      {"report ext:pdf,PPTX in:Work -copy -OLD", q({"report"}, {"copy", "old"}, {"pdf", "pptx"}, "work")},
      {"ext:.PDF,docx", q({}, {}, {"pdf", "docx"})},
      {"ext:,,md", q({}, {}, {"md"})},
      {"ext:..tar.gz", q({}, {}, {"tar.gz"})},
      {"ext:", q({})},
      {"in:", q({})},
      {"-", q({})},
      {"in:a in:B", q({}, {}, {}, "b")},
      {"type:dir file:", q({}, {}, {}, std::nullopt, true, true)},
      {"dir: type:file", q({}, {}, {}, std::nullopt, true, true)},
      // Filters are case-sensitive and whole-token: these are ordinary terms.
      {"EXT:pdf Dir: dir:src file:x", q({"EXT:pdf", "Dir:", "dir:src", "file:x"})},
      // A minus makes an exclusion, never a filter.
      {"-ext:pdf --x", q({}, {"ext:pdf", "-x"})},
      {"Foo -Foo", q({"Foo"}, {"foo"})},
      {"-ÉTÉ", q({}, {"été"})},
      {"in:Ärger", q({}, {}, {}, "ärger")},
      // Decomposed é is stored composed.
      {"cafe\xCC\x81", q({"caf\xC3\xA9"})},
      // No-break space and ideographic space separate tokens.
      {"a\xC2\xA0" "b\xE3\x80\x80" "c", q({"a", "b", "c"})},
      {"\xE3\x80\x80报告\xE3\x80\x80", q({"报告"})},
      {"a \xE2\x80\xAF b", q({"a", "b"})},  // narrow no-break space
      // Zero-width space is not white space.
      {"a\xE2\x80\x8B" "b", q({"a\xE2\x80\x8B" "b"})},
      {"-foo", q({}, {"foo"})},
      {"file:", q({}, {}, {}, std::nullopt, false, true)},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_file_query(c.text), c.expected) << c.text;
}

TEST(ParseFileQuery, IsTotalOnInvalidUtf8) {
  const FileQuery r = parse_file_query("a\xFF b -\xC3");
  EXPECT_EQ(r.terms.size(), 2u);
  EXPECT_EQ(r.excluded_terms.size(), 1u);
}

}  // namespace
}  // namespace kv::file_index
