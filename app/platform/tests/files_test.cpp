// The front end's one way of replacing a file, and the start-up removal of
// what interrupted writes left behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/processes.h"
#include "tessarin/platform/files.h"

namespace fs = std::filesystem;
using namespace tessarin::platform;
using kv::test_support::entries;
using kv::test_support::mode_of;
using kv::test_support::read_file;
using kv::test_support::TempDir;
using kv::test_support::write_file;

namespace {

using Clock = std::chrono::system_clock;

std::string tempName(const std::string& target, pid_t writer, const std::string& random = "Ab3xY9") {
  return "." + target + ".tmp-" + std::to_string(writer) + "-" + random;
}

// Sets a file's change time without following a link.
void setTime(const std::string& path, Clock::time_point t) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  const timespec times[2] = {{static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)},
                             {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

const Clock::time_point kLongAgo = Clock::time_point(std::chrono::hours(24 * 365 * 30));
const Clock::time_point kStart = kLongAgo + std::chrono::hours(1);

// A leftover written before kStart.
void oldFile(const std::string& path) {
  write_file(path, "partial");
  setTime(path, kLongAgo);
}

}  // namespace

// ---- writing ------------------------------------------------------------------

TEST(AtomicWrite, WritesAndReplacesWithTheModeAskedForAndLeavesNothingElse) {
  for (const mode_t mode : {0600u, 0644u}) {
    TempDir dir{"kv-atomic"};
    const std::string path = dir / "settings.json";
    ASSERT_TRUE(writeFileAtomic(path, "first", mode));
    EXPECT_EQ(read_file(path), "first");
    write_file(dir / "neighbour", "n");
    ::chmod(path.c_str(), 0666);
    ASSERT_TRUE(writeFileAtomic(path, "second, longer", mode));
    EXPECT_EQ(read_file(path), "second, longer");
    EXPECT_EQ(mode_of(path), mode);
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"neighbour", "settings.json"}));
  }
}

// The temporary file is the pattern the start-up clean-up knows, in the
// target's folder, and is not handed to programs we start.
TEST(AtomicWrite, TemporaryFileIsBesideTheTargetUnderTheOnePatternAndCloseOnExec) {
  TempDir dir{"kv-atomic"};
  std::set<std::string> during;
  int fdFlags = 0;
  ASSERT_TRUE(writeFileAtomic(dir / "clip.png", [&](int fd) {
    during = entries(dir.path());
    fdFlags = ::fcntl(fd, F_GETFD);
    return ::write(fd, "png", 3) == 3;
  }));
  ASSERT_EQ(during.size(), 1u);
  const auto parsed = parseAtomicWriteTempName(*during.begin());
  ASSERT_TRUE(parsed) << *during.begin();
  EXPECT_EQ(parsed->target, "clip.png");
  EXPECT_EQ(parsed->writer, ::getpid());
  EXPECT_TRUE(fdFlags & FD_CLOEXEC);
  EXPECT_EQ(read_file(dir / "clip.png"), "png");
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"clip.png"}));
}

// Failures that happen for any user, root included: the old file (or what
// stands at the path) stays, no temporary file is left, errno tells why.
TEST(AtomicWrite, FailureKeepsWhatWasThereAndLeavesNoTemporaryFile) {
  TempDir dir{"kv-atomic"};
  write_file(dir / "kept", "old");
  fs::create_directories(dir / "a folder/inside");
  write_file(dir / "a file", "x");
  const struct {
    const char* what;
    std::string path;
    int err;
  } rows[] = {
      {"missing parent folder", dir / "missing/target", ENOENT},
      {"a file where the parent folder should be", dir / "a file/target", ENOTDIR},
      {"a folder stands at the target", dir / "a folder", EISDIR},
      {"no file name", dir / "a folder/", EISDIR},
  };
  for (const auto& r : rows) {
    errno = 0;
    EXPECT_FALSE(writeFileAtomic(r.path, "new")) << r.what;
    EXPECT_EQ(errno, r.err) << r.what;
  }
  EXPECT_TRUE(fs::is_directory(dir / "a folder/inside"));
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"a file", "a folder", "kept"}));
  EXPECT_EQ(entries(dir / "a folder"), (std::set<std::string>{"inside"}));

  // Content that cannot be made: the old file stays, the reason is the filler's.
  EXPECT_FALSE(writeFileAtomic(dir / "kept", [](int fd) {
    if (::write(fd, "half", 4) != 4) return false;
    errno = ENOSPC;
    return false;
  }));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_EQ(read_file(dir / "kept"), "old");
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"a file", "a folder", "kept"}));
}

// A name near the longest a folder entry may have still gets a temporary
// file: the name part in the temporary name is shortened.
TEST(AtomicWrite, LongestNamesStillWrite) {
  TempDir dir{"kv-atomic"};
  // 3-byte characters, so a cut at the byte limit would split one.
  std::string name;
  while (name.size() + 3 <= 255) name += "\u6587";
  ASSERT_TRUE(writeFileAtomic(dir / name, "x"));
  EXPECT_EQ(read_file(dir / name), "x");
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{name}));

  // The pattern's XXXXXX stand where mkstemp's characters go.
  const std::string pattern = atomicWriteTempPattern(name);
  EXPECT_LE(pattern.size(), 255u);
  const auto back = parseAtomicWriteTempName(pattern);
  ASSERT_TRUE(back);
  EXPECT_TRUE(name.starts_with(back->target));
  EXPECT_EQ(back->target.size() % 3, 0u);
}

TEST(AtomicWrite, TemporaryNamesAreToldFromOtherNames) {
  const struct {
    std::string name;
    std::optional<std::string> target;
    pid_t writer;
  } rows[] = {
      {".state.json.tmp-4242-aB3dE9", "state.json", 4242},
      {"..migrated.tmp-7-000000", ".migrated", 7},
      {".a.tmp-1.tmp-12-zzzzzz", "a.tmp-1", 12},
      {"state.json.tmp-4242-aB3dE9", std::nullopt, 0},    // no leading dot
      {".tmp-4242-aB3dE9", std::nullopt, 0},              // no name
      {"..tmp-4242-aB3dE9", std::nullopt, 0},             // no name
      {".state.json.tmp--aB3dE9", std::nullopt, 0},       // no writer
      {".state.json.tmp-0-aB3dE9", std::nullopt, 0},      // no process 0
      {".state.json.tmp-99999999999-aB3dE9", std::nullopt, 0},
      {".state.json.tmp-4242-aB3dE", std::nullopt, 0},    // five characters
      {".state.json.tmp-4242-aB3dE9x", std::nullopt, 0},  // seven
      {".state.json.tmp-4242-aB3-E9", std::nullopt, 0},
      {".state.json.tmp-4242_aB3dE9", std::nullopt, 0},
      {".config.toml.tmp.4242.1700000000", std::nullopt, 0},  // the engine's own, not ours
      {".state.json.AbC123", std::nullopt, 0},                // an older pattern
  };
  for (const auto& r : rows) {
    const auto parsed = parseAtomicWriteTempName(r.name);
    ASSERT_EQ(parsed.has_value(), r.target.has_value()) << r.name;
    if (!parsed) continue;
    EXPECT_EQ(parsed->target, *r.target) << r.name;
    EXPECT_EQ(parsed->writer, r.writer) << r.name;
  }
}

// ---- the start-up clean-up ------------------------------------------------------

TEST(AtomicWriteLeftovers, RemovesOnlyDeadWritersFilesFromBeforeTheStart) {
  TempDir dir{"kv-leftovers"};
  const pid_t ended = tessarin::testing::endedProcess();
  const struct {
    std::string name;
    bool old;
    bool removed;
  } rows[] = {
      {tempName("state.json", ended), true, true},
      {tempName("state.json", ended, "Zz0000"), true, true},
      // Our own id on a file from before we started: an earlier process had it.
      {tempName("clip.png", ::getpid()), true, true},
      // A writer that still runs may yet rename its file.
      {tempName("state.json", 1), true, false},
      {tempName("state.json", ::getppid()), true, false},
      // Written after the start.
      {tempName("fresh.json", ended), false, false},
      // Older versions' names, for the prefixes given.
      {".marker.AbC123", true, true},
      {"record.json.x1Y2z3", true, true},
      {"record.json.p4Q5r6", false, false},
      {".marker.AbC12", true, false},
      {".marker.AbC1234", true, false},
      {".other.AbC123", true, false},
      // Anything else.
      {"state.json", true, false},
      {".config.toml.tmp." + std::to_string(ended) + ".1700000000", true, false},
      {"notes.txt", true, false},
  };
  std::set<std::string> expected;
  for (const auto& r : rows) {
    const std::string path = dir / r.name;
    write_file(path, "partial");
    setTime(path, r.old ? kLongAgo : kStart + std::chrono::seconds(1));
    if (!r.removed) expected.insert(r.name);
  }
  // Names of the pattern that are not regular files are not ours.
  fs::create_directory(dir / tempName("folder", ended));
  setTime(dir / tempName("folder", ended), kLongAgo);
  expected.insert(tempName("folder", ended));

  LeftoverFolder f{dir.path(), dir.path(), {}, {".marker.", "record.json."}};
  removeAtomicWriteLeftovers(f, kStart);
  EXPECT_EQ(entries(dir.path()), expected);
}

TEST(AtomicWriteLeftovers, InASharedFolderOnlyOurNamesGo) {
  TempDir dir{"kv-leftovers"};
  const pid_t ended = tessarin::testing::endedProcess();
  oldFile(dir / tempName("com.tessarin.app.desktop", ended));
  oldFile(dir / tempName("other-program.desktop", ended));
  oldFile(dir / ".com.tessarin.app.desktop.Qw3rTy");
  oldFile(dir / ".other-program.desktop.Qw3rTy");
  LeftoverFolder f{dir.path(), dir.path(), {"com.tessarin.app.desktop"}, {".com.tessarin.app.desktop."}};
  EXPECT_EQ(removeAtomicWriteLeftovers(f, kStart), 2u);
  EXPECT_EQ(entries(dir.path()),
            (std::set<std::string>{tempName("other-program.desktop", ended), ".other-program.desktop.Qw3rTy"}));
}

// The clean-up stays in the folder it was given: not below it, not through
// links out of our own folder, not in a folder outside it.
TEST(AtomicWriteLeftovers, StaysInItsFolderAndFollowsNoLinks) {
  TempDir root{"kv-leftovers"};
  TempDir outside{"kv-outside"};
  const pid_t ended = tessarin::testing::endedProcess();
  const std::string leftover = tempName("state.json", ended);
  oldFile(outside / leftover);
  oldFile(outside / ".marker.AbC123");
  oldFile(root / ("sub/" + leftover));
  fs::create_directory_symlink(outside.path(), root / "linked");
  // A link named as a leftover: neither it nor what it points to goes.
  fs::create_symlink(outside / leftover, root / tempName("link.json", ended));

  const Clock::time_point start = kStart;
  EXPECT_EQ(removeAtomicWriteLeftovers({root.path(), root.path(), {}, {".marker."}}, start), 0u);
  EXPECT_EQ(removeAtomicWriteLeftovers({root.path(), root / "linked", {}, {".marker."}}, start), 0u);
  EXPECT_EQ(removeAtomicWriteLeftovers({root.path(), root / "sub/../../" + fs::path(outside.path()).filename().string(),
                                        {}, {".marker."}},
                                       start),
            0u);
  EXPECT_EQ(removeAtomicWriteLeftovers({root.path(), root / "missing", {}, {}}, start), 0u);
  EXPECT_EQ(entries(outside.path()), (std::set<std::string>{leftover, ".marker.AbC123"}));
  EXPECT_EQ(entries(root / "sub"), (std::set<std::string>{leftover}));
  EXPECT_TRUE(fs::is_symlink(root / tempName("link.json", ended)));

  // The folder below the root is cleaned when asked for.
  EXPECT_EQ(removeAtomicWriteLeftovers({root.path(), root / "sub", {}, {}}, start), 1u);
  EXPECT_TRUE(entries(root / "sub").empty());
}

// What this process writes is never older than the process.
TEST(AtomicWriteLeftovers, FilesOfThisRunAreNotOlderThanTheProcess) {
  TempDir dir{"kv-leftovers"};
  const std::string name = tempName("state.json", tessarin::testing::endedProcess());
  write_file(dir / name, "partial");
  EXPECT_EQ(removeAtomicWriteLeftovers({dir.path(), dir.path(), {}, {}}, processStartTime()), 0u);
  EXPECT_EQ(entries(dir.path()), (std::set<std::string>{name}));
}
