#pragma once
// The front end's log: our own file under XDG_STATE_HOME. Callers never pass
// query text, clipboard or snippet content or window titles.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::platform {

enum class LogLevel { Debug, Info, Error, Fault };
const char* logLevelName(LogLevel level);

struct LogRecord {
  std::int64_t unixMs = 0;
  LogLevel level = LogLevel::Info;
  std::string subsystem;
  std::string category;
  std::string message;
};

// Formats one record as one line; line breaks inside the message are escaped
// so that one record never spans two lines.
std::string formatLogLine(const LogRecord& r);

// Where records go, and the store that keeps the recent ones for diagnostics.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void write(const LogRecord& r) = 0;  // any thread
  virtual std::vector<LogRecord> recent(std::size_t max) const = 0;
};

// Appends to a file (0600, folder 0700), rotating to "<file>.1" past maxBytes.
// Also keeps the last records in memory for recent(). Write failures are
// ignored: logging never stops the program.
class FileLogSink final : public LogSink {
 public:
  FileLogSink(std::string path, std::size_t maxBytes = 1 << 20, std::size_t keepInMemory = 500);
  ~FileLogSink() override;
  void write(const LogRecord& r) override;
  std::vector<LogRecord> recent(std::size_t max) const override;
  const std::string& path() const { return path_; }

 private:
  void openLocked();
  std::string path_;
  std::size_t maxBytes_;
  std::size_t keep_;
  mutable std::mutex mutex_;
  int fd_ = -1;
  std::size_t size_ = 0;
  std::deque<LogRecord> recent_;
};

class MemoryLogSink final : public LogSink {
 public:
  void write(const LogRecord& r) override;
  std::vector<LogRecord> recent(std::size_t max) const override;
  std::vector<LogRecord> all() const;

 private:
  mutable std::mutex mutex_;
  std::vector<LogRecord> records_;
};

// Process-wide sink; until one is set records go to standard error.
void setDefaultLogSink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> defaultLogSink();

class Logger {
 public:
  Logger(std::string subsystem, std::string category, std::shared_ptr<LogSink> sink = nullptr);
  void log(LogLevel level, std::string_view message) const;
  void debug(std::string_view m) const { log(LogLevel::Debug, m); }
  void info(std::string_view m) const { log(LogLevel::Info, m); }
  void error(std::string_view m) const { log(LogLevel::Error, m); }
  void fault(std::string_view m) const { log(LogLevel::Fault, m); }
  // info() the first time this logger's subsystem and category meet `key`
  // in this process; later calls with the same key say nothing (for what
  // every rescan would find again).
  void infoOnce(const std::string& key, std::string_view message) const;
  const std::string& category() const { return category_; }
  const std::string& subsystem() const { return subsystem_; }

 private:
  std::string subsystem_;
  std::string category_;
  std::shared_ptr<LogSink> sink_;  // null: the default sink at the time of writing
};

}  // namespace tessarin::platform
