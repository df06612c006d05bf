#include "tessarin/launcher/row_icons.h"

#include <map>

#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/platform.h"

namespace tessarin {

namespace {

// The icon a desktop entry names, read once per entry.
QString desktopEntryIconName(const std::string& path) {
  const auto entry = platform::readDesktopEntry(path);
  return entry ? QString::fromStdString(entry->icon) : QString();
}

// Icons from the desktop, on the spot: theme icons for applications, the
// desktop's file icons, thumbnails for clipboard images.
launcher::IconResolver desktopIconResolver(platform::IconProvider* provider) {
  auto cache = std::make_shared<std::map<std::string, QIcon>>();
  return [provider, cache](const SearchHit& h) -> launcher::RowIcon {
    std::string key;
    QIcon icon;
    if (const auto* a = h.iconKey.getIf<IconKey::AppBundle>()) {
      key = "app:" + a->path;
      if (auto it = cache->find(key); it != cache->end()) icon = it->second;
      else {
        const QString name = desktopEntryIconName(a->path);
        if (!name.isEmpty()) {
          if (name.startsWith('/')) icon = QIcon(name);
          else if (provider) icon = provider->themed(name.toStdString());
        }
        (*cache)[key] = icon;
      }
      if (icon.isNull()) return {"app", {}};
    } else if (const auto* f = h.iconKey.getIf<IconKey::FilePath>()) {
      key = "file:" + f->path;
      if (auto it = cache->find(key); it != cache->end()) icon = it->second;
      else if (provider && !h.isDatalessIcloud) (*cache)[key] = icon = provider->forPath(f->path);
      if (icon.isNull()) return {h.kind == HitKind::directory ? "folder" : "doc", {}};
    } else if (const auto* c = h.iconKey.getIf<IconKey::ClipboardImage>()) {
      icon = QIcon(QString::fromStdString(c->path));
      if (icon.isNull()) return {"doc.on.clipboard", {}};
    } else if (const auto* s = h.iconKey.getIf<IconKey::SfSymbol>()) {
      return {QString::fromStdString(s->name), {}};
    }
    if (cache->size() > 512) cache->clear();
    return {{}, icon};
  };
}

}  // namespace

RowIcons::RowIcons(Deps deps) : d_(std::move(deps)) {
  if (!d_.dispatcher) {
    resolver_ = desktopIconResolver(d_.desktopIcons);
    return;
  }
  pipeline_ = std::make_unique<IconPipeline>(makeDesktopIconSourceWithOwnIcon(d_.ownDesktopEntry), *d_.dispatcher,
                                             d_.screenScale, d_.ownDesktopEntry, d_.ownIcon);
  idleTrimTimer_ = d_.dispatcher->createTimer();
  refreshTimer_ = d_.dispatcher->createTimer();
  // Rows draw what the pipeline has now; a finished load refreshes them.
  resolver_ = [pipeline = pipeline_.get(), refresh = lifetime_.guard([this](const QImage&) { scheduleRefresh(); })](
                  const SearchHit& h) -> launcher::RowIcon {
    if (const auto* s = h.iconKey.getIf<IconKey::SfSymbol>()) return {QString::fromStdString(s->name), {}};
    auto cached = pipeline->cachedIcon(h.iconKey, h.isDatalessIcloud);
    if (cached.needsLoad) pipeline->loadIcon(h.iconKey, h.isDatalessIcloud, refresh);
    return {{}, QIcon(QPixmap::fromImage(cached.image))};
  };
}

RowIcons::~RowIcons() { lifetime_.end(); }

void RowIcons::cancelLoads() {
  if (pipeline_) pipeline_->cancelAllLoads();
}

void RowIcons::panelWillShow() {
  if (idleTrimTimer_) idleTrimTimer_->stop();
}

void RowIcons::panelDidHide() {
  if (idleTrimTimer_ && pipeline_)
    idleTrimTimer_->start(60'000, false, lifetime_.guard([this] { pipeline_->purgeInstanceCache(); }));
}

void RowIcons::scheduleRefresh() {
  if (!refreshTimer_ || refreshTimer_->isActive()) return;
  // Several loads finishing together refresh the rows once.
  refreshTimer_->start(40, false, lifetime_.guard([this] {
    if (d_.refreshRows) d_.refreshRows();
  }));
}

}  // namespace tessarin
