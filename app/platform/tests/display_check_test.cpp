#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/display_check.h"

using namespace tessarin::platform;

// The decision before the toolkit starts: refused with one line, or started,
// on X11 whatever platform was asked for, except the tests' offscreen one.
TEST(DisplayCheck, DecisionTable) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    bool answers;  // whether the X display named answers
    bool start;
    std::optional<std::string> qtPlatform;
    std::string message;
    std::vector<std::string> asked;  // displays probed
  };
  const std::string noDisplay = "Tessarin needs an X11 display (DISPLAY is not set)";
  const std::string wayland = "Tessarin needs an X11 session: Wayland sessions are not supported (DISPLAY is not set)";
  const std::vector<Case> cases = {
      {"nothing set", {}, true, false, std::nullopt, noDisplay, {}},
      {"empty DISPLAY", {{"DISPLAY", ""}}, true, false, std::nullopt, noDisplay, {}},
      {"Wayland only", {{"WAYLAND_DISPLAY", "wayland-0"}}, true, false, std::nullopt, wayland, {}},
      {"Wayland session type only", {{"XDG_SESSION_TYPE", "wayland"}}, true, false, std::nullopt, wayland, {}},
      {"Wayland asked for in a Wayland session",
       {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true, false, std::nullopt, wayland, {}},
      {"Wayland asked for without any display", {{"QT_QPA_PLATFORM", "wayland"}}, true, false, std::nullopt,
       noDisplay, {}},
      {"X display that does not answer", {{"DISPLAY", ":4711"}}, false, false, std::nullopt,
       "Tessarin needs an X11 display (cannot connect to DISPLAY \":4711\")", {":4711"}},
      {"other platform, X display that does not answer", {{"QT_QPA_PLATFORM", "eglfs"}, {"DISPLAY", ":9"}}, false,
       false, std::nullopt, "Tessarin needs an X11 display (cannot connect to DISPLAY \":9\")", {":9"}},
      {"X11", {{"DISPLAY", ":0"}}, true, true, std::nullopt, "", {":0"}},
      {"xcb asked for", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb"}}, true, true, std::nullopt, "", {":0"}},
      {"xcb with options", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb:dpi=96"}}, true, true, std::nullopt, "",
       {":0"}},
      {"xcb first in a list", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb;wayland"}}, true, true, std::nullopt, "",
       {":0"}},
      {"Wayland asked for with an X display", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}}, true, true, "xcb",
       "QT_QPA_PLATFORM \"wayland\" set aside: Tessarin runs on X11 (DISPLAY \":0\")", {":0"}},
      {"a list with Wayland first", {{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "wayland;xcb"}}, true, true, "xcb",
       "QT_QPA_PLATFORM \"wayland;xcb\" set aside: Tessarin runs on X11 (DISPLAY \":1\")", {":1"}},
      {"Wayland session with its X display", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}}, true, true,
       std::nullopt, "A Wayland session: Tessarin runs on its X11 display (DISPLAY \":1\") and reaches only the windows shown there",
       {":1"}},
      {"offscreen needs no display", {{"QT_QPA_PLATFORM", "offscreen"}}, false, true, std::nullopt, "", {}},
      {"offscreen with a display that does not answer",
       {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", "wayland-0"}}, false, true,
       std::nullopt, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const EnvLookup env = [&c](const char* n) -> std::optional<std::string> {
      auto it = c.env.find(n);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    const DisplayDecision d = decideDisplay(env, [&](const std::string& display) {
      asked.push_back(display);
      return c.answers;
    });
    EXPECT_EQ(d.start, c.start);
    EXPECT_EQ(d.qtPlatform, c.qtPlatform);
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(asked, c.asked);
  }
}
