// The engine as the front end drives it: the client bindings over the core's
// exported C interface. Queries are timed from submit to the final batch's
// callback; the index status reports arrive the same way.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "bench_util.h"
#include "tessarin/search_engine.h"

namespace bench {

class RecordingCallback : public tessarin::SearchCallback {
 public:
  void onResults(tessarin::SearchResultBatch batch) override {
    std::lock_guard lock(mu_);
    if (batch.isFinal) finals_.insert_or_assign(batch.queryId, std::move(batch));
    cv_.notify_all();
  }
  void onIndexStatus(tessarin::IndexStatus status) override {
    std::lock_guard lock(mu_);
    statuses_.push_back(std::move(status));
    cv_.notify_all();
  }
  void onStoreFailure(tessarin::StoreFailure) override {}
  void onLog(std::string) override {}

  std::optional<tessarin::SearchResultBatch> take_final(std::uint64_t id, std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, limit, [&] { return finals_.contains(id); })) return std::nullopt;
    auto node = finals_.extract(id);
    return std::move(node.mapped());
  }

  // The entry count of the first report of a finished index (Ready,
  // PermissionDegraded, or WatchLimited where the system's watches ran out)
  // after the first `skip` reports.
  std::optional<std::uint32_t> wait_ready(std::size_t skip, std::chrono::seconds limit) {
    std::unique_lock lock(mu_);
    std::optional<std::uint32_t> found;
    cv_.wait_for(lock, limit, [&] {
      for (std::size_t i = skip; i < statuses_.size(); ++i) {
        if (const auto* r = statuses_[i].getIf<tessarin::IndexStatus::Ready>()) found = r->indexedCount;
        if (const auto* d = statuses_[i].getIf<tessarin::IndexStatus::PermissionDegraded>()) found = d->indexedCount;
        if (const auto* w = statuses_[i].getIf<tessarin::IndexStatus::WatchLimited>()) found = w->indexedCount;
        if (found) return true;
      }
      return false;
    });
    return found;
  }
  std::size_t status_count() {
    std::lock_guard lock(mu_);
    return statuses_.size();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::uint64_t, tessarin::SearchResultBatch> finals_;
  std::vector<tessarin::IndexStatus> statuses_;
};

struct QueryAnswer {
  double ms = 0;
  double cpu_ms = 0;  // process CPU time while the query ran
  std::uint32_t total = 0;
  std::size_t hits = 0;
  std::string first_target;
};

// One engine on a data folder whose settings name `roots` as the index roots.
// HOME is set to `home` before the engine starts (the home-folder rules and
// protected folders follow it).
class BenchEngine {
 public:
  BenchEngine(const std::string& data_dir, const std::vector<std::string>& roots, const std::string& home) {
    std::filesystem::create_directories(data_dir);
    {
      std::ofstream cfg(data_dir + "/config.toml");
      cfg << "root_set = [";
      for (std::size_t i = 0; i < roots.size(); ++i) cfg << (i ? ", " : "") << '"' << roots[i] << '"';
      cfg << "]\n";
    }
    ::setenv("HOME", home.c_str(), 1);
    callback_ = std::make_shared<RecordingCallback>();
    engine_ = std::make_unique<tessarin::SearchEngine>(tessarin::EngineConfig(data_dir, "en"), callback_);
  }

  void start() { engine_->startBackgroundServices(); }
  std::optional<std::uint32_t> wait_ready(std::size_t skip = 0, std::chrono::seconds limit = std::chrono::seconds(600)) {
    return callback_->wait_ready(skip, limit);
  }
  std::size_t status_count() { return callback_->status_count(); }

  QueryAnswer query(const std::string& text, tessarin::SearchScope scope = tessarin::SearchScope::file,
                    std::uint32_t limit = 50) {
    const std::uint64_t id = ++next_id_;
    QueryAnswer a;
    const double c0 = process_cpu_ms();
    const auto t0 = Clock::now();
    engine_->submitQuery(tessarin::QueryRequest(id, text, scope, limit, false));
    auto batch = callback_->take_final(id, std::chrono::seconds(120));
    a.ms = ms_since(t0);
    a.cpu_ms = process_cpu_ms() - c0;
    if (batch) {
      a.total = batch->totalMatched;
      a.hits = batch->hits.size();
      if (!batch->hits.empty()) a.first_target = batch->hits.front().primaryTarget;
    }
    return a;
  }

  tessarin::SearchEngine& engine() { return *engine_; }

 private:
  std::shared_ptr<RecordingCallback> callback_;
  std::unique_ptr<tessarin::SearchEngine> engine_;
  std::uint64_t next_id_ = 0;
};

}  // namespace bench
