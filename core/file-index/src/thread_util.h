// Naming and priority of the file index's own threads.
#pragma once

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

namespace kv::file_index::detail {

// Linux keeps at most 15 bytes; a failure only leaves the inherited name.
inline void name_this_thread(const char* name) { (void)::pthread_setname_np(::pthread_self(), name); }

// Background work: nice 10 for this thread and the idle I/O class. Failures
// (a sandbox, a kernel without the call) leave the normal priority.
inline void lower_this_thread_priority() {
  const pid_t tid = static_cast<pid_t>(::syscall(SYS_gettid));
  (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 10);
  constexpr int kWhoProcess = 1;   // IOPRIO_WHO_PROCESS: one thread when given a thread id
  constexpr int kClassIdle = 3;    // IOPRIO_CLASS_IDLE
  constexpr int kClassShift = 13;  // IOPRIO_CLASS_SHIFT
  (void)::syscall(SYS_ioprio_set, kWhoProcess, tid, kClassIdle << kClassShift);
}

inline void log_to_stderr(std::string_view line) {
  std::fprintf(stderr, "tessarin: %.*s\n", static_cast<int>(line.size()), line.data());
}

}  // namespace kv::file_index::detail
