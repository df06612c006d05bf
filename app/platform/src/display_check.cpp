#include "tessarin/platform/display_check.h"

#include <xcb/xcb.h>

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

namespace tessarin::platform {

namespace {

std::string valueOf(const EnvLookup& env, const char* name) {
  auto v = env(name);
  return v ? *v : std::string();
}

// The first platform of a list ("wayland;xcb"), without its options ("xcb:dpi=96").
std::string_view platformName(std::string_view qpa) {
  qpa = qpa.substr(0, qpa.find(';'));
  return qpa.substr(0, qpa.find(':'));
}

}  // namespace

DisplayDecision decideDisplay(const EnvLookup& env, const std::optional<std::string>& platformArgument,
                              const std::function<DisplayAnswer(const std::string&)>& answers) {
  // The command line's choice comes before the environment's, as for the toolkit.
  const std::string qpa = platformArgument ? *platformArgument : valueOf(env, "QT_QPA_PLATFORM");
  const std::string asked = platformArgument ? "-platform \"" + qpa + "\"" : "QT_QPA_PLATFORM \"" + qpa + "\"";
  const std::string_view name = platformName(qpa);
  if (name == "offscreen") return {true, std::nullopt, {}};

  const std::string display = valueOf(env, "DISPLAY");
  const bool wayland = !valueOf(env, "WAYLAND_DISPLAY").empty() || valueOf(env, "XDG_SESSION_TYPE") == "wayland";
  if (display.empty()) {
    if (wayland)
      return {false, std::nullopt,
              "Tessarin needs an X11 session: Wayland sessions are not supported (DISPLAY is not set)"};
    return {false, std::nullopt, "Tessarin needs an X11 display (DISPLAY is not set)"};
  }
  switch (answers(display)) {
    case DisplayAnswer::answers: break;
    case DisplayAnswer::refused:
      return {false, std::nullopt, "Tessarin needs an X11 display (cannot connect to DISPLAY \"" + display + "\")"};
    case DisplayAnswer::silent:
      return {false, std::nullopt,
              "Tessarin needs an X11 display (DISPLAY \"" + display + "\" took the connection but did not answer in " +
                  std::to_string(kDisplayAnswerBound.count() / 1000) + " s)"};
  }

  DisplayDecision d{true, std::nullopt, {}};
  // Its keys, window control and paste all go through X11: another platform
  // would leave them dead, or abort where it cannot be had.
  if (!name.empty() && name != "xcb") {
    d.qtPlatform = "xcb";
    d.message = asked + " set aside: Tessarin runs on X11 (DISPLAY \"" + display + "\")";
  } else if (wayland) {
    d.message = "A Wayland session: Tessarin runs on its X11 display (DISPLAY \"" + display +
                "\") and reaches only the windows shown there";
  }
  return d;
}

DisplayAnswer x11DisplayAnswers(const std::string& display, std::chrono::milliseconds bound) {
  // A server that takes the connection and never answers would hold the
  // connecting thread for ever: that thread is left to it.
  struct Outcome {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool ok = false;
  };
  auto outcome = std::make_shared<Outcome>();
  try {
    std::thread([outcome, display] {
      xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
      const bool ok = c && !xcb_connection_has_error(c);
      if (c) xcb_disconnect(c);
      std::lock_guard lock(outcome->m);
      outcome->done = true;
      outcome->ok = ok;
      outcome->cv.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return DisplayAnswer::refused;
  }
  std::unique_lock lock(outcome->m);
  if (!outcome->cv.wait_for(lock, bound, [&] { return outcome->done; })) return DisplayAnswer::silent;
  return outcome->ok ? DisplayAnswer::answers : DisplayAnswer::refused;
}

int platformArgumentIndex(int argc, char** argv) {
  int at = 0;
  // The toolkit takes the last one, with one dash or two.
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] && (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)) at = ++i;
  return at;
}

}  // namespace tessarin::platform
