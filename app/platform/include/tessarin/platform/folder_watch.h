#pragma once
// Telling when files in a few folders change (inotify): entries created,
// removed, renamed or rewritten. A folder that does not exist yet is watched
// for its creation.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tessarin::platform {

class FolderWatch {
 public:
  virtual ~FolderWatch() = default;
  // Replaces what was watched: `folders` and their sub-folders down to
  // `depth` levels, at most `maxSubfolders` sub-folders below each folder.
  // The folders are walked off the calling thread. `changed` runs on the
  // main thread once per batch of changes. False when nothing can be watched.
  virtual bool watch(const std::vector<std::string>& folders, int depth, std::size_t maxSubfolders,
                     std::function<void()> changed) = 0;
  virtual void stop() = 0;
  // Waits until the folders found so far are watched.
  virtual void waitUntilWatching() {}
};

// Needs a QCoreApplication.
std::unique_ptr<FolderWatch> makeInotifyFolderWatch();

}  // namespace tessarin::platform
