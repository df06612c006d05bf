#pragma once
// A late-bound engine. The front end's modules are built before the engine
// exists (and stay when it cannot be created): each keeps an accessor and
// asks it for the engine when it acts. Safe on any thread.
#include <atomic>
#include <memory>
#include <utility>

#include "tessarin/search_engine.h"

namespace tessarin {

class EngineAccessor {
 public:
  EngineAccessor() = default;  // never bound: get() is always empty
  // An accessor of an engine that exists already (tests, tools).
  static EngineAccessor of(std::shared_ptr<SearchEngineProtocol> engine) {
    EngineAccessor a;
    a.slot_ = std::make_shared<Slot>(std::move(engine));
    return a;
  }
  // The engine, or nothing while there is none.
  std::shared_ptr<SearchEngineProtocol> get() const { return slot_ ? slot_->load() : nullptr; }

 private:
  friend class EngineSlot;
  using Slot = std::atomic<std::shared_ptr<SearchEngineProtocol>>;
  explicit EngineAccessor(std::shared_ptr<Slot> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<Slot> slot_;
};

// The owner's side: set once the engine is made.
class EngineSlot {
 public:
  EngineSlot() : slot_(std::make_shared<EngineAccessor::Slot>()) {}
  void set(std::shared_ptr<SearchEngineProtocol> engine) { slot_->store(std::move(engine)); }
  std::shared_ptr<SearchEngineProtocol> get() const { return slot_->load(); }
  EngineAccessor accessor() const { return EngineAccessor(slot_); }

 private:
  std::shared_ptr<EngineAccessor::Slot> slot_;
};

}  // namespace tessarin
