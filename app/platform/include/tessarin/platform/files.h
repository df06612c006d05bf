#pragma once
// Small file helpers of the front end: whole-file reads with a size limit,
// atomic replacement of a file, and private temporary folders that are always
// removed again.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin::platform {

// The bytes of a regular file (symbolic links followed), or none when it
// cannot be read or holds more than maxBytes (errno then tells why: EFBIG
// for a file over the limit, EISDIR / EINVAL for one that is not regular).
std::optional<std::string> readWholeFile(const std::string& path, std::size_t maxBytes);

// Replaces `path` with `bytes`: a unique temporary file in the same folder,
// created with `mode`, is written and flushed, renamed over the target, and
// the folder is flushed. False on any failure, with errno telling why; the
// old file then stays and no temporary file is left.
bool writeFileAtomic(const std::string& path, std::string_view bytes, mode_t mode = 0600);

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

}  // namespace tessarin::platform
