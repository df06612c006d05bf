/* The C boundary of the core library: the structures both halves share and
 * the prototypes of every exported function. C code sees the structures and
 * the fixed functions; C++ code also gets the 44 method exports, the checksum
 * functions and the future functions, declared from engine_interface.def in
 * namespace kelvane_abi (C linkage, so the namespace is not part of the
 * symbol name). */
#ifndef KELVANE_CORE_FFI_H
#define KELVANE_CORE_FFI_H

#include <stdint.h>

#if defined(__GNUC__)
#define KELVANE_CORE_API __attribute__((visibility("default")))
#else
#define KELVANE_CORE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A byte buffer allocated by the core. Valid when data is null with capacity
 * and len both 0, or when data is not null and len <= capacity. */
typedef struct FfiBuffer {
  uint64_t capacity;
  uint64_t len;
  uint8_t* data;
} FfiBuffer;

/* A view of bytes owned by the caller (argument of buffer_from_bytes). */
typedef struct FfiBytes {
  int32_t len;
  const uint8_t* data;
} FfiBytes;

/* Outcome of a call; the caller passes code 0 and an empty error_buf. */
typedef struct FfiCallStatus {
  int8_t code;
  FfiBuffer error_buf;
} FfiCallStatus;

enum {
  KELVANE_CALL_SUCCESS = 0,
  KELVANE_CALL_ERROR = 1,            /* error_buf holds an encoded FfiEngineError */
  KELVANE_CALL_UNEXPECTED_ERROR = 2, /* error_buf holds the message as raw UTF-8 */
  KELVANE_CALL_CANCELLED = 3
};

/* on_results / on_index_status: callback handle, the encoded value (owned by
 * the callee from then on), a return slot (unused) and the status. */
typedef void (*SearchCallbackMethod)(uint64_t callback_handle, FfiBuffer value,
                                     void* return_slot, FfiCallStatus* status);
typedef void (*SearchCallbackFree)(uint64_t callback_handle);

/* Owned by the front end for the life of the process; the core keeps only
 * its address. */
typedef struct SearchCallbackTable {
  SearchCallbackMethod on_results;
  SearchCallbackMethod on_index_status;
  SearchCallbackMethod on_store_failure;
  SearchCallbackMethod on_log; /* the line as raw UTF-8, no count */
  SearchCallbackFree free;
} SearchCallbackTable;

/* Opaque engine handle; null is never a valid handle. */
typedef void* KelvaneEngineHandle;

typedef void (*KelvaneFutureContinuation)(uint64_t data, int8_t poll_result);

KELVANE_CORE_API uint32_t ffi_kelvane_core_contract_version(void);

KELVANE_CORE_API FfiBuffer ffi_kelvane_core_buffer_alloc(uint64_t size, FfiCallStatus* status);
KELVANE_CORE_API FfiBuffer ffi_kelvane_core_buffer_from_bytes(FfiBytes bytes, FfiCallStatus* status);
KELVANE_CORE_API void ffi_kelvane_core_buffer_free(FfiBuffer buffer, FfiCallStatus* status);
KELVANE_CORE_API FfiBuffer ffi_kelvane_core_buffer_reserve(FfiBuffer buffer, uint64_t additional,
                                                           FfiCallStatus* status);

KELVANE_CORE_API KelvaneEngineHandle kelvane_core_fn_constructor_searchengine_new(
    FfiBuffer config, uint64_t callback, FfiCallStatus* status);
KELVANE_CORE_API KelvaneEngineHandle kelvane_core_fn_clone_searchengine(KelvaneEngineHandle handle,
                                                                        FfiCallStatus* status);
KELVANE_CORE_API void kelvane_core_fn_free_searchengine(KelvaneEngineHandle handle,
                                                        FfiCallStatus* status);
KELVANE_CORE_API void kelvane_core_fn_init_callback_vtable_searchcallback(
    const SearchCallbackTable* table);

#ifdef __cplusplus
} /* extern "C" */

#include "engine_interface.def"

/* The generated part. Every interface type name of the definition is
 * declared here as a stand-in so the lists can be expanded as they stand;
 * what a type becomes in a C signature is CType<T>::type. */
namespace kelvane_abi {

#define KELVANE_ABI_FWD(N) struct N;
KV_RECORDS(KELVANE_ABI_FWD)
KV_UNIONS(KELVANE_ABI_FWD)
KV_PLAIN_ENUMS(KELVANE_ABI_FWD)
#undef KELVANE_ABI_FWD

struct kv_string;
struct kv_void;
struct kv_callback;
template <class T> struct Seq;
template <class T> struct Opt;
using kv_u32 = uint32_t;
using kv_i32 = int32_t;
using kv_u64 = uint64_t;
using kv_i64 = int64_t;
using kv_f64 = double;
using kv_bool = bool;

template <class T> struct CType { using type = FfiBuffer; };
template <> struct CType<uint32_t> { using type = uint32_t; };
template <> struct CType<int32_t> { using type = int32_t; };
template <> struct CType<uint64_t> { using type = uint64_t; };
template <> struct CType<int64_t> { using type = int64_t; };
template <> struct CType<double> { using type = double; };
template <> struct CType<bool> { using type = int8_t; };
template <> struct CType<kv_void> { using type = void; };
template <> struct CType<kv_callback> { using type = uint64_t; };

#define kv_seq(T) Seq<T>
#define kv_opt(T) Opt<T>

#define KELVANE_ABI_PARAM(T, name, client) , typename CType<T>::type name
#define KELVANE_ABI_METHOD(name, client, R, throws)                                     \
  KELVANE_CORE_API typename CType<R>::type kelvane_core_fn_method_searchengine_##name( \
      KelvaneEngineHandle handle KV_ARGS_##name(KELVANE_ABI_PARAM), FfiCallStatus* status);
#define KELVANE_ABI_CHECKSUM(name, client, R, throws) \
  KELVANE_CORE_API uint16_t kelvane_core_checksum_method_searchengine_##name(void);
#define KELVANE_ABI_CB_CHECKSUM(name, client, R, throws) \
  KELVANE_CORE_API uint16_t kelvane_core_checksum_method_searchcallback_##name(void);

/* The asynchronous-call support: one set per return type. No interface
 * method is asynchronous, so nothing ever calls these. */
#define KELVANE_ABI_FUTURE_TYPES(X)                                                     \
  X(u8, uint8_t) X(i8, int8_t) X(u16, uint16_t) X(i16, int16_t) X(u32, uint32_t)        \
  X(i32, int32_t) X(u64, uint64_t) X(i64, int64_t) X(f32, float) X(f64, double)         \
  X(pointer, void*) X(buffer, FfiBuffer) X(void, void)
#define KELVANE_ABI_FUTURE(suffix, CT)                                                   \
  KELVANE_CORE_API void ffi_kelvane_core_future_poll_##suffix(                          \
      uint64_t future, KelvaneFutureContinuation continuation, uint64_t data);           \
  KELVANE_CORE_API void ffi_kelvane_core_future_cancel_##suffix(uint64_t future);       \
  KELVANE_CORE_API CT ffi_kelvane_core_future_complete_##suffix(uint64_t future,        \
                                                                FfiCallStatus* status);  \
  KELVANE_CORE_API void ffi_kelvane_core_future_free_##suffix(uint64_t future);

extern "C" {
KV_METHODS(KELVANE_ABI_METHOD)
KV_METHODS(KELVANE_ABI_CHECKSUM)
KV_CALLBACK_METHODS(KELVANE_ABI_CB_CHECKSUM)
KELVANE_CORE_API uint16_t kelvane_core_checksum_constructor_searchengine_new(void);
KELVANE_ABI_FUTURE_TYPES(KELVANE_ABI_FUTURE)
}

#undef KELVANE_ABI_PARAM
#undef KELVANE_ABI_METHOD
#undef KELVANE_ABI_CHECKSUM
#undef KELVANE_ABI_CB_CHECKSUM
#undef KELVANE_ABI_FUTURE
#undef kv_seq
#undef kv_opt

}  // namespace kelvane_abi

#endif /* __cplusplus */

#endif /* KELVANE_CORE_FFI_H */
