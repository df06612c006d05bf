#include "tessarin/ffi.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace tessarin {

namespace detail {

void fatalError(std::string_view message) {
  std::fprintf(stderr, "Tessarin fatal error: %.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

bool reportRefusedArgument(std::string_view method, std::string_view message) {
  static std::mutex lock;
  static std::set<std::string, std::less<>> reported;
  {
    std::lock_guard guard(lock);
    if (!reported.emplace(method).second) return false;
  }
  std::fprintf(stderr, "Tessarin: the engine refused an argument of %.*s, the call was skipped: %.*s\n",
               static_cast<int>(method.size()), method.data(), static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  return true;
}

void countTooLarge(const char* what) {
  fatalError(std::string("a ") + what + " is too large for the engine interface");
}

constexpr std::string_view kDefaultPanicText = "The engine core failed unexpectedly (panic) without a message";

void checkStatus(FfiCallStatus& status, ErrorType errorType) {
  switch (status.code) {
    case KELVANE_CALL_SUCCESS:
      return;
    case KELVANE_CALL_ERROR:
      if (errorType == ErrorType::engineError) throw lift<FfiEngineError>(status.error_buf);
      freeByteBuffer(status.error_buf);
      throw BindingError::unexpectedCallError();
    case KELVANE_CALL_UNEXPECTED_ERROR: {
      const FfiBuffer buf = status.error_buf;
      std::string message;
      if (buf.len == 0)
        message = kDefaultPanicText;
      else if (buf.data != nullptr)
        message.assign(reinterpret_cast<const char*>(buf.data), static_cast<std::size_t>(buf.len));
      // A buffer without data holds nothing the core allocated, and the core
      // would reject it as invalid.
      if (buf.data != nullptr) freeByteBuffer(buf);
      throw BindingError::corePanic(std::move(message));
    }
    case KELVANE_CALL_CANCELLED:
      fatalError("Cancellation not supported yet");
    default:
      throw BindingError::unexpectedCallStatusCode();
  }
}

}  // namespace detail

FfiBuffer byteBufferFromBytes(const std::uint8_t* data, std::size_t len) {
  if (len > 0x7fffffffu) detail::fatalError("a value is too large for the engine interface");
  return fatalOnError([&] {
    return callCore([&](FfiCallStatus* status) {
      return ffi_kelvane_core_buffer_from_bytes(FfiBytes{static_cast<std::int32_t>(len), data}, status);
    });
  });
}

void freeByteBuffer(FfiBuffer buffer) {
  // Nothing the core allocated sits behind a null pointer; such a buffer can
  // only be the empty one, or one the core would reject.
  if (buffer.data == nullptr && (buffer.len != 0 || buffer.capacity != 0)) return;
  detail::ensureHandshake();
  FfiCallStatus status = detail::emptyStatus();
  ffi_kelvane_core_buffer_free(buffer, &status);
  if (status.code == KELVANE_CALL_SUCCESS) return;
  // Giving buffers back is what failed, so the status's own error buffer is
  // left alone: the process ends here.
  const FfiBuffer err = status.error_buf;
  std::string message;
  if (status.code == KELVANE_CALL_UNEXPECTED_ERROR && err.data != nullptr && err.len != 0)
    message.assign(reinterpret_cast<const char*>(err.data), static_cast<std::size_t>(err.len));
  else if (status.code == KELVANE_CALL_ERROR)
    message = BindingError::unexpectedCallError().description();
  else if (status.code == KELVANE_CALL_CANCELLED)
    message = "Cancellation not supported yet";
  else if (status.code == KELVANE_CALL_UNEXPECTED_ERROR)
    message = detail::kDefaultPanicText;
  else
    message = BindingError::unexpectedCallStatusCode().description();
  detail::fatalError(message);
}

std::string liftString(FfiBuffer buffer) {
  std::string text;
  if (buffer.data != nullptr) text.assign(reinterpret_cast<const char*>(buffer.data), static_cast<std::size_t>(buffer.len));
  freeByteBuffer(buffer);
  return text;
}

FfiBuffer lowerString(std::string_view text) {
  return byteBufferFromBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace tessarin
