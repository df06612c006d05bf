#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "kv/storage/state_db.h"
#include "test_support.h"

using namespace kv::storage;
using namespace kv::storage::testing;

namespace {


class ClipboardTest : public ::testing::Test {
 protected:
  TempDir tmp;
  ScopedEnv home{"HOME", tmp.path().c_str()};
  std::string dir = tmp / "data";
  StateDb db = StateDb::open_with_locale(dir, true, [] { return kT; });
  std::string images = dir + "/clipboard_images";

  void SetUp() override { kv::fs::create_dirs(images); }

  std::string image_file(const std::string& name) {
    std::string p = images + "/" + name;
    write_file(p, "png");
    return p;
  }
  static std::vector<std::string> contents(const std::vector<kv::ClipboardHistoryItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(i.content);
    return out;
  }
};

}  // namespace

TEST(ClipboardKey, FixedValues) {
  EXPECT_EQ(clipboard_text_key("abc"), "e71fa2190541574b3a7c456798dccfe9:3");
  EXPECT_EQ(clipboard_text_key(""), "cbf29ce4842223256f682616bae3641a:0");
}

TEST_F(ClipboardTest, RecapturingKeepsIdAndPin) {
  auto list = db.record_clipboard_text("hello", "Editor", kT, 300);
  ASSERT_EQ(list.size(), 1u);
  const auto id = list[0].id;
  db.record_clipboard_text("other", std::string_view{}, kT + 1, 300);  // no source: an empty view
  db.toggle_pin_clipboard(id, 300);
  list = db.record_clipboard_text("hello", "Terminal", kT + 5, 300);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (kv::ClipboardHistoryItem{id, "hello", "text", "", "Terminal", kT + 5, true}));

  // Blank captures store nothing.
  EXPECT_EQ(db.record_clipboard_text(" \n\t\u3000", "x", kT, 300).size(), 2u);
  EXPECT_EQ(db.record_clipboard_image("   ", "", "x", kT, 300, 30).size(), 2u);
}

TEST_F(ClipboardTest, LongTextIsCutAtACharacterBoundary) {
  std::string head(65535, 'a');
  std::string long1 = head + "中" + std::string(4462, 'b');  // 70,000 bytes; byte 65,536 splits the character
  std::string long2 = head + "中" + "different tail";
  ASSERT_EQ(long1.size(), 70000u);
  db.record_clipboard_text(long1, "", kT, 300);
  auto list = db.record_clipboard_text(long2, "", kT + 1, 300);
  ASSERT_EQ(list.size(), 1u);  // both cut to the same 65,535 bytes
  EXPECT_EQ(list[0].content, head);
}

TEST_F(ClipboardTest, LoadListsPinnedThenNewestUnpinned) {
  for (int i = 0; i < 5; ++i) db.record_clipboard_text("t" + std::to_string(i), "", kT + i, 300);
  auto all = db.load_clipboard_history(100);
  db.toggle_pin_clipboard(all.back().id, 300);  // pin the oldest, t0
  auto list = db.load_clipboard_history(2);
  EXPECT_EQ(contents(list), (std::vector<std::string>{"t0", "t4", "t3"}));
  // Same second: the later id is newer.
  db.record_clipboard_text("same-a", "", kT + 10, 300);
  db.record_clipboard_text("same-b", "", kT + 10, 300);
  EXPECT_EQ(contents(db.load_clipboard_history(2)), (std::vector<std::string>{"t0", "same-b", "same-a"}));
  // Toggling twice restores; an unknown id changes nothing.
  auto before = db.load_clipboard_history(100);
  db.toggle_pin_clipboard(before[1].id, 300);
  EXPECT_EQ(db.toggle_pin_clipboard(before[1].id, 300), before);
  EXPECT_EQ(db.toggle_pin_clipboard(999999, 100), before);
}

TEST_F(ClipboardTest, CapturesKeepTheirLimits) {
  struct Case {
    const char* name;
    int texts;
    int images;
    bool pin_first_image;
    std::uint32_t max_items;
    std::size_t want_texts;
    std::size_t want_images;
    bool first_image_file_kept;
  };
  const Case cases[] = {
      // max 10 still keeps 20 unpinned entries
      {"texts over the floor", 25, 0, false, 10, 20, 0, true},
      {"texts within max", 25, 0, false, 300, 25, 0, true},
      // the 31st image evicts the oldest image and its file; texts stay
      {"31 images", 5, 31, false, 300, 5, 30, false},
      {"31 images, oldest pinned", 5, 31, true, 300, 5, 31, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    db.clear_clipboard_history(false, 300);
    std::int64_t t = kT;
    for (int i = 0; i < c.texts; ++i) db.record_clipboard_text("text " + std::to_string(i), "", t++, c.max_items);
    std::string first_image;
    for (int i = 0; i < c.images; ++i) {
      std::string p = image_file("img" + std::to_string(i) + ".png");
      auto list = db.record_clipboard_image(p, "{\"w\":1}", "Shot", t++, c.max_items, 30);
      if (i == 0) {
        first_image = p;
        if (c.pin_first_image) db.toggle_pin_clipboard(list[0].id, c.max_items);
      }
    }
    std::size_t texts = 0, images = 0;
    for (const auto& item : db.load_clipboard_history(10000)) (item.content_type == "image" ? images : texts)++;
    EXPECT_EQ(texts, c.want_texts);
    EXPECT_EQ(images, c.want_images);
    if (!first_image.empty()) {
      EXPECT_EQ(exists(first_image), c.first_image_file_kept);
    }
  }
}

TEST_F(ClipboardTest, TextCapturePrunesOldImagesWithTheirFiles) {
  std::string old = image_file("old.png");
  db.record_clipboard_image(old, "", "", kT, 300, 30);
  for (int i = 0; i < 20; ++i) db.record_clipboard_text("t" + std::to_string(i), "", kT + 1 + i, 20);
  auto list = db.load_clipboard_history(1000);
  EXPECT_EQ(list.size(), 20u);
  for (const auto& item : list) EXPECT_EQ(item.content_type, "text");
  EXPECT_FALSE(exists(old));
}

TEST_F(ClipboardTest, DeleteAndClearRemoveOnlyTheirImageFiles) {
  std::string a = image_file("a.png"), b = image_file("b.png"), c = image_file("c.png");
  db.record_clipboard_image(a, "", "", kT, 300, 30);
  db.record_clipboard_image(b, "", "", kT + 1, 300, 30);
  auto list = db.record_clipboard_image(c, "", "", kT + 2, 300, 30);
  auto text = db.record_clipboard_text("words", "", kT + 3, 300);
  db.toggle_pin_clipboard(list[2].id, 300);  // pin a

  db.delete_clipboard_item(text[0].id, 300);  // a text: no file involved
  EXPECT_TRUE(exists(a) && exists(b) && exists(c));
  db.delete_clipboard_item(list[0].id, 300);  // c
  EXPECT_FALSE(exists(c));

  list = db.clear_clipboard_history(true, 300);
  EXPECT_EQ(contents(list), std::vector<std::string>{a});
  EXPECT_TRUE(exists(a));
  EXPECT_FALSE(exists(b));
  EXPECT_TRUE(db.clear_clipboard_history(false, 300).empty());
  EXPECT_FALSE(exists(a));
}

TEST_F(ClipboardTest, FilesAreDeletedOnlyInsideTheImagesFolder) {
  kv::fs::create_dirs(tmp / "outside");
  kv::fs::create_dirs(dir + "/clipboard_images_evil");
  write_file(tmp / "outside/victim.png", "keep");
  write_file(dir + "/clipboard_images_evil/x.png", "keep");
  ASSERT_EQ(::symlink((tmp / "outside/victim.png").c_str(), (images + "/link.png").c_str()), 0);
  ASSERT_EQ(::symlink((tmp / "outside").c_str(), (images + "/sub").c_str()), 0);
  ASSERT_EQ(::symlink(dir.c_str(), (tmp / "data-link").c_str()), 0);
  kv::fs::create_dirs(images + "/nested");

  struct Case {
    std::string stored;
    std::string file;  // the file that must or must not disappear
    bool deleted;
  };
  const Case cases[] = {
      {images + "/plain.png", image_file("plain.png"), true},
      {images + "//./nested/n.png", image_file("nested/n.png"), true},
      {tmp / "outside/victim.png", tmp / "outside/victim.png", false},
      {images + "/../../outside/victim.png", tmp / "outside/victim.png", false},
      {dir + "/clipboard_images_evil/x.png", dir + "/clipboard_images_evil/x.png", false},
      {images + "/link.png", tmp / "outside/victim.png", false},
      {images + "/sub/victim.png", tmp / "outside/victim.png", false},
      {images, images, false},
      {"clipboard_images/plain2.png", image_file("plain2.png"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto list = db.record_clipboard_image(c.stored, "", "", kT, 300, 30);
    db.delete_clipboard_item(list[0].id, 300);
    EXPECT_TRUE(db.load_clipboard_history(300).empty());  // the row always goes
    EXPECT_EQ(!exists(c.file), c.deleted);
  }
  EXPECT_TRUE(exists(images + "/link.png"));

  // A folder reached through a symbolic link: the stored resolved path still counts.
  StateDb via_link = StateDb::open_existing(tmp / "data-link");
  std::string f = image_file("resolved.png");
  auto list = via_link.record_clipboard_image(f, "", "", kT, 300, 30);
  via_link.delete_clipboard_item(list[0].id, 300);
  EXPECT_FALSE(exists(f));
}

TEST_F(ClipboardTest, PlainTextExport) {
  EXPECT_EQ(db.export_clipboard_plain_text(), "# Tessarin Clipboard Text Export\n\n(No text clipboard entries)\n");
  db.record_clipboard_text("first\nline two", "Notes", 100, 300);
  auto list = db.record_clipboard_text("pinned one", "", -5, 300);
  db.record_clipboard_image(image_file("i.png"), "", "", 300, 300, 30);
  db.toggle_pin_clipboard(list[1].id, 300);
  EXPECT_EQ(db.export_clipboard_plain_text(),
            "# Tessarin Clipboard Text Export\n"
            "\n--- #1 | ts=-5 | source=Unknown [PINNED] ---\npinned one\n"
            "\n--- #2 | ts=100 | source=Notes ---\nfirst\nline two\n");
}

// A refresh carries only what changed; applied to what was handed out
// before, it gives exactly what a whole read of the database gives, also
// after another connection wrote rows this one had handed out.
TEST_F(ClipboardTest, ARefreshAppliedToTheLastOneEqualsAWholeRead) {
  constexpr std::uint32_t kLimit = 20;
  std::map<std::int64_t, kv::ClipboardHistoryItem> held;
  std::vector<std::int64_t> order;
  for (auto& it : db.load_clipboard_history(kLimit)) held[it.id] = it;
  StateDb other = StateDb::open_existing(dir);
  std::int64_t t = kT;

  struct Step {
    const char* what;
    std::function<std::vector<std::int64_t>()> change;
    std::size_t rows_read_at_most;
  };
  const std::string shot = image_file("a.png");
  const Step steps[] = {
      {"first copies", [&] { for (int i = 0; i < 25; ++i) db.save_clipboard_text("copy " + std::to_string(i), "app", ++t, kLimit); return std::vector<std::int64_t>{}; }, kLimit},
      {"a new copy", [&] { return db.save_clipboard_text("fresh", "app", ++t, kLimit); }, 1},
      {"an old text copied again", [&] { return db.save_clipboard_text("copy 10", "other", ++t, kLimit); }, 1},
      {"an image", [&] { return db.save_clipboard_image(shot, "10x10", "shot", ++t, kLimit, 30); }, 1},
      // The image left 21 unpinned rows; with one pinned, the oldest comes
      // back into view and is read too.
      {"a pin", [&] { return db.save_clipboard_pin_toggle(order.at(3)); }, 2},
      {"a deletion", [&] { db.remove_clipboard_item(order.at(1)); return std::vector<std::int64_t>{}; }, 1},
      {"another program edits a row",
       [&] {
         auto st = other.connection().prepare("UPDATE clipboard_history SET source_app = 'edited' WHERE id = ?1");
         st.bind(1, order.at(0));
         st.run();
         return std::vector<std::int64_t>{};
       },
       kLimit + 2},
      {"clearing all but the pinned", [&] { db.remove_clipboard_history(true); return std::vector<std::int64_t>{}; }, 0},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    const auto written = s.change();
    StateDb::ClipboardRefresh r = db.clipboard_refresh(kLimit, written);
    EXPECT_LE(r.fresh.size(), s.rows_read_at_most);
    for (auto& it : r.fresh) held[it.id] = it;
    order = r.order;
    std::vector<kv::ClipboardHistoryItem> mirrored;
    for (std::int64_t id : order) mirrored.push_back(held.at(id));
    EXPECT_EQ(mirrored, StateDb::open_existing(dir).load_clipboard_history(kLimit));
  }
}
