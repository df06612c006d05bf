#pragma once
// Small images for result rows, dock tiles and switcher rows. A request
// answers at once from memory, with a type icon standing in while the real
// icon is not cached, and says whether a load is worth starting. Loads run
// on at most three worker threads and report back on the main thread unless
// cancelled first; a cancelled load never reaches its caller.
#include <QImage>
#include <atomic>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "tessarin/values.h"

class QThreadPool;

namespace tessarin {

namespace platform {
class MainDispatcher;
}

// Where the pixels come from. fileIcon and thumbnail run on worker threads
// (several at once); the others on the main thread. Every image returned is
// drawn at the requested pixel size; a null image means "none".
class IconSource {
 public:
  virtual ~IconSource() = default;
  // The icon of a file, folder or application (a desktop entry's file).
  virtual QImage fileIcon(const std::string& path, int pixelSize) = 0;
  // A picture file scaled to at most maxPixels on its longer side; null when
  // the file cannot be read as a picture.
  virtual QImage thumbnail(const std::string& path, int maxPixels) = 0;
  // The generic icon of a lower-case file extension ("" for none, "app" for
  // applications).
  virtual QImage typeIcon(const std::string& extension, int pixelSize) = 0;
  // The icon standing for a symbol name; null when none does.
  virtual QImage symbol(const std::string& name, int pixelSize) = 0;
};

// The desktop's icons: desktop entries and the freedesktop icon theme, MIME
// types for type icons, picture thumbnails, and a few drawn icons where the
// theme has nothing. `ownPaths` (this program's executable, its desktop
// entry) show `ownIcon`, drawn on the main thread beforehand: our windows are
// named by the executable, which would otherwise show as any executable.
std::unique_ptr<IconSource> makeDesktopIconSource(std::vector<std::string> ownPaths = {}, QImage ownIcon = {});
// The same with this program's own icon for its executable and for
// `ownEntry` (its desktop entry, when one is installed). Main thread.
std::unique_ptr<IconSource> makeDesktopIconSourceWithOwnIcon(const std::string& ownEntry = {});

// A count-limited cache, safe across threads. Past the limit the entry
// least recently stored or read goes.
class ImageCache {
 public:
  explicit ImageCache(std::size_t countLimit) : limit_(countLimit) {}
  bool get(const std::string& key, QImage* out);
  void put(const std::string& key, QImage image);
  void clear();
  std::size_t size() const;
  std::size_t countLimit() const { return limit_; }

 private:
  using Order = std::list<std::string>;
  mutable std::mutex mutex_;
  std::size_t limit_;
  Order order_;  // most recent first
  std::unordered_map<std::string, std::pair<QImage, Order::iterator>> map_;
};

// One load; the caller keeps it to cancel it.
class IconLoadOperation {
 public:
  void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};
using IconLoadHandle = std::shared_ptr<IconLoadOperation>;

struct CachedIcon {
  QImage image;
  bool needsLoad = false;
};

class IconPipeline {
 public:
  static constexpr int kIconPoints = 28;
  static constexpr int kThumbnailMaxPixels = 64;
  static constexpr int kSymbolPoints = 18;
  static constexpr int kMaxConcurrentLoads = 3;

  // `scale` is the screen's device pixel ratio; `ownAppPath` the desktop
  // entry of this program (answered with `ownAppIcon` without loading).
  IconPipeline(std::unique_ptr<IconSource> source, platform::MainDispatcher& dispatcher, double scale = 1.0,
               std::string ownAppPath = {}, QImage ownAppIcon = {});
  ~IconPipeline();
  IconPipeline(const IconPipeline&) = delete;
  IconPipeline& operator=(const IconPipeline&) = delete;

  // Main thread.
  CachedIcon cachedIcon(const IconKey& key, bool extensionOnly);
  QImage extensionIcon(const std::string& extension);
  QImage symbolIcon(const std::string& name);
  // Starts a load, or returns null when nothing is loaded (extension-only,
  // or a symbol). `completion` runs on the main thread with the image unless
  // the operation was cancelled by then.
  IconLoadHandle loadIcon(const IconKey& key, bool extensionOnly, std::function<void(const QImage&)> completion);
  // Cancels every load not yet delivered (new result list, panel hidden).
  void cancelAllLoads();
  // Empties the loaded-icon cache (after the panel stayed hidden a while);
  // type and symbol icons stay.
  void purgeInstanceCache();

  ImageCache& typeCache() { return utiCache_; }
  ImageCache& instanceCache() { return instanceCache_; }
  ImageCache& symbolCache() { return symbolCache_; }
  // Waits for running loads (tests and shutdown).
  void waitForLoads();

 private:
  int pixelSize(int points) const;
  QImage fitted(const QImage& image) const;

  struct Shared;
  std::unique_ptr<IconSource> source_;
  platform::MainDispatcher& dispatcher_;
  double scale_;
  std::string ownAppPath_;
  QImage ownAppIcon_;
  ImageCache utiCache_{256};
  ImageCache instanceCache_{200};
  ImageCache symbolCache_{128};
  std::shared_ptr<Shared> shared_;
  std::unique_ptr<QThreadPool> queue_;
};

}  // namespace tessarin
