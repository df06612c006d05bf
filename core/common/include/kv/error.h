// The core's one error type, thrown by fallible core operations. It crosses
// the interface as FfiEngineError whose message is display().
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace kv {

struct EngineError : std::exception {
  enum class Kind { Storage, Config, InvalidInput };
  Kind kind = Kind::Storage;
  std::string text;

  EngineError() = default;
  EngineError(Kind k, std::string t) : kind(k), text(std::move(t)), shown_(display()) {}
  static EngineError storage(std::string t) { return {Kind::Storage, std::move(t)}; }
  static EngineError config(std::string t) { return {Kind::Config, std::move(t)}; }
  static EngineError invalid_input(std::string t) { return {Kind::InvalidInput, std::move(t)}; }
  const char* what() const noexcept override { return shown_.c_str(); }

  std::string display() const {
    switch (kind) {
      case Kind::Storage: return "Storage error: " + text;
      case Kind::Config: return "Config error: " + text;
      case Kind::InvalidInput: return "Invalid input: " + text;
    }
    return text;
  }
  bool operator==(const EngineError& o) const { return kind == o.kind && text == o.text; }

 private:
  std::string shown_;
};

}  // namespace kv
