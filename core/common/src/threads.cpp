#include "kv/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kv::threads {
namespace {

constexpr std::size_t kNameBytes = 15;

void set_name(pthread_t handle, std::string_view name) noexcept {
  char buf[kNameBytes + 1] = {};
  name.copy(buf, kNameBytes);
  (void)::pthread_setname_np(handle, buf);
}

}  // namespace

void name_this_thread(std::string_view name) noexcept { set_name(::pthread_self(), name); }

void name_thread(std::thread& thread, std::string_view name) noexcept { set_name(thread.native_handle(), name); }

void enter_background_priority() noexcept {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 10);
  constexpr int kWhoProcess = 1;   // IOPRIO_WHO_PROCESS: one thread when given a thread id
  constexpr int kClassIdle = 3;    // IOPRIO_CLASS_IDLE
  constexpr int kClassShift = 13;  // IOPRIO_CLASS_SHIFT
  (void)::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift);
}

}  // namespace kv::threads
