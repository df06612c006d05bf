// Small file-system layer of the core: whole-file reads, atomic replacement of
// a file, private folders and the home folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kv::fs {

// Replaces the file at `path` with `bytes`: a unique temporary file in the same
// folder (created 0600 with O_EXCL|O_NOFOLLOW) is written and flushed, renamed
// over the target, and the folder is flushed. Missing parent folders are
// created 0700. Any failed step throws EngineError (storage kind) with the
// system's error text, removes the temporary file and leaves the old file.
void write_file_atomic(const std::string& path, std::string_view bytes);

// A replacement written and flushed ahead of time, put in place by commit().
// Lets a caller prepare several files before it changes anything else; an
// uncommitted stage removes its temporary file when destroyed.
class StagedFile {
 public:
  // Throws EngineError (storage) when the temporary file cannot be written.
  static StagedFile stage(const std::string& path, std::string_view bytes);
  // For a file the user keeps elsewhere (reached through a link): the new
  // file takes the old one's mode and, where allowed, its owner, as an
  // editor's save does. When the folder refuses a new file and the old one
  // is a writable regular file, commit() rewrites it in place and flushes it.
  static StagedFile stage_replacing(const std::string& path, std::string_view bytes);
  StagedFile(StagedFile&& o) noexcept;
  StagedFile& operator=(StagedFile&& o) noexcept;
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  // Renames the temporary file over the target and flushes the folder.
  // Throws EngineError (storage); on a failed rename the target is untouched
  // and the temporary file is removed.
  void commit();
  // Removes the temporary file (no-op once committed or discarded).
  void discard() noexcept;
  // Leaves the temporary file in place for the caller, who now owns it;
  // returns its name in the target's folder.
  std::string keep() noexcept;
  const std::string& path() const { return path_; }
  // Whether commit() rewrites the target in place (no temporary file).
  bool in_place() const { return in_place_fd_ >= 0; }
  // Whether commit() has put the new file in place (true even when flushing
  // the folder afterwards failed).
  bool renamed() const { return renamed_; }

 private:
  StagedFile() = default;
  std::string path_;
  std::string dir_;
  std::string temp_name_;
  std::string target_name_;
  bool pending_ = false;
  bool renamed_ = false;
  int in_place_fd_ = -1;
  std::string in_place_bytes_;
};

// Flushes a folder's entries (renames, removals) to disk. Throws EngineError
// (storage).
void sync_folder(const std::string& dir);

// Whether `name` is the temporary file of an interrupted atomic write
// (".NAME.tmp.<pid>.<ns>", optionally ".<n>"), and the writer's process id.
std::optional<long> temp_file_writer(std::string_view name);

// Removes the temporary files in `dir` whose writer process no longer runs;
// with `only_for`, only those of writes to that file name (a folder of the
// user's own, where other programs' files are left alone). Returns how many
// were removed; failures are silent.
std::size_t remove_stale_temp_files(const std::string& dir, std::string_view only_for = {});

// The whole content of a regular file of at most `max_bytes`, or nullopt
// when it cannot be read, with errno telling why: EFBIG for a file over the
// bound (its size is checked before anything is read, and a file that grows
// past it while read fails too), EISDIR / EINVAL for one that is not a
// regular file. A FIFO or device is never waited on. Without
// `follow_link`, a link in the last place fails with ELOOP.
std::optional<std::string> read_file(const std::string& path, std::size_t max_bytes, bool follow_link = true);

// The largest ignore-rules file that is read: the file index's rules and the
// text the settings window edits agree on it.
inline constexpr std::size_t kMaxIgnoreFileBytes = std::size_t{1} << 20;

// Creates `path` and its missing ancestors with `mode`. Throws EngineError
// (storage) when a folder cannot be created or a component is not a folder.
void create_dirs(const std::string& path, unsigned mode = 0700);

// The home folder: $HOME when set and not empty, else the password database's
// entry for the current user; nullopt when neither is known.
std::optional<std::string> home_folder();

// `path` with the home folder shown as "~", only where the home folder ends at
// a path-component boundary ("/home/meg" does not shorten "/home/megan"); an
// empty home or "/" shortens nothing.
std::string tilde_path(std::string_view path, std::string_view home);

// The text that carries the bytes of a path that is not valid UTF-8 to the
// front end: "%" and every byte outside valid UTF-8 written as %XX, the rest
// as it is. Empty for a valid path, which needs none.
std::string escaped_path_bytes(std::string_view path);

// `dir` joined with `name` with exactly one separator.
std::string join(std::string_view dir, std::string_view name);

// Moves what stands at `path` (a file, a folder, a link: never followed) to
// the first free "<path>.set-aside.<n>", n counting up from `now_secs`, and
// returns that path. Nothing is deleted: it may be the user's. Throws
// EngineError (storage) with the system's text when it cannot be moved.
std::string set_aside(const std::string& path, std::int64_t now_secs);

// Where a write through the links at `path` lands: the last link's target
// (relative targets taken from their link's folder), or `path` itself when
// it is no link. nullopt when a link cannot be read or the chain is longer
// than the system follows (a loop).
std::optional<std::string> link_destination(const std::string& path);

// What a file of this mode (from stat) is, for messages: "a folder",
// "a link", "a FIFO", "a socket", "a device", "a file", else "an odd file".
const char* kind_of(unsigned mode);

}  // namespace kv::fs
