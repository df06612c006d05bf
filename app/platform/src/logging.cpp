#include "tessarin/platform/logging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <set>

#include "tessarin/platform/paths.h"

namespace tessarin::platform {
namespace {

std::mutex gSinkMutex;
std::shared_ptr<LogSink> gSink;

std::int64_t unixNowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void writeAllIgnoringErrors(int fd, const std::string& s) {
  std::size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    off += static_cast<std::size_t>(n);
  }
}

}  // namespace

const char* logLevelName(LogLevel level) {
  switch (level) {
    case LogLevel::Debug: return "debug";
    case LogLevel::Info: return "info";
    case LogLevel::Error: return "error";
    case LogLevel::Fault: return "fault";
  }
  return "info";
}

std::string formatLogLine(const LogRecord& r) {
  std::time_t secs = static_cast<std::time_t>(r.unixMs / 1000);
  std::tm tm{};
  ::gmtime_r(&secs, &tm);
  char stamp[64];
  std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(r.unixMs % 1000));
  std::string line = stamp;
  line += ' ';
  line += logLevelName(r.level);
  line += ' ';
  line += r.subsystem;
  line += '/';
  line += r.category;
  line += ": ";
  for (char c : r.message) {
    if (c == '\n') line += "\\n";
    else if (c == '\r') line += "\\r";
    else line += c;
  }
  line += '\n';
  return line;
}

FileLogSink::FileLogSink(std::string path, std::size_t maxBytes, std::size_t keepInMemory)
    : path_(std::move(path)), maxBytes_(maxBytes), keep_(keepInMemory) {}

FileLogSink::~FileLogSink() {
  if (fd_ >= 0) ::close(fd_);
}

void FileLogSink::openLocked() {
  std::filesystem::path p(path_);
  if (p.has_parent_path()) ensurePrivateDirectory(p.parent_path().string());
  fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd_ >= 0) {
    struct stat st{};
    size_ = ::fstat(fd_, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
  }
}

void FileLogSink::write(const LogRecord& r) {
  std::string line = formatLogLine(r);
  std::lock_guard lock(mutex_);
  recent_.push_back(r);
  while (recent_.size() > keep_) recent_.pop_front();
  if (fd_ < 0) openLocked();
  if (fd_ < 0) return;
  if (size_ + line.size() > maxBytes_ && size_ > 0) {
    ::close(fd_);
    fd_ = -1;
    std::string rotated = path_ + ".1";
    ::rename(path_.c_str(), rotated.c_str());
    openLocked();
    if (fd_ < 0) return;
  }
  writeAllIgnoringErrors(fd_, line);
  size_ += line.size();
}

std::vector<LogRecord> FileLogSink::recent(std::size_t max) const {
  std::lock_guard lock(mutex_);
  std::size_t n = std::min(max, recent_.size());
  return std::vector<LogRecord>(recent_.end() - static_cast<std::ptrdiff_t>(n), recent_.end());
}

void MemoryLogSink::write(const LogRecord& r) {
  std::lock_guard lock(mutex_);
  records_.push_back(r);
}

std::vector<LogRecord> MemoryLogSink::recent(std::size_t max) const {
  std::lock_guard lock(mutex_);
  std::size_t n = std::min(max, records_.size());
  return std::vector<LogRecord>(records_.end() - static_cast<std::ptrdiff_t>(n), records_.end());
}

std::vector<LogRecord> MemoryLogSink::all() const {
  std::lock_guard lock(mutex_);
  return records_;
}

void setDefaultLogSink(std::shared_ptr<LogSink> sink) {
  std::lock_guard lock(gSinkMutex);
  gSink = std::move(sink);
}

std::shared_ptr<LogSink> defaultLogSink() {
  std::lock_guard lock(gSinkMutex);
  return gSink;
}

Logger::Logger(std::string subsystem, std::string category, std::shared_ptr<LogSink> sink)
    : subsystem_(std::move(subsystem)), category_(std::move(category)), sink_(std::move(sink)) {}

void Logger::log(LogLevel level, std::string_view message) const {
  LogRecord r{unixNowMs(), level, subsystem_, category_, std::string(message)};
  auto sink = sink_ ? sink_ : defaultLogSink();
  if (sink) {
    sink->write(r);
  } else {
    std::string line = formatLogLine(r);
    std::fwrite(line.data(), 1, line.size(), stderr);
  }
}

void Logger::infoOnce(const std::string& key, std::string_view message) const {
  // Bounded: past that many keys nothing more is said, rather than growing.
  static std::mutex mutex;
  static std::set<std::string> said;
  {
    std::lock_guard lock(mutex);
    if (said.size() >= 4096 || !said.insert(subsystem_ + '\n' + category_ + '\n' + key).second) return;
  }
  info(message);
}

}  // namespace tessarin::platform
