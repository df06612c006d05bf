// The engine's one way to say something: every line goes to standard error
// and to whoever listens (the front end, which keeps the program's log file;
// a program started from a menu has no terminal).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace kv::log {

// Writes "[Tessarin] <text>" to standard error and hands <text> to every
// listener, on the calling thread. A leading "[Tessarin] " and a trailing
// line break in `text` are taken as the line's own, not repeated. Never
// throws; a listener that throws is skipped for that line.
void line(std::string_view text) noexcept;

using Listener = std::function<void(std::string_view text)>;

// While it lives, its listener hears every line of the process. A line being
// handed over while it is released may still reach the listener, which it
// keeps alive for that long.
class Listening {
 public:
  explicit Listening(Listener listener);
  ~Listening();
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;

 private:
  std::shared_ptr<const Listener> listener_;
};

}  // namespace kv::log
