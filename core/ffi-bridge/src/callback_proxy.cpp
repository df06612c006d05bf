#include "kv/ffi/callback_proxy.h"

#include <atomic>
#include <string>

#include "kv/ffi/buffer.h"
#include "kv/ffi/codec.h"
#include "kv/text.h"

namespace kv::ffi {

namespace {

std::atomic<const SearchCallbackTable*> g_table{nullptr};

const SearchCallbackTable& require_table() {
  const SearchCallbackTable* t = g_table.load(std::memory_order_acquire);
  if (t == nullptr) throw CallbackError("Foreign pointer not set. No callback table was registered.");
  return *t;
}

// Takes the error buffer the front end placed in the status and returns its
// text; the buffer is released here.
std::string take_error_text(FfiBuffer& b) {
  if (const char* why = buffer_invalid_reason(b)) return std::string("(unreadable error buffer: ") + why + ")";
  std::string text = b.len == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b.data), b.len);
  buffer_release(b);
  b = FfiBuffer{0, 0, nullptr};
  return text::sanitize_utf8(text);
}

void invoke(SearchCallbackMethod entry, std::uint64_t handle, std::vector<std::uint8_t> encoded) {
  if (entry == nullptr) throw CallbackError("Callback interface failure: the table has no such entry");
  FfiBuffer arg = buffer_from(encoded);
  FfiCallStatus status{0, FfiBuffer{0, 0, nullptr}};
  entry(handle, arg, nullptr, &status);
  switch (status.code) {
    case KELVANE_CALL_SUCCESS:
      return;
    case KELVANE_CALL_ERROR:
      take_error_text(status.error_buf);
      throw CallbackError("Callback interface method returned unexpected error");
    default:
      throw CallbackError("Callback interface failure: " + take_error_text(status.error_buf));
  }
}

}  // namespace

void set_callback_table(const SearchCallbackTable* table) noexcept {
  g_table.store(table, std::memory_order_release);
}

const SearchCallbackTable* callback_table() noexcept { return g_table.load(std::memory_order_acquire); }

SearchCallbackProxy::~SearchCallbackProxy() {
  const SearchCallbackTable* t = callback_table();
  if (t != nullptr && t->free != nullptr) t->free(handle_);
}

void SearchCallbackProxy::on_results(const SearchResultBatch& batch) const {
  const SearchCallbackTable& t = require_table();
  invoke(t.on_results, handle_, encode(batch));
}

void SearchCallbackProxy::on_index_status(const IndexStatus& status) const {
  const SearchCallbackTable& t = require_table();
  invoke(t.on_index_status, handle_, encode(status));
}

void SearchCallbackProxy::on_store_failure(const StoreFailure& failure) const {
  const SearchCallbackTable& t = require_table();
  invoke(t.on_store_failure, handle_, encode(failure));
}

void SearchCallbackProxy::on_log(std::string_view line) const {
  const SearchCallbackTable& t = require_table();
  // A string argument travels as its bytes, as the methods' strings do.
  const std::string text = text::sanitize_utf8(line);
  invoke(t.on_log, handle_, std::vector<std::uint8_t>(text.begin(), text.end()));
}

}  // namespace kv::ffi
