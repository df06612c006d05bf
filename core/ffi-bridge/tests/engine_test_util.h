// A fake front end for engine tests: a registered callback table that keeps
// every batch and status it receives, temporary folders, and a HOME that
// points into one of them.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../src/engine_impl.h"
#include "kv/ffi/buffer.h"
#include "kv/ffi/callback_proxy.h"
#include "kv/ffi/codec.h"
#include "kv/ffi/search_engine.h"
#include "kv/testing/temp_dir.h"

namespace kv::test {

using kv::test_support::ScopedEnv;
using kv::test_support::TempDir;
using kv::test_support::write_file;

// The front end: one process-wide instance behind the callback table.
class FakeFrontEnd {
 public:
  FakeFrontEnd() {
    current() = this;
    ffi::set_callback_table(&table_);
  }
  ~FakeFrontEnd() {
    ffi::set_callback_table(nullptr);
    current() = nullptr;
  }

  // Answers the next `n` batches with a failure status.
  void fail_next_batches(int n) {
    std::lock_guard lock(mu_);
    fail_batches_ = n;
  }

  // Runs in every status call, on the engine's thread, before the status is
  // kept; it may hold the call.
  void on_each_status(std::function<void(const IndexStatus&)> hook) {
    std::lock_guard lock(mu_);
    status_hook_ = std::move(hook);
  }

  std::vector<SearchResultBatch> batches() {
    std::lock_guard lock(mu_);
    return batches_;
  }
  std::vector<IndexStatus> statuses() {
    std::lock_guard lock(mu_);
    return statuses_;
  }
  std::vector<StoreFailure> failures() {
    std::lock_guard lock(mu_);
    return failures_;
  }
  std::vector<std::uint64_t> freed() {
    std::lock_guard lock(mu_);
    return freed_;
  }
  // The engine's log lines, as the front end's log file gets them.
  std::vector<std::string> log_lines() {
    std::lock_guard lock(mu_);
    return log_lines_;
  }

  // Waits until `pred` holds over the batches received so far.
  template <class Pred>
  bool wait_batches(Pred pred, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return pred(batches_); });
  }
  // The first batch for `query_id`, waiting for it.
  std::optional<SearchResultBatch> batch_for(std::uint64_t query_id) {
    std::optional<SearchResultBatch> found;
    wait_batches([&](const std::vector<SearchResultBatch>& bs) {
      for (const auto& b : bs)
        if (b.query_id == query_id) {
          found = b;
          return true;
        }
      return false;
    });
    return found;
  }
  bool wait_freed(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return freed_.size() >= n; });
  }
  bool wait_statuses(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(60)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return statuses_.size() >= n; });
  }

 private:
  static FakeFrontEnd*& current() {
    static FakeFrontEnd* f = nullptr;
    return f;
  }
  static void on_results(std::uint64_t, FfiBuffer value, void*, FfiCallStatus* status) {
    FakeFrontEnd* f = current();
    auto batch = ffi::decode<SearchResultBatch>(value.data, static_cast<std::size_t>(value.len));
    ffi::buffer_release(value);
    bool fail = false;
    {
      std::lock_guard lock(f->mu_);
      f->batches_.push_back(std::move(batch));
      if (f->fail_batches_ > 0) {
        --f->fail_batches_;
        fail = true;
      }
    }
    f->cv_.notify_all();
    if (fail) {
      status->code = 2;
      status->error_buf = ffi::buffer_from(std::string_view("front end refused the batch"));
    }
  }
  static void on_status(std::uint64_t, FfiBuffer value, void*, FfiCallStatus*) {
    FakeFrontEnd* f = current();
    auto s = ffi::decode<IndexStatus>(value.data, static_cast<std::size_t>(value.len));
    ffi::buffer_release(value);
    std::function<void(const IndexStatus&)> hook;
    {
      std::lock_guard lock(f->mu_);
      hook = f->status_hook_;
    }
    if (hook) hook(s);
    {
      std::lock_guard lock(f->mu_);
      f->statuses_.push_back(s);
    }
    f->cv_.notify_all();
  }
  static void on_failure(std::uint64_t, FfiBuffer value, void*, FfiCallStatus*) {
    FakeFrontEnd* f = current();
    auto s = ffi::decode<StoreFailure>(value.data, static_cast<std::size_t>(value.len));
    ffi::buffer_release(value);
    {
      std::lock_guard lock(f->mu_);
      f->failures_.push_back(s);
    }
    f->cv_.notify_all();
  }
  static void on_log(std::uint64_t, FfiBuffer value, void*, FfiCallStatus*) {
    FakeFrontEnd* f = current();
    std::string line(reinterpret_cast<const char*>(value.data), static_cast<std::size_t>(value.len));
    ffi::buffer_release(value);
    std::lock_guard lock(f->mu_);
    f->log_lines_.push_back(std::move(line));
  }
  static void on_free(std::uint64_t handle) {
    FakeFrontEnd* f = current();
    if (f == nullptr) return;
    {
      std::lock_guard lock(f->mu_);
      f->freed_.push_back(handle);
    }
    f->cv_.notify_all();
  }

  SearchCallbackTable table_{&FakeFrontEnd::on_results, &FakeFrontEnd::on_status, &FakeFrontEnd::on_failure,
                             &FakeFrontEnd::on_log, &FakeFrontEnd::on_free};
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<SearchResultBatch> batches_;
  std::vector<IndexStatus> statuses_;
  std::vector<StoreFailure> failures_;
  std::vector<std::uint64_t> freed_;
  std::vector<std::string> log_lines_;
  int fail_batches_ = 0;
  std::function<void(const IndexStatus&)> status_hook_;
};

// Counts finished query jobs, so a test can know that no batch is still on
// its way.
class JobCounter {
 public:
  std::function<void(std::uint64_t)> hook() {
    return [this](std::uint64_t id) {
      {
        std::lock_guard lock(mu_);
        ended_.push_back(id);
      }
      cv_.notify_all();
    };
  }
  bool wait_ended(std::size_t n, std::chrono::seconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] { return ended_.size() >= n; });
  }
  std::vector<std::uint64_t> ended() {
    std::lock_guard lock(mu_);
    return ended_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::uint64_t> ended_;
};

// A data folder and a home folder in one temporary folder, HOME pointing at
// the home folder, and the fake front end.
class EngineFixture : public testing::Test {
 protected:
  EngineFixture() : home_guard_("HOME", tmp_ / "home") {
    std::filesystem::create_directories(tmp_ / "home");
  }

  std::shared_ptr<ffi::SearchEngine> make_engine(const std::string& locale = "en", std::uint64_t handle = 7) {
    return std::make_shared<ffi::SearchEngine>(EngineConfig{tmp_ / "data", locale},
                                               std::make_shared<ffi::SearchCallbackProxy>(handle));
  }

  static QueryRequest request(std::uint64_t id, std::string text, SearchScope scope, std::uint32_t limit = 20) {
    return QueryRequest{id, std::move(text), scope, limit, false};
  }

  TempDir tmp_;
  ScopedEnv home_guard_;
  FakeFrontEnd front_;
};

}  // namespace kv::test
