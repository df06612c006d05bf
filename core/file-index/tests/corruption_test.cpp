#include <gtest/gtest.h>
#include <xxhash.h>

#include <cstring>
#include <functional>
#include <random>

#include "kv/file_index/format.h"
#include "kv/file_index/mmap_index.h"
#include "sample_index.h"
#include "test_util.h"

namespace kv::file_index {
namespace {

using test::TempDir;

IndexHeader get_header(const std::string& raw) { return header_from_bytes(raw.data()); }

void put_header(std::string& raw, IndexHeader h, bool fix_checksum = true) {
  if (fix_checksum) h.header_checksum = compute_header_checksum(h);
  std::memcpy(raw.data(), &h, sizeof h);
}

// Applies `edit` to the header and stores it with a correct checksum, so the
// damage reaches the rule it is meant for.
std::function<void(std::string&)> header_edit(std::function<void(IndexHeader&)> edit, bool fix_checksum = true) {
  return [edit, fix_checksum](std::string& raw) {
    IndexHeader h = get_header(raw);
    edit(h);
    put_header(raw, h, fix_checksum);
  };
}

struct Corruption {
  const char* what;
  std::function<void(std::string&)> damage;
  const char* text;
};

class CorruptIndex : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(write_index_file(path, test::sample_index()).ok());
    valid = test::read_file(path);
  }
  TempDir dir;
  std::string path = dir / "file_index.bin";
  std::string valid;
};

TEST_F(CorruptIndex, EachDamagedFileIsRejectedWithItsRulesText) {
  const IndexHeader h0 = get_header(valid);
  const auto sec = [&](std::size_t s) { return h0.sections[s]; };
  const Corruption cases[] = {
      // 1. Size.
      {"empty file", [](std::string& r) { r.clear(); }, "file shorter than 512B header"},
      {"511 bytes", [](std::string& r) { r.resize(511); }, "file shorter than 512B header"},
      // 2. A short header read cannot happen on a regular file of 512 bytes or more.
      // 3. Magic and version.
      {"magic", [](std::string& r) { r[3] = 'Y'; }, "magic/version mismatch"},
      {"version", header_edit([](IndexHeader& h) { h.version = 3; }), "magic/version mismatch"},
      {"magic before flags", header_edit([](IndexHeader& h) { h.magic[7] = '4'; h.flags = 0; }),
       "magic/version mismatch"},
      // 4. Flags.
      {"mask flag", header_edit([](IndexHeader& h) { h.flags &= ~kHeaderFlagU64Masks; }), "missing u64 mask flag"},
      {"mask flag before length", [](std::string& r) { r[0x0C] = 0; r += 'x'; }, "missing u64 mask flag"},
      // 5. Length.
      {"appended byte", [](std::string& r) { r += '\0'; }, "truncated file length mismatch"},
      {"cut body", [](std::string& r) { r.pop_back(); }, "truncated file length mismatch"},
      {"length before checksum", header_edit([](IndexHeader& h) { h.file_len += 1; }, false),
       "truncated file length mismatch"},
      // 6. Header checksum.
      {"reserved byte", [](std::string& r) { r[0x1A8] = 1; }, "512B header checksum mismatch"},
      {"checksum over a zero body checksum",
       [](std::string& r) {
         IndexHeader h = get_header(r);
         const std::uint64_t body = h.body_checksum;
         h.body_checksum = 0;
         h.header_checksum = compute_header_checksum(h);
         h.body_checksum = body;
         put_header(r, h, false);
       },
       "512B header checksum mismatch"},
      {"checksum before sections", header_edit([](IndexHeader& h) { h.sections[5].offset = 1; }, false),
       "512B header checksum mismatch"},
      // 7. Section bounds.
      {"offset + length overflows",
       header_edit([](IndexHeader& h) { h.sections[kSecNames].offset = UINT64_MAX - 2; }), "section overflow"},
      {"section inside the header", header_edit([](IndexHeader& h) { h.sections[kSecFlags].offset = 256; }),
       "section out of bounds"},
      {"section past the end",
       header_edit([&](IndexHeader& h) { h.sections[kSecNames].length += h.file_len; }), "section out of bounds"},
      {"section 12 reaching into section 13",
       header_edit([&](IndexHeader& h) { h.sections[kSecPathHashes].offset = sec(kSecMtimes).offset + 4; }),
       "section out of bounds"},
      {"section 13 starting past the end",
       header_edit([&](IndexHeader& h) { h.sections[kSecPathHashes].offset = h.file_len + 16; }),
       "section out of bounds"},
      {"unused slot 15 out of bounds", header_edit([](IndexHeader& h) { h.sections[15] = {600, 1u << 30}; }),
       "section out of bounds"},
      {"bounds before lengths",
       header_edit([](IndexHeader& h) { h.sections[kSecFlags].length = 1u << 30; }), "section out of bounds"},
      // 8. Lengths and alignment.
      {"flags length", header_edit([](IndexHeader& h) { h.sections[kSecFlags].length -= 1; }),
       "section length or alignment mismatch"},
      {"entry count", header_edit([](IndexHeader& h) { h.entry_count += 1; }), "section length or alignment mismatch"},
      {"masks misaligned", header_edit([](IndexHeader& h) { h.sections[kSecMasks].offset += 4; }),
       "section length or alignment mismatch"},
      {"name offsets misaligned", header_edit([](IndexHeader& h) { h.sections[kSecNameOffsets].offset += 2; }),
       "section length or alignment mismatch"},
      {"ext ids odd", header_edit([](IndexHeader& h) { h.sections[kSecExtIds].offset += 1; }),
       "section length or alignment mismatch"},
      {"subtree ends shorter", header_edit([](IndexHeader& h) { h.sections[kSecDirEnds].length -= 4; }),
       "section length or alignment mismatch"},
      {"pinyin count", header_edit([](IndexHeader& h) { h.pinyin_count -= 1; }),
       "section length or alignment mismatch"},
      {"pinyin offsets misaligned", header_edit([](IndexHeader& h) { h.sections[kSecPinyinOffsets].offset += 2; }),
       "section length or alignment mismatch"},
      {"mtimes shorter than parents", header_edit([](IndexHeader& h) { h.sections[kSecMtimes].length -= 4; }),
       "section length or alignment mismatch"},
      {"parents misaligned", header_edit([](IndexHeader& h) { h.sections[kSecParents].offset += 2; }),
       "section length or alignment mismatch"},
      // 9. Extension dictionary.
      {"non-UTF-8 extension", [&](std::string& r) { r[sec(kSecExtDict).offset + 1] = '\xFF'; }, "non-utf8 ext_dict"},
      {"too few extensions", header_edit([](IndexHeader& h) { h.ext_count += 3; }), "ext_dict count mismatch"},
      {"UTF-8 before count",
       [&](std::string& r) {
         r[sec(kSecExtDict).offset + 1] = '\xFF';
         header_edit([](IndexHeader& h) { h.ext_count += 3; })(r);
       },
       "non-utf8 ext_dict"},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.what);
    std::string raw = valid;
    c.damage(raw);
    test::write_file(path, raw);
    auto r = MmapIndex::open_and_verify_header(path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind, IoError::Kind::InvalidData);
    EXPECT_EQ(r.error().text, c.text);
  }
}

TEST_F(CorruptIndex, EmptySection13PastTheEndLeavesTheOtherLimitsAtTheFileSize) {
  header_edit([](IndexHeader& h) { h.sections[kSecPathHashes] = {h.file_len + 64, 0}; })(valid);
  test::write_file(path, valid);
  auto r = MmapIndex::open_and_verify_header(path);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ((*r)->mapped_length(), valid.size());
}

TEST_F(CorruptIndex, MissingFileIsAnOsError) {
  auto r = MmapIndex::open_and_verify_header(dir / "absent.bin");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, IoError::Kind::Os);
  EXPECT_EQ(r.error().os_error, ENOENT);
}

TEST_F(CorruptIndex, BodyDamageIsCaughtByTheBodyChecksumOnly) {
  const IndexHeader h = get_header(valid);
  valid[h.sections[kSecNames].offset + 2] ^= 0x20;
  test::write_file(path, valid);
  auto header_only = MmapIndex::open_and_verify_header(path);
  ASSERT_TRUE(header_only.ok());
  EXPECT_FALSE(verify_full_file(**header_only));
  auto full = MmapIndex::open_and_verify_full(path);
  ASSERT_FALSE(full.ok());
  EXPECT_EQ(full.error().text, "body checksum mismatch");
}

// ---------------------------------------------------------------------------

// A random pre-order tree with Chinese names, so that every section is used.
IndexData random_tree(std::mt19937& rng, int entries) {
  static const char* const kNames[] = {"a.txt", "报告.pdf", "乐", "x", ".h", "Build", "lib.so.1", "文档", "é"};
  IndexBuilder b(false);
  std::vector<std::pair<std::uint32_t, std::size_t>> open_dirs;  // entry, dir position
  std::vector<std::string> paths;
  auto root = b.push_entry("/root", "/root", kNoParent, true, false, false, false, 0);
  open_dirs.push_back({root.index, *root.dir_position});
  paths.push_back("/root");
  while (b.size() < static_cast<std::uint32_t>(entries)) {
    if (open_dirs.size() > 1 && rng() % 4 == 0) {
      b.set_subtree_end(open_dirs.back().second, b.size());
      open_dirs.pop_back();
      paths.pop_back();
      continue;
    }
    const std::string name = std::string(kNames[rng() % 9]) + std::to_string(b.size());
    const std::string p = paths.back() + "/" + name;
    const bool is_dir = rng() % 3 == 0;
    auto pushed = b.push_entry(name, p, open_dirs.back().first, is_dir, false, false, false, rng());
    if (is_dir) {
      open_dirs.push_back({pushed.index, *pushed.dir_position});
      paths.push_back(p);
    }
  }
  while (!open_dirs.empty()) {
    b.set_subtree_end(open_dirs.back().second, b.size());
    open_dirs.pop_back();
  }
  return b.finish({}, 1, 2);
}

// Reads everything the readers can reach; every returned view is touched.
std::uint64_t walk(const MmapIndex& ix) {
  std::uint64_t sink = 0;
  auto touch = [&](std::string_view s) {
    for (char c : s) sink += static_cast<unsigned char>(c);
  };
  const std::uint32_t n = std::min<std::uint32_t>(ix.entry_count() + 2, 5000);
  for (std::uint32_t i = 0; i < n; ++i) {
    sink += ix.mask(i) + ix.flags(i) + ix.ext_id(i) + ix.parent(i) + ix.mtime(i);
    touch(ix.extension(i));
    touch(ix.name_bytes(i));
    touch(ix.name(i));
    touch(reconstruct_path(ix, i));
    touch(ix.pinyin_record_of(i));
    sink += dir_subtree_end(ix, i).value_or(0);
  }
  for (std::uint32_t p = 0; p < std::min<std::uint32_t>(ix.dir_count() + 2, 5000); ++p) {
    sink += ix.dir_entry(p);
    if (auto r = ix.dir_range(p)) sink += r->second - r->first;
  }
  for (std::uint32_t p = 0; p < std::min<std::uint32_t>(ix.pinyin_count() + 2, 5000); ++p) {
    sink += ix.pinyin_entry(p);
    touch(ix.pinyin_record(p));
  }
  for (std::size_t s = 0; s < kSectionSlots; ++s) touch(ix.section(s));
  return sink;
}

TEST(CorruptIndexFuzz, FlippedBytesNeverCauseAnOutOfRangeRead) {
  TempDir dir;
  const std::string path = dir / "file_index.bin";
  std::mt19937 rng(20240611);
  ASSERT_TRUE(write_index_file(path, random_tree(rng, 300)).ok());
  const std::string valid = test::read_file(path);

  int opened = 0;
  std::uint64_t sink = 0;
  for (int iter = 0; iter < 1500; ++iter) {
    std::string raw = valid;
    const int flips = 1 + static_cast<int>(rng() % 6);
    for (int f = 0; f < flips; ++f) {
      // Half of the damage goes to the header, where it changes counts and the section table.
      const std::size_t at = rng() % 2 ? rng() % kHeaderSize : rng() % raw.size();
      raw[at] = static_cast<char>(rng() % 3 ? raw[at] ^ (1 << (rng() % 8)) : rng());
    }
    if (rng() % 3 != 0) {
      // Make the damaged file pass both checksums so the readers see it.
      IndexHeader h = get_header(raw);
      if (h.file_len == raw.size()) h.body_checksum = XXH3_64bits(raw.data() + kHeaderSize, raw.size() - kHeaderSize);
      put_header(raw, h);
    }
    test::write_file(path, raw);
    auto ix = MmapIndex::open_and_verify_header(path);
    if (!ix.ok()) continue;
    ++opened;
    sink += walk(**ix);
    auto base = LazyMmapBase::from_opened(path, *ix);
    for (int i = 0; i < 3; ++i) {
      auto hits = base->lookup_hash(name_hash("/root/x" + std::to_string(i), false));
      if (hits.ok())
        for (std::uint32_t e : *hits) sink += reconstruct_path(**ix, e).size();
    }
    base->unload();
    if (auto again = base->get_or_load(); again.ok()) sink += walk(**again);
  }
  EXPECT_GT(opened, 300);  // enough damaged files got past the checks to exercise the readers
  EXPECT_NE(sink, 0u);
}

TEST(CorruptIndexFuzz, ParentCycleEndsAfter128Names) {
  TempDir dir;
  IndexData d = test::sample_index();
  d.parents[1] = 2;
  d.parents[2] = 1;
  const std::string path = dir / "file_index.bin";
  ASSERT_TRUE(write_index_file(path, d).ok());
  auto ix = MmapIndex::open_and_verify_header(path);
  ASSERT_TRUE(ix.ok());
  const std::string p = reconstruct_path(**ix, 2);
  std::size_t names = 1;
  for (char c : p) names += c == '/';
  EXPECT_EQ(names, 128u);
}

}  // namespace
}  // namespace kv::file_index
