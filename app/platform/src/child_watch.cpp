// Children whose end is read on the main thread: the pid file descriptor
// turns readable when the child exits, so nothing waits for it.
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include "tessarin/platform/relaunch.h"
#include "tessarin/platform/workspace.h"

namespace tessarin::platform {
namespace {

// Lives under the application object until its child has ended; a child
// still running when the program quits is left running.
class ChildWatch final : public QObject {
 public:
  ChildWatch(pid_t pid, int pidfd, std::function<void(int)> ended)
      : QObject(QCoreApplication::instance()), pid_(pid), fd_(pidfd), ended_(std::move(ended)) {
    if (fd_ >= 0) {
      auto* n = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
      QObject::connect(n, &QSocketNotifier::activated, this, [this] { reap(); });
    } else {
      // Without pid file descriptors: asked now and then, never waited on.
      auto* t = new QTimer(this);
      QObject::connect(t, &QTimer::timeout, this, [this] { reap(); });
      t->start(200);
    }
  }
  ~ChildWatch() override {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  void reap() {
    if (done_) return;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return;  // still running
    done_ = true;
    for (auto* n : findChildren<QSocketNotifier*>()) n->setEnabled(false);
    for (auto* t : findChildren<QTimer*>()) t->stop();
    const int code = r == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    auto fn = std::move(ended_);
    deleteLater();
    if (fn) fn(code);
  }

  pid_t pid_;
  int fd_;
  std::function<void(int)> ended_;
  bool done_ = false;
};

}  // namespace

bool startWatchedChild(const std::string& program, const std::vector<std::string>& args,
                       std::function<void(int exitCode)> ended) {
  if (program.empty() || !QCoreApplication::instance()) return false;
  // Its own session: neither the opener nor the program it starts shares our signals.
  const auto child = spawnInOwnSession(program, args, true);
  if (!child) return false;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_open, *child, 0));  // close-on-exec
  new ChildWatch(*child, fd, std::move(ended));
  return true;
}

OpenOutcome xdgOpenOutcome(int exitCode) {
  // xdg-open: 2 a file that does not exist, 3 no method available for
  // opening it, 4 the program it ran failed.
  switch (exitCode) {
    case 0:
      return OpenOutcome::opened;
    case 2:
      return OpenOutcome::missing;
    case 3:
      return OpenOutcome::noHandler;
    default:
      return OpenOutcome::failed;
  }
}

}  // namespace tessarin::platform
