#include "stub_core.h"

#include <cstdlib>
#include <cstring>
#include <set>

#include "kelvane_checksums.h"

namespace stub {
namespace {

std::recursive_mutex& mutex() {
  static std::recursive_mutex m;
  return m;
}
State& rawState() {
  static State s;
  return s;
}
std::set<const void*>& liveSet() {
  static std::set<const void*> s;
  return s;
}

KelvaneEngineHandle const kEngine = reinterpret_cast<KelvaneEngineHandle>(std::uintptr_t{0xE0000});

FfiBuffer makeBuffer(const std::uint8_t* data, std::size_t len) {
  auto lk = lock();
  auto* mem = static_cast<std::uint8_t*>(std::malloc(len ? len : 1));
  if (len) std::memcpy(mem, data, len);
  liveSet().insert(mem);
  ++rawState().liveBuffers;
  return FfiBuffer{len, len, mem};
}

void setFailure(FfiCallStatus* status, std::int8_t code, const char* text) {
  status->code = code;
  status->error_buf = makeBuffer(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}

// Frees a buffer the stub made; anything else counts as an invalid free.
bool release(FfiBuffer b) {
  auto lk = lock();
  ++rawState().freeCalls;
  if (b.data == nullptr) {
    if (b.len != 0 || b.capacity != 0) {
      ++rawState().invalidFrees;
      return false;
    }
    return true;
  }
  if (b.len > b.capacity || liveSet().erase(b.data) == 0) {
    ++rawState().invalidFrees;
    return false;
  }
  std::free(b.data);
  --rawState().liveBuffers;
  return true;
}

// The core drops its reference; the last one releases the callback object.
void dropEngineRef() {
  const SearchCallbackTable* table = nullptr;
  std::uint64_t cb = 0;
  {
    auto lk = lock();
    if (--rawState().engineRefs == 0) {
      table = rawState().table;
      cb = rawState().callbackHandle;
    }
  }
  if (table != nullptr && cb != 0) table->free(cb);
}

// Takes one argument as the core does: buffers are copied and freed.
void takeArg(CallRecord& rec, FfiBuffer b) {
  rec.buffers.emplace_back(b.data, b.data + (b.data ? b.len : 0));
  release(b);
}
void takeArg(CallRecord& rec, std::uint64_t v) { rec.scalars.push_back(v); }
void takeArg(CallRecord& rec, std::int8_t v) { rec.scalars.push_back(static_cast<std::uint64_t>(v)); }

// Applies the script's failure, if any; true when the call succeeds.
bool applyScript(FfiCallStatus* status) {
  auto lk = lock();
  const Script& s = rawState().script;
  if (s.code == 0) return true;
  status->code = s.code;
  if (s.errorDataNull)
    status->error_buf = FfiBuffer{s.errorNullLen, s.errorNullLen, nullptr};
  else
    status->error_buf = makeBuffer(s.errorBytes.data(), s.errorBytes.size());
  rawState().lastErrorBuffer = status->error_buf;
  return false;
}

template <class R>
R result(bool ok) {
  auto lk = lock();
  const Script& s = rawState().script;
  if constexpr (std::is_void_v<R>) {
    (void)ok;
    return;
  } else if constexpr (std::is_same_v<R, FfiBuffer>) {
    if (!ok) return FfiBuffer{0, 0, nullptr};
    if (s.resultDataNull) return FfiBuffer{0, 0, nullptr};
    return makeBuffer(s.result.data(), s.result.size());
  } else {
    return ok ? static_cast<R>(s.scalar) : R{};
  }
}

CallbackOutcome invoke(SearchCallbackMethod entry, std::uint64_t cb, const Bytes& bytes) {
  FfiBuffer buf = makeBuffer(bytes.data(), bytes.size());
  FfiCallStatus status{0, FfiBuffer{0, 0, nullptr}};
  entry(cb, buf, nullptr, &status);
  CallbackOutcome out{status.code, {}};
  if (status.code != 0 && status.error_buf.data != nullptr) {
    out.message.assign(reinterpret_cast<const char*>(status.error_buf.data), status.error_buf.len);
    release(status.error_buf);
  }
  return out;
}

}  // namespace

std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(mutex()); }
State& state() { return rawState(); }

void reset() {
  auto lk = lock();
  State& s = rawState();
  const State kept = s;
  s = State{};
  s.contractVersion = kept.contractVersion;
  s.corruptChecksum = kept.corruptChecksum;
  s.checksumReads = kept.checksumReads;
  s.registrations = kept.registrations;
  s.table = kept.table;
  s.liveBuffers = kept.liveBuffers;
  s.engineRefs = kept.engineRefs;
  s.callbackHandle = kept.callbackHandle;
}

CallbackOutcome invokeOnResults(std::uint64_t cb, const Bytes& bytes) {
  const SearchCallbackTable* t = rawState().table;
  return invoke(t->on_results, cb, bytes);
}
CallbackOutcome invokeOnIndexStatus(std::uint64_t cb, const Bytes& bytes) {
  const SearchCallbackTable* t = rawState().table;
  return invoke(t->on_index_status, cb, bytes);
}
CallbackOutcome invokeOnStoreFailure(std::uint64_t cb, const Bytes& bytes) {
  const SearchCallbackTable* t = rawState().table;
  return invoke(t->on_store_failure, cb, bytes);
}
CallbackOutcome invokeOnLog(std::uint64_t cb, const Bytes& bytes) {
  const SearchCallbackTable* t = rawState().table;
  return invoke(t->on_log, cb, bytes);
}
void invokeFree(std::uint64_t cb) { rawState().table->free(cb); }

std::vector<std::uint16_t> expectedChecksums() {
  namespace ck = kelvane_abi::checksum;
  std::vector<std::uint16_t> out;
#define STUB_CK(name, client, R, throws) out.push_back(ck::method_##name);
  KV_METHODS(STUB_CK)
#undef STUB_CK
  out.push_back(ck::constructor_new);
#define STUB_CB_CK(name, client, R, throws) out.push_back(ck::callback_##name);
  KV_CALLBACK_METHODS(STUB_CB_CK)
#undef STUB_CB_CK
  return out;
}

namespace {
std::uint16_t checksumAt(int index) {
  static const std::vector<std::uint16_t> expected = expectedChecksums();
  auto lk = lock();
  ++rawState().checksumReads;
  const std::uint16_t v = expected.at(static_cast<std::size_t>(index));
  return index == rawState().corruptChecksum ? static_cast<std::uint16_t>(v + 1) : v;
}
}  // namespace

}  // namespace stub

// ---- the exports -------------------------------------------------------------------

extern "C" {

uint32_t ffi_kelvane_core_contract_version(void) {
  auto lk = stub::lock();
  return stub::state().contractVersion;
}

FfiBuffer ffi_kelvane_core_buffer_alloc(uint64_t size, FfiCallStatus* status) {
  (void)status;
  std::vector<std::uint8_t> zeros(size);
  return stub::makeBuffer(zeros.data(), zeros.size());
}

FfiBuffer ffi_kelvane_core_buffer_from_bytes(FfiBytes bytes, FfiCallStatus* status) {
  {
    auto lk = stub::lock();
    if (stub::state().fromBytesCode != 0) {
      stub::setFailure(status, stub::state().fromBytesCode, "stub: buffer_from_bytes failed");
      return FfiBuffer{0, 0, nullptr};
    }
  }
  if (bytes.len < 0 || (bytes.len > 0 && bytes.data == nullptr)) {
    stub::setFailure(status, 2, "stub: invalid bytes");
    return FfiBuffer{0, 0, nullptr};
  }
  return stub::makeBuffer(bytes.data, static_cast<std::size_t>(bytes.len));
}

void ffi_kelvane_core_buffer_free(FfiBuffer buffer, FfiCallStatus* status) {
  {
    auto lk = stub::lock();
    if (stub::state().freeCode != 0) {
      stub::setFailure(status, stub::state().freeCode, "stub: buffer_free failed");
      return;
    }
  }
  if (!stub::release(buffer)) stub::setFailure(status, 2, "stub: invalid buffer given to buffer_free");
}

FfiBuffer ffi_kelvane_core_buffer_reserve(FfiBuffer buffer, uint64_t, FfiCallStatus*) { return buffer; }

KelvaneEngineHandle kelvane_core_fn_constructor_searchengine_new(FfiBuffer config, uint64_t callback,
                                                                FfiCallStatus* status) {
  stub::CallRecord rec{"new", {}, {}};
  stub::takeArg(rec, config);
  rec.scalars.push_back(callback);
  {
    auto lk = stub::lock();
    stub::state().calls.push_back(rec);
  }
  if (!stub::applyScript(status)) {
    // A failed construction releases the callback object it was given.
    const SearchCallbackTable* table = stub::state().table;
    if (table) table->free(callback);
    return nullptr;
  }
  auto lk = stub::lock();
  stub::state().callbackHandle = callback;
  stub::state().engineRefs = 1;
  return stub::kEngine;
}

KelvaneEngineHandle kelvane_core_fn_clone_searchengine(KelvaneEngineHandle handle, FfiCallStatus* status) {
  auto lk = stub::lock();
  if (stub::state().cloneCode != 0) {
    stub::setFailure(status, stub::state().cloneCode, "stub: clone failed");
    return nullptr;
  }
  ++stub::state().clones;
  ++stub::state().engineRefs;
  return handle;
}

void kelvane_core_fn_free_searchengine(KelvaneEngineHandle, FfiCallStatus*) {
  {
    auto lk = stub::lock();
    ++stub::state().releases;
  }
  stub::dropEngineRef();
}

void kelvane_core_fn_init_callback_vtable_searchcallback(const SearchCallbackTable* table) {
  auto lk = stub::lock();
  ++stub::state().registrations;
  stub::state().table = table;
}

}  // extern "C"

namespace kelvane_abi {

#define kv_seq(T) Seq<T>
#define kv_opt(T) Opt<T>
#define STUB_PARAM(T, name, client) , typename CType<T>::type name
#define STUB_TAKE(T, name, client) stub::takeArg(rec, name);
#define STUB_METHOD(name, client, R, throws)                                                  \
  typename CType<R>::type kelvane_core_fn_method_searchengine_##name(                          \
      KelvaneEngineHandle KV_ARGS_##name(STUB_PARAM), FfiCallStatus* status) {                 \
    stub::CallRecord rec{#name, {}, {}};                                                       \
    KV_ARGS_##name(STUB_TAKE)                                                                  \
    {                                                                                          \
      auto lk = stub::lock();                                                                  \
      stub::state().calls.push_back(rec);                                                      \
    }                                                                                          \
    std::function<void(const std::string&)> hook;                                              \
    {                                                                                          \
      auto lk = stub::lock();                                                                  \
      hook = stub::state().duringCall;                                                         \
    }                                                                                          \
    if (hook) hook(#name);                                                                     \
    const bool ok = stub::applyScript(status);                                                 \
    stub::dropEngineRef();                                                                     \
    return stub::result<typename CType<R>::type>(ok);                                          \
  }

// Positions in handshake order: the methods, the constructor, the callbacks.
#define STUB_IDX(name, client, R, throws) idx_##name,
enum ChecksumIndex { KV_METHODS(STUB_IDX) idx_constructor_new, KV_CALLBACK_METHODS(STUB_IDX) };
#undef STUB_IDX

#define STUB_CK_METHOD(name, client, R, throws) \
  uint16_t kelvane_core_checksum_method_searchengine_##name(void) { return stub::checksumAt(idx_##name); }
#define STUB_CK_CALLBACK(name, client, R, throws) \
  uint16_t kelvane_core_checksum_method_searchcallback_##name(void) { return stub::checksumAt(idx_##name); }

extern "C" {
KV_METHODS(STUB_METHOD)
KV_METHODS(STUB_CK_METHOD)
KV_CALLBACK_METHODS(STUB_CK_CALLBACK)
uint16_t kelvane_core_checksum_constructor_searchengine_new(void) { return stub::checksumAt(idx_constructor_new); }
}

#undef STUB_METHOD
#undef STUB_CK_METHOD
#undef STUB_CK_CALLBACK
#undef STUB_TAKE
#undef STUB_PARAM
#undef kv_seq
#undef kv_opt

}  // namespace kelvane_abi
