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
    // Only those listening when the batch came hear it: one that starts
    // listening meanwhile hears the next. Dropped listeners go here.
    std::size_t count = results_.size();
    for (auto it = results_.begin(); count > 0; --count) {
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
