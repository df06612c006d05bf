#pragma once
// Termination signals delivered on the main thread. The handler writes the
// signal number into a pipe; a socket notifier on the main event loop reads
// it, so the work runs outside signal context.
#include <functional>
#include <memory>
#include <vector>

namespace tessarin::platform {

class SignalSource {
 public:
  virtual ~SignalSource() = default;
};

// Installs handling of each signal in `signalNumbers` (needs a QCoreApplication);
// fn runs on the main thread with the signal number. Returns nullptr when the
// pipe or a handler cannot be set up. The handling stays for the life of the
// process, also if the returned object is destroyed early.
std::unique_ptr<SignalSource> installMainThreadSignalSource(const std::vector<int>& signalNumbers,
                                                            std::function<void(int)> fn);

}  // namespace tessarin::platform
