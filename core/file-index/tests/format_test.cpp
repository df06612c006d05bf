#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>

#include "kv/file_index/format.h"
#include "kv/file_index/mmap_index.h"
#include "kv/matcher/matcher.h"
#include "kv/text.h"
#include "sample_index.h"
#include "test_util.h"

namespace kv::file_index {
namespace {

using test::TempDir;

constexpr std::uint64_t bit(unsigned b) { return std::uint64_t{1} << b; }
constexpr std::uint64_t letter(char c) { return bit(static_cast<unsigned>(c - 'a')); }
constexpr std::uint64_t word_start(char c) { return letter(c) << 32; }

TEST(NameCharMask, FollowsLetterDigitAndWordStartRules) {
  struct Case {
    const char* name;
    std::uint64_t mask;
  };
  const Case cases[] = {
      // b follows the underscore, so it starts a word; the digit 2 sets bit 28 in both halves.
      {"Foo_bar2", letter('f') | letter('o') | letter('b') | letter('a') | letter('r') | word_start('f') |
                       word_start('b') | bit(28) | bit(60)},
      // Upper case starts a word even inside a run of letters.
      {"fooBar", letter('f') | letter('o') | letter('b') | letter('a') | letter('r') | word_start('f') | word_start('b')},
      // Digits share bits modulo 5.
      {"05", bit(26) | bit(58)},
      {"49", bit(30) | bit(62)},
      // Any byte of 0x80 or above sets bit 31 of the low half only, and the
      // letter after it starts a word.
      {"\xC3\xA9x", bit(31) | letter('x') | word_start('x')},
      {"", 0},
      {"-._ ", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(name_char_mask(c.name, nullptr), c.mask) << c.name;
}

// The mask rules spelled out byte by byte, as a reference for every byte sequence.
std::uint64_t name_mask_by_rules(std::string_view name) {
  std::uint64_t mask = 0;
  bool prev_letter = false;
  for (const unsigned char c : name) {
    const bool upper = c >= 'A' && c <= 'Z', lower = c >= 'a' && c <= 'z';
    if (upper || lower) {
      const unsigned b = static_cast<unsigned>((c | 0x20) - 'a');
      mask |= bit(b);
      if (upper || !prev_letter) mask |= bit(b + 32);
    } else if (c >= '0' && c <= '9') {
      mask |= bit(26 + (c - '0') % 5) | bit(58 + (c - '0') % 5);
    } else if (c >= 0x80) {
      mask |= bit(31);
    }
    prev_letter = upper || lower;
  }
  return mask;
}

TEST(NameCharMask, EveryBytePairInEveryContextFollowsTheRules) {
  for (const char* around : {"", "a", "Z", "7", "_", "\xE4"}) {
    for (unsigned x = 0; x < 256; ++x) {
      for (unsigned y = 0; y < 256; ++y) {
        const std::string name = std::string(around) + static_cast<char>(x) + static_cast<char>(y) + around;
        ASSERT_EQ(name_char_mask(name, nullptr), name_mask_by_rules(name)) << x << " " << y << " around " << around;
      }
    }
  }
}

TEST(NameCharMask, AddsPinyinLettersOnlyWhenTheNameHasIdeographs) {
  matcher::PinyinIndex py;
  py.has_cjk = true;
  py.initials = "wd";
  py.full = "wen dang";
  py.alt_initials = "xq";
  py.alt_full = "xiu";
  const std::uint64_t expected = bit(31) | letter('w') | letter('e') | letter('n') | letter('d') | letter('a') |
                                 letter('g') | letter('x') | letter('i') | letter('u') | word_start('w') |
                                 word_start('d') | word_start('x') | word_start('q');
  EXPECT_EQ(name_char_mask("文档", &py), expected);
  EXPECT_EQ(name_char_mask("文档", pinyin_record(py)), expected);  // the same read back from the record
  py.has_cjk = false;
  EXPECT_EQ(name_char_mask("文档", &py), bit(31));
  EXPECT_EQ(name_char_mask("文档", std::string_view()), bit(31));
}

TEST(PinyinRecord, StoresAlternativesOnlyWhenBothExist) {
  matcher::PinyinIndex py;
  py.has_cjk = true;
  py.initials = "yy";
  py.full = "yin yue";
  EXPECT_EQ(pinyin_record(py), std::string("yy\0yin yue", 10));
  py.alt_initials = "yl";
  EXPECT_EQ(pinyin_record(py), std::string("yy\0yin yue", 10));
  py.alt_full = "yin le";
  EXPECT_EQ(pinyin_record(py), std::string("yy\0yin yue\x1Fyl\0yin le", 20));
}

TEST(Extension, TakesTheTextAfterTheLastDot) {
  const std::pair<const char*, const char*> cases[] = {
      {".bashrc", ""},                          // the only dot is the first character
      {"archive.tar.GZ", "gz"},                 // after the last dot, A-Z lowered
      {"a.0123456789abcdef", "0123456789abcdef"},  // 16 bytes
      {"a.0123456789abcdefg", ""},              // 17 bytes
      {"trailing.", ""},
      {"noext", ""},
      {"x.Ä", "Ä"},  // only ASCII letters are lowered
  };
  for (auto [name, ext] : cases) EXPECT_EQ(extension_of(name), ext) << name;
}

TEST(NameHash, IsXxh3OfTheTextOptionallyLowerCased) {
  EXPECT_EQ(name_hash("", false), 0x2D06800538D394C2ull);
  EXPECT_EQ(name_hash("/Users/Me/Ä.txt", false), XXH3_64bits("/Users/Me/Ä.txt", std::strlen("/Users/Me/Ä.txt")));
  EXPECT_EQ(name_hash("/Users/Me/Ä.txt", true), name_hash("/users/me/ä.txt", false));
  EXPECT_NE(name_hash("/Users/Me/Ä.txt", false), name_hash("/users/me/ä.txt", false));
}

// The order the file stores path hashes in, by plain comparison.
std::vector<PathHashRecord> hashes_in_stored_order(std::vector<PathHashRecord> v) {
  std::sort(v.begin(), v.end(), [](const PathHashRecord& a, const PathHashRecord& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.entry < b.entry;
  });
  return v;
}

TEST(PathHashOrder, ByHashThenEntryWhateverTheInput) {
  std::mt19937_64 rng(46);
  auto spread = [&](std::size_t n) {
    std::vector<PathHashRecord> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = {rng(), static_cast<std::uint32_t>(i)};
    return v;
  };
  struct Case {
    const char* what;
    std::vector<PathHashRecord> records;
  };
  std::vector<Case> cases;
  cases.push_back({"empty", {}});
  cases.push_back({"one", {{7, 0}}});
  cases.push_back({"few, reversed", {{3, 2}, {2, 1}, {1, 0}}});
  cases.push_back({"spread, as a scan makes them", spread(200'000)});
  {
    // Equal hashes with their entries shuffled, and hashes alike in their top bits only.
    std::vector<PathHashRecord> v = spread(50'000);
    for (std::size_t i = 0; i < v.size(); i += 3) v[i].hash = 0xABCD'0000'0000'0000ULL | (i % 7);
    for (std::size_t i = 1; i < v.size(); i += 5) v[i].hash = 42;
    std::shuffle(v.begin(), v.end(), rng);
    cases.push_back({"clustered, shuffled", std::move(v)});
  }
  {
    std::vector<PathHashRecord> v = spread(10'000);
    for (std::size_t i = 0; i < v.size(); ++i) v[i].hash = i % 2 ? 0 : UINT64_MAX;
    std::shuffle(v.begin(), v.end(), rng);
    cases.push_back({"only the extremes", std::move(v)});
  }
  {
    std::vector<PathHashRecord> v = spread(30'000);
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) { return a.hash > b.hash; });
    cases.push_back({"descending", std::move(v)});
  }
  cases.push_back({"already ordered", hashes_in_stored_order(spread(20'000))});
  for (Case& c : cases) {
    const std::vector<PathHashRecord> want = hashes_in_stored_order(c.records);
    sort_path_hashes(c.records.data(), c.records.size());
    EXPECT_TRUE(c.records == want) << c.what;
  }
}

// A full scan derives its entries without masks and works the masks out
// from the stored name and pinyin record when it writes them: both must
// give what derive_entry gives.
TEST(DeriveEntry, WithoutTheMaskTheRestIsTheSameAndTheRecordGivesTheMask) {
  const char* const names[] = {
      "plain.txt", "", ".hidden", "README", "中文", "会议记录 2020.pdf", "报告_v8.key", "年度总结_v3.xlsx",
      "银行行长.doc",     // polyphones: alternatives stored
      "绿色女孩",         // u-umlaut readings
      "AB中CD", "x中y文z", "中 文", "中-文.md", "9中9", "中\xF0\x9F\x98\x80文",  // a character of two UTF-16 units
      "caf\xC3\xA9 中",  // accented, composed
      "cafe\xCC\x81 中",  // accented, decomposed
      "\xE3\x81\x82",    // kana: no ideograph
      "\xE4\xB8",         // cut short
      "mIxEd中Case", "a1b2中c3", "中.TAR.GZ",
  };
  for (const char* name : names) {
    for (const bool dir : {false, true}) {
      const DerivedEntry full = derive_entry(name, dir, false, false, false);
      const DerivedEntry lean = derive_entry_unmasked(name, dir, false, false, false);
      EXPECT_EQ(lean.flags, full.flags) << name;
      EXPECT_EQ(lean.ext, full.ext) << name;
      EXPECT_EQ(lean.pinyin, full.pinyin) << name;
      EXPECT_EQ(lean.mask, 0u) << name;
      EXPECT_EQ(name_char_mask(kv::text::nfc(name), full.pinyin), full.mask) << name;
    }
  }
  // The cases above reach the alternatives.
  EXPECT_NE(derive_entry("银行行长.doc", false, false, false, false).pinyin.find(kPinyinAltSeparator), std::string::npos);
}

TEST(IndexBuilder, DerivesFlagsAndExtensionsPerEntryKind) {
  IndexBuilder b(false);
  b.push_entry("/r", "/r", kNoParent, true, false, false, false, 0);
  b.push_entry("Photos Library.photoslibrary", "/r/Photos Library.photoslibrary", 0, true, true, false, false, 0);
  b.push_entry("my.folder", "/r/my.folder", 0, true, false, false, false, 0);
  b.push_entry("a.PDF", "/r/a.PDF", 0, false, false, true, true, 0);
  b.push_entry(".hidden.pdf", "/r/.hidden.pdf", 0, false, false, false, false, 0);
  const IndexData d = b.finish({}, 0, 0);
  EXPECT_EQ(d.flags, (std::vector<std::uint8_t>{kFlagDir, kFlagDir | kFlagPackage, kFlagDir,
                                                kFlagDataless | kFlagBuild, kFlagHidden}));
  // photoslibrary is id 1, pdf id 2 and shared; an ordinary folder has none.
  EXPECT_EQ(d.ext_ids, (std::vector<std::uint16_t>{0, 1, 0, 2, 2}));
  EXPECT_EQ(d.ext_dict, std::string("\0photoslibrary\0pdf\0", 19));
  EXPECT_EQ(d.ext_count, 3);
  EXPECT_EQ(d.dir_entries, (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(d.dir_ends, (std::vector<std::uint32_t>{1, 2, 3}));  // provisional: index + 1
}

TEST(IndexBuilder, StopsAddingExtensionsAtTheDictionaryLimit) {
  IndexBuilder b(false);
  for (int i = 0; i < 65536; ++i) {
    const std::string name = "f." + std::to_string(100000 + i);
    b.push_entry(name, "/" + name, kNoParent, false, false, false, false, 0);
  }
  b.push_entry("g.100000", "/g.100000", kNoParent, false, false, false, false, 0);
  const IndexData d = b.finish({}, 0, 0);
  EXPECT_EQ(d.ext_count, 65535);
  EXPECT_EQ(d.ext_ids[0], 1);
  EXPECT_EQ(d.ext_ids[65533], 65534);
  EXPECT_EQ(d.ext_ids[65534], 0);  // the 65,535th distinct extension finds no room
  EXPECT_EQ(d.ext_ids[65535], 0);
  EXPECT_EQ(d.ext_ids[65536], 1);  // a known extension keeps its id

  TempDir dir;
  const std::string path = dir / "file_index.bin";
  ASSERT_TRUE(write_index_file(path, d).ok());
  auto ix = MmapIndex::open_and_verify_header(path);
  ASSERT_TRUE(ix.ok()) << ix.error().message();
  EXPECT_EQ((*ix)->extension_names()->size(), 65535u);
  EXPECT_EQ((*ix)->extension(65533), "165533");
}

// ---------------------------------------------------------------------------

class WrittenIndex : public ::testing::Test {
 protected:
  TempDir dir;
  std::string path = dir / "index/file_index.bin";
};

TEST_F(WrittenIndex, RoundTripsAHandBuiltTreeWithChineseNames) {
  const IndexData data = test::sample_index();
  auto written = write_index_file(path, data);
  ASSERT_TRUE(written.ok()) << written.error().message();
  auto opened = MmapIndex::open_and_verify_full(path);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  const MmapIndex& ix = **opened;
  EXPECT_EQ(ix.header(), *written);
  EXPECT_TRUE(verify_full_file(ix));

  const auto entries = test::sample_entries();
  ASSERT_EQ(ix.entry_count(), entries.size());
  EXPECT_EQ(ix.header().dir_count, 5u);
  EXPECT_EQ(ix.header().checkpoint_count, 2);
  EXPECT_EQ(ix.header().checkpoints[0], test::sample_checkpoints().slots[0]);
  EXPECT_EQ(ix.header().os_hash_low, 0x1111u);
  EXPECT_EQ(ix.header().os_hash_high, 0x2222u);
  EXPECT_EQ(ix.header().flags, kHeaderFlagU64Masks);

  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  int pinyin_entries = 0;
  for (std::uint32_t i = 0; i < entries.size(); ++i) {
    const auto& e = entries[i];
    SCOPED_TRACE(e.path);
    EXPECT_EQ(ix.name(i), e.name);
    EXPECT_EQ(reconstruct_path(ix, i), e.path);
    EXPECT_EQ(ix.parent(i), e.parent);
    EXPECT_EQ(ix.mtime(i), e.mtime);
    EXPECT_EQ(ix.is_dir(i), e.is_dir);
    if (e.is_dir)
      EXPECT_EQ(dir_subtree_end(ix, i), e.subtree_end);
    else
      EXPECT_EQ(dir_subtree_end(ix, i), std::nullopt);

    const auto py = matcher::PinyinIndex::build(e.name);
    EXPECT_EQ((ix.flags(i) & kFlagPinyin) != 0, py.has_cjk);
    EXPECT_EQ(ix.mask(i), name_char_mask(e.name, &py));
    if (py.has_cjk) {
      ++pinyin_entries;
      EXPECT_EQ(ix.pinyin_record_of(i), pinyin_record(py));
    } else {
      EXPECT_EQ(ix.pinyin_record_of(i), "");
    }
    EXPECT_EQ(ix.extension(i), (!e.is_dir || e.is_package) ? extension_of(e.name) : "");

    auto hits = pread_lookup_all(fd, ix.header().sections[kSecPathHashes].offset,
                                 ix.header().sections[kSecPathHashes].length, name_hash(e.path, false));
    ASSERT_TRUE(hits.ok());
    EXPECT_EQ(*hits, std::vector<std::uint32_t>{i});
  }
  ::close(fd);
  EXPECT_EQ(ix.pinyin_count(), static_cast<std::uint32_t>(pinyin_entries));
  EXPECT_EQ(pinyin_entries, 4);  // 文档, 报告.PDF, 音乐, 乐.mp3
  EXPECT_EQ(ix.flags(5), kFlagDir | kFlagPackage);
  EXPECT_EQ(ix.flags(4), kFlagHidden);
  EXPECT_EQ(ix.flags(9), kFlagBuild);
  EXPECT_EQ(ix.extension(2), "pdf");
  // 乐 has two readings, so its record carries the alternative spellings.
  EXPECT_NE(ix.pinyin_record_of(7).find(kPinyinAltSeparator), std::string_view::npos);
}

TEST_F(WrittenIndex, LaysOutHeaderAndSectionsAtFixedOffsets) {
  ASSERT_TRUE(write_index_file(path, test::sample_index(true)).ok());
  const std::string raw = test::read_file(path);
  auto u32 = [&](std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, raw.data() + at, 4);
    return v;
  };
  auto u64 = [&](std::size_t at) {
    std::uint64_t v;
    std::memcpy(&v, raw.data() + at, 8);
    return v;
  };
  EXPECT_EQ(raw.substr(0, 8), "QVXIDX03");
  EXPECT_EQ(u32(0x08), 5u);
  EXPECT_EQ(u32(0x0C), 3u);  // u64 masks | lower-cased hashes
  EXPECT_EQ(u64(0x10), raw.size());
  EXPECT_EQ(u32(0x18), 10u);
  EXPECT_EQ(u32(0x1C), 5u);
  EXPECT_EQ(u32(0x20), 4u);
  EXPECT_EQ(u64(0x28 + 16), 0x0102030405060708ull);
  EXPECT_EQ(u64(0xA0), XXH3_64bits(raw.data() + 512, raw.size() - 512));
  std::string header = raw.substr(0, 512);
  std::memset(header.data() + 0x98, 0, 8);
  EXPECT_EQ(u64(0x98), XXH3_64bits(header.data(), 512));

  std::uint64_t expected_pos = 512;
  for (std::size_t s = 0; s < 16; ++s) {
    const std::uint64_t off = u64(0xA8 + 16 * s), len = u64(0xA8 + 16 * s + 8);
    if (s >= 15) {
      EXPECT_EQ(off, 0u);
      EXPECT_EQ(len, 0u);
      continue;
    }
    expected_pos = (expected_pos + 7) / 8 * 8;
    EXPECT_EQ(off, expected_pos) << "section " << s;
    expected_pos = off + len;
  }
  EXPECT_EQ(expected_pos, raw.size());  // the file ends with section 14
  EXPECT_EQ(raw.substr(0x1A8, 88), std::string(88, '\0'));

  // Section 13 holds {hash, entry, 0} sorted by hash, hashed over lower-cased paths.
  const std::uint64_t s13 = u64(0xA8 + 16 * 13);
  std::uint64_t prev = 0;
  for (std::uint32_t i = 0; i < 10; ++i) {
    const std::uint64_t h = u64(s13 + 16 * i);
    EXPECT_GE(h, prev);
    prev = h;
    const std::uint32_t entry = u32(s13 + 16 * i + 8);
    EXPECT_EQ(h, name_hash(test::sample_entries()[entry].path, true));
    EXPECT_EQ(u32(s13 + 16 * i + 12), 0u);
  }
}

TEST_F(WrittenIndex, ZeroEntryIndexIsValid) {
  IndexData empty = IndexBuilder(true).finish({}, 0, 0);
  auto written = write_index_file(path, empty);
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_EQ(written->sections[kSecNameOffsets].length, 4u);
  EXPECT_EQ(written->sections[kSecPinyinOffsets].length, 4u);
  EXPECT_EQ(written->sections[kSecExtDict].length, 1u);
  EXPECT_EQ(written->ext_count, 1);
  auto ix = MmapIndex::open_and_verify_full(path);
  ASSERT_TRUE(ix.ok()) << ix.error().message();
  EXPECT_EQ((*ix)->entry_count(), 0u);
  EXPECT_EQ(reconstruct_path(**ix, 0), "");
  EXPECT_EQ(dir_subtree_end(**ix, 0), std::nullopt);
  EXPECT_EQ((*ix)->extension_names()->size(), 1u);
}

// The body goes out in large pieces, the first one short by the header; a
// body of several pieces must read back byte for byte.
TEST_F(WrittenIndex, ABodyOfManyWritePiecesReadsBackWhole) {
  IndexBuilder b(false);
  b.push_entry("/r", "/r", kNoParent, true, false, false, false, 0);
  constexpr std::uint32_t kFiles = 120000;
  for (std::uint32_t i = 0; i < kFiles; ++i) {
    const std::string name = "report-" + std::to_string(i * 7919u % 1000003u) + ".txt";
    b.push_entry(name, "/r/" + name, 0, false, false, false, false, 1700000000u + i);
  }
  auto written = write_index_file(path, b.finish({}, 0, 0));
  ASSERT_TRUE(written.ok()) << written.error().message();
  EXPECT_GT(written->file_len, std::uint64_t{6} << 20);
  auto opened = MmapIndex::open_and_verify_full(path);
  ASSERT_TRUE(opened.ok()) << opened.error().message();
  const MmapIndex& ix = **opened;
  ASSERT_EQ(ix.entry_count(), kFiles + 1);
  for (std::uint32_t i = 0; i < kFiles; i += 997) {
    const std::uint32_t e = i + 1;
    EXPECT_EQ(ix.name(e), "report-" + std::to_string(i * 7919u % 1000003u) + ".txt");
    EXPECT_EQ(ix.parent(e), 0u);
    EXPECT_EQ(ix.mtime(e), 1700000000u + i);
  }
  EXPECT_EQ(ix.mtime(kFiles), 1700000000u + kFiles - 1);
}

TEST_F(WrittenIndex, FailedWriteLeavesThePreviousFile) {
  ASSERT_TRUE(write_index_file(path, test::sample_index()).ok());
  const std::string before = test::read_file(path);
  // A folder in the temporary file's place cannot be replaced.
  const std::string tmp = temp_path_for(path).string();
  EXPECT_EQ(tmp, dir / "index/file_index.bin.tmp");
  std::filesystem::create_directories(tmp + "/x");
  auto r = write_index_file(path, IndexBuilder(false).finish({}, 0, 0));
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, IoError::Kind::Os);
  EXPECT_EQ(test::read_file(path), before);
}

// A write asked to stop ends at its next piece, wherever it is: the stored
// file stays byte for byte what it was (or absent), nothing temporary is left,
// and the previous index still opens whole.
TEST_F(WrittenIndex, AStoppedWriteLeavesThePreviousFileAndNoTemporaryFile) {
  constexpr std::size_t kPiece = 64 << 10;
  struct Case {
    const char* name;
    bool previous;
    std::size_t stop_section;  // the stop comes while this section is written ...
    std::size_t stop_after;    // ... after this many of its bytes; kNever: before the write
    std::size_t big_section;   // holds 8 MiB, several of the writer's buffers
  };
  constexpr std::size_t kNever = SIZE_MAX;
  const Case cases[] = {
      {"before the write", true, 0, kNever, kSecNames},
      {"between two sections", true, kSecExtIds, 8, kSecNames},
      {"inside a large section", true, kSecNames, 1 << 20, kSecNames},
      {"after the last section, before the fsync", true, kSecRawNames, 16, kSecNames},
      {"inside a large section, with no previous file", false, kSecNames, 1 << 20, kSecNames},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir / "index");
    std::string before;
    if (c.previous) {
      ASSERT_TRUE(write_index_file(path, test::sample_index()).ok());
      before = test::read_file(path);
    }
    IndexShape shape;
    shape.entry_count = 1;
    for (std::size_t i = 0; i < kUsedSections; ++i) shape.lengths[i] = i == c.big_section ? 8 << 20 : 16;
    StopFlag stop{c.stop_after == kNever};
    std::vector<std::size_t> asked;
    std::size_t written_after_stop = 0;
    auto r = write_index_sections(
        path, shape,
        [&](std::size_t section, SectionSink& out) {
          asked.push_back(section);
          const std::vector<char> piece(kPiece, 'x');
          for (std::size_t done = 0; done < shape.lengths[section];) {
            const std::size_t n = std::min<std::size_t>(kPiece, shape.lengths[section] - done);
            if (stop.load()) written_after_stop += n;
            out.write(piece.data(), n);
            done += n;
            if (section == c.stop_section && done >= c.stop_after) stop.store(true);
          }
        },
        &stop);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().is_stopped()) << r.error().message();
    // The write heard the stop at its next buffer or section, not at the end.
    if (c.stop_after == kNever) {
      EXPECT_TRUE(asked.empty());
    }
    if (c.stop_section < kSecRawNames) {
      EXPECT_LE(asked.size(), c.stop_section + 1) << testing::PrintToString(asked);
    }
    EXPECT_LE(written_after_stop, std::size_t{2} << 20);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp_path_for(path))));
    if (c.previous) {
      EXPECT_EQ(test::read_file(path), before);
      EXPECT_TRUE(MmapIndex::open_and_verify_full(path).ok());
    } else {
      EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(path)));
    }
  }
}

// A write left behind by a stop may come back after a later write took the
// temporary name: it removes only its own file.
TEST_F(WrittenIndex, AStoppedWriteRemovesOnlyItsOwnTemporaryFile) {
  IndexShape shape;
  shape.entry_count = 1;
  for (std::size_t i = 0; i < kUsedSections; ++i) shape.lengths[i] = 8;
  StopFlag stop{false};
  const std::string tmp = temp_path_for(path).string();
  auto r = write_index_sections(
      path, shape,
      [&](std::size_t section, SectionSink& out) {
        if (section == kSecNames) {
          // What a later write does with a stale temporary file.
          ASSERT_EQ(::unlink(tmp.c_str()), 0);
          test::write_file(tmp, "the later write's");
          stop.store(true);
        }
        out.write("12345678", 8);
      },
      &stop);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is_stopped());
  EXPECT_EQ(test::read_file(tmp), "the later write's");
}

TEST_F(WrittenIndex, NeverFollowsALinkInTheTemporaryFilesPlace) {
  const std::string victim = dir / "victim";
  test::write_file(victim, "keep");
  std::filesystem::create_directories(dir / "index");
  std::filesystem::create_symlink(victim, temp_path_for(path));
  ASSERT_TRUE(write_index_file(path, test::sample_index()).ok());
  EXPECT_EQ(test::read_file(victim), "keep");
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(temp_path_for(path))));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WrittenIndex, RejectsColumnsThatDisagree) {
  IndexData d = test::sample_index();
  d.parents.pop_back();
  auto r = write_index_file(path, d);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, IoError::Kind::InvalidInput);
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace kv::file_index
