// The front end's handle on the core's engine: one counted reference, and
// every engine operation as a method (expanded from the interface
// definition). Each call takes its own reference, so methods may run on any
// thread, also while the proxy is being destroyed elsewhere.
//
// Errors: the constructor and the methods declared with an error
// (expandSnippetText, expandSnippetWithCursor, exportBackupJson,
// exportClipboardPlainText, importBackupJson, resetDefaultConfig,
// saveIgnoreFileContent, saveUserConfig) throw
// FfiEngineError or BindingError; any failure of every other method ends the
// process, except an argument the core refuses (text that is not UTF-8):
// that call does nothing and answers an empty value, and the first refusal
// of each method is noted on standard error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "tessarin/codec.h"
#include "tessarin/search_callback.h"
#include "tessarin/values.h"

namespace tessarin {

#include "tessarin/detail/def_types_begin.inc"

using kv_void = void;

// Scalars by value, everything else by const reference.
template <class T>
using In = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

#define TS_METHOD_PARAM(T, core, client) , In<T> client
#define TS_PROTOCOL_METHOD(core, client, R, throws) \
  virtual R client(TS_LIST(KV_ARGS_##core(TS_METHOD_PARAM))) = 0;
#define TS_ENGINE_METHOD(core, client, R, throws) \
  R client(TS_LIST(KV_ARGS_##core(TS_METHOD_PARAM))) override;

// The engine's operations, for the proxy and for stand-ins in tests.
class SearchEngineProtocol {
 public:
  virtual ~SearchEngineProtocol() = default;
  KV_METHODS(TS_PROTOCOL_METHOD)
};

class SearchEngine final : public SearchEngineProtocol {
 public:
  // Registers `callback` and builds the core's engine; throws FfiEngineError
  // or BindingError. The core releases the callback's registration once it
  // no longer needs it, also when construction fails.
  SearchEngine(const EngineConfig& config, std::shared_ptr<SearchCallback> callback);

  // Takes over one reference that the caller holds.
  static SearchEngine unsafeFromRawPointer(std::uint64_t handle) { return SearchEngine(handle); }
  // A placeholder that is only ever destroyed.
  static SearchEngine noPointer() { return SearchEngine(0); }

  SearchEngine(SearchEngine&& other) noexcept : pointer_(other.pointer_) { other.pointer_ = 0; }
  SearchEngine(const SearchEngine&) = delete;
  SearchEngine& operator=(const SearchEngine&) = delete;
  SearchEngine& operator=(SearchEngine&&) = delete;
  ~SearchEngine() override;

  // One more reference to the engine, for a call or a buffer.
  std::uint64_t clonePointer() const;
  std::uint64_t pointer() const { return pointer_; }

  KV_METHODS(TS_ENGINE_METHOD)

 private:
  explicit SearchEngine(std::uint64_t handle) : pointer_(handle) {}

  std::uint64_t pointer_;
};

#undef TS_ENGINE_METHOD
#undef TS_PROTOCOL_METHOD

// An engine handle inside a buffer: unsigned 64-bit; writing takes a new
// reference, reading takes over the one written. No interface value carries
// an engine today.
template <>
struct Converter<SearchEngine> {
  static constexpr std::size_t minSize = 8;
  static SearchEngine read(ByteReader& r) {
    const std::uint64_t handle = r.readInt64();
    if (handle == 0) throw BindingError::unexpectedNullPointer();
    return SearchEngine::unsafeFromRawPointer(handle);
  }
  static void write(const SearchEngine& v, Bytes& out) { writeInt64(out, v.clonePointer()); }
};

#include "tessarin/detail/def_types_end.inc"

}  // namespace tessarin
