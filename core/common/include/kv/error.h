// The core's one error type, thrown by fallible core operations. It crosses
// the interface as FfiEngineError whose message is display().
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace kv {

// The text is English; a failure the user meets also carries it in Chinese
// (`text_zh`), and the engine hands the user the one of the interface
// language (`localized`). Details from the system or a parser stay as they
// came, after a lead in either language.
struct EngineError : std::exception {
  enum class Kind { Storage, Config, InvalidInput };
  Kind kind = Kind::Storage;
  std::string text;
  std::string text_zh;  // empty: the English text serves both

  EngineError() = default;
  EngineError(Kind k, std::string t, std::string zh = {})
      : kind(k), text(std::move(t)), text_zh(std::move(zh)), shown_(display()) {}
  static EngineError storage(std::string t, std::string zh = {}) { return {Kind::Storage, std::move(t), std::move(zh)}; }
  static EngineError config(std::string t, std::string zh = {}) { return {Kind::Config, std::move(t), std::move(zh)}; }
  static EngineError invalid_input(std::string t, std::string zh = {}) {
    return {Kind::InvalidInput, std::move(t), std::move(zh)};
  }
  const char* what() const noexcept override { return shown_.c_str(); }

  // In the language chosen by `localized` (English unless told).
  std::string display() const { return display_in(english_); }
  std::string display_in(bool english) const {
    const std::string& body = english || text_zh.empty() ? text : text_zh;
    switch (kind) {
      case Kind::Storage: return (english ? "Storage error: " : "存储错误：") + body;
      case Kind::Config: return (english ? "Config error: " : "配置错误：") + body;
      case Kind::InvalidInput: return (english ? "Invalid input: " : "输入无效：") + body;
    }
    return body;
  }
  // A copy that displays in the interface language.
  EngineError localized(bool english) const {
    EngineError e = *this;
    e.english_ = english;
    e.shown_ = e.display();
    return e;
  }
  bool operator==(const EngineError& o) const { return kind == o.kind && text == o.text; }

 private:
  bool english_ = true;
  std::string shown_;
};

}  // namespace kv
