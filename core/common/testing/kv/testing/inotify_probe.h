// Whether this user can have inotify watches now. inotify's limits are per
// user: on a desktop an editor, a sync client or another indexer may hold
// every instance or every watch. A test that needs watcher events cannot
// pass then, and skips saying why. Header-only and free of core types.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>

#include "kv/testing/temp_dir.h"

namespace kv::test_support {

// Why `watches` inotify watches on as many folders cannot be had now, or
// nothing when they can. Only a limit that is used up counts; any other
// failure is left for the test to meet.
inline std::optional<std::string> inotify_used_up(int watches = 1) {
  const int fd = ::inotify_init1(IN_CLOEXEC);
  if (fd < 0) {
    const int err = errno;
    if (err == EMFILE || err == ENFILE)
      return std::string("no inotify instance can be made (") + std::strerror(err) +
             "): other programs of this user hold them all";
    return std::nullopt;
  }
  std::optional<std::string> why;
  {
    TempDir dir("kv-inotify-probe");
    for (int i = 0; i < watches && !why; ++i) {
      const std::string folder = dir / std::to_string(i);
      if (::mkdir(folder.c_str(), 0700) != 0) break;
      if (::inotify_add_watch(fd, folder.c_str(), IN_CREATE) < 0 && errno == ENOSPC)
        why = "fewer than " + std::to_string(watches) +
              " inotify watches are left: other programs of this user hold the rest";
    }
  }
  ::close(fd);
  return why;
}

}  // namespace kv::test_support

// Skips the current test when `watches` inotify watches cannot be had.
#define KV_SKIP_WHEN_INOTIFY_USED_UP(watches)                                        \
  do {                                                                               \
    if (const auto kv_inotify_why = ::kv::test_support::inotify_used_up(watches)) \
      GTEST_SKIP() << *kv_inotify_why;                                               \
  } while (0)
