#include "kv/log.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace kv::log {
namespace {

constexpr std::string_view kPrefix = "[Tessarin] ";

std::mutex& listeners_mutex() {
  static std::mutex mu;
  return mu;
}

// Never destroyed: a thread may still write a line while the process exits.
std::vector<std::shared_ptr<const Listener>>& listeners() {
  static auto* all = new std::vector<std::shared_ptr<const Listener>>();
  return *all;
}

}  // namespace

void line(std::string_view text) noexcept {
  if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  std::vector<std::shared_ptr<const Listener>> now;
  try {
    std::string out(kPrefix);
    out.append(text);
    out.push_back('\n');
    // One write, so lines of two threads never interleave.
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::lock_guard lock(listeners_mutex());
    now = listeners();
  } catch (...) {
    return;
  }
  // Outside the lock: a listener may itself write a line.
  for (const auto& l : now) {
    try {
      (*l)(text);
    } catch (...) {
    }
  }
}

Listening::Listening(Listener listener) : listener_(std::make_shared<const Listener>(std::move(listener))) {
  std::lock_guard lock(listeners_mutex());
  listeners().push_back(listener_);
}

Listening::~Listening() {
  std::lock_guard lock(listeners_mutex());
  auto& all = listeners();
  all.erase(std::remove(all.begin(), all.end(), listener_), all.end());
}

}  // namespace kv::log
