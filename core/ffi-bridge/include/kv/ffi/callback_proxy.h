// The core's side of the front end's SearchCallback object: holds the
// callback handle and calls the process-wide callback table.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

#include "kelvane_core_ffi.h"
#include "kv/records.h"

namespace kv::ffi {

// A callback did not succeed. Its message is the text the core reports.
struct CallbackError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The registered table (stored by address, not copied); null until the
// front end registers one. A later registration replaces the address.
void set_callback_table(const SearchCallbackTable* table) noexcept;
const SearchCallbackTable* callback_table() noexcept;

class SearchCallbackProxy {
 public:
  explicit SearchCallbackProxy(std::uint64_t handle) noexcept : handle_(handle) {}
  SearchCallbackProxy(const SearchCallbackProxy&) = delete;
  SearchCallbackProxy& operator=(const SearchCallbackProxy&) = delete;
  // Releases the front end's object: the table's free entry, exactly once.
  ~SearchCallbackProxy();

  std::uint64_t handle() const { return handle_; }

  // Each blocks until the front end's entry returns; throws CallbackError
  // when no table is registered or the entry reports a failure.
  void on_results(const SearchResultBatch& batch) const;
  void on_index_status(const IndexStatus& status) const;
  void on_store_failure(const StoreFailure& failure) const;
  void on_log(std::string_view line) const;

 private:
  std::uint64_t handle_;
};

}  // namespace kv::ffi
