#include "kv/fs.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "kv/error.h"
#include "kv/testing/temp_dir.h"
#include "kv/unique_fd.h"

namespace {

using kv::test_support::entries;
using kv::test_support::mode_of;
using kv::test_support::ScopedEnv;
using kv::test_support::TempDir;
using kv::test_support::write_file;

}  // namespace

TEST(WriteFileAtomic, ReplacesWholeFileAndLeavesNoTemporary) {
  TempDir d;
  std::string target = d / "config.toml";
  write_file(target, "old");
  ::chmod(target.c_str(), 0644);
  kv::fs::write_file_atomic(target, std::string("new\0bytes", 9));
  EXPECT_EQ(kv::fs::read_file(target, std::size_t{1} << 26), std::string("new\0bytes", 9));
  EXPECT_EQ(entries(d.path()), std::set<std::string>{"config.toml"});
  // The replacement is a new private file, whatever the old one allowed.
  EXPECT_EQ(mode_of(target), 0600u);
}

TEST(WriteFileAtomic, CreatesMissingFoldersPrivate) {
  TempDir d;
  std::string target = d / "a/b/ignore";
  kv::fs::write_file_atomic(target, "");
  EXPECT_EQ(kv::fs::read_file(target, std::size_t{1} << 26), "");
  EXPECT_EQ(mode_of(d / "a"), 0700u);
  EXPECT_EQ(mode_of(d / "a/b"), 0700u);
}

TEST(WriteFileAtomic, FailedStepKeepsOldFileAndRemovesTemporary) {
  TempDir d;
  // The target is a folder that is not empty: the rename cannot replace it.
  std::filesystem::create_directory(d / "target");
  write_file(d / "target/keep", "kept");
  try {
    kv::fs::write_file_atomic(d / "target", "new");
    FAIL() << "expected a storage error";
  } catch (const kv::EngineError& e) {
    EXPECT_EQ(e.kind, kv::EngineError::Kind::Storage);
    EXPECT_NE(e.text.find("target"), std::string::npos) << e.text;
  }
  EXPECT_EQ(entries(d.path()), std::set<std::string>{"target"});
  EXPECT_EQ(kv::fs::read_file(d / "target/keep", std::size_t{1} << 26), "kept");

  // A parent that is a file cannot be created.
  write_file(d / "plain", "x");
  EXPECT_THROW(kv::fs::write_file_atomic(d / "plain/sub/file", "y"), kv::EngineError);
  EXPECT_EQ(kv::fs::read_file(d / "plain", std::size_t{1} << 26), "x");
}

TEST(WriteFileAtomic, StagedFilesCommitOrVanish) {
  TempDir d;
  write_file(d / "a", "old-a");
  {
    auto staged = kv::fs::StagedFile::stage(d / "a", "new-a");
    EXPECT_EQ(entries(d.path()).size(), 2u);  // the target and the temporary
    EXPECT_EQ(kv::fs::read_file(d / "a", std::size_t{1} << 26), "old-a");
  }
  EXPECT_EQ(entries(d.path()), std::set<std::string>{"a"});
  auto staged = kv::fs::StagedFile::stage(d / "a", "new-a");
  staged.commit();
  EXPECT_EQ(kv::fs::read_file(d / "a", std::size_t{1} << 26), "new-a");
  EXPECT_EQ(entries(d.path()), std::set<std::string>{"a"});
}

// The names our atomic writes give their temporary files, and only those.
TEST(TempFileWriter, RecognisesOurTemporaryNames) {
  struct Case {
    const char* name;
    std::optional<long> pid;
  };
  const Case cases[] = {
      {".config.toml.tmp.123.1700000000000000000", 123},
      {".ignore.tmp.9.1.4", 9},
      {".file.tmp.77.0", 77},
      {".a.tmp.b.tmp.5.6", 5},
      {"config.toml.tmp.123.1", std::nullopt},
      {".config.toml.tmp.123", std::nullopt},
      {".config.toml.tmp.123.", std::nullopt},
      {".config.toml.tmp.0.1", std::nullopt},
      {".config.toml.tmp.-3.1", std::nullopt},
      {".config.toml.tmp.1.2.3.4", std::nullopt},
      {".config.toml.tmp.1.2x", std::nullopt},
      {".tmp.1.2", std::nullopt},
      {"file_index.bin.tmp", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(kv::fs::temp_file_writer(c.name), c.pid) << c.name;

  // A real temporary name is recognised as ours.
  TempDir d;
  auto staged = kv::fs::StagedFile::stage(d / "x.txt", "x");
  const std::string name = staged.keep();
  EXPECT_EQ(kv::fs::temp_file_writer(name), std::optional<long>(::getpid()));
  EXPECT_EQ(kv::fs::remove_stale_temp_files(d.path()), 0u);  // its writer runs
  EXPECT_EQ(entries(d.path()), std::set<std::string>{name});
}

TEST(ReadFile, OnlyWholeRegularFiles) {
  TempDir d;
  EXPECT_EQ(kv::fs::read_file(d / "missing", std::size_t{1} << 26), std::nullopt);
  EXPECT_EQ(kv::fs::read_file(d.path(), std::size_t{1} << 26), std::nullopt);
  write_file(d / "f", "abc");
  EXPECT_EQ(kv::fs::read_file(d / "f", std::size_t{1} << 26), "abc");
  // A FIFO with no writer is refused at once instead of waiting for one.
  ASSERT_EQ(::mkfifo((d / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(kv::fs::read_file(d / "fifo", std::size_t{1} << 26), std::nullopt);
}

// The bound is checked before reading: a sparse file of a gigabyte is
// refused without a byte read (it once took half a minute and two gigabytes),
// and a file whose size says nothing (those of /proc) is cut at the bound.
TEST(ReadFile, RefusesWhatIsOverTheBoundBeforeReadingIt) {
  TempDir d;
  write_file(d / "exact", "abcd");
  EXPECT_EQ(kv::fs::read_file(d / "exact", 4), "abcd");
  errno = 0;
  EXPECT_EQ(kv::fs::read_file(d / "exact", 3), std::nullopt);
  EXPECT_EQ(errno, EFBIG);

  {
    kv::UniqueFd fd(::open((d / "sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    ASSERT_EQ(::ftruncate(fd.get(), off_t{1} << 30), 0);
  }
  struct rusage before {}, after {};
  ::getrusage(RUSAGE_SELF, &before);
  errno = 0;
  EXPECT_EQ(kv::fs::read_file(d / "sparse", std::size_t{1} << 20), std::nullopt);
  EXPECT_EQ(errno, EFBIG);
  ::getrusage(RUSAGE_SELF, &after);
  EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes taken reading a refused file";

  errno = 0;
  EXPECT_EQ(kv::fs::read_file("/proc/self/status", 16), std::nullopt);
  EXPECT_EQ(errno, EFBIG);
  EXPECT_TRUE(kv::fs::read_file("/proc/self/status", std::size_t{1} << 20).has_value());
}

TEST(HomeFolder, EnvironmentFirstThenPasswordDatabase) {
  {
    ScopedEnv home("HOME", "/somewhere/else");
    EXPECT_EQ(kv::fs::home_folder(), "/somewhere/else");
  }
  ScopedEnv home("HOME", nullptr);
  auto h = kv::fs::home_folder();
  ASSERT_TRUE(h.has_value());  // the test user has a password entry
  EXPECT_FALSE(h->empty());
}

TEST(Join, OneSeparator) {
  EXPECT_EQ(kv::fs::join("/a", "b"), "/a/b");
  EXPECT_EQ(kv::fs::join("/a/", "b"), "/a/b");
  EXPECT_EQ(kv::fs::join("", "b"), "b");
}

TEST(TildePath, HomeShortenedOnlyAtAComponentBoundary) {
  struct Case {
    std::string path, home, shown;
  };
  const Case cases[] = {
      {"/home/ann/code/app", "/home/ann", "~/code/app"},
      {"/home/ann", "/home/ann", "~"},
      {"/home/annabel/x", "/home/ann", "/home/annabel/x"},
      {"/opt/app", "/home/ann", "/opt/app"},
      {"/home/ann/code", "", "/home/ann/code"},
      {"/home/ann/code", "/home/ann/", "~/code"},
      {"/home/ann/code", "/home/ann//", "~/code"},
      {"/srv/x", "/", "/srv/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(kv::fs::tilde_path(c.path, c.home), c.shown) << c.path << " " << c.home;
}
