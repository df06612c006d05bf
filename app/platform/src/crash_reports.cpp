#include "tessarin/platform/crash_reports.h"

#include <execinfo.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tessarin/platform/paths.h"

namespace tessarin::platform {
namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
constexpr std::size_t kAltStackSize = 64 * 1024;
constexpr int kMaxFrames = 64;

// Everything the handler reads is prepared here at installation.
char gFolder[PATH_MAX];
char gAbout[512];
volatile sig_atomic_t gHandling = 0;

// ---- text without allocation --------------------------------------------------

struct Out {
  char* buf;
  std::size_t size;
  std::size_t len = 0;
  bool ok = true;
  void put(const char* s) {
    for (; *s; ++s) putc(*s);
  }
  void putc(char c) {
    if (len + 1 < size) buf[len++] = c;
    else ok = false;
    buf[len] = '\0';
  }
  void digits(std::uint64_t v, int width) {
    char tmp[24];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + v % 10);
      v /= 10;
    } while (v && n < 24);
    while (n < width && n < 24) tmp[n++] = '0';
    while (n) putc(tmp[--n]);
  }
  void hex(std::uintptr_t v) {
    put("0x");
    char tmp[2 * sizeof(v)];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v & 0xf];
      v >>= 4;
    } while (v && n < static_cast<int>(sizeof(tmp)));
    while (n) putc(tmp[--n]);
  }
};

// Days since 1970-01-01 to a proleptic Gregorian date (pure arithmetic).
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = static_cast<std::int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2) ++y;
}

struct Stamp {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

Stamp utcStamp(std::int64_t unixSeconds) {
  std::int64_t days = unixSeconds / 86400;
  std::int64_t rest = unixSeconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  Stamp s{};
  civilFromDays(days, s.year, s.month, s.day);
  s.hour = static_cast<unsigned>(rest / 3600);
  s.minute = static_cast<unsigned>(rest / 60 % 60);
  s.second = static_cast<unsigned>(rest % 60);
  return s;
}

const char* signalName(int sig) {
  switch (sig) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    default: return "signal";
  }
}

void writeAll(int fd, const char* s, std::size_t n) {
  while (n) {
    const ssize_t w = ::write(fd, s, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s += w;
    n -= static_cast<std::size_t>(w);
  }
}

int openReport(std::int64_t now) {
  char name[64];
  char path[PATH_MAX + 80];
  if (!crashReportFileName(now, name, sizeof(name))) return -1;
  for (int attempt = 0; attempt < 2; ++attempt) {
    Out p{path, sizeof(path)};
    p.put(gFolder);
    p.putc('/');
    if (attempt == 0) {
      p.put(name);
    } else {
      // A second report in the same second: the process id tells them apart.
      const std::size_t stem = std::strlen(name) - std::strlen(".crash");
      for (std::size_t i = 0; i < stem; ++i) p.putc(name[i]);
      p.putc('-');
      p.digits(static_cast<std::uint64_t>(::getpid()), 1);
      p.put(".crash");
    }
    if (!p.ok) return -1;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

void writeReport(int sig, const siginfo_t* info) {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  const int fd = openReport(ts.tv_sec);
  if (fd < 0) return;
  char text[1024];
  Out o{text, sizeof(text)};
  o.put("Tessarin crash report\n");
  o.put(gAbout);
  o.putc('\n');
  o.put("Signal: ");
  o.digits(static_cast<std::uint64_t>(sig), 1);
  o.put(" (");
  o.put(signalName(sig));
  o.put(")\n");
  if (info && sig != SIGABRT) {
    o.put("Fault address: ");
    o.hex(reinterpret_cast<std::uintptr_t>(info->si_addr));
    o.putc('\n');
  }
  o.put("Process: ");
  o.digits(static_cast<std::uint64_t>(::getpid()), 1);
  o.putc('\n');
  const Stamp s = utcStamp(ts.tv_sec);
  o.put("Time: ");
  o.digits(static_cast<std::uint64_t>(s.year), 4);
  o.putc('-');
  o.digits(s.month, 2);
  o.putc('-');
  o.digits(s.day, 2);
  o.putc('T');
  o.digits(s.hour, 2);
  o.putc(':');
  o.digits(s.minute, 2);
  o.putc(':');
  o.digits(s.second, 2);
  o.put("Z\nBacktrace:\n");
  writeAll(fd, text, o.len);
  // backtrace() was called once at installation, so it does not load
  // anything here; the symbols are written straight to the file.
  void* frames[kMaxFrames];
  const int n = ::backtrace(frames, kMaxFrames);
  ::backtrace_symbols_fd(frames, n, fd);
  ::fsync(fd);
  ::close(fd);
}

void onFatalSignal(int sig, siginfo_t* info, void*) {
  // A fault inside the report itself must not loop.
  if (!gHandling) {
    gHandling = 1;
    const int saved = errno;
    writeReport(sig, info);
    errno = saved;
  }
  // SA_RESETHAND put the default action back; the pending signal ends the
  // process as soon as the handler returns.
  ::raise(sig);
}

}  // namespace

std::size_t crashReportFileName(std::int64_t unixSeconds, char* out, std::size_t size) {
  if (!out || size == 0) return 0;
  const Stamp s = utcStamp(unixSeconds);
  Out o{out, size};
  o.put("Tessarin-");
  o.digits(static_cast<std::uint64_t>(s.year < 0 ? 0 : s.year), 4);
  o.digits(s.month, 2);
  o.digits(s.day, 2);
  o.putc('-');
  o.digits(s.hour, 2);
  o.digits(s.minute, 2);
  o.digits(s.second, 2);
  o.put(".crash");
  if (!o.ok) {
    out[0] = '\0';
    return 0;
  }
  return o.len;
}

bool installCrashHandler(const std::string& folder, const std::string& about) {
  if (folder.empty() || folder.size() >= sizeof(gFolder) || !ensurePrivateDirectory(folder)) return false;
  std::memcpy(gFolder, folder.c_str(), folder.size() + 1);
  const std::size_t n = std::min(about.size(), sizeof(gAbout) - 1);
  std::memcpy(gAbout, about.data(), n);
  gAbout[n] = '\0';

  // Loads the unwinder now rather than inside the handler.
  void* warm[1];
  (void)::backtrace(warm, 1);

  // An overflowed stack still leaves room to write the report.
  static void* altStack = std::malloc(kAltStackSize);
  if (altStack) {
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = kAltStackSize;
    ::sigaltstack(&ss, nullptr);
  }
  struct sigaction sa {};
  sa.sa_sigaction = onFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&sa.sa_mask);
  for (int sig : kSignals) ::sigaction(sig, &sa, nullptr);
  return true;
}

}  // namespace tessarin::platform
