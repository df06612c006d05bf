// Clipboard capture over a test clipboard: what is recorded, with which
// source, what is left out, and how images become files.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <filesystem>
#include <algorithm>
#include <atomic>
#include <future>

#include "tessarin/platform/testing/fakes.h"
#include "kv/testing/temp_dir.h"
#include "tessarin/services/clipboard_capture.h"

using namespace tessarin;
using namespace tessarin::services;
namespace fs = std::filesystem;

namespace {

std::string encoded(const QImage& image, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, format);
  return bytes.toStdString();
}

std::string picture(int w, int h, const char* format = "PNG") {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(Qt::red);
  return encoded(image, format);
}

// A PNG stretched to `size` bytes by a private chunk; the monitor only
// weighs it.
std::string pngOfSize(std::size_t size) {
  std::string png = picture(4, 3);
  const std::size_t iend = png.size() - 12;
  const std::size_t pad = size - png.size() - 12;
  std::string chunk;
  for (int i = 3; i >= 0; --i) chunk += static_cast<char>((pad >> (8 * i)) & 0xff);
  chunk += "prVt" + std::string(pad, 'x') + std::string(4, '\0');
  png.insert(iend, chunk);
  return png;
}

struct Monitor {
  kv::test_support::TempDir tmp{"kv-clip"};
  std::string images = tmp / "data/clipboard_images";
  platform::FakeClipboard clipboard;
  platform::FakeForegroundApps apps;
  platform::FakeDispatcher main;
  std::shared_ptr<platform::MemoryLogSink> log = std::make_shared<platform::MemoryLogSink>();
  bool english = true;
  DesktopClipboardMonitor monitor{clipboard, apps, main, platform::Logger("com.tessarin.app", "ui", log), images,
                                  [this] { return english; }};
  std::vector<std::pair<std::string, std::string>> texts;
  std::vector<std::vector<std::string>> pictures;

  Monitor() {
    monitor.setCaptureHandlers([this](const std::string& t, const std::string& s) { texts.push_back({t, s}); },
                               [this](const std::string& p, const std::string& m, const std::string& s) {
                                 pictures.push_back({p, m, s});
                               });
    monitor.configure(true, {"org.KeePassXC.KeePassXC"});
  }
  // One poll, with the image worker's results delivered.
  void poll() {
    main.advance(500);
    monitor.waitIdle();
    main.runPending();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(images)) out.push_back(e.path().filename().string());
    return out;
  }
};

platform::AppIdentity app(std::string id, std::string name) { return {std::move(id), std::move(name), 1, {}}; }

}  // namespace

TEST(ClipboardCapture, TextWithItsSource) {
  Monitor m;
  m.apps.active = app("org.gnome.gedit", "Text Editor");
  m.clipboard.externalCopyItems({{"text/plain", "  hello\n"}});
  m.apps.owner = app("org.gnome.Terminal", "Terminal");
  m.poll();
  m.poll();  // the same change is looked at once
  ASSERT_EQ(m.texts.size(), 1u);
  EXPECT_EQ(m.texts[0], (std::pair<std::string, std::string>{"  hello\n", "Terminal"}));
  // An owner that names nothing: the active application.
  m.apps.owner = platform::AppIdentity{};
  m.clipboard.externalCopyItems({{"text/plain", "two"}});
  m.poll();
  EXPECT_EQ(m.texts.back().second, "Text Editor");
  m.apps.owner.reset();
  m.apps.active.reset();
  m.clipboard.externalCopyItems({{"text/plain", "three"}});
  m.poll();
  EXPECT_EQ(m.texts.back().second, "Unknown App");
  m.english = false;
  m.clipboard.externalCopyItems({{"text/plain", "four"}});
  m.poll();
  EXPECT_EQ(m.texts.back().second, "未知应用");
}

TEST(ClipboardCapture, MarkedItemsOwnWritesAndExcludedAppsAreLeftOut) {
  Monitor m;
  const std::string image = picture(8, 8);
  for (const auto& type : skippedClipboardTypes()) {
    m.clipboard.externalCopyItems({{"text/plain", "secret"}, {type, "secret"}, {"image/png", image}});
    m.poll();
  }
  m.apps.owner = app("org.keepassxc.KeePassXC", "KeePassXC");
  m.clipboard.externalCopyItems({{"text/plain", "from an excluded app"}});
  m.poll();
  m.apps.owner.reset();
  // Our own write, told by its count, and one told only by its type.
  m.monitor.markOwnWrite(m.clipboard.setText("mine"));
  m.poll();
  m.clipboard.setText("mine too");
  m.poll();
  EXPECT_TRUE(m.texts.empty());
  EXPECT_TRUE(m.pictures.empty());
  EXPECT_TRUE(m.files().empty());
  EXPECT_EQ(m.monitor.lastChangeCount(), m.clipboard.count);
}

TEST(ClipboardCapture, ImagesBecomeFilesNamedByTheirDigest) {
  Monitor m;
  const std::string png = picture(32, 20);
  // Blank text does not count: the image does.
  m.clipboard.externalCopyItems({{"text/plain", " \n\t"}, {"image/png", png}});
  m.poll();
  m.clipboard.externalCopyItems({{"image/png", png}});
  m.poll();
  // Text and image together: only the text.
  m.clipboard.externalCopyItems({{"text/plain", "caption"}, {"image/png", png}});
  m.poll();
  ASSERT_EQ(m.pictures.size(), 2u) << "the same picture is reported again";
  EXPECT_EQ(m.files(), std::vector<std::string>{clipboardImageFileName(png)});
  EXPECT_EQ(m.pictures[0][0], m.images + "/" + clipboardImageFileName(png));
  EXPECT_EQ(m.pictures[0][1], "32\u00d720");
  EXPECT_EQ(kv::test_support::mode_of(m.pictures[0][0]), 0600u);
  EXPECT_EQ(kv::test_support::mode_of(m.images), 0700u);
  EXPECT_EQ(kv::test_support::read_file(m.pictures[0][0]), png);
  EXPECT_EQ(m.texts.size(), 1u);
  // Another picture type is converted.
  m.clipboard.externalCopyItems({{"image/bmp", picture(5, 7, "BMP")}});
  m.poll();
  ASSERT_EQ(m.pictures.size(), 3u);
  EXPECT_EQ(m.pictures[2][1], "5\u00d77");
  EXPECT_EQ(pngImageMeta(kv::test_support::read_file(m.pictures[2][0])), "5\u00d77");
  // Bytes that are no picture are dropped quietly.
  m.clipboard.externalCopyItems({{"image/jpeg", "not a jpeg"}});
  m.poll();
  EXPECT_EQ(m.pictures.size(), 3u);
}

TEST(ClipboardCapture, SizeCaps) {
  Monitor m;
  const std::string atCap = pngOfSize(kMaxClipboardPng);
  ASSERT_EQ(atCap.size(), kMaxClipboardPng);
  m.clipboard.externalCopyItems({{"image/png", atCap}});
  m.poll();
  EXPECT_EQ(m.pictures.size(), 1u);
  m.clipboard.externalCopyItems({{"image/png", pngOfSize(kMaxClipboardPng + 1)}});
  m.poll();
  EXPECT_EQ(m.pictures.size(), 1u);
  m.clipboard.externalCopyItems({{"image/tiff", std::string(kMaxClipboardOtherImage + 1, 'x')}});
  m.poll();
  EXPECT_EQ(m.pictures.size(), 1u);
  bool logged = false;
  // Read no further than the cap, so its size past that is not known.
  for (const auto& r : m.log->all()) logged = logged || r.message.find("exceeding 10MB cap") != std::string::npos;
  EXPECT_TRUE(logged);
}

// Bytes that start like a PNG but whose header says 2147483647×2147483647
// and whose CRC does not hold: what a program offering garbage as image/png
// hands over.
std::string garbagePng() {
  std::string g = picture(3, 3);
  for (int i = 16; i < 24; ++i) g[static_cast<std::size_t>(i)] = i % 4 == 0 ? '\x7f' : '\xff';
  return g;
}

// The owner answers on its own time: the read runs on the worker, the main
// thread goes on meanwhile, and changes made during it wait for the next look.
TEST(ClipboardCapture, ContentsAreReadOffTheMainThread) {
  Monitor m;
  std::promise<void> answer;
  std::shared_future<void> answered = answer.get_future().share();
  std::promise<void> asked;
  std::atomic<int> reads{0};
  m.clipboard.readGate = [&] {
    if (reads++ == 0) {
      asked.set_value();
      answered.wait();
    }
    return true;
  };
  m.clipboard.externalCopyItems({{"text/plain", "slow owner"}});
  m.main.advance(500);
  asked.get_future().wait();
  EXPECT_TRUE(m.monitor.isReading());
  bool mainRan = false;
  m.main.post([&] { mainRan = true; });
  m.main.runPending();
  EXPECT_TRUE(mainRan);
  m.clipboard.externalCopyItems({{"text/plain", "next"}});
  m.main.advance(500);  // a look while the read is under way starts nothing
  EXPECT_TRUE(m.texts.empty());

  answer.set_value();
  m.monitor.waitIdle();
  m.main.runPending();
  EXPECT_FALSE(m.monitor.isReading());
  EXPECT_EQ(m.texts.size(), 1u);
  EXPECT_EQ(reads, 1);
  // The change made meanwhile is looked at next.
  m.poll();
  EXPECT_EQ(reads, 2);
  ASSERT_EQ(m.texts.size(), 2u);
  EXPECT_EQ(m.texts[1].first, "next");
}

TEST(ClipboardCapture, AChangeWhoseOwnerNeverAnswersIsDropped) {
  Monitor m;
  m.clipboard.readGate = [] { return false; };
  m.clipboard.externalCopyItems({{"text/plain", "never answered"}});
  m.poll();
  EXPECT_TRUE(m.texts.empty());
  EXPECT_FALSE(m.monitor.isReading());
  bool logged = false;
  for (const auto& r : m.log->all()) logged = logged || r.message.find("did not answer in time") != std::string::npos;
  EXPECT_TRUE(logged);
  m.clipboard.readGate = nullptr;
  m.clipboard.externalCopyItems({{"text/plain", "answered"}});
  m.poll();
  ASSERT_EQ(m.texts.size(), 1u);
  EXPECT_EQ(m.texts[0].first, "answered");
}

// History keeps 64 KiB of a text: no more is taken, cut on a character.
TEST(ClipboardCapture, LongTextIsTakenToTheLimitOnACharacterBoundary) {
  Monitor m;
  std::string text = "a";
  while (text.size() < 3 * kMaxClipboardText) text += "\u00e9";  // two bytes each, after one
  m.clipboard.externalCopyItems({{"text/plain", text}});
  m.poll();
  ASSERT_EQ(m.texts.size(), 1u);
  EXPECT_EQ(m.texts[0].first.size(), kMaxClipboardText - 1);
  EXPECT_TRUE(m.texts[0].first == text.substr(0, kMaxClipboardText - 1));
}

// Text offered as UTF-8 that is not (Latin-1 from an older program) is kept,
// its stray bytes shown as U+FFFD: the engine takes nothing else.
TEST(ClipboardCapture, TextThatIsNotUtf8IsKeptWithReplacementCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"caf\xe9 cr\xe8me", "caf\uFFFD cr\uFFFDme"},
      {"\xff\xfe", "\uFFFD\uFFFD"},
      {"d\xc3\xa9j\xc3\xa0 vu", "d\u00e9j\u00e0 vu"},  // valid text as it is
  };
  for (const auto& [offered, kept] : cases) {
    Monitor m;
    m.clipboard.externalCopyItems({{"text/plain", offered}});
    m.poll();
    ASSERT_EQ(m.texts.size(), 1u) << kept;
    EXPECT_EQ(m.texts[0].first, kept);
  }
}

// A kill during a picture write leaves its temporary file; the next start
// removes such files and nothing else.
TEST(ClipboardCapture, LeftoverPictureWritesAreRemovedAtStart) {
  kv::test_support::TempDir tmp{"kv-clip"};
  const std::string images = tmp / "clipboard_images";
  fs::create_directories(images);
  for (const char* name : {".clip_0123456789abcdef.png.AbC123", ".clip_0123456789abcdef.png.zz9ZZ9",
                           "clip_0123456789abcdef.png", ".clip_0123456789abcdef.png", ".clip_notahexnamexxxxx.png.AbC123",
                           "notes.txt"})
    kv::test_support::write_file(images + "/" + name, "x");
  platform::FakeClipboard clipboard;
  platform::FakeForegroundApps apps;
  platform::FakeDispatcher main;
  DesktopClipboardMonitor monitor{clipboard, apps, main, platform::Logger("com.tessarin.app", "ui"), images,
                                  [] { return true; }};
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(images)) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".clip_0123456789abcdef.png", ".clip_notahexnamexxxxx.png.AbC123",
                                            "clip_0123456789abcdef.png", "notes.txt"}));
}

TEST(ClipboardCapture, PngHeaderTable) {
  std::string zero = picture(3, 3);
  for (int i = 16; i < 20; ++i) zero[i] = 0;
  std::string badCrc = picture(3, 3);
  badCrc[30] = static_cast<char>(badCrc[30] ^ 1);
  const struct {
    const char* what;
    std::string bytes;
    std::optional<PngSize> size;
  } rows[] = {
      {"a picture", picture(1280, 800), PngSize{1280, 800}},
      {"a tall one", picture(5, 7000), PngSize{5, 7000}},
      {"not a PNG", "not a png at all, but long enough", std::nullopt},
      {"garbage with the largest sizes", garbagePng(), std::nullopt},
      {"a zero width", zero, std::nullopt},
      {"a header whose CRC does not hold", badCrc, std::nullopt},
      {"cut inside the header", picture(3, 3).substr(0, 32), std::nullopt},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(decodePngHeader(r.bytes), r.size) << r.what;
    EXPECT_EQ(pngImageMeta(r.bytes), r.size ? std::to_string(r.size->width) + "\u00d7" +
                                                  std::to_string(r.size->height)
                                            : "PNG")
        << r.what;
  }
  EXPECT_EQ(clipboardImageFileName("abc"), "clip_ba7816bf8f01cfea.png");
}

TEST(ClipboardCapture, BytesOfferedAsPngThatDoNotDecodeAreNotStored) {
  Monitor m;
  m.clipboard.externalCopyItems({{"image/png", garbagePng()}});
  m.poll();
  EXPECT_TRUE(m.pictures.empty());
  EXPECT_TRUE(!fs::exists(m.images) || m.files().empty());
  m.clipboard.externalCopyItems({{"image/png", picture(6, 2)}});
  m.poll();
  ASSERT_EQ(m.pictures.size(), 1u);
  EXPECT_EQ(m.pictures[0][1], "6\u00d72");
}

// A small PNG whose header claims w x h, with the header's CRC made to hold.
std::string pngClaiming(std::uint32_t w, std::uint32_t h) {
  std::string png = picture(2, 2);
  for (int i = 0; i < 4; ++i) {
    png[static_cast<std::size_t>(16 + i)] = static_cast<char>((w >> (24 - 8 * i)) & 0xff);
    png[static_cast<std::size_t>(20 + i)] = static_cast<char>((h >> (24 - 8 * i)) & 0xff);
  }
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 12; i < 29; ++i) {
    c ^= static_cast<unsigned char>(png[i]);
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  c ^= 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) png[static_cast<std::size_t>(29 + i)] = static_cast<char>((c >> (24 - 8 * i)) & 0xff);
  return png;
}

// Qt's reader refuses pictures past its allocation limit (in MiB of 32-bit
// pixels): such a picture is never listed.
TEST(ClipboardCapture, PicturesPastTheDecodeLimitAreNotStored) {
  const std::uint32_t pixels = static_cast<std::uint32_t>(QImageReader::allocationLimit()) << 18;
  ASSERT_GT(pixels, 4096u);
  const struct {
    std::uint32_t w, h;
    bool kept;
  } rows[] = {
      {2147483647u, 2147483647u, false},
      {4096, pixels / 4096 + 1, false},
      {1, pixels + 1, false},
      {4096, pixels / 4096, true},
      {1, pixels, true},
  };
  for (const auto& r : rows) {
    const std::string size = std::to_string(r.w) + "\u00d7" + std::to_string(r.h);
    SCOPED_TRACE(size);
    Monitor m;
    m.clipboard.externalCopyItems({{"image/png", pngClaiming(r.w, r.h)}});
    m.poll();
    ASSERT_EQ(m.pictures.size(), r.kept ? 1u : 0u);
    if (r.kept) {
      EXPECT_EQ(m.pictures[0][1], size);
      continue;
    }
    EXPECT_TRUE(!fs::exists(m.images) || m.files().empty());
    const auto records = m.log->all();
    EXPECT_TRUE(std::any_of(records.begin(), records.end(), [&](const platform::LogRecord& l) {
      return l.message.find(size + " pixels: past the decode limit") != std::string::npos;
    }));
  }
}

TEST(ClipboardCapture, StartingAndStopping) {
  Monitor m;
  EXPECT_TRUE(m.monitor.isPolling());
  m.monitor.configure(false, {});
  EXPECT_FALSE(m.monitor.isPolling());
  m.clipboard.externalCopyItems({{"text/plain", "while off"}});
  m.main.advance(2000);
  // Turning capture on does not capture what is already there.
  m.monitor.configure(true, {});
  m.poll();
  EXPECT_TRUE(m.texts.empty());
  m.clipboard.externalCopyItems({{"text/plain", "after"}});
  m.poll();
  EXPECT_EQ(m.texts.size(), 1u);
}
