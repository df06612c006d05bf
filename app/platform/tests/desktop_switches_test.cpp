#include "tessarin/platform/desktop_switches.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStandardPaths>
#include <map>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/dispatch.h"

using namespace tessarin::platform;

namespace {

// gsettings over a table of keys ("schema key" -> printed value). With
// `sticks` false a write reports success and changes nothing, as GLib's
// in-memory store does when no settings daemon runs.
struct FakeGsettings {
  std::map<std::string, std::string> keys;
  bool sticks = true;
  std::vector<std::string> writes;
  ProcessResult operator()(const std::vector<std::string>& a) {
    ProcessResult r;
    r.started = true;
    const std::string id = a.size() > 2 ? a[1] + " " + a[2] : "";
    auto it = keys.find(id);
    if (it == keys.end()) return r;  // "No such schema" / "No such key": exit 1
    if (a[0] == "get") {
      r.exitCode = 0;
      r.output = it->second + "\n";
    } else if (a[0] == "set" && a.size() == 4) {
      writes.push_back(id + " " + a[3]);
      const std::string printed = a[3] == "true" || a[3] == "false" ? a[3] : "'" + a[3] + "'";
      if (sticks) it->second = printed;
      r.exitCode = 0;
    }
    return r;
  }
};

constexpr const char* kScheme = "org.gnome.desktop.interface color-scheme";
constexpr const char* kGtk4 = "org.gtk.gtk4.Settings.FileChooser show-hidden";
constexpr const char* kGtk3 = "org.gtk.Settings.FileChooser show-hidden";

}  // namespace

TEST(DesktopSwitches, DarkModeFlipsTheColourSchemeWhereTheDesktopHasIt) {
  struct Case {
    std::map<std::string, std::string> keys;
    bool sticks;
    std::optional<bool> expected;
    std::vector<std::string> writes;
  };
  const std::vector<Case> cases{
      {{{kScheme, "'default'"}}, true, true, {std::string(kScheme) + " prefer-dark"}},
      {{{kScheme, "'prefer-light'"}}, true, true, {std::string(kScheme) + " prefer-dark"}},
      {{{kScheme, "'prefer-dark'"}}, true, false, {std::string(kScheme) + " default"}},
      {{}, true, std::nullopt, {}},                                                          // no such schema
      {{{kScheme, "'default'"}}, false, std::nullopt, {std::string(kScheme) + " prefer-dark"}},  // did not stick
  };
  for (const auto& c : cases) {
    FakeGsettings g{c.keys, c.sticks, {}};
    EXPECT_EQ(toggleWithGsettings(DesktopSwitch::darkMode, std::ref(g)), c.expected);
    EXPECT_EQ(g.writes, c.writes);
  }
}

TEST(DesktopSwitches, HiddenFilesFollowTheFirstFileChooserAndSetBoth) {
  FakeGsettings both{{{kGtk4, "false"}, {kGtk3, "true"}}, true, {}};
  EXPECT_EQ(toggleWithGsettings(DesktopSwitch::hiddenFiles, std::ref(both)), true);
  EXPECT_EQ(both.writes, (std::vector<std::string>{std::string(kGtk4) + " true", std::string(kGtk3) + " true"}));
  EXPECT_EQ(toggleWithGsettings(DesktopSwitch::hiddenFiles, std::ref(both)), false);

  FakeGsettings gtk3{{{kGtk3, "true"}}, true, {}};
  EXPECT_EQ(toggleWithGsettings(DesktopSwitch::hiddenFiles, std::ref(gtk3)), false);
  FakeGsettings none{{{kScheme, "'default'"}}, true, {}};
  EXPECT_EQ(toggleWithGsettings(DesktopSwitch::hiddenFiles, std::ref(none)), std::nullopt);
  EXPECT_TRUE(none.writes.empty());
}

// The real tool with GLib's key-file store in a private folder.
TEST(DesktopSwitches, RealGsettingsRoundTrip) {
  if (QStandardPaths::findExecutable("gsettings").isEmpty()) GTEST_SKIP() << "gsettings is not installed";
  kv::test_support::TempDir tmp("kv-gsettings");
  setenv("GSETTINGS_BACKEND", "keyfile", 1);
  setenv("XDG_CONFIG_HOME", tmp.path().c_str(), 1);
  static int argc = 1;
  static char name[] = "kv_app_platform_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
  auto dispatcher = makeQtDispatcher();
  auto switches = makeGsettingsDesktopSwitches(*dispatcher);
  auto flip = [&](DesktopSwitch s) {
    std::optional<std::optional<bool>> answer;
    switches->toggle(s, [&](std::optional<bool> on) { answer = on; });
    QElapsedTimer t;
    t.start();
    while (!answer && t.elapsed() < 20'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return answer.value_or(std::optional<bool>(std::nullopt));
  };
  if (runProcessToEnd("gsettings", {"get", "org.gnome.desktop.interface", "color-scheme"}, 5000).ok()) {
    EXPECT_EQ(flip(DesktopSwitch::darkMode), true);
    EXPECT_EQ(flip(DesktopSwitch::darkMode), false);
  } else {
    EXPECT_EQ(flip(DesktopSwitch::darkMode), std::nullopt);
  }
}
