#pragma once
// What the user is told when the desktop's opener ends without opening a
// file, folder or link.
#include <functional>
#include <optional>
#include <string>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/workspace.h"

namespace tessarin {

// Without a desktop of its own, xdg-open waits for the program it started:
// a failure this long after the start is that program's own end, and says
// nothing about the opening.
inline constexpr platform::Millis kOpenerPatienceMs = 10000;

// The failure in the user's language; none when it opened. `link`: an
// address rather than a file or folder.
std::optional<std::string> openFailureText(platform::OpenOutcome outcome, bool link, bool english);

// The `done` of an opening started now: a failure within kOpenerPatienceMs
// reaches `tell` with its text (the language asked then); a later one is
// only logged. The address or path is never logged. `path`: the file or
// folder opened; when it is gone by the time the opener failed, that is
// what the user is told, whatever the opener's code.
platform::OpenDone tellOpenFailure(const platform::Clock& clock, bool link, std::function<bool()> english,
                                   std::function<void(const std::string&)> tell, const platform::Logger& log,
                                   std::string path = {});

}  // namespace tessarin
