// Helpers shared by the benchmark programs: child processes, timing,
// percentiles and the process's memory figures.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// CPU time of the whole process (every thread), in milliseconds.
inline double process_cpu_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Runs a program with an argument list (stdin from a file when given) and
// counts the lines it prints; no shell is involved. `first_line` receives the
// first line when asked.
inline std::size_t run_counting_lines(const std::vector<std::string>& argv, const std::string& stdin_path = {},
                                      std::string* first_line = nullptr, double* child_cpu_ms = nullptr) {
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
    while ((n = ::read(pipefd[0], buf.data(), buf.size())) > 0) {
      if (first_line != nullptr && lines == 0) {
        const char* nl = static_cast<const char*>(std::memchr(buf.data(), '\n', static_cast<std::size_t>(n)));
        first_line->append(buf.data(), nl ? static_cast<std::size_t>(nl - buf.data()) : static_cast<std::size_t>(n));
      }
      lines += static_cast<std::size_t>(std::count(buf.begin(), buf.begin() + n, '\n'));
    }
    int status = 0;
    rusage ru{};
    ::wait4(pid, &status, 0, &ru);
    if (child_cpu_ms != nullptr)
      *child_cpu_ms = (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  }
  ::close(pipefd[0]);
  return lines;
}

// Runs this program again (argv[0] is its path) and returns what it printed
// on standard output; none when it could not be started. Its standard error
// is dropped when `quiet` is set.
inline std::optional<std::string> run_capturing_output(const std::vector<std::string>& argv, bool quiet = true) {
  int pipefd[2];
  if (::pipe2(pipefd, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipefd[1], 1);
  if (quiet) posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipefd[1]);
  std::string out;
  char buf[4096];
  for (ssize_t n; rc == 0 && (n = ::read(pipefd[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(pipefd[0]);
  if (rc != 0) return std::nullopt;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

inline bool have_program(const char* name) {
  const char* path = std::getenv("PATH");
  const std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t pos = 0;
  while (pos <= dirs.size()) {
    std::size_t colon = dirs.find(':', pos);
    if (colon == std::string::npos) colon = dirs.size();
    if (::access((dirs.substr(pos, colon - pos) + "/" + name).c_str(), X_OK) == 0) return true;
    pos = colon + 1;
  }
  return false;
}

inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
  return v[i];
}

// A field of /proc/self/status in KiB ("VmRSS:", "VmHWM:"), or -1.
inline long status_kb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::strlen(key));
  return -1;
}

// Resident KiB of the mappings of files whose path starts with `prefix`
// (an index's own files), from /proc/self/smaps; with "FilePmdMapped:", the
// part of it mapped in large pages.
inline long mapped_file_kb(const std::string& prefix, const char* field = "Rss:") {
  std::ifstream in("/proc/self/smaps");
  std::string line;
  bool counting = false;
  long total = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && std::isxdigit(static_cast<unsigned char>(line[0])) && line.find('-') < 16) {
      const std::size_t slash = line.find('/');
      counting = slash != std::string::npos && line.compare(slash, prefix.size(), prefix) == 0;
    } else if (counting && line.rfind(field, 0) == 0) {
      total += std::atol(line.c_str() + std::strlen(field));
    }
  }
  return total;
}

// The machine's load averages, as /proc/loadavg gives them.
inline std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

inline void print_machine() {
  std::printf("machine: %ld CPUs, load average %s\n", ::sysconf(_SC_NPROCESSORS_ONLN), load_average().c_str());
}

inline const char* met(bool ok) { return ok ? "met" : "NOT met"; }

// How much of the index's mapped files is resident, and in large pages: a
// search reading across a large index misses the TLB far less in those.
inline void print_large_pages(const std::string& prefix) {
  const long rss = mapped_file_kb(prefix), large = mapped_file_kb(prefix, "FilePmdMapped:");
  std::printf("index files resident %.1f MiB, %.0f %% of it in large pages\n", rss / 1024.0,
              rss > 0 ? 100.0 * static_cast<double>(large) / static_cast<double>(rss) : 0.0);
}

}  // namespace bench
