// The file previewer: what each kind of file becomes (text, pictures, PDF
// pages, folders, facts), the bounds on reading and decoding, files that
// must never be opened, and the worker's generations.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <QImageReader>
#include <filesystem>

#include "kv/testing/temp_dir.h"
#include "preview_test_support.h"
#include "tessarin/views/file_preview.h"
#include "views_test_app.h"

namespace tessarin {
namespace {

using kv::test_support::TempDir;
using preview::ContentKind;
using preview::NodeType;
using testing::AwaitableDispatcher;
using testing::writeFile;

preview::PreviewContent load(const std::string& path, preview::Limits limits = {}) {
  testing::viewsApp();
  return preview::loadContent(preview::inspectFile(path), limits, [] { return false; });
}

// ---- pure helpers ---------------------------------------------------------------------

TEST(PreviewText, DecodesUtf8ElseLatin1) {
  struct Case {
    const char* name;
    std::string bytes;
    bool cut;
    QString text;
    bool latin1;
  };
  const Case cases[] = {
      {"ascii", "hello", false, "hello", false},
      {"chinese", "\xE4\xBD\xA0\xE5\xA5\xBD", false, QStringLiteral("你好"), false},
      {"byte order mark dropped", "\xEF\xBB\xBFok", false, "ok", false},
      {"sequence broken by the cut is dropped", "ab\xE4\xBD", true, "ab", false},
      {"four-byte sequence broken by the cut", "a\xF0\x9F\x98", true, "a", false},
      {"same bytes at the real end are not UTF-8", "ab\xE4\xBD", false, QString::fromLatin1("ab\xE4\xBD"), true},
      {"stray continuation byte", "caf\xE9", false, QString::fromLatin1("caf\xE9"), true},
      {"overlong slash", "\xC0\xAF", false, QString::fromLatin1("\xC0\xAF"), true},
      {"encoded surrogate", "\xED\xA0\x80", false, QString::fromLatin1("\xED\xA0\x80"), true},
      {"invalid byte before a cut", "\xFFxyz\xE4", true, QString::fromLatin1("\xFFxyz\xE4"), true},
  };
  for (const auto& c : cases) {
    const auto d = preview::decodeText(c.bytes, c.cut);
    EXPECT_EQ(d.text, c.text) << c.name;
    EXPECT_EQ(d.latin1, c.latin1) << c.name;
  }
}

TEST(PreviewGeometry, PicturesShrinkIntoTheBoxAndNeverGrow) {
  struct Case {
    QSize source, box, fitted;
  };
  const Case cases[] = {
      {{400, 300}, {800, 600}, {400, 300}},
      {{4000, 3000}, {800, 600}, {800, 600}},
      {{12000, 12000}, {800, 600}, {600, 600}},
      {{3000, 100}, {800, 600}, {800, 26}},
      {{100000, 1}, {800, 600}, {800, 1}},
      {{0, 0}, {800, 600}, {1, 1}},
  };
  for (const auto& c : cases) EXPECT_EQ(preview::fittedSize(c.source, c.box), c.fitted) << c.source.width();
}

TEST(PreviewTexts, KindFromTheExtension) {
  struct Case {
    std::string path;
    bool folder;
    const char* english;
    const char* chinese;
  };
  const Case cases[] = {
      {"/a/Report.pdf", false, "PDF Document", "PDF 文件"},
      {"/a/photo.JPeg", false, "JPEG Document", "JPEG 文件"},
      {"/a/archive.tar.gz", false, "GZ Document", "GZ 文件"},
      {"/a/Makefile", false, "Document", "文件"},
      {"/a/.bashrc", false, "Document", "文件"},
      {"/a/trailing.", false, "Document", "文件"},
      {"/a/v1.2/notes", false, "Document", "文件"},
      {"/a/Projects", true, "Folder", "文件夹"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(preview::fileKindText(c.path, c.folder, true), QString::fromUtf8(c.english)) << c.path;
    EXPECT_EQ(preview::fileKindText(c.path, c.folder, false), QString::fromUtf8(c.chinese)) << c.path;
  }
}

TEST(PreviewTexts, ByteCountsInTheLocale) {
  const QLocale en(QLocale::English, QLocale::UnitedStates);
  const QLocale zh(QLocale::Chinese, QLocale::China);
  const QLocale de(QLocale::German, QLocale::Germany);
  struct Case {
    std::int64_t bytes;
    const QLocale& locale;
    const char* text;
  };
  const Case cases[] = {
      {0, en, "0 bytes"},         {1, en, "1 byte"},         {999, en, "999 bytes"},     {999, zh, "999 字节"},
      {1000, en, "1 KB"},         {262144, en, "262 KB"},    {1500000, en, "1.5 MB"},    {1500000, de, "1,5 MB"},
      {209715200, en, "209.7 MB"}, {3'000'000'000, en, "3.00 GB"}, {999'600, en, "1.0 MB"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(preview::formatByteCount(c.bytes, c.locale), QString::fromUtf8(c.text)) << c.bytes;
}

// ---- what files become ---------------------------------------------------------------------

TEST(PreviewContent, TextUpToTheLimitWithACutNote) {
  TempDir tmp("kv-preview");
  writeFile(tmp / "notes.txt", "first line\n第二行\n");
  auto c = load(tmp / "notes.txt");
  EXPECT_EQ(c.kind, ContentKind::text);
  EXPECT_EQ(c.text, QStringLiteral("first line\n第二行\n"));
  EXPECT_FALSE(c.textCut);

  std::string big(300 * 1024, 'x');
  for (std::size_t i = 80; i < big.size(); i += 81) big[i] = '\n';
  writeFile(tmp / "big.log", big);
  c = load(tmp / "big.log");
  EXPECT_EQ(c.kind, ContentKind::text);
  EXPECT_TRUE(c.textCut);
  EXPECT_EQ(c.text.size(), preview::kTextBytes);
  EXPECT_EQ(*c.facts.size, std::int64_t(big.size()));

  // Exactly at the limit: nothing is cut.
  writeFile(tmp / "exact.txt", std::string(std::size_t(preview::kTextBytes), 'y'));
  EXPECT_FALSE(load(tmp / "exact.txt").textCut);

  writeFile(tmp / "legacy.txt", "na\xEFve caf\xE9\n");
  c = load(tmp / "legacy.txt");
  EXPECT_EQ(c.kind, ContentKind::text);
  EXPECT_TRUE(c.latin1);
  EXPECT_EQ(c.text, QStringLiteral("naïve café\n"));
}

TEST(PreviewContent, PicturesAreDecodedForTheBox) {
  TempDir tmp("kv-preview");
  ASSERT_TRUE(testing::samplePicture(4000, 3000).save(QString::fromStdString(tmp / "wide.png")));
  preview::Limits l;
  l.box = {800, 600};
  auto c = load(tmp / "wide.png", l);
  ASSERT_EQ(c.kind, ContentKind::image);
  EXPECT_EQ(c.image.size(), QSize(800, 600));
  EXPECT_EQ(c.sourceSize, QSize(4000, 3000));

  // A picture whose name lies about its type is still read by its content.
  std::filesystem::copy_file(tmp / "wide.png", tmp / "misnamed.txt");
  EXPECT_EQ(load(tmp / "misnamed.txt", l).kind, ContentKind::image);

  // A format that cannot decode scaled is refused past the decoding budget.
  ASSERT_TRUE(testing::samplePicture(5000, 4000).save(QString::fromStdString(tmp / "huge.bmp")));
  l.allocationLimitMiB = 16;
  l.decodeBudgetMiB = 64;
  c = load(tmp / "huge.bmp", l);
  EXPECT_EQ(c.kind, ContentKind::info);
  EXPECT_EQ(c.problem, preview::Problem::tooLarge);
  EXPECT_EQ(c.sourceSize, QSize(5000, 4000));

  writeFile(tmp / "broken.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, '\0'));
  c = load(tmp / "broken.png", l);
  EXPECT_EQ(c.kind, ContentKind::info);
}

// A picture that the decoder holds whole before scaling it (16-bit PNGs, a
// format without a scaled read) is shown when it fits the budget, even past
// the allocation limit; beyond the budget it is too large.
TEST(PreviewContent, PicturesPastTheLimitAreDecodedWithinTheBudget) {
  TempDir tmp("kv-preview");
  const QImage deep = testing::samplePicture(1000, 800).convertToFormat(QImage::Format_RGBA64);
  ASSERT_TRUE(deep.save(QString::fromStdString(tmp / "deep.png")));
  ASSERT_EQ(QImageReader(QString::fromStdString(tmp / "deep.png")).imageFormat(), QImage::Format_RGBA64);
  ASSERT_TRUE(testing::samplePicture(1200, 1000).save(QString::fromStdString(tmp / "plain.bmp")));
  struct Case {
    const char* file;
    int limitMiB, budgetMiB;
    bool shown;
  };
  const Case cases[] = {
      {"deep.png", 2, 16, true},   // 6.1 MiB whole
      {"deep.png", 2, 4, false},
      {"plain.bmp", 2, 8, true},  // 4.6 MiB whole
      {"plain.bmp", 2, 4, false},
  };
  for (const Case& k : cases) {
    preview::Limits l;
    l.box = {400, 320};
    l.allocationLimitMiB = k.limitMiB;
    l.decodeBudgetMiB = k.budgetMiB;
    const auto c = load(tmp / k.file, l);
    const std::string what = std::string(k.file) + " budget " + std::to_string(k.budgetMiB);
    EXPECT_EQ(c.sourceSize, QImageReader(QString::fromStdString(tmp / k.file)).size()) << what;
    if (k.shown) {
      ASSERT_EQ(c.kind, ContentKind::image) << what;
      EXPECT_EQ(c.problem, preview::Problem::none) << what;
      EXPECT_EQ(c.image.size(), preview::fittedSize(c.sourceSize, l.box)) << what;
      EXPECT_LE(c.image.depth(), 32) << what;
    } else {
      EXPECT_EQ(c.kind, ContentKind::info) << what;
      EXPECT_EQ(c.problem, preview::Problem::tooLarge) << what;
    }
  }
}

TEST(PreviewContent, PdfShowsItsFirstPage) {
  testing::viewsApp();  // the fixture is written with fonts
  TempDir tmp("kv-preview");
  testing::writePdf(tmp / "report.pdf", 2);
  preview::Limits l;
  l.box = {600, 600};
  const auto c = load(tmp / "report.pdf", l);
  ASSERT_EQ(c.kind, ContentKind::pdf);
  EXPECT_EQ(c.pageCount, 2);
  EXPECT_EQ(c.image.height(), 600);
  EXPECT_LT(c.image.width(), 600);
  // The page is drawn on white paper, with the title's ink on it.
  EXPECT_EQ(c.image.pixelColor(2, 2), QColor(Qt::white));
  bool ink = false;
  for (int y = 0; y < c.image.height() && !ink; ++y)
    for (int x = 0; x < c.image.width() && !ink; ++x) ink = qGray(c.image.pixel(x, y)) < 128;
  EXPECT_TRUE(ink);

  writeFile(tmp / "fake.pdf", "%PDF-1.7\nnot really\n");
  const auto bad = load(tmp / "fake.pdf", l);
  EXPECT_EQ(bad.kind, ContentKind::info);
  EXPECT_EQ(bad.problem, preview::Problem::undecodable);
}

TEST(PreviewContent, FoldersListTheirFirstEntriesInNameOrder) {
  TempDir tmp("kv-preview");
  const std::string dir = tmp / "many";
  std::filesystem::create_directory(dir);
  for (int i = 1; i <= 250; ++i) writeFile(dir + "/file" + std::to_string(i) + ".txt", "x");
  std::filesystem::create_directory(dir + "/Alpha");
  std::filesystem::create_symlink("file1.txt", dir + "/link");
  preview::Limits l;
  auto c = load(dir, l);
  ASSERT_EQ(c.kind, ContentKind::folder);
  EXPECT_EQ(c.entryCount, 252u);
  ASSERT_EQ(c.entries.size(), 200u);
  EXPECT_EQ(c.entries[0].name, "Alpha");
  EXPECT_EQ(c.entries[0].type, NodeType::directory);
  // Numbers in names sort by value.
  EXPECT_EQ(c.entries[1].name, "file1.txt");
  EXPECT_EQ(c.entries[2].name, "file2.txt");
  EXPECT_EQ(c.entries[10].name, "file10.txt");
  EXPECT_EQ(c.entries[199].name, "file199.txt");

  l.folderEntries = 3;
  c = load(dir, l);
  ASSERT_EQ(c.entries.size(), 3u);
  EXPECT_EQ(c.entries[2].name, "file2.txt");

  std::filesystem::create_directory(tmp / "empty");
  c = load(tmp / "empty");
  EXPECT_EQ(c.kind, ContentKind::folder);
  EXPECT_EQ(c.entryCount, 0u);

  // A link inside the folder is listed as a link, not followed.
  l.folderEntries = 300;
  c = load(dir, l);
  const auto link = std::find_if(c.entries.begin(), c.entries.end(), [](auto& e) { return e.name == "link"; });
  ASSERT_NE(link, c.entries.end());
  EXPECT_TRUE(link->isSymlink);
}

TEST(PreviewContent, LinksPreviewTheirTarget) {
  TempDir tmp("kv-preview");
  writeFile(tmp / "target.md", "# Title\n");
  std::filesystem::create_symlink(tmp / "target.md", tmp / "alias");
  auto c = load(tmp / "alias");
  EXPECT_TRUE(c.facts.isSymlink);
  EXPECT_EQ(c.facts.name, "alias");
  EXPECT_EQ(c.kind, ContentKind::text);
  EXPECT_EQ(c.text, "# Title\n");

  std::filesystem::create_symlink(tmp / "gone", tmp / "dangling");
  c = load(tmp / "dangling");
  EXPECT_EQ(c.kind, ContentKind::missing);
  EXPECT_TRUE(c.facts.isSymlink);

  std::filesystem::create_directory(tmp / "dir");
  std::filesystem::create_directory_symlink(tmp / "dir", tmp / "dirlink");
  EXPECT_EQ(load(tmp / "dirlink").kind, ContentKind::folder);
}

TEST(PreviewContent, SpecialFilesShowTypeAndNameWithoutBeingOpened) {
  TempDir tmp("kv-preview");
  const std::string fifo = tmp / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_symlink(fifo, tmp / "pipe-link");
  struct Case {
    std::string path;
    NodeType type;
  };
  const Case cases[] = {{fifo, NodeType::fifo}, {tmp / "pipe-link", NodeType::fifo}, {"/dev/null", NodeType::characterDevice}};
  for (const auto& c : cases) {
    const auto facts = preview::inspectFile(c.path);
    EXPECT_EQ(facts.type, c.type) << c.path;
    const auto now = preview::immediateContent(facts);
    ASSERT_TRUE(now) << c.path;
    EXPECT_EQ(now->kind, ContentKind::special);
    EXPECT_FALSE(now->facts.size);
    // Even when handed to the reader, a pipe with no writer is never opened
    // for reading (that would wait for a writer for ever).
    EXPECT_EQ(load(c.path).kind, ContentKind::special) << c.path;
  }
  EXPECT_EQ(preview::nodeTypeText(NodeType::fifo, true), "Named Pipe");
  EXPECT_EQ(preview::nodeTypeText(NodeType::characterDevice, false), QStringLiteral("字符设备"));

  const auto missing = preview::immediateContent(preview::inspectFile(tmp / "nothing"));
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->kind, ContentKind::missing);
}

TEST(PreviewContent, EmptyAndBinaryFilesShowTheirFacts) {
  TempDir tmp("kv-preview");
  writeFile(tmp / "empty.dat", "");
  auto c = load(tmp / "empty.dat");
  EXPECT_EQ(c.kind, ContentKind::info);
  EXPECT_EQ(*c.facts.size, 0);
  writeFile(tmp / "blob.bin", std::string("\x01\x02\x00\x03\xff", 5));
  c = load(tmp / "blob.bin");
  EXPECT_EQ(c.kind, ContentKind::info);
  EXPECT_TRUE(c.facts.modified.has_value());
}

TEST(PreviewContent, ACancelledLoadStopsReading) {
  TempDir tmp("kv-preview");
  const std::string dir = tmp / "many";
  std::filesystem::create_directory(dir);
  for (int i = 0; i < 600; ++i) writeFile(dir + "/f" + std::to_string(i), "");
  int polls = 0;
  const auto c = preview::loadContent(preview::inspectFile(dir), {}, [&] { return ++polls > 1; });
  EXPECT_NE(c.kind, ContentKind::folder);
  EXPECT_TRUE(c.entries.empty());
}

// ---- the worker ------------------------------------------------------------------------------

TEST(PreviewLoader, OnlyTheNewestRequestIsAnswered) {
  testing::viewsApp();
  TempDir tmp("kv-preview");
  writeFile(tmp / "a.txt", "A");
  writeFile(tmp / "b.txt", "B");
  AwaitableDispatcher d;
  PreviewLoader loader(d);
  EXPECT_FALSE(loader.hasWorker());
  std::vector<QString> answers;
  loader.load(preview::inspectFile(tmp / "a.txt"), {}, [&](preview::PreviewContent c) { answers.push_back(c.text); });
  const auto gen = loader.load(preview::inspectFile(tmp / "b.txt"), {},
                               [&](preview::PreviewContent c) { answers.push_back(c.text); });
  EXPECT_EQ(gen, loader.generation());
  ASSERT_TRUE(d.runUntil([&] { return !answers.empty(); }));
  EXPECT_EQ(answers, std::vector<QString>{"B"});
  EXPECT_TRUE(loader.hasWorker());
}

TEST(PreviewLoader, NoAnswerAfterCancelOrDestruction) {
  testing::viewsApp();
  TempDir tmp("kv-preview");
  writeFile(tmp / "a.txt", "A");
  AwaitableDispatcher d;
  int answers = 0;
  {
    PreviewLoader loader(d);
    loader.load(preview::inspectFile(tmp / "a.txt"), {}, [&](preview::PreviewContent) { ++answers; });
    ASSERT_TRUE(d.waitForPosts(1));
  }  // the answer is queued, the loader gone
  d.fake.runPending();
  EXPECT_EQ(answers, 0);

  PreviewLoader loader(d);
  loader.load(preview::inspectFile(tmp / "a.txt"), {}, [&](preview::PreviewContent) { ++answers; });
  ASSERT_TRUE(d.waitForPosts(2));
  loader.cancel();
  d.fake.runPending();
  EXPECT_EQ(answers, 0);
}

// ---- the view -------------------------------------------------------------------------------

TEST(FilePreviewView, FactsAtOnceThenTheContent) {
  testing::viewsApp();
  TempDir tmp("kv-preview");
  writeFile(tmp / "a.txt", "alpha\n");
  AwaitableDispatcher d;
  FilePreviewView view(d);
  view.resize(400, 300);
  int shown = 0;
  view.onContentShown = [&] { ++shown; };
  view.setFile(tmp / "a.txt");
  EXPECT_TRUE(view.isLoading());
  EXPECT_EQ(view.content().facts.name, "a.txt");
  ASSERT_TRUE(d.runUntil([&] { return !view.isLoading(); }));
  EXPECT_EQ(view.content().kind, ContentKind::text);
  EXPECT_EQ(shown, 1);
  // The same unchanged file again keeps what is shown; a changed one is read again.
  view.setFile(tmp / "a.txt");
  EXPECT_FALSE(view.isLoading());
  writeFile(tmp / "a.txt", "alpha and beta\n");
  view.setFile(tmp / "a.txt");
  ASSERT_TRUE(d.runUntil([&] { return !view.isLoading(); }));
  EXPECT_EQ(view.content().text, "alpha and beta\n");
  EXPECT_EQ(shown, 2);
  view.clear();
  EXPECT_TRUE(view.path().empty());
}

TEST(FilePreviewView, APipePreviewsAtOnceWithoutTheWorker) {
  testing::viewsApp();
  TempDir tmp("kv-preview");
  const std::string fifo = tmp / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  AwaitableDispatcher d;
  FilePreviewView view(d);
  int shown = 0;
  view.onContentShown = [&] { ++shown; };
  view.setFile(fifo);
  EXPECT_EQ(view.content().kind, ContentKind::special);
  EXPECT_EQ(shown, 1);
  EXPECT_FALSE(view.loader().hasWorker());
  EXPECT_EQ(d.fake.pendingCount(), 0u);
}

// A picture whose header asks for far more than the budget says so, with
// its size, and is never decoded.
TEST(FilePreviewView, ATooLargePictureSaysSoWithItsSize) {
  testing::viewsApp();
  TempDir tmp("kv-preview");
  // A BMP header for 16000 × 12000 pixels at 24 bits, and hardly any data.
  std::string bmp = "BM";
  const auto le32 = [&bmp](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bmp.push_back(char((v >> (8 * i)) & 0xff));
  };
  const auto le16 = [&bmp](std::uint16_t v) {
    bmp.push_back(char(v & 0xff));
    bmp.push_back(char(v >> 8));
  };
  le32(54 + 1024), le32(0), le32(54);
  le32(40), le32(16000), le32(12000), le16(1), le16(24), le32(0), le32(0), le32(2835), le32(2835), le32(0), le32(0);
  bmp += std::string(1024, '\x7f');
  writeFile(tmp / "poster.bmp", bmp);
  AwaitableDispatcher d;
  FilePreviewView view(d);
  view.resize(400, 300);
  bool en = true;
  view.english = [&] { return en; };
  view.setFile(tmp / "poster.bmp");
  ASSERT_TRUE(d.runUntil([&] { return !view.isLoading(); }));
  EXPECT_EQ(view.content().problem, preview::Problem::tooLarge);
  EXPECT_EQ(view.noteText(), QStringLiteral("Too large to preview (16000 × 12000)"));
  en = false;
  EXPECT_EQ(view.noteText(), QStringLiteral("文件过大，无法预览（16000 × 12000）"));
}

TEST(FilePreviewView, CaptionsInBothLanguages) {
  testing::viewsApp();
  TempDir tmp("kv-preview");
  const std::string dir = tmp / "d";
  std::filesystem::create_directory(dir);
  for (int i = 0; i < 3; ++i) writeFile(dir + "/f" + std::to_string(i), "");
  testing::writePdf(tmp / "two.pdf", 2);
  AwaitableDispatcher d;
  FilePreviewView view(d);
  view.resize(400, 300);
  bool en = true;
  view.english = [&] { return en; };
  view.setFile(dir);
  ASSERT_TRUE(d.runUntil([&] { return !view.isLoading(); }));
  EXPECT_EQ(view.captionText(), "3 items");
  en = false;
  EXPECT_EQ(view.captionText(), QStringLiteral("3 项"));
  view.setFile(tmp / "two.pdf");
  ASSERT_TRUE(d.runUntil([&] { return !view.isLoading(); }));
  EXPECT_EQ(view.captionText(), QStringLiteral("第 1 页，共 2 页"));
  en = true;
  EXPECT_EQ(view.captionText(), "Page 1 of 2");
}

}  // namespace
}  // namespace tessarin
