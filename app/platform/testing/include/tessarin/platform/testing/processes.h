#pragma once
// Process ids for tests of what is left behind by writers that have ended.
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tessarin::testing {

// The id of a process that has ended (and been reaped).
inline pid_t endedProcess() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

}  // namespace tessarin::testing
