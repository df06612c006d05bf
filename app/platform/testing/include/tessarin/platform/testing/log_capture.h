#pragma once
// Sends every logger's records to memory for the life of the object.
#include <memory>
#include <string>
#include <vector>

#include "tessarin/platform/logging.h"

namespace tessarin::platform {

struct LogCapture {
  LogCapture() : sink(std::make_shared<MemoryLogSink>()) { setDefaultLogSink(sink); }
  ~LogCapture() { setDefaultLogSink(nullptr); }
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    for (const auto& r : sink->all()) out.push_back(r.message);
    return out;
  }
  std::shared_ptr<MemoryLogSink> sink;
};

}  // namespace tessarin::platform
