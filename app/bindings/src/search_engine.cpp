#include "tessarin/search_engine.h"

#include <cstdint>
#include <utility>

#include "tessarin/ffi.h"

namespace tessarin {

#include "tessarin/detail/def_types_begin.inc"

namespace {

KelvaneEngineHandle toHandle(std::uint64_t h) {
  return reinterpret_cast<KelvaneEngineHandle>(static_cast<std::uintptr_t>(h));
}
std::uint64_t fromHandle(KelvaneEngineHandle h) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(h));
}

// The C form of one argument; every buffer made here becomes the core's.
template <class T>
auto lowerArgument(In<T> v) {
  if constexpr (std::is_same_v<T, std::uint64_t>)
    return v;
  else if constexpr (std::is_same_v<T, bool>)
    return static_cast<std::int8_t>(v ? 1 : 0);
  else if constexpr (std::is_same_v<T, std::string>)
    return lowerString(v);
  else
    return lower<T>(v);
}

// Calls the export through callCore (with the error type when the method
// declares one) and lifts its result.
template <class R, int Throws, class Call>
R invokeMethod(Call&& call) {
  auto run = [&] {
    if constexpr (Throws)
      return callCoreWithEngineError(call);
    else
      return callCore(call);
  };
  if constexpr (std::is_void_v<R>) {
    run();
  } else {
    auto raw = run();
    if constexpr (std::is_same_v<R, bool>)
      return raw != 0;  // any non-zero byte is true
    else if constexpr (std::is_same_v<R, std::int64_t>)
      return raw;
    else if constexpr (std::is_same_v<R, std::string>)
      return liftString(raw);
    else
      return lift<R>(raw);
  }
}

// The core refused one of the arguments (bytes that are not UTF-8, say): the
// arguments came from outside text, not from a broken engine.
bool isRefusedArgument(const BindingError& e) {
  return e.kind() == BindingError::Kind::corePanic && e.description().starts_with("Failed to convert arg '");
}

// Methods without a declared error treat every failure as fatal, except a
// refused argument: that call does nothing (an empty answer, for results
// that have one), and the first refusal of each method is logged.
template <int Throws, class R, class Body>
R runMethod(const char* name, Body&& body) {
  if constexpr (Throws) {
    return body();
  } else {
    return fatalOnError([&]() -> R {
      try {
        return body();
      } catch (const BindingError& e) {
        // A record without an empty form cannot stand for "nothing".
        if constexpr (std::is_void_v<R> || std::is_default_constructible_v<R>) {
          if (!isRefusedArgument(e)) throw;
          detail::reportRefusedArgument(name, e.description());
          if constexpr (!std::is_void_v<R>) return R{};
        } else {
          throw;
        }
      }
    });
  }
}

}  // namespace

SearchEngine::SearchEngine(const EngineConfig& config, std::shared_ptr<SearchCallback> callback) : pointer_(0) {
  detail::ensureHandshake();
  const FfiBuffer configBuffer = lower(config);
  const std::uint64_t callbackHandle = searchCallbackHandleMap().insert(std::move(callback));
  // From here on the core owns the callback registration, on failure too.
  KelvaneEngineHandle handle = callCoreWithEngineError([&](FfiCallStatus* status) {
    return kelvane_core_fn_constructor_searchengine_new(configBuffer, callbackHandle, status);
  });
  if (handle == nullptr) throw BindingError::unexpectedNullPointer();
  pointer_ = fromHandle(handle);
}

SearchEngine::~SearchEngine() {
  if (pointer_ == 0) return;
  const KelvaneEngineHandle handle = toHandle(pointer_);
  fatalOnError([&] {
    callCore([&](FfiCallStatus* status) { kelvane_core_fn_free_searchengine(handle, status); });
  });
}

std::uint64_t SearchEngine::clonePointer() const {
  if (pointer_ == 0) detail::fatalError("the engine proxy has no engine handle");
  const KelvaneEngineHandle handle = toHandle(pointer_);
  return fatalOnError([&] {
    return fromHandle(
        callCore([&](FfiCallStatus* status) { return kelvane_core_fn_clone_searchengine(handle, status); }));
  });
}

#define TS_LOWER_LOCAL(T, core, client) const auto TS_CAT(lowered_, client) = lowerArgument<T>(client);
#define TS_LOWERED(T, core, client) , TS_CAT(lowered_, client)
#define TS_METHOD_DEF(core, client, R, throws)                                                   \
  R SearchEngine::client(TS_LIST(KV_ARGS_##core(TS_METHOD_PARAM))) {                             \
    return runMethod<throws, R>(#client, [&]() -> R {                                           \
      const KelvaneEngineHandle handle = toHandle(clonePointer());                               \
      KV_ARGS_##core(TS_LOWER_LOCAL)                                                             \
      return invokeMethod<R, throws>([&](FfiCallStatus* status) {                                \
        return kelvane_abi::kelvane_core_fn_method_searchengine_##core(                          \
            handle KV_ARGS_##core(TS_LOWERED), status);                                          \
      });                                                                                        \
    });                                                                                          \
  }
KV_METHODS(TS_METHOD_DEF)
#undef TS_METHOD_DEF
#undef TS_LOWERED
#undef TS_LOWER_LOCAL

#include "tessarin/detail/def_types_end.inc"

}  // namespace tessarin
