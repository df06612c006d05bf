#include "tessarin/windows/switcher_panel.h"

namespace tessarin::switcher {

LoadingSwitcherIcons::LoadingSwitcherIcons(Loader load, platform::MainDispatcher& dispatcher)
    : load_(std::move(load)),
      dispatcher_(dispatcher),
      queue_(std::make_unique<platform::WorkQueue>("com.tessarin.switcher-icons", 2)) {}

LoadingSwitcherIcons::~LoadingSwitcherIcons() {
  lifetime_.end();
  queue_.reset();
}

QImage LoadingSwitcherIcons::appIcon(const SwitcherWindow& w, int pixelSize, std::function<void()> loaded) {
  if (w.appPath.empty() || !load_) return placeholder_.appIcon(w, pixelSize, {});
  Key key{w.appPath, pixelSize};
  if (auto it = icons_.find(key); it != icons_.end())
    return it->second.isNull() ? placeholder_.appIcon(w, pixelSize, {}) : it->second;
  const bool started = waiting_.contains(key);
  auto& waiting = waiting_[key];
  if (loaded) waiting.push_back(std::move(loaded));
  if (!started) {
    auto done = lifetime_.onMain(dispatcher_, [this](const Key& k, const QImage& image) {
      icons_[k] = image;
      auto callbacks = std::move(waiting_[k]);
      waiting_.erase(k);
      for (auto& fn : callbacks) fn();
    });
    queue_->run([key, load = load_, done] { done(key, load(key.first, key.second)); });
  }
  return placeholder_.appIcon(w, pixelSize, {});
}

}  // namespace tessarin::switcher
