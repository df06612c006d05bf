#pragma once
// Whether the program can start on this desktop, decided before the toolkit
// starts: the toolkit aborts where its platform cannot be had.
#include <chrono>
#include <functional>
#include <optional>
#include <cstdint>
#include <string>

#include "tessarin/platform/paths.h"

namespace tessarin::platform {

struct DisplayDecision {
  bool start = false;
  // Set before the toolkit starts: the platform asked for cannot serve a
  // program that works through X11.
  std::optional<std::string> qtPlatform;
  // Refused: the one line for the user. Started: a note for the log, or empty.
  std::string message;
};

enum class DisplayAnswer : std::uint8_t { answers, refused, silent };

// How long an X server that took the connection may take to answer it.
inline constexpr std::chrono::milliseconds kDisplayAnswerBound{5000};

// From DISPLAY, WAYLAND_DISPLAY, XDG_SESSION_TYPE, the platform asked for
// (the command line's -platform, else QT_QPA_PLATFORM) and whether the X
// display named answers (`answers`, asked only when needed). "offscreen"
// (the tests' own runs) needs no display; any other platform needs an X
// display that answers and is then run on X11 ("xcb").
DisplayDecision decideDisplay(const EnvLookup& env, const std::optional<std::string>& platformArgument,
                              const std::function<DisplayAnswer(const std::string&)>& answers);

// Whether an X server at `display` takes a connection and answers it
// within `bound`.
DisplayAnswer x11DisplayAnswers(const std::string& display, std::chrono::milliseconds bound = kDisplayAnswerBound);

// Where the value of the toolkit's "-platform" ("--platform") argument is in
// argv; 0 when there is none.
int platformArgumentIndex(int argc, char** argv);

}  // namespace tessarin::platform
