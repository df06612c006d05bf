// Helpers shared by the benchmark programs.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

// Runs a program with an argument list (stdin from a file when given) and
// counts the lines it prints; no shell is involved.
inline std::size_t run_counting_lines(const std::vector<std::string>& argv, const std::string& stdin_path = {}) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  if (!stdin_path.empty()) posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  std::size_t lines = 0;
  if (rc == 0) {
    std::vector<char> buf(1 << 16);
    ssize_t n;
    while ((n = ::read(pipefd[0], buf.data(), buf.size())) > 0) lines += std::count(buf.begin(), buf.begin() + n, '\n');
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  ::close(pipefd[0]);
  return lines;
}

}  // namespace bench
