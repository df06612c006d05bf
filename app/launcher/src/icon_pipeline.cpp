#include "tessarin/launcher/icon_pipeline.h"

#include <QPainter>
#include <QString>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

#include "tessarin/platform/dispatch.h"

namespace tessarin {

// ---- cache ---------------------------------------------------------------------

bool ImageCache::get(const std::string& key, QImage* out) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it == map_.end()) return false;
  order_.splice(order_.begin(), order_, it->second.second);
  if (out) *out = it->second.first;
  return true;
}

void ImageCache::put(const std::string& key, QImage image) {
  std::lock_guard lock(mutex_);
  auto it = map_.find(key);
  if (it != map_.end()) {
    it->second.first = std::move(image);
    order_.splice(order_.begin(), order_, it->second.second);
    return;
  }
  order_.push_front(key);
  map_.emplace(key, std::make_pair(std::move(image), order_.begin()));
  while (map_.size() > limit_) {
    map_.erase(order_.back());
    order_.pop_back();
  }
}

void ImageCache::clear() {
  std::lock_guard lock(mutex_);
  map_.clear();
  order_.clear();
}

std::size_t ImageCache::size() const {
  std::lock_guard lock(mutex_);
  return map_.size();
}

// ---- pipeline ------------------------------------------------------------------

// What loads still running may touch after the pipeline's owner moved on:
// completions check it is still there before calling back.
struct IconPipeline::Shared {
  std::mutex mutex;
  std::vector<std::weak_ptr<IconLoadOperation>> live;
};

namespace {
// Full Unicode lower case, so that "ÄPFEL" and "äpfel" share one entry.
std::string lowered(const std::string& s) { return QString::fromStdString(s).toLower().toStdString(); }
}  // namespace

IconPipeline::IconPipeline(std::unique_ptr<IconSource> source, platform::MainDispatcher& dispatcher, double scale,
                           std::string ownAppPath, QImage ownAppIcon)
    : source_(std::move(source)),
      dispatcher_(dispatcher),
      scale_(scale > 0 ? scale : 1.0),
      ownAppPath_(std::move(ownAppPath)),
      ownAppIcon_(std::move(ownAppIcon)),
      shared_(std::make_shared<Shared>()),
      queue_(std::make_unique<QThreadPool>()) {
  queue_->setObjectName("com.tessarin.icon-pipeline");
  queue_->setMaxThreadCount(kMaxConcurrentLoads);
}

IconPipeline::~IconPipeline() {
  cancelAllLoads();
  queue_->waitForDone();
  shared_.reset();  // completions still queued on the main thread see the pipeline gone
}

int IconPipeline::pixelSize(int points) const { return static_cast<int>(std::lround(points * scale_)); }

QImage IconPipeline::fitted(const QImage& image) const {
  const int px = pixelSize(kIconPoints);
  if (image.isNull()) return image;
  if (image.width() == px && image.height() == px) {
    QImage out = image;
    out.setDevicePixelRatio(scale_);
    return out;
  }
  QImage canvas(px, px, QImage::Format_ARGB32_Premultiplied);
  canvas.fill(Qt::transparent);
  QPainter p(&canvas);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  QSize s = image.size().scaled(px, px, Qt::KeepAspectRatio);
  p.drawImage(QRect((px - s.width()) / 2, (px - s.height()) / 2, s.width(), s.height()), image);
  p.end();
  canvas.setDevicePixelRatio(scale_);
  return canvas;
}

QImage IconPipeline::extensionIcon(const std::string& extension) {
  const std::string key = extension.empty() ? "_generic_" : lowered(extension);
  QImage cached;
  if (utiCache_.get(key, &cached)) return cached;
  QImage img = fitted(source_->typeIcon(extension.empty() ? std::string() : key, pixelSize(kIconPoints)));
  utiCache_.put(key, img);
  return img;
}

QImage IconPipeline::symbolIcon(const std::string& name) {
  QImage cached;
  if (symbolCache_.get(name, &cached)) return cached;
  const int px = pixelSize(kSymbolPoints);
  QImage img = source_->symbol(name, px);
  if (img.isNull()) img = source_->symbol("command", px);
  img.setDevicePixelRatio(scale_);
  symbolCache_.put(name, img);
  return img;
}

CachedIcon IconPipeline::cachedIcon(const IconKey& key, bool extensionOnly) {
  QImage img;
  if (auto* app = key.getIf<IconKey::AppBundle>()) {
    if (!ownAppPath_.empty() && app->path == ownAppPath_ && !ownAppIcon_.isNull()) return {fitted(ownAppIcon_), false};
    if (instanceCache_.get(app->path, &img)) return {img, false};
    return {extensionIcon("app"), true};
  }
  if (auto* file = key.getIf<IconKey::FilePath>()) {
    if (extensionOnly) return {extensionIcon(file->ext), false};
    if (instanceCache_.get(file->path, &img)) return {img, false};
    return {extensionIcon(file->ext), true};
  }
  if (auto* sym = key.getIf<IconKey::SfSymbol>()) return {symbolIcon(sym->name), false};
  if (auto* clip = key.getIf<IconKey::ClipboardImage>()) {
    if (instanceCache_.get("clipthumb:" + clip->path, &img)) return {img, false};
    return {extensionIcon("png"), true};
  }
  return {extensionIcon(""), false};
}

IconLoadHandle IconPipeline::loadIcon(const IconKey& key, bool extensionOnly,
                                      std::function<void(const QImage&)> completion) {
  if (extensionOnly || key.getIf<IconKey::SfSymbol>()) return nullptr;
  std::string path;
  bool clip = false;
  if (auto* a = key.getIf<IconKey::AppBundle>()) path = a->path;
  else if (auto* f = key.getIf<IconKey::FilePath>()) path = f->path;
  else if (auto* c = key.getIf<IconKey::ClipboardImage>()) path = c->path, clip = true;
  else return nullptr;

  auto op = std::make_shared<IconLoadOperation>();
  {
    std::lock_guard lock(shared_->mutex);
    auto& live = shared_->live;
    live.erase(std::remove_if(live.begin(), live.end(), [](const auto& w) { return w.expired(); }), live.end());
    live.push_back(op);
  }
  std::weak_ptr<Shared> weakShared = shared_;
  queue_->start([this, weakShared, op, path, clip, completion = std::move(completion)] {
    if (op->isCancelled() || weakShared.expired()) return;
    QImage img;
    std::string cacheKey = path;
    if (clip) {
      cacheKey = "clipthumb:" + path;
      QImage thumb = source_->thumbnail(path, kThumbnailMaxPixels);
      if (thumb.isNull()) return;  // unreadable: the row keeps its type icon
      img = fitted(thumb);
    } else {
      img = fitted(source_->fileIcon(path, pixelSize(kIconPoints)));
      if (img.isNull()) return;
    }
    if (op->isCancelled()) return;
    instanceCache_.put(cacheKey, img);
    // Cancellation is checked again on the main thread, so a caller that
    // cancels there never gets the image.
    dispatcher_.post([weakShared, op, img, completion] {
      if (weakShared.expired() || op->isCancelled()) return;
      if (completion) completion(img);
    });
  });
  return op;
}

void IconPipeline::cancelAllLoads() {
  {
    std::lock_guard lock(shared_->mutex);
    for (auto& w : shared_->live)
      if (auto op = w.lock()) op->cancel();
    shared_->live.clear();
  }
  queue_->clear();  // loads not started yet are dropped
}

void IconPipeline::purgeInstanceCache() { instanceCache_.clear(); }

void IconPipeline::waitForLoads() { queue_->waitForDone(); }

}  // namespace tessarin
