#pragma once
// Starts the test program as a child with its own environment and reads what
// it prints, line by line, waiting on the pipe rather than on a clock.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tessarin::testing {

// Private folders for one test: home, data, config, state and runtime.
struct ChildEnv {
  explicit ChildEnv(const std::string& root) {
    vars["HOME"] = root;
    vars["XDG_DATA_HOME"] = root + "/data";
    vars["XDG_CONFIG_HOME"] = root + "/config";
    vars["XDG_STATE_HOME"] = root + "/state";
    vars["XDG_RUNTIME_DIR"] = root + "/run";
    vars["PATH"] = "/usr/bin:/bin";
    vars["QT_QPA_PLATFORM"] = "offscreen";
    vars["LANG"] = "en_US.UTF-8";
    ::mkdir((root + "/run").c_str(), 0700);
  }
  std::map<std::string, std::string> vars;
};

class Child {
 public:
  // `withStderr`: what the child writes to standard error is read as its
  // output too (otherwise it is dropped).
  Child(const std::string& program, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        bool withStderr = false) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> argStore{program};
    argStore.insert(argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
    std::vector<char*> argv, envp;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(fds[1], STDOUT_FILENO);
      if (withStderr) {
        ::dup2(fds[1], STDERR_FILENO);
      } else {
        int devnull = ::open("/dev/null", O_WRONLY);
        if (devnull >= 0) ::dup2(devnull, STDERR_FILENO);
      }
      ::execve(program.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    fd_ = fds[0];
  }
  ~Child() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      int st = 0;
      ::waitpid(pid_, &st, 0);
    }
    if (fd_ >= 0) ::close(fd_);
  }

  // The next line, or nullopt at end of output or when the deadline passes.
  std::optional<std::string> readLine(int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
      auto nl = buffer_.find('\n');
      if (nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        lines.push_back(line);
        return line;
      }
      if (eof_ || fd_ < 0) return std::nullopt;
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now()).count());
      if (left <= 0) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(fd_, buf, sizeof(buf));
      if (n <= 0) eof_ = true;
      else buffer_.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Reads until a line starting with `prefix`; returns it.
  std::optional<std::string> waitFor(const std::string& prefix, int timeoutMs = 20000) {
    while (auto line = readLine(timeoutMs))
      if (line->rfind(prefix, 0) == 0) return line;
    return std::nullopt;
  }
  // Reads the rest of the output and the exit status (-1 on a hang).
  int finish(int timeoutMs = 20000) {
    while (readLine(timeoutMs)) {
    }
    if (!eof_) return -1;
    int st = 0;
    ::waitpid(pid_, &st, 0);
    status_ = st;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  void signal(int sig) { ::kill(pid_, sig); }
  pid_t pid() const { return pid_; }

  std::vector<std::string> lines;

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
  bool eof_ = false;
  std::optional<int> status_;
};

}  // namespace tessarin::testing
