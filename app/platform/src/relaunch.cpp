#include "tessarin/platform/relaunch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <thread>

extern char** environ;

namespace tessarin::platform {
namespace {

// Without pidfd (old kernels): the process is gone, or a zombie.
bool endedByProc(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

std::vector<std::string> relaunchArguments(pid_t pid) { return {kAfterPidArgument, std::to_string(pid)}; }

std::optional<pid_t> parseProcessId(std::string_view text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  long long v = 0;
  std::from_chars(text.data(), text.data() + text.size(), v);
  if (v <= 1 || v > 0x7fffffff) return std::nullopt;
  return static_cast<pid_t>(v);
}

std::optional<std::string> installedExecutablePath() {
  char buf[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof(buf) - 1) return std::nullopt;
  std::string path(buf, static_cast<std::size_t>(n));
  // The kernel marks a file removed since it was started; an update puts
  // the new one at the same place.
  constexpr std::string_view kDeleted = " (deleted)";
  if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
    path.resize(path.size() - kDeleted.size());
  if (path.empty() || path[0] != '/' || ::access(path.c_str(), X_OK) != 0) return std::nullopt;
  return path;
}

std::string relaunchExecutablePath() { return installedExecutablePath().value_or("/proc/self/exe"); }

std::optional<pid_t> spawnInOwnSession(const std::string& program, const std::vector<std::string>& args, bool quiet) {
  std::vector<std::string> store{program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  if (::posix_spawn_file_actions_init(&files) != 0) return std::nullopt;
  if (quiet)
    for (int fd : {0, 1, 2})
      ::posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawnattr_t attr;
  if (::posix_spawnattr_init(&attr) != 0) {
    ::posix_spawn_file_actions_destroy(&files);
    return std::nullopt;
  }
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setsigdefault(&attr, &all);
  // A session of its own: the user's terminal and our process group's
  // signals are not the child's.
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t child = 0;
  const int rc = ::posix_spawnp(&child, program.c_str(), &files, &attr, argv.data(), environ);
  ::posix_spawnattr_destroy(&attr);
  ::posix_spawn_file_actions_destroy(&files);
  if (rc != 0) return std::nullopt;
  return child;
}

bool spawnProgram(const std::string& program, const std::vector<std::string>& args) {
  return spawnInOwnSession(program, args, false).has_value();
}

bool waitForProcessEnd(pid_t pid, int timeoutMs) {
  if (pid <= 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{fd, POLLIN, 0};
      const int r = ::poll(&p, 1, static_cast<int>(std::max<long long>(0, left.count())));
      if (r > 0) {
        ::close(fd);
        return true;
      }
      if (r == 0 || errno != EINTR) {
        ::close(fd);
        return false;
      }
    }
  }
  if (errno == ESRCH) return true;
  for (;;) {
    if (endedByProc(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace tessarin::platform
