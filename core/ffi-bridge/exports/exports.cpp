// Every exported function of the core library, generated from the interface
// definition. Each export owns its argument buffers from entry, reports every
// outcome in the call status and lets no exception escape.
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "kelvane_checksums.h"
#include "kelvane_core_ffi.h"
#include "kv/error.h"
#include "kv/ffi/buffer.h"
#include "kv/ffi/callback_proxy.h"
#include "kv/ffi/codec.h"
#include "kv/ffi/handles.h"
#include "kv/ffi/search_engine.h"
#include "kv/text.h"

namespace kelvane_abi {

// ---- from the definition's type names to the core's types ------------------

template <class T> struct CoreType { using type = T; };  // scalars
#define KV_CORE_TYPE(N) \
  template <> struct CoreType<N> { using type = kv::N; };
KV_RECORDS(KV_CORE_TYPE)
KV_UNIONS(KV_CORE_TYPE)
KV_PLAIN_ENUMS(KV_CORE_TYPE)
#undef KV_CORE_TYPE
template <> struct CoreType<kv_string> { using type = std::string; };
template <> struct CoreType<kv_void> { using type = void; };
template <class T> struct CoreType<Seq<T>> { using type = std::vector<typename CoreType<T>::type>; };
template <class T> struct CoreType<Opt<T>> { using type = std::optional<typename CoreType<T>::type>; };
template <class T> using Core = typename CoreType<T>::type;

namespace {

using kv::ffi::Fault;
using kv::ffi::OwnedBuffer;

// ---- status ------------------------------------------------------------------

void set_status(FfiCallStatus* status, std::int8_t code, std::string_view bytes) noexcept {
  status->code = code;
  try {
    status->error_buf = kv::ffi::buffer_from(bytes);
  } catch (...) {
    status->error_buf = FfiBuffer{0, 0, nullptr};
  }
}

void set_fault(FfiCallStatus* status, std::string_view message) noexcept {
  try {
    std::string text = message.empty() ? std::string("Unknown panic!") : kv::text::sanitize_utf8(message);
    set_status(status, KELVANE_CALL_UNEXPECTED_ERROR, text);
  } catch (...) {
    set_status(status, KELVANE_CALL_UNEXPECTED_ERROR, "Unknown panic!");
  }
}

void set_declared_error(FfiCallStatus* status, const kv::EngineError& e) noexcept {
  try {
    std::vector<std::uint8_t> bytes = kv::ffi::encode_engine_error(kv::text::sanitize_utf8(e.display()));
    set_status(status, KELVANE_CALL_ERROR,
               std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  } catch (...) {
    set_fault(status, {});
  }
}

// ---- arguments -------------------------------------------------------------

// Holds one argument from entry: a buffer is owned (and released on every
// path), a primitive is kept as passed.
template <class C>
struct ArgSlot {
  explicit ArgSlot(C c) noexcept : value(c) {}
  void check() const {}
  C value;
};
template <>
struct ArgSlot<FfiBuffer> : OwnedBuffer {
  explicit ArgSlot(FfiBuffer b) noexcept : OwnedBuffer(b) {}
};

// The argument's name as the interface spells it ("template_" is "template").
std::string arg_name(std::string_view core_name) {
  if (!core_name.empty() && core_name.back() == '_') core_name.remove_suffix(1);
  return std::string(core_name);
}

[[noreturn]] void conversion_failed(std::string_view name, const std::exception& e) {
  throw Fault("Failed to convert arg '" + arg_name(name) + "': " + e.what());
}

template <class T, class Slot>
T lift(const Slot& slot, std::string_view name) {
  try {
    if constexpr (std::is_same_v<T, bool>) {
      if (slot.value != 0 && slot.value != 1) throw kv::ffi::ReadError("unexpected byte for Boolean");
      return slot.value == 1;
    } else if constexpr (std::is_arithmetic_v<T>) {
      return slot.value;
    } else if constexpr (std::is_same_v<T, std::string>) {
      std::string s(slot.view());
      if (std::string err = kv::ffi::utf8_error(s); !err.empty()) throw kv::ffi::ReadError(err);
      return s;
    } else {
      return kv::ffi::decode<T>(slot.data(), slot.size());
    }
  } catch (const kv::ffi::ReadError& e) {
    conversion_failed(name, e);
  }
}

// ---- results -----------------------------------------------------------------

template <class CRet, class T>
CRet lower(T&& v) {
  using V = std::decay_t<T>;
  if constexpr (std::is_same_v<V, CRet>) {
    return v;  // already in its C form (buffers, handles)
  } else if constexpr (std::is_same_v<V, bool>) {
    return static_cast<std::int8_t>(v ? 1 : 0);
  } else if constexpr (std::is_arithmetic_v<V> || std::is_pointer_v<V>) {
    return v;
  } else if constexpr (std::is_same_v<V, std::string>) {
    return kv::ffi::buffer_from(std::string_view(v));
  } else {
    return kv::ffi::buffer_from(kv::ffi::encode(v));
  }
}

template <class CRet>
CRet zero() {
  if constexpr (!std::is_void_v<CRet>) return CRet{};
}

// The frame shared by every export: runs `body` (which lifts, calls and
// returns the core result), lowers the result, and turns every failure into
// the status. `Throws` says whether EngineError is the declared error.
template <class CRet, bool Throws, class Body>
CRet run_call(FfiCallStatus* status, Body&& body) noexcept {
  FfiCallStatus scratch{0, FfiBuffer{0, 0, nullptr}};
  FfiCallStatus* st = status != nullptr ? status : &scratch;
  try {
    using R = std::invoke_result_t<Body&>;
    if constexpr (std::is_void_v<R>) {
      body();
      return zero<CRet>();
    } else {
      return lower<CRet>(body());
    }
  } catch (const kv::EngineError& e) {
    if constexpr (Throws) {
      set_declared_error(st, e);
    } else {
      set_fault(st, e.display());
    }
  } catch (const std::exception& e) {
    set_fault(st, e.what());
  } catch (...) {
    set_fault(st, {});
  }
  if (st == &scratch) kv::ffi::buffer_release(scratch.error_buf);
  return zero<CRet>();
}

}  // namespace

// The fixed functions are declared at global scope in the header; their
// definitions here repeat the visibility, which does not carry across.
extern "C" {

// ---- handshake -----------------------------------------------------------------

KELVANE_CORE_API uint32_t ffi_kelvane_core_contract_version(void) { return KV_CONTRACT_VERSION; }

#define kv_seq(T) Seq<T>
#define kv_opt(T) Opt<T>

#define KV_EXPORT_CHECKSUM(name, client, R, throws) \
  uint16_t kelvane_core_checksum_method_searchengine_##name(void) { return checksum::method_##name; }
KV_METHODS(KV_EXPORT_CHECKSUM)
#undef KV_EXPORT_CHECKSUM
#define KV_EXPORT_CB_CHECKSUM(name, client, R, throws) \
  uint16_t kelvane_core_checksum_method_searchcallback_##name(void) { return checksum::callback_##name; }
KV_CALLBACK_METHODS(KV_EXPORT_CB_CHECKSUM)
#undef KV_EXPORT_CB_CHECKSUM
uint16_t kelvane_core_checksum_constructor_searchengine_new(void) { return checksum::constructor_new; }

KELVANE_CORE_API void kelvane_core_fn_init_callback_vtable_searchcallback(const SearchCallbackTable* table) {
  kv::ffi::set_callback_table(table);
}

// ---- buffers -------------------------------------------------------------------

KELVANE_CORE_API FfiBuffer ffi_kelvane_core_buffer_alloc(uint64_t size, FfiCallStatus* status) {
  return run_call<FfiBuffer, false>(status, [&] {
    if (size > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      throw Fault("buffer size " + std::to_string(size) + " exceeds the maximum");
    return kv::ffi::buffer_alloc(static_cast<std::size_t>(size));
  });
}

KELVANE_CORE_API FfiBuffer ffi_kelvane_core_buffer_from_bytes(FfiBytes bytes, FfiCallStatus* status) {
  return run_call<FfiBuffer, false>(status, [&] {
    if (bytes.len < 0) throw Fault("bytes length is negative (" + std::to_string(bytes.len) + ")");
    if (bytes.data == nullptr && bytes.len != 0) throw Fault("null bytes pointer with non-zero length");
    return kv::ffi::buffer_copy(bytes.data, static_cast<std::size_t>(bytes.len));
  });
}

KELVANE_CORE_API void ffi_kelvane_core_buffer_free(FfiBuffer buffer, FfiCallStatus* status) {
  run_call<void, false>(status, [&] {
    kv::ffi::check_buffer(buffer);
    kv::ffi::buffer_release(buffer);
  });
}

KELVANE_CORE_API FfiBuffer ffi_kelvane_core_buffer_reserve(FfiBuffer buffer, uint64_t additional, FfiCallStatus* status) {
  return run_call<FfiBuffer, false>(status, [&] { return kv::ffi::buffer_reserve(buffer, additional); });
}

// ---- engine object -------------------------------------------------------------

KELVANE_CORE_API KelvaneEngineHandle kelvane_core_fn_constructor_searchengine_new(FfiBuffer config, uint64_t callback,
                                                                 FfiCallStatus* status) {
  ArgSlot<FfiBuffer> config_slot(config);
  // The callback handle is ours from entry: it is released through the
  // table's free entry exactly once, whether or not construction succeeds.
  std::shared_ptr<kv::ffi::SearchCallbackProxy> proxy;
  try {
    proxy = std::make_shared<kv::ffi::SearchCallbackProxy>(callback);
  } catch (...) {
    if (const SearchCallbackTable* t = kv::ffi::callback_table(); t != nullptr && t->free != nullptr)
      t->free(callback);
  }
  return run_call<KelvaneEngineHandle, true>(status, [&]() -> KelvaneEngineHandle {
    if (!proxy) throw std::bad_alloc();
    config_slot.check();
    kv::EngineConfig cfg = lift<kv::EngineConfig>(config_slot, "config");
    auto engine = std::make_shared<kv::ffi::SearchEngine>(std::move(cfg), std::move(proxy));
    return kv::ffi::handles::add(std::move(engine));
  });
}

KELVANE_CORE_API KelvaneEngineHandle kelvane_core_fn_clone_searchengine(KelvaneEngineHandle handle, FfiCallStatus* status) {
  return run_call<KelvaneEngineHandle, false>(status, [&] {
    kv::ffi::handles::clone(handle);
    return handle;
  });
}

KELVANE_CORE_API void kelvane_core_fn_free_searchengine(KelvaneEngineHandle handle, FfiCallStatus* status) {
  run_call<void, false>(status, [&] { kv::ffi::handles::release(handle); });
}

// ---- methods -------------------------------------------------------------------

#define KV_EXPORT_PARAM(T, name, client) , typename CType<T>::type name
#define KV_EXPORT_SLOT(T, name, client) ArgSlot<typename CType<T>::type> name##_slot(name);
#define KV_EXPORT_CHECK(T, name, client) name##_slot.check();
#define KV_EXPORT_LIFT(T, name, client) Core<T> name##_value = lift<Core<T>>(name##_slot, #name);
#define KV_EXPORT_PASS(T, name, client) , std::move(name##_value)
#define KV_EXPORT_METHOD(name, client, R, throws)                                          \
  typename CType<R>::type kelvane_core_fn_method_searchengine_##name(                      \
      KelvaneEngineHandle handle KV_ARGS_##name(KV_EXPORT_PARAM), FfiCallStatus* status) { \
    KV_ARGS_##name(KV_EXPORT_SLOT)                                                         \
    return run_call<typename CType<R>::type, throws>(status, [&]() -> Core<R> {            \
      std::shared_ptr<kv::ffi::SearchEngine> engine = kv::ffi::handles::take(handle);       \
      KV_ARGS_##name(KV_EXPORT_CHECK)                                                      \
      KV_ARGS_##name(KV_EXPORT_LIFT)                                                       \
      return std::invoke(&kv::ffi::SearchEngine::name, *engine KV_ARGS_##name(KV_EXPORT_PASS)); \
    });                                                                                    \
  }
KV_METHODS(KV_EXPORT_METHOD)
#undef KV_EXPORT_METHOD
#undef KV_EXPORT_PASS
#undef KV_EXPORT_LIFT
#undef KV_EXPORT_CHECK
#undef KV_EXPORT_SLOT
#undef KV_EXPORT_PARAM
#undef kv_seq
#undef kv_opt

// ---- asynchronous-call support (unused by the interface) ----------------------

#define KV_EXPORT_FUTURE(suffix, CT)                                                        \
  void ffi_kelvane_core_future_poll_##suffix(uint64_t, KelvaneFutureContinuation continuation, \
                                              uint64_t data) {                              \
    if (continuation != nullptr) continuation(data, 0);                                     \
  }                                                                                         \
  void ffi_kelvane_core_future_cancel_##suffix(uint64_t) {}                                 \
  CT ffi_kelvane_core_future_complete_##suffix(uint64_t, FfiCallStatus* status) {           \
    if (status != nullptr) set_fault(status, "no asynchronous call exists");                \
    return zero<CT>();                                                                      \
  }                                                                                         \
  void ffi_kelvane_core_future_free_##suffix(uint64_t) {}
KELVANE_ABI_FUTURE_TYPES(KV_EXPORT_FUTURE)
#undef KV_EXPORT_FUTURE

}  // extern "C"

}  // namespace kelvane_abi
