#include "tessarin/base/open_outcome.h"

#include <sys/stat.h>

#include <cerrno>

namespace tessarin {

std::optional<std::string> openFailureText(platform::OpenOutcome outcome, bool link, bool english) {
  using platform::OpenOutcome;
  switch (outcome) {
    case OpenOutcome::opened:
      return std::nullopt;
    case OpenOutcome::noHandler:
      if (link) return english ? "No application is set up to open this link" : "没有设置可打开此链接的应用";
      return english ? "No application is set up to open it" : "没有设置可打开它的应用";
    case OpenOutcome::missing:
      return english ? "It no longer exists" : "它已不存在";
    default:
      return english ? "Could not open it" : "无法打开";
  }
}

platform::OpenDone tellOpenFailure(const platform::Clock& clock, bool link, std::function<bool()> english,
                                   std::function<void(const std::string&)> tell, const platform::Logger& log,
                                   std::string path) {
  const platform::Millis started = clock.nowMs();
  return [&clock, started, link, english = std::move(english), tell = std::move(tell), log,
          path = std::move(path)](platform::OpenOutcome outcome) {
    if (outcome == platform::OpenOutcome::opened) return;
    if (clock.nowMs() - started > kOpenerPatienceMs) {
      log.info("A program the opener started ended with a failure");
      return;
    }
    log.error(std::string("The opener failed to open a ") + (link ? "link" : "file or folder") + " (" +
              std::to_string(static_cast<int>(outcome)) + ")");
    // The program the opener ran may say only that it failed (xdg-open's 4)
    // when the file went away before it got there.
    struct stat st {};
    if (!path.empty() && ::lstat(path.c_str(), &st) != 0 && errno == ENOENT)
      outcome = platform::OpenOutcome::missing;
    if (auto text = openFailureText(outcome, link, !english || english()); text && tell) tell(*text);
  };
}

}  // namespace tessarin
