// The split preview pane: what it shows for each kind of hit, its rows and
// placeholders in both languages, the 80 ms debounce, and its layout.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPlainTextEdit>

#include "kv/testing/temp_dir.h"
#include "preview_test_support.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/file_preview.h"
#include "tessarin/views/split_preview.h"
#include "views_test_app.h"

namespace tessarin {
namespace {

using kv::test_support::TempDir;
using splitpreview::Body;
using splitpreview::Context;
using splitpreview::FileAttributes;
using splitpreview::Row;
using testing::makeHit;

const QString kDash = QStringLiteral("—");

Context context(bool english, std::function<FileAttributes(const std::string&)> attrs = {}) {
  Context c;
  c.english = english;
  c.locale = english ? QLocale(QLocale::English, QLocale::UnitedStates) : QLocale(QLocale::Chinese, QLocale::China);
  c.home = "/home/ann";
  c.attributes = attrs ? std::move(attrs) : [](const std::string&) { return FileAttributes{}; };
  return c;
}

FileAttributes fileOf(std::int64_t size) {
  FileAttributes a;
  a.exists = a.readable = true;
  a.size = size;
  a.modified = QDateTime(QDate(2024, 3, 5), QTime(14, 7));
  return a;
}

std::vector<QString> values(const std::vector<Row>& rows) {
  std::vector<QString> out;
  for (const auto& r : rows) out.push_back(r.value);
  return out;
}

TEST(SplitPreviewContent, NoSelection) {
  for (bool en : {true, false}) {
    const auto c = splitpreview::paneContent(nullptr, context(en));
    EXPECT_EQ(c.headerTitle, en ? "Preview" : QStringLiteral("预览"));
    EXPECT_TRUE(c.kindLabel.isEmpty());
    EXPECT_FALSE(c.revealShown);  // the buttons stay as they are
    EXPECT_EQ(c.body, Body::placeholder);
    EXPECT_EQ(c.placeholderSymbol, "doc.text.magnifyingglass");
    EXPECT_EQ(c.placeholderText, en ? "Select an item to preview" : QStringLiteral("选择条目以查看详情"));
    EXPECT_EQ(values(c.rows), (std::vector<QString>{kDash, kDash, kDash, kDash}));
    EXPECT_EQ(c.rows[3].key, en ? "Path" : QStringLiteral("位置"));
  }
}

TEST(SplitPreviewContent, FileHits) {
  const auto present = [](const std::string& p) {
    if (p.ends_with("/Projects")) {
      FileAttributes a = fileOf(0);
      a.isFolder = true;
      a.size.reset();
      return a;
    }
    return p.find("gone") == std::string::npos ? fileOf(1'500'000) : FileAttributes{};
  };
  const Context en = context(true, present);

  const SearchHit report = makeHit(HitKind::file, "Report", "", "/home/ann/Docs/Report.pdf");
  auto c = splitpreview::paneContent(&report, en);
  EXPECT_EQ(c.body, Body::file);
  EXPECT_EQ(c.filePath, "/home/ann/Docs/Report.pdf");
  EXPECT_EQ(c.kindLabel, "Preview");
  EXPECT_EQ(c.revealShown, true);
  EXPECT_EQ(values(c.rows),
            (std::vector<QString>{"PDF Document", "1.5 MB", "3/5/2024 2:07 PM", "~/Docs/Report.pdf"}));

  const SearchHit gone = makeHit(HitKind::file, "Old", "", "/home/annex/gone.key");
  c = splitpreview::paneContent(&gone, en);
  EXPECT_EQ(c.body, Body::placeholder);
  EXPECT_EQ(c.kindLabel, "Missing");
  EXPECT_EQ(c.placeholderSymbol, "exclamationmark.triangle");
  EXPECT_EQ(c.placeholderText, "File not found or moved");
  // Only a whole home-folder component becomes "~".
  EXPECT_EQ(values(c.rows), (std::vector<QString>{"KEY Document", kDash, kDash, "/home/annex/gone.key"}));

  const SearchHit folder = makeHit(HitKind::directory, "Projects", "", "/home/ann/Projects");
  c = splitpreview::paneContent(&folder, context(false, present));
  EXPECT_EQ(c.kindLabel, QStringLiteral("文件夹"));
  EXPECT_EQ(c.rows[0].value, QStringLiteral("文件夹"));
  EXPECT_EQ(c.rows[1].value, QStringLiteral("文件夹"));
  EXPECT_EQ(c.rows[3].value, "~/Projects");

  SearchHit cloud = makeHit(HitKind::file, "Big", "", "/srv/big.mov");
  cloud.isDatalessIcloud = true;
  c = splitpreview::paneContent(&cloud, en);
  EXPECT_EQ(c.body, Body::placeholder);
  EXPECT_EQ(c.placeholderSymbol, "icloud.and.arrow.down");
  EXPECT_EQ(c.rows[1].value, "Cloud only");
  EXPECT_TRUE(c.filePath.empty());

  // An image clip is shown as its file.
  const SearchHit clip = makeHit(HitKind::clipboardItem, "Image", "", "img:/data/clipboard_images/7.png");
  c = splitpreview::paneContent(&clip, en);
  EXPECT_EQ(c.body, Body::file);
  EXPECT_EQ(c.filePath, "/data/clipboard_images/7.png");
  EXPECT_EQ(c.revealShown, true);
  EXPECT_EQ(c.rows[0].value, "PNG Document");
}

TEST(SplitPreviewContent, OtherHitsByKind) {
  struct Case {
    SearchHit hit;
    bool english;
    const char* kind;
    const char* text;
    std::vector<const char*> rows;
    bool reveal;
  };
  const Case cases[] = {
      {makeHit(HitKind::calculator, "14", "2+3*4", "14"), true, "Calc", "2+3*4\n\n=  14",
       {"Calculator", "14", "Press Tab to insert", "2+3*4"}, false},
      {makeHit(HitKind::calculator, "14", "2+3*4", "14"), false, "计算", "2+3*4\n\n=  14",
       {"计算与换算", "14", "按 Tab 填入结果", "2+3*4"}, false},
      // Twelve user-perceived characters, one of them two code points.
      {makeHit(HitKind::clipboardItem, "t", "Terminal", "hello wo\u0301rld!", true), true, "Clipboard",
       "hello wo\u0301rld!", {"Text", "12 chars", "Pinned", "Terminal"}, false},
      {makeHit(HitKind::clipboardItem, "t", "Terminal", "hello wo\u0301rld!"), false, "剪贴板", "hello wo\u0301rld!",
       {"文本", "12 字符", "历史记录", "Terminal"}, false},
      {makeHit(HitKind::contentMatch, "main.cpp", "int main()", "/src/main.cpp:12"), true, "Match", "int main()",
       {"Content Match", "main.cpp", "Press ↵ to jump to line", "/src/main.cpp:12"}, true},
      {makeHit(HitKind::browserTab, "Docs", "Firefox", "https://a.example"), true, "Tab", "Docs\n\nhttps://a.example",
       {"Open Tab", "Firefox", "Ctrl+Shift+C Copy URL", "https://a.example"}, false},
      {makeHit(HitKind::browserBookmark, "Docs", "Chromium", "https://b.example"), false, "书签",
       "Docs\n\nhttps://b.example", {"浏览器书签", "Chromium", "Ctrl+Shift+C 复制链接", "https://b.example"}, false},
      {makeHit(HitKind::snippet, "sig", "mail signature", "Best, Ann"), true, "Snippet", "Best, Ann",
       {"Snippet", "{date} / {time} / {uuid} / {clipboard}", "mail signature", "Press ↵ to expand"}, false},
      {makeHit(HitKind::ideProject, "kelvane", "~/src/kelvane", "code|/home/ann/src/kelvane"), true, "Project",
       "kelvane\n\n~/src/kelvane", {"Project", "Press ↵ to open", "Ctrl+↵ Show in Folder", "~/src/kelvane"}, true},
      {makeHit(HitKind::app, "Files", "Running", "/usr/share/applications/org.gnome.Nautilus.desktop", true), true,
       "Info", "Files\n\nRunning", {"Item", "Running", "Running", "/usr/share/applications/org.gnome.Nautilus.desktop"},
       true},
      {makeHit(HitKind::systemCommand, "Lock Screen", "Lock now", "cmd:lock"), false, "详情", "Lock Screen\n\nLock now",
       {"项目", "就绪", "Lock now", "cmd:lock"}, false},
  };
  for (const auto& c : cases) {
    const auto got = splitpreview::paneContent(&c.hit, context(c.english));
    SCOPED_TRACE(c.kind);
    EXPECT_EQ(got.body, Body::text);
    EXPECT_EQ(got.kindLabel, QString::fromUtf8(c.kind));
    EXPECT_EQ(got.text, QString::fromUtf8(c.text));
    ASSERT_EQ(got.rows.size(), c.rows.size());
    for (std::size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(got.rows[i].value, QString::fromUtf8(c.rows[i]));
    EXPECT_EQ(got.revealShown, c.reveal);
  }
}

TEST(SplitPreviewLayout, ButtonsCardsAndContentBox) {
  auto L = splitpreview::layoutPane(360, 500, true, 40);
  EXPECT_EQ(L.primary, (Frame{12, 10, 108, 24}));
  EXPECT_EQ(L.secondary, (Frame{126, 10, 108, 24}));
  EXPECT_EQ(L.copy, (Frame{240, 10, 108, 24}));
  EXPECT_EQ(L.metaCard, (Frame{12, 44, 336, 124}));
  EXPECT_EQ(L.meta.header, (Frame{12, 102, 312, 14}));
  EXPECT_EQ(L.meta.keys[0], (Frame{12, 78, 56, 15}));
  EXPECT_EQ(L.meta.values[3], (Frame{70, 6, 254, 15}));
  EXPECT_EQ(L.meta.dividers[3], (Frame{12, 25, 312, 1}));
  EXPECT_EQ(L.previewCard, (Frame{12, 178, 336, 310}));
  EXPECT_EQ(L.kindLabel, (Frame{284, 286, 40, 16}));
  EXPECT_EQ(L.headerTitle, (Frame{12, 286, 268, 17}));
  EXPECT_EQ(L.headerDivider, (Frame{10, 278, 316, 1}));
  EXPECT_EQ(L.contentBox, (Frame{6, 6, 324, 266}));
  EXPECT_EQ(L.placeholderIcon, (Frame{151, 145, 34, 34}));
  EXPECT_EQ(L.placeholderLabel, (Frame{16, 93, 304, 46}));

  L = splitpreview::layoutPane(360, 500, false, 40);
  EXPECT_EQ(L.primary, (Frame{12, 10, 165, 24}));
  EXPECT_EQ(L.copy, (Frame{183, 10, 165, 24}));
  // A short pane keeps its minimum card and box.
  L = splitpreview::layoutPane(100, 100, false, 0);
  EXPECT_EQ(L.previewCard, (Frame{12, 178, 120, 80}));
  EXPECT_EQ(L.contentBox, (Frame{6, 6, 108, 36}));
}

struct PaneFixture : ::testing::Test {
  PaneFixture() {
    testing::viewsApp();
    pane = std::make_unique<SplitPreviewContainerView>(dispatcher, [this] { return english; }, "/home/ann");
    pane->resize(360, 500);
    pane->show();
    pane->attributeReader = [this](const std::string& p) {
      reads.push_back(p);
      return splitpreview::readFileAttributes(p);
    };
  }
  testing::AwaitableDispatcher dispatcher;
  bool english = true;
  std::unique_ptr<SplitPreviewContainerView> pane;
  std::vector<std::string> reads;
  TempDir tmp{"kv-split"};
};

TEST_F(PaneFixture, ThreeQuickSelectionChangesRenderOnlyTheLast) {
  for (const char* name : {"a.txt", "b.txt", "c.txt"}) {
    testing::writeFile(tmp / name, name);
    const SearchHit h = makeHit(HitKind::file, name, "", tmp / name);
    pane->scheduleUpdate(&h);
    dispatcher.fake.advance(30);
  }
  // Nothing renders while the changes keep coming, nor 79 ms after the last.
  EXPECT_TRUE(reads.empty());
  dispatcher.fake.advance(49);
  EXPECT_TRUE(reads.empty());
  EXPECT_TRUE(pane->hasPendingUpdate());
  dispatcher.fake.advance(1);
  EXPECT_EQ(reads, std::vector<std::string>{tmp / "c.txt"});
  EXPECT_EQ(pane->previewHeaderTitle->text(), "c.txt");
  ASSERT_TRUE(pane->qlView);
  EXPECT_EQ(pane->qlView->path(), tmp / "c.txt");
  dispatcher.fake.advance(500);
  EXPECT_EQ(reads.size(), 1u);
}

TEST_F(PaneFixture, CancelDropsThePendingUpdateAndThePreviewer) {
  testing::writeFile(tmp / "a.txt", "a");
  const SearchHit h = makeHit(HitKind::file, "a", "", tmp / "a.txt");
  pane->showPreview(&h);
  ASSERT_TRUE(pane->qlView);
  pane->scheduleUpdate(nullptr);
  pane->cancelPreview();
  EXPECT_FALSE(pane->qlView);
  EXPECT_FALSE(pane->hasPendingUpdate());
  dispatcher.fake.advance(200);
  EXPECT_EQ(pane->previewHeaderTitle->text(), "a");
}

TEST_F(PaneFixture, PlaceholderTextBodyAndButtons) {
  pane->showPreview(nullptr);
  EXPECT_FALSE(pane->placeholderLabel->isHidden());
  EXPECT_EQ(pane->placeholderText(), "Select an item to preview");
  EXPECT_FALSE(pane->secondaryBtn->isHidden());  // the buttons stay as they are

  const SearchHit calc = makeHit(HitKind::calculator, "14", "2+3*4", "14");
  pane->showPreview(&calc);
  EXPECT_TRUE(pane->secondaryBtn->isHidden());
  EXPECT_FALSE(pane->richTextView->isHidden());
  EXPECT_TRUE(pane->placeholderLabel->isHidden());
  EXPECT_EQ(pane->richTextView->toPlainText(), "2+3*4\n\n=  14");
  EXPECT_EQ(pane->metaValLabels[3]->text(), "2+3*4");
  // Open and Copy share the row without the reveal button.
  EXPECT_EQ(frameOf(pane->copyBtn), (Frame{183, 10, 165, 24}));

  testing::writeFile(tmp / "a.txt", "a");
  const SearchHit file = makeHit(HitKind::file, "a", "", tmp / "a.txt");
  pane->showPreview(&file);
  EXPECT_FALSE(pane->secondaryBtn->isHidden());
  EXPECT_TRUE(pane->richTextView->isHidden());
  EXPECT_EQ(frameOf(pane->copyBtn), (Frame{240, 10, 108, 24}));
  ASSERT_TRUE(pane->qlView);
  EXPECT_EQ(frameOf(pane->qlView), (Frame{6, 6, 324, 266}));
  // Any other content drops the previewer.
  pane->showPreview(&calc);
  EXPECT_FALSE(pane->qlView);

  int opened = 0, revealed = 0, copied = 0;
  pane->onPrimaryAction = [&] { ++opened; };
  pane->onSecondaryAction = [&] { ++revealed; };
  pane->onCopyAction = [&] { ++copied; };
  pane->primaryBtn->click();
  pane->secondaryBtn->click();
  pane->copyBtn->click();
  pane->copyBtn->click();
  EXPECT_EQ(std::tie(opened, revealed, copied), std::make_tuple(1, 1, 2));
}

TEST_F(PaneFixture, ButtonsKeepTheirLanguageAndRendersFollowTheNewOne) {
  english = false;
  const SearchHit calc = makeHit(HitKind::calculator, "14", "2+3*4", "14");
  pane->showPreview(&calc);
  EXPECT_EQ(pane->previewKindLabel->text(), QStringLiteral("计算"));
  EXPECT_EQ(pane->metaKeyLabels[0]->text(), QStringLiteral("类型"));
  EXPECT_EQ(pane->primaryBtn->text(), "Open");
  EXPECT_EQ(pane->secondaryBtn->text(), "Show in Folder");
  EXPECT_EQ(pane->metaSectionHeader->text(), "Details");
  pane->showPreview(nullptr);
  EXPECT_EQ(pane->placeholderText(), QStringLiteral("选择条目以查看详情"));

  SplitPreviewContainerView zh(dispatcher, [] { return false; }, "/home/ann");
  EXPECT_EQ(zh.secondaryBtn->text(), QStringLiteral("在文件夹中显示"));
  EXPECT_EQ(zh.metaSectionHeader->text(), QStringLiteral("详细信息"));
}

}  // namespace
}  // namespace tessarin
