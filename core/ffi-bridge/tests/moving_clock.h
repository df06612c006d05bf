// A clock for the writer's close deadline that moves only as it is read.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

#include "kv/ffi/db_writer.h"

namespace kv::test {

// Each reading is `step` later than the one before. Closing by `bound` with
// a step of half of it, the deadline passes at the second reading after the
// one that set it: the writer tries the command in hand before then, so a
// lock held through the release is what it names, however long the machine
// keeps it from running.
inline kv::ffi::DbWriter::Clock clock_moving_by(std::chrono::milliseconds step) {
  auto readings = std::make_shared<std::atomic<int>>(0);
  return [readings, step] {
    return std::chrono::steady_clock::time_point{} + std::chrono::hours(1) + step * readings->fetch_add(1);
  };
}

}  // namespace kv::test
