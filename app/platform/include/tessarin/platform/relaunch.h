#pragma once
// Starting the program again: a new copy of our own executable that waits
// for this process to end before it takes the single-instance lock, so that
// it never hands itself over to the copy that is on its way out.
#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::platform {

// "--after-pid N": wait for process N to end before starting.
inline constexpr const char* kAfterPidArgument = "--after-pid";
// How long a new copy waits for the old one at most.
inline constexpr int kAfterPidWaitMs = 10000;

// The arguments of the copy that follows process `pid`.
std::vector<std::string> relaunchArguments(pid_t pid);
// A process id as the argument carries it: decimal digits, > 1.
std::optional<pid_t> parseProcessId(std::string_view text);

// Where the running program is installed: the file of its executable, or
// the file that replaced it since it started (an update); none when no
// executable file is there.
std::optional<std::string> installedExecutablePath();
// The program a relaunch runs: the installed one, else the running image
// itself ("/proc/self/exe").
std::string relaunchExecutablePath();

// Starts `program` with `args` (no shell): its own session, no signals
// blocked, standard streams inherited. False when it could not be started.
bool spawnProgram(const std::string& program, const std::vector<std::string>& args);
// The same, looked up on PATH when `program` has no slash, and with the
// standard streams on /dev/null when `quiet`; the child's pid, or none.
std::optional<pid_t> spawnInOwnSession(const std::string& program, const std::vector<std::string>& args, bool quiet);

// Waits until process `pid` has ended (a zombie counts as ended), at most
// `timeoutMs`. True when it has ended (or never existed), false on time-out.
bool waitForProcessEnd(pid_t pid, int timeoutMs);

}  // namespace tessarin::platform
