#pragma once
// Small file helpers of the front end: whole-file reads with a size limit,
// atomic replacement of a file (the front end's only way of writing one) and
// the start-up removal of what interrupted writes left, and private temporary
// folders that are always removed again.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/logging.h"

namespace tessarin::platform {

// The bytes of a regular file (symbolic links followed), or none when it
// cannot be read or holds more than maxBytes (errno then tells why: EFBIG
// for a file over the limit, EISDIR / EINVAL for one that is not regular).
// A FIFO or device is never waited on.
std::optional<std::string> readWholeFile(const std::string& path, std::size_t maxBytes);

// A read-only, close-on-exec descriptor of a regular file (links followed),
// opened without waiting on a FIFO or device; -1 with errno otherwise
// (EISDIR / EINVAL for what is not a regular file). The caller closes it.
int openRegularFile(const std::string& path);

// Says in `log`, once per path for the life of the process, that a file was
// set aside rather than missing: `err`, the errno of a failed readWholeFile or
// openRegularFile, tells a folder, a FIFO or device, a dangling link or a file
// over maxBytes. A file that is simply not there says nothing.
void reportSetAsideFile(const Logger& log, const std::string& path, int err, std::size_t maxBytes);

// Replaces `path` with `bytes`: a new temporary file in the same folder,
// named by atomicWriteTempPattern and opened close-on-exec, is given `mode`,
// written and flushed, renamed over the target, and the folder is flushed.
// False on any failure, with errno telling why; the old file then stays and
// no temporary file is left (a kill half-way leaves one, for
// removeAtomicWriteLeftovers).
bool writeFileAtomic(const std::string& path, std::string_view bytes, mode_t mode = 0600);

// The same with the content written by `fill` into the open temporary file
// (for content made as a stream); `fill` returns false, with errno set, to
// give up.
bool writeFileAtomic(const std::string& path, const std::function<bool(int fd)>& fill, mode_t mode = 0600);

// The temporary name of a write to a file named `name`:
// "." + name + ".tmp-" + the writer's process id + "-XXXXXX" (mkstemp's six
// characters). Names too long for a folder entry are shortened.
std::string atomicWriteTempPattern(std::string_view name);

// A temporary name of that pattern taken apart; none for any other name.
struct AtomicWriteTempName {
  std::string target;  // the name of the file being written (shortened as above)
  pid_t writer = 0;
};
std::optional<AtomicWriteTempName> parseAtomicWriteTempName(std::string_view name);

// One folder the start-up clean-up looks into.
struct LeftoverFolder {
  std::string root;    // one of our own folders
  std::string folder;  // root or a folder below it; skipped when it resolves outside root
  // Only leftovers of writes to these names (in a folder shared with other
  // programs); empty: any name.
  std::vector<std::string> targets;
  // Temporary names earlier versions used: one of these prefixes followed by
  // exactly mkstemp's six letters or digits.
  std::vector<std::string> olderPrefixes;
};

// Removes in `f.folder` the temporary files of writes that were cut short:
// regular files of this user, named by the pattern (or an older one) and
// last changed before `startedAt`, whose writer no longer runs. Nothing is
// followed: links are neither removed nor looked through. Returns how many
// were removed.
std::size_t removeAtomicWriteLeftovers(const LeftoverFolder& f, std::chrono::system_clock::time_point startedAt);

// When this process started (the clock's present time when that cannot be read).
std::chrono::system_clock::time_point processStartTime();

// A folder made with mkdtemp (mode 0700) below `base` whose name starts with
// `prefix`; it and everything in it are removed when this goes. `base` empty:
// TMPDIR, else /tmp.
class PrivateTempFolder {
 public:
  static std::optional<PrivateTempFolder> create(const std::string& prefix, const std::string& base = {});
  PrivateTempFolder(PrivateTempFolder&& o) noexcept;
  PrivateTempFolder& operator=(PrivateTempFolder&& o) noexcept;
  PrivateTempFolder(const PrivateTempFolder&) = delete;
  PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;
  ~PrivateTempFolder();
  const std::string& path() const { return path_; }

 private:
  explicit PrivateTempFolder(std::string path) : path_(std::move(path)) {}
  void remove() noexcept;
  std::string path_;
};

// Copies a regular file's bytes to a new file `to` (mode 0600, never
// replacing or following anything at `to`). False when `from` is not a
// regular file or any step fails; a partial copy is removed.
bool copyRegularFile(const std::string& from, const std::string& to);

// The system's temporary folder: TMPDIR when absolute, else /tmp.
std::string temporaryFolder();

// One name of a folder; `isFolder` for a folder itself, not a link to one.
struct FolderName {
  std::string name;
  bool isFolder = false;
};
// The names in `dir` without hidden ones, in byte order: at most `max`, the
// first of that order, whatever order the file system lists them in, so
// that a cap leaves out the same names every time.
std::vector<FolderName> sortedFolderNames(const std::string& dir, std::size_t max);

}  // namespace tessarin::platform
