// Buffers and calls across the engine interface: lift/lower of values, the
// two buffer calls, and callCore with its status handling.
//
// Ownership: a buffer passed as an argument becomes the core's with the call;
// a returned buffer, and the error buffer of a failed call, are ours and go
// back to the core through freeByteBuffer once read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "kelvane_core_ffi.h"
#include "tessarin/binding_error.h"
#include "tessarin/codec.h"
#include "tessarin/values.h"

namespace tessarin {

// Copies front-end bytes into a new core buffer. Any failure ends the process.
FfiBuffer byteBufferFromBytes(const std::uint8_t* data, std::size_t len);
// Gives a received buffer back to the core. Any failure ends the process.
void freeByteBuffer(FfiBuffer buffer);

// A value from a received buffer that must hold exactly that value. The
// buffer is given back whether or not the value could be read.
template <class T>
T lift(FfiBuffer buffer) {
  try {
    T value = readWhole<T>(buffer.data, static_cast<std::size_t>(buffer.len));
    freeByteBuffer(buffer);
    return value;
  } catch (...) {
    freeByteBuffer(buffer);
    throw;
  }
}

// A value written into a new core buffer, which the core owns once passed.
template <class T>
FfiBuffer lower(const T& value) {
  const Bytes bytes = writeValue(value);
  return byteBufferFromBytes(bytes.data(), bytes.size());
}

// Strings that are themselves an argument or a result: raw UTF-8, no count.
std::string liftString(FfiBuffer buffer);
FfiBuffer lowerString(std::string_view text);

namespace detail {

// Prints the reason and stops the process.
[[noreturn]] void fatalError(std::string_view message);

// Notes on standard error that the core refused an argument of `method`; once
// per method and process. Returns whether this call printed.
bool reportRefusedArgument(std::string_view method, std::string_view message);

// Runs the handshake once per process; stops the process unless it passed.
void ensureHandshake();

inline FfiCallStatus emptyStatus() { return FfiCallStatus{0, FfiBuffer{0, 0, nullptr}}; }

enum class ErrorType { none, engineError };

// Turns a call status into nothing (code 0), a thrown error or a stop.
void checkStatus(FfiCallStatus& status, ErrorType errorType);

template <ErrorType E, class F>
auto callCoreImpl(F&& call) {
  ensureHandshake();
  FfiCallStatus status = emptyStatus();
  if constexpr (std::is_void_v<std::invoke_result_t<F, FfiCallStatus*>>) {
    std::forward<F>(call)(&status);
    checkStatus(status, E);
  } else {
    auto result = std::forward<F>(call)(&status);
    checkStatus(status, E);
    return result;
  }
}

}  // namespace detail

// Calls one core export: `call` receives the status pointer and calls the
// export with it. Throws BindingError for a failed call.
template <class F>
auto callCore(F&& call) {
  return detail::callCoreImpl<detail::ErrorType::none>(std::forward<F>(call));
}
// The same for exports declared with an error: a code 1 is lifted and thrown
// as FfiEngineError (or the BindingError of a value that cannot be read).
template <class F>
auto callCoreWithEngineError(F&& call) {
  return detail::callCoreImpl<detail::ErrorType::engineError>(std::forward<F>(call));
}

// Runs f; any error it throws ends the process with the error's description.
template <class F>
auto fatalOnError(F&& f) noexcept -> std::invoke_result_t<F> {
  try {
    return std::forward<F>(f)();
  } catch (const std::exception& e) {
    detail::fatalError(e.what());
  } catch (...) {
    detail::fatalError("unknown error");
  }
}

}  // namespace tessarin
