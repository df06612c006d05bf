#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/display_check.h"

using namespace tessarin::platform;

// The decision before the toolkit starts: refused with one line, or started,
// on X11 whatever platform was asked for, except the tests' offscreen one.
TEST(DisplayCheck, DecisionTable) {
  using A = DisplayAnswer;
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> platformArgument;  // the command line's -platform
    DisplayAnswer answer;                         // how the X display named answers
    bool start;
    std::optional<std::string> qtPlatform;
    std::string message;
    std::vector<std::string> asked;  // displays probed
  };
  const std::string noDisplay = "Tessarin needs an X11 display (DISPLAY is not set)";
  const std::string wayland = "Tessarin needs an X11 session: Wayland sessions are not supported (DISPLAY is not set)";
  const auto none = std::nullopt;
  const std::vector<Case> cases = {
      {"nothing set", {}, none, A::answers, false, none, noDisplay, {}},
      {"empty DISPLAY", {{"DISPLAY", ""}}, none, A::answers, false, none, noDisplay, {}},
      {"Wayland only", {{"WAYLAND_DISPLAY", "wayland-0"}}, none, A::answers, false, none, wayland, {}},
      {"Wayland session type only", {{"XDG_SESSION_TYPE", "wayland"}}, none, A::answers, false, none, wayland, {}},
      {"Wayland asked for in a Wayland session", {{"QT_QPA_PLATFORM", "wayland"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       none, A::answers, false, none, wayland, {}},
      {"Wayland asked for without any display", {{"QT_QPA_PLATFORM", "wayland"}}, none, A::answers, false, none,
       noDisplay, {}},
      {"Wayland asked for on the command line without any display", {}, "wayland", A::answers, false, none, noDisplay,
       {}},
      {"X display that does not answer", {{"DISPLAY", ":4711"}}, none, A::refused, false, none,
       "Tessarin needs an X11 display (cannot connect to DISPLAY \":4711\")", {":4711"}},
      {"other platform, X display that does not answer", {{"QT_QPA_PLATFORM", "eglfs"}, {"DISPLAY", ":9"}}, none,
       A::refused, false, none, "Tessarin needs an X11 display (cannot connect to DISPLAY \":9\")", {":9"}},
      {"X display that takes the connection and stays silent", {{"DISPLAY", ":7"}}, none, A::silent, false, none,
       "Tessarin needs an X11 display (DISPLAY \":7\" took the connection but did not answer in 5 s)", {":7"}},
      {"X11", {{"DISPLAY", ":0"}}, none, A::answers, true, none, "", {":0"}},
      {"xcb asked for", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb"}}, none, A::answers, true, none, "", {":0"}},
      {"xcb with options", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb:dpi=96"}}, none, A::answers, true, none, "",
       {":0"}},
      {"xcb first in a list", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb;wayland"}}, none, A::answers, true, none,
       "", {":0"}},
      {"Wayland asked for with an X display", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}}, none, A::answers,
       true, "xcb", "QT_QPA_PLATFORM \"wayland\" set aside: Tessarin runs on X11 (DISPLAY \":0\")", {":0"}},
      {"a list with Wayland first", {{"DISPLAY", ":1"}, {"QT_QPA_PLATFORM", "wayland;xcb"}}, none, A::answers, true,
       "xcb", "QT_QPA_PLATFORM \"wayland;xcb\" set aside: Tessarin runs on X11 (DISPLAY \":1\")", {":1"}},
      {"Wayland session with its X display", {{"DISPLAY", ":1"}, {"WAYLAND_DISPLAY", "wayland-0"}}, none, A::answers,
       true, none,
       "A Wayland session: Tessarin runs on its X11 display (DISPLAY \":1\") and reaches only the windows shown there",
       {":1"}},
      {"Wayland on the command line with an X display", {{"DISPLAY", ":0"}}, "wayland", A::answers, true, "xcb",
       "-platform \"wayland\" set aside: Tessarin runs on X11 (DISPLAY \":0\")", {":0"}},
      // The command line's choice comes first, as for the toolkit.
      {"xcb on the command line, Wayland in the environment", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "wayland"}},
       "xcb", A::answers, true, none, "", {":0"}},
      {"Wayland on the command line, xcb in the environment", {{"DISPLAY", ":0"}, {"QT_QPA_PLATFORM", "xcb"}},
       "wayland", A::answers, true, "xcb", "-platform \"wayland\" set aside: Tessarin runs on X11 (DISPLAY \":0\")",
       {":0"}},
      {"offscreen needs no display", {{"QT_QPA_PLATFORM", "offscreen"}}, none, A::refused, true, none, "", {}},
      {"offscreen with a display that does not answer",
       {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", "wayland-0"}}, none, A::refused,
       true, none, "", {}},
      {"offscreen on the command line", {{"DISPLAY", ":0"}}, "offscreen", A::refused, true, none, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const EnvLookup env = [&c](const char* n) -> std::optional<std::string> {
      auto it = c.env.find(n);
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    const DisplayDecision d = decideDisplay(env, c.platformArgument, [&](const std::string& display) {
      asked.push_back(display);
      return c.answer;
    });
    EXPECT_EQ(d.start, c.start);
    EXPECT_EQ(d.qtPlatform, c.qtPlatform);
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(asked, c.asked);
  }
}

TEST(DisplayCheck, ThePlatformArgumentIsFoundAsTheToolkitReadsIt) {
  const struct {
    std::vector<const char*> args;
    int at;
  } cases[] = {
      {{"tessarin"}, 0},
      {{"tessarin", "-platform", "wayland"}, 2},
      {{"tessarin", "--platform", "wayland"}, 2},
      {{"tessarin", "-platform", "xcb", "-platform", "wayland"}, 4},
      {{"tessarin", "tessarin://search?q=x", "-platform", "eglfs"}, 3},
      {{"tessarin", "-platform"}, 0},  // no value: nothing to read
      {{"tessarin", "-platformtheme", "gtk3"}, 0},
  };
  for (const auto& tc : cases) {
    std::vector<char*> argv;
    for (const char* a : tc.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(platformArgumentIndex(static_cast<int>(argv.size()), argv.data()), tc.at) << tc.args.back();
  }
}

namespace {

// An X display that takes connections and never answers: a listening socket
// where the X library looks for display N, in the abstract namespace so
// that nothing stays behind.
class SilentDisplay {
 public:
  SilentDisplay() {
    for (int n = 4000 + static_cast<int>(::getpid() % 4000); n < 9000 && fd_ < 0; n += 97) {
      const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      const std::string path = "/tmp/.X11-unix/X" + std::to_string(n);
      std::memcpy(addr.sun_path + 1, path.data(), path.size());
      const auto len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
      if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd, 4) == 0) {
        fd_ = fd;
        name_ = ":" + std::to_string(n);
      } else {
        ::close(fd);
      }
    }
  }
  ~SilentDisplay() {
    if (fd_ >= 0) ::close(fd_);
  }
  const std::string& name() const { return name_; }

 private:
  int fd_ = -1;
  std::string name_;
};

}  // namespace

TEST(DisplayCheck, ADisplayThatNeverAnswersIsGivenUpOn) {
  SilentDisplay silent;
  ASSERT_FALSE(silent.name().empty());
  EXPECT_EQ(x11DisplayAnswers(silent.name(), std::chrono::milliseconds(200)), DisplayAnswer::silent);
}

TEST(DisplayCheck, ADisplayWithNobodyThereIsRefused) {
  // The silent display gone: nothing listens there any more.
  std::string name;
  {
    SilentDisplay silent;
    name = silent.name();
  }
  ASSERT_FALSE(name.empty());
  EXPECT_EQ(x11DisplayAnswers(name, std::chrono::seconds(30)), DisplayAnswer::refused);
}
