// The error type of the engine interface machinery (buffers, converters,
// call statuses, callback handles).
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace tessarin {

class BindingError : public std::exception {
 public:
  enum class Kind : std::int32_t {
    bufferOverflow,
    incompleteData,
    unexpectedOptionalTag,
    unexpectedEnumCase,
    unexpectedNullPointer,
    unexpectedCallStatusCode,
    unexpectedCallError,
    unexpectedStaleHandle,
    corePanic,
  };

  static BindingError bufferOverflow() { return BindingError(Kind::bufferOverflow); }
  static BindingError incompleteData() { return BindingError(Kind::incompleteData); }
  static BindingError unexpectedOptionalTag() { return BindingError(Kind::unexpectedOptionalTag); }
  static BindingError unexpectedEnumCase() { return BindingError(Kind::unexpectedEnumCase); }
  static BindingError unexpectedNullPointer() { return BindingError(Kind::unexpectedNullPointer); }
  static BindingError unexpectedCallStatusCode() { return BindingError(Kind::unexpectedCallStatusCode); }
  static BindingError unexpectedCallError() { return BindingError(Kind::unexpectedCallError); }
  static BindingError unexpectedStaleHandle() { return BindingError(Kind::unexpectedStaleHandle); }
  static BindingError corePanic(std::string message) {
    return BindingError(Kind::corePanic, std::move(message));
  }

  Kind kind() const { return kind_; }
  // The text the error shows when printed or reported; for corePanic the
  // core's message itself.
  const std::string& description() const { return description_; }
  const char* what() const noexcept override { return description_.c_str(); }

  friend bool operator==(const BindingError& a, const BindingError& b) {
    return a.kind_ == b.kind_ && a.description_ == b.description_;
  }

 private:
  explicit BindingError(Kind kind) : kind_(kind), description_(fixedText(kind)) {}
  BindingError(Kind kind, std::string text) : kind_(kind), description_(std::move(text)) {}

  static const char* fixedText(Kind kind) {
    switch (kind) {
      case Kind::bufferOverflow:
        return "Reading the requested value would read past the end of the buffer";
      case Kind::incompleteData:
        return "The buffer still has data after lifting its containing value";
      case Kind::unexpectedOptionalTag:
        return "Unexpected optional tag; should be 0 or 1";
      case Kind::unexpectedEnumCase:
        return "Raw enum value doesn't match any cases";
      case Kind::unexpectedNullPointer:
        return "Raw pointer value was null";
      case Kind::unexpectedCallStatusCode:
        return "Unexpected CallStatus code";
      case Kind::unexpectedCallError:
        return "CALL_ERROR but no errorClass specified";
      case Kind::unexpectedStaleHandle:
        return "The object in the handle map has been dropped already";
      case Kind::corePanic:
        return "";
    }
    return "";
  }

  Kind kind_;
  std::string description_;
};

}  // namespace tessarin
