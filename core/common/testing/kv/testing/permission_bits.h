// Lets a file's permission bits bind a test that runs as root (as CI does):
// while a PermissionBitsBind lives, the calling thread runs without the
// capabilities that let root read, write and search any file
// (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH). For another user it changes
// nothing. Capabilities are per thread: threads started meanwhile inherit
// the reduced set.
#pragma once

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kv::test_support {

class PermissionBitsBind {
 public:
  PermissionBitsBind() {
    if (::geteuid() != 0) return;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
  }
  ~PermissionBitsBind() {
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
  }
  PermissionBitsBind(const PermissionBitsBind&) = delete;
  PermissionBitsBind& operator=(const PermissionBitsBind&) = delete;

  // Whether a file of mode 000 in `dir` now refuses to be read; false where
  // the system would not let the capabilities go (the caller skips).
  bool binds(const std::string& dir) const {
    const std::string probe = dir + "/.permission-probe";
    const int made = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (made < 0) return false;
    ::close(made);
    ::chmod(probe.c_str(), 0);
    const int fd = ::open(probe.c_str(), O_RDONLY | O_CLOEXEC);
    const bool refused = fd < 0 && errno == EACCES;
    if (fd >= 0) ::close(fd);
    ::unlink(probe.c_str());
    return refused;
  }

 private:
  __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

}  // namespace kv::test_support
