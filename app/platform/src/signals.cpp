#include "tessarin/platform/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>

namespace tessarin::platform {
namespace {

// One pipe per signal number, written from the handler.
int gWriteFds[NSIG] = {};
[[maybe_unused]] const bool gInit = [] {
  for (int& fd : gWriteFds) fd = -1;
  return true;
}();

extern "C" void onSignal(int sig) {
  const int saved = errno;
  if (sig > 0 && sig < NSIG && gWriteFds[sig] >= 0) {
    unsigned char b = static_cast<unsigned char>(sig);
    [[maybe_unused]] ssize_t n = ::write(gWriteFds[sig], &b, 1);
  }
  errno = saved;
}

class PipeSignalSource final : public SignalSource {
 public:
  PipeSignalSource(int readFd, std::function<void(int)> fn) : readFd_(readFd), fn_(std::move(fn)) {
    notifier_ = new QSocketNotifier(readFd_, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated, notifier_, [this] {
      unsigned char buf[16];
      ssize_t n = ::read(readFd_, buf, sizeof(buf));
      for (ssize_t i = 0; i < n; ++i)
        if (fn_) fn_(buf[i]);
    });
  }
  ~PipeSignalSource() override { delete notifier_; }

 private:
  int readFd_;
  std::function<void(int)> fn_;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace

std::unique_ptr<SignalSource> installMainThreadSignalSource(const std::vector<int>& signalNumbers,
                                                            std::function<void(int)> fn) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return nullptr;
  for (int sig : signalNumbers) {
    if (sig <= 0 || sig >= NSIG) return nullptr;
    gWriteFds[sig] = fds[1];
    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    if (::sigaction(sig, &sa, nullptr) != 0) return nullptr;
  }
  return std::make_unique<PipeSignalSource>(fds[0], std::move(fn));
}

}  // namespace tessarin::platform
