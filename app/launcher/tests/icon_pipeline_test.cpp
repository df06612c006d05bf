#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "tessarin/launcher/icon_pipeline.h"
#include "tessarin/platform/testing/fakes.h"

using namespace tessarin;

namespace {

QImage solid(QRgb color, int px) {
  QImage img(px, px, QImage::Format_ARGB32_Premultiplied);
  img.fill(color);
  return img;
}

// A source whose file loads wait until the test lets each path through.
class SlowSource final : public IconSource {
 public:
  QImage fileIcon(const std::string& path, int px) override {
    std::unique_lock lock(mutex_);
    entered_.insert(path);
    ++calls[path];
    cv_.notify_all();
    cv_.wait(lock, [&] { return releasedAll_ || released_.count(path) != 0; });
    return solid(colorOf(path), px);
  }
  QImage thumbnail(const std::string& path, int maxPixels) override {
    std::lock_guard lock(mutex_);
    ++calls[path];
    if (path.find("missing") != std::string::npos) return {};
    return solid(qRgb(1, 2, 3), maxPixels);
  }
  QImage typeIcon(const std::string& ext, int px) override {
    ++typeCalls;
    return solid(qRgb(ext.size(), 100, 100), px);
  }
  QImage symbol(const std::string& name, int px) override {
    if (name != "command" && name != "lock.fill") return {};
    return solid(name == "command" ? qRgb(9, 9, 9) : qRgb(8, 8, 8), px);
  }

  static QRgb colorOf(const std::string& path) { return qRgb(path.size() * 10 % 256, 50, 200); }
  void release(const std::string& path) {
    std::lock_guard lock(mutex_);
    released_.insert(path);
    cv_.notify_all();
  }
  void releaseAll() {
    std::lock_guard lock(mutex_);
    releasedAll_ = true;
    cv_.notify_all();
  }
  void waitEntered(const std::string& path) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return entered_.count(path) != 0; });
  }
  int callsFor(const std::string& path) {
    std::lock_guard lock(mutex_);
    return calls[path];
  }

  std::map<std::string, int> calls;
  int typeCalls = 0;

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::set<std::string> entered_, released_;
  bool releasedAll_ = false;
};

// What a reusable table cell does with the pipeline.
struct Row {
  IconPipeline* pipeline;
  IconLoadHandle pending;
  QImage shown;
  void show(const IconKey& key) {
    if (pending) pending->cancel();
    pending.reset();
    auto c = pipeline->cachedIcon(key, false);
    shown = c.image;
    if (c.needsLoad) pending = pipeline->loadIcon(key, false, [this](const QImage& img) { shown = img; });
  }
};

struct Fixture {
  platform::FakeDispatcher dispatcher;
  SlowSource* source = nullptr;
  std::unique_ptr<IconPipeline> pipeline;
  Fixture() {
    auto s = std::make_unique<SlowSource>();
    source = s.get();
    pipeline = std::make_unique<IconPipeline>(std::move(s), dispatcher, 1.0, "/apps/tessarin.desktop",
                                              solid(qRgb(7, 7, 7), 28));
  }
  ~Fixture() {
    source->releaseAll();
    pipeline.reset();
  }
};

IconKey file(const std::string& path, const std::string& ext = "txt") { return IconKey::filePath(path, ext); }

}  // namespace

TEST(IconPipeline, StaleLoadNeverReachesAReusedRow) {
  Fixture f;
  Row row{f.pipeline.get(), {}, {}};
  row.show(file("/a"));
  f.source->waitEntered("/a");  // A's load is running
  row.show(file("/bb"));        // the row is reused for B before A finishes
  f.source->release("/bb");
  f.source->waitEntered("/bb");
  f.source->release("/a");
  f.pipeline->waitForLoads();
  f.dispatcher.runPending();
  EXPECT_EQ(row.shown.pixel(5, 5), SlowSource::colorOf("/bb"));
  // A was cancelled before it was done: not even cached.
  EXPECT_FALSE(f.pipeline->instanceCache().get("/a", nullptr));
  EXPECT_TRUE(f.pipeline->cachedIcon(file("/a"), false).needsLoad);
}

TEST(IconPipeline, CancelAfterTheWorkButBeforeDeliveryKeepsTheImageCachedOnly) {
  Fixture f;
  int delivered = 0;
  auto op = f.pipeline->loadIcon(file("/b"), false, [&](const QImage&) { ++delivered; });
  f.source->release("/b");
  f.pipeline->waitForLoads();
  op->cancel();  // the main-thread hop is still queued
  f.dispatcher.runPending();
  EXPECT_EQ(delivered, 0);
  auto again = f.pipeline->cachedIcon(file("/b"), false);
  EXPECT_FALSE(again.needsLoad);
  EXPECT_EQ(again.image.pixel(0, 0), SlowSource::colorOf("/b"));
}

TEST(IconPipeline, AtMostThreeLoadsRunAndCancellingAllDropsTheQueuedOnes) {
  Fixture f;
  int delivered = 0;
  std::vector<IconLoadHandle> ops;
  for (const char* p : {"/a", "/b", "/c", "/d"})
    ops.push_back(f.pipeline->loadIcon(file(p), false, [&](const QImage&) { ++delivered; }));
  for (const char* p : {"/a", "/b", "/c"}) f.source->waitEntered(p);
  EXPECT_EQ(f.source->callsFor("/d"), 0);  // waits for a free worker
  f.pipeline->cancelAllLoads();
  for (const char* p : {"/a", "/b", "/c", "/d"}) f.source->release(p);
  f.pipeline->waitForLoads();
  f.dispatcher.runPending();
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(f.source->callsFor("/d"), 0);
  for (auto& op : ops) EXPECT_TRUE(op->isCancelled());
}

TEST(IconPipeline, ImmediateAnswersPerKeyKind) {
  Fixture f;
  // Extension icons: one entry per lower-cased extension, "_generic_" for none.
  auto upper = f.pipeline->cachedIcon(file("/x/A.PDF", "PDF"), true);
  auto lower = f.pipeline->cachedIcon(file("/x/b.pdf", "pdf"), true);
  EXPECT_FALSE(upper.needsLoad);
  EXPECT_EQ(upper.image, lower.image);
  f.pipeline->cachedIcon(file("/x/README", ""), false);
  EXPECT_TRUE(f.pipeline->typeCache().get("pdf", nullptr));
  EXPECT_TRUE(f.pipeline->typeCache().get("_generic_", nullptr));
  EXPECT_EQ(f.pipeline->typeCache().size(), 2u);
  EXPECT_EQ(f.source->typeCalls, 2);
  // Letters outside ASCII lower-case too.
  f.pipeline->extensionIcon("\u00C4PFEL");
  f.pipeline->extensionIcon("\u00E4pfel");
  EXPECT_TRUE(f.pipeline->typeCache().get("\u00E4pfel", nullptr));
  EXPECT_EQ(f.pipeline->typeCache().size(), 3u);
  EXPECT_EQ(f.source->typeCalls, 3);

  // Extension-only files never load, even when asked to.
  EXPECT_EQ(f.pipeline->loadIcon(file("/x/b.pdf", "pdf"), true, [](const QImage&) {}), nullptr);
  EXPECT_EQ(f.pipeline->loadIcon(IconKey::sfSymbol("lock.fill"), false, [](const QImage&) {}), nullptr);

  // Applications stand in with the "app" type icon; our own answers at once.
  auto app = f.pipeline->cachedIcon(IconKey::appBundle("/apps/other.desktop"), false);
  EXPECT_TRUE(app.needsLoad);
  EXPECT_TRUE(f.pipeline->typeCache().get("app", nullptr));
  auto own = f.pipeline->cachedIcon(IconKey::appBundle("/apps/tessarin.desktop"), false);
  EXPECT_FALSE(own.needsLoad);
  EXPECT_EQ(own.image.pixel(0, 0), qRgb(7, 7, 7));

  // Unknown symbols show the command symbol, cached under their own name.
  auto unknown = f.pipeline->cachedIcon(IconKey::sfSymbol("no.such.symbol"), false);
  EXPECT_FALSE(unknown.needsLoad);
  EXPECT_EQ(unknown.image.pixel(0, 0), qRgb(9, 9, 9));
  EXPECT_TRUE(f.pipeline->symbolCache().get("no.such.symbol", nullptr));
  EXPECT_EQ(f.pipeline->cachedIcon(IconKey::sfSymbol("lock.fill"), false).image.pixel(0, 0), qRgb(8, 8, 8));
}

TEST(IconPipeline, ClipboardThumbnailsAndThePurge) {
  Fixture f;
  int delivered = 0;
  // An unreadable picture keeps the png icon and reports nothing.
  const IconKey gone = IconKey::clipboardImage("/clips/missing.png");
  auto before = f.pipeline->cachedIcon(gone, false);
  EXPECT_TRUE(before.needsLoad);
  f.pipeline->loadIcon(gone, false, [&](const QImage&) { ++delivered; });
  const IconKey clip = IconKey::clipboardImage("/clips/one.png");
  QImage got;
  f.pipeline->loadIcon(clip, false, [&](const QImage& img) { got = img, ++delivered; });
  f.pipeline->waitForLoads();
  f.dispatcher.runPending();
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(got.size(), QSize(28, 28));  // shown at the row's icon size
  EXPECT_TRUE(f.pipeline->instanceCache().get("clipthumb:/clips/one.png", nullptr));
  EXPECT_FALSE(f.pipeline->instanceCache().get("clipthumb:/clips/missing.png", nullptr));
  EXPECT_FALSE(f.pipeline->cachedIcon(clip, false).needsLoad);

  f.pipeline->purgeInstanceCache();
  EXPECT_TRUE(f.pipeline->cachedIcon(clip, false).needsLoad);
  EXPECT_GT(f.pipeline->typeCache().size(), 0u);  // type icons survive the purge
}

TEST(ImageCache, EvictsTheLeastRecentlyUsedPastItsLimit) {
  ImageCache cache(2);
  cache.put("a", solid(1, 1));
  cache.put("b", solid(2, 1));
  EXPECT_TRUE(cache.get("a", nullptr));  // a is now the most recent
  cache.put("c", solid(3, 1));
  EXPECT_TRUE(cache.get("a", nullptr));
  EXPECT_FALSE(cache.get("b", nullptr));
  EXPECT_TRUE(cache.get("c", nullptr));
  EXPECT_EQ(cache.size(), 2u);
}
