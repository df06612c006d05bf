#pragma once
// Crash reports: when the process dies of a fatal signal, a short report
// (signal, fault address, version, a backtrace of addresses) is written to
// <folder>/Tessarin-<yyyyMMdd-HHmmss>.crash, stamped in UTC. The handler
// does only what is safe inside a signal handler: no allocation, no locks,
// no stdio; the folder and the text about the program are prepared when it
// is installed.
#include <cstddef>
#include <cstdint>
#include <string>

namespace tessarin::platform {

// "Tessarin-20260301-081542.crash" for the UTC time, NUL-terminated in out;
// returns its length, or 0 when out is too small. Safe in a signal handler.
std::size_t crashReportFileName(std::int64_t unixSeconds, char* out, std::size_t size);

// Installs the handler for SIGSEGV, SIGBUS, SIGFPE, SIGILL and SIGABRT on an
// alternate stack, creating the folder (0700) when missing. `about` is a
// line naming the program and its version. After writing, the signal takes
// its default action. False when the folder cannot be made safe or the path
// is too long; nothing is installed then.
bool installCrashHandler(const std::string& folder, const std::string& about);

}  // namespace tessarin::platform
