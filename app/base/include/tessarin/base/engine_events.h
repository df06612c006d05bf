#pragma once
// The engine's search results, fanned out on the main thread to whoever
// listens. The shell's callback bridge publishes here; the launcher listens
// itself, so results never pass through the shell. Main thread only.
#include <functional>
#include <list>
#include <memory>

#include "tessarin/values.h"

namespace tessarin {

class EngineEvents {
 public:
  using ResultsListener = std::function<void(const SearchResultBatch&)>;
  // Holds a listener in the fan-out; dropping it stops the calls.
  using Subscription = std::shared_ptr<void>;

  [[nodiscard]] Subscription listenToResults(ResultsListener listener) {
    auto held = std::make_shared<ResultsListener>(std::move(listener));
    results_.push_back(held);
    return held;
  }

  void publishResults(const SearchResultBatch& batch) {
    // A listener may subscribe others while it is called; dropped ones go here.
    for (auto it = results_.begin(); it != results_.end();) {
      if (auto listener = it->lock()) {
        (*listener)(batch);
        ++it;
      } else {
        it = results_.erase(it);
      }
    }
  }

 private:
  std::list<std::weak_ptr<ResultsListener>> results_;
};

}  // namespace tessarin
