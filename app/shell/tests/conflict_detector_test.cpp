// Recognising other running tools that act on the same input, by a table
// given to the detector (neutral names here), and the names of this user's
// processes that the detector reads besides the windowed applications.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QString>
#include <filesystem>
#include <fstream>
#include <ostream>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/base/conflict_detector.h"

namespace tessarin {
namespace {

using C = ConflictCategory;

std::vector<KnownConflictTool> neutralTable() {
  return {
      {"Scroller", {"vendor.scroller"}, {"scroller"}, C::mouseScroll},
      {"Tiler", {"vendor.tiler"}, {"tiler"}, C::windowTiling},
      {"Tiler Pro", {"vendor.hookshot"}, {"tiler pro"}, C::windowTiling},
      {"Snapper", {"windowsnapper"}, {"snapper"}, C::windowTiling},
      {"Multi Tiler", {"multitool"}, {"multitool"}, C::windowTiling},
      {"Multi Switcher", {"multitool"}, {"multitool"}, C::windowSwitcher},
      {"Switcher", {"switcher-linux"}, {"switcher"}, C::windowSwitcher},
  };
}

struct MatchCase {
  const char* name;
  std::vector<RunningProgram> programs;
  std::optional<ConflictCategory> filter;
  std::vector<DetectedConflictApp> expected;
};
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }


class Match : public ::testing::TestWithParam<MatchCase> {};

TEST_P(Match, FindsEachToolOnceInProgramOrder) {
  const ConflictDetector d(neutralTable(), {});
  EXPECT_EQ(d.match(GetParam().programs, GetParam().filter), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Match,
    ::testing::Values(
        MatchCase{"IdFragmentMatchesInAnyCase", {{"com.Vendor.Tiler", "Tiles"}}, std::nullopt,
                  {{"Tiler", "com.Vendor.Tiler", C::windowTiling}}},
        MatchCase{"ExactNameWithUnrelatedId", {{"org.example.other", "Tiler Pro"}}, std::nullopt,
                  {{"Tiler Pro", "org.example.other", C::windowTiling}}},
        MatchCase{"NamesMustMatchWhole", {{"org.example.other", "Tiler Companion"}}, std::nullopt, {}},
        MatchCase{"TwoCopiesGiveOneEntry",
                  {{"org.switcher-linux.a", "A"}, {"org.switcher-linux.b", "B"}},
                  std::nullopt,
                  {{"Switcher", "org.switcher-linux.a", C::windowSwitcher}}},
        MatchCase{"OneProgramInTwoCategories", {{"io.multitool.app", "Multi"}}, std::nullopt,
                  {{"Multi Tiler", "io.multitool.app", C::windowTiling},
                   {"Multi Switcher", "io.multitool.app", C::windowSwitcher}}},
        MatchCase{"FilterLeavesOtherCategoriesOut", {{"", "scroller"}, {"", "tiler"}}, C::windowTiling,
                  {{"Tiler", "", C::windowTiling}}},
        MatchCase{"EmptyIdAndNameMatchNothing", {{"", ""}}, std::nullopt, {}},
        MatchCase{"OrderOfProgramsThenTable", {{"", "snapper"}, {"", "tiler"}, {"", "scroller"}}, std::nullopt,
                  {{"Snapper", "", C::windowTiling}, {"Tiler", "", C::windowTiling}, {"Scroller", "", C::mouseScroll}}},
        MatchCase{"NoMatchingTool", {{"org.gnome.Terminal", "Terminal"}}, std::nullopt, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConflictWarning, NamesTheToolsInTheirRunningOrder) {
  std::vector<RunningProgram> running = {{"vendor.tiler", "Tiler"}, {"", "snapper"}};
  const ConflictDetector d(neutralTable(), [&] { return running; });
  EXPECT_EQ(d.warningText(C::windowTiling, true),
            "Detected Tiler, Snapper running. Window tiling hotkeys or edge snapping may conflict.");
  EXPECT_EQ(d.warningText(C::windowTiling, false), "检测到正在运行 Tiler、Snapper，部分分屏快捷键或拖拽贴边可能发生竞争。");
  EXPECT_EQ(d.warningText(C::mouseScroll, true), std::nullopt);
  running = {{"", "switcher"}};
  EXPECT_EQ(d.warningText(C::windowSwitcher, true),
            "Detected Switcher running. Listening to Alt+Tab/Super+Tab simultaneously may cause switcher "
            "conflicts.");
  running = {{"", "scroller"}};
  EXPECT_EQ(d.warningText(C::mouseScroll, false), "检测到正在运行 Scroller，同时开启平滑/反转滚动可能产生双重叠加，建议先退出其一。");
}

TEST(ConflictTable, LinuxToolsAreFoundByTheirProcessNames) {
  const ConflictDetector d(ConflictDetector::linuxTable(), {});
  const auto found = d.match({{"", "imwheel"}, {"", "input-remapper-service"}, {"", "xmonad-x86_64-linux"},
                              {"", "alttab"}, {"", "openbox"}},
                             std::nullopt);
  std::vector<std::string> names;
  for (const auto& f : found) names.push_back(f.displayName);
  EXPECT_EQ(names, (std::vector<std::string>{"IMWheel", "Input Remapper", "xmonad", "alttab"}));
  for (const auto& t : ConflictDetector::linuxTable()) {
    for (const auto& n : t.exactLowerNames) EXPECT_EQ(n, QString::fromStdString(n).toLower().toStdString());
    for (const auto& f : t.idFragments) EXPECT_FALSE(f.empty());
  }
}

void writeFile(const std::filesystem::path& p, const std::string& data) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

TEST(ProcessNames, CommandNamesProgramsAndScriptsOfThisUserOnly) {
  kv::test_support::TempDir root;
  const std::filesystem::path proc = root.path();
  writeFile(proc / "100/comm", "imwheel\n");
  writeFile(proc / "100/cmdline", std::string("/usr/bin/imwheel\0-b\0", 20));
  writeFile(proc / "200/comm", "input-remapper-\n");
  writeFile(proc / "200/cmdline", std::string("/usr/bin/python3\0/usr/bin/input-remapper-service\0", 49));
  writeFile(proc / "300/comm", "ourselves\n");
  writeFile(proc / "400/comm", "imwheel\n");  // a repeat
  writeFile(proc / "self/comm", "not-a-process\n");
  const auto names = userProcessNames(proc.string(), ::getuid(), 300);
  EXPECT_EQ(names, (std::vector<std::string>{"imwheel", "input-remapper-", "python3", "input-remapper-service"}));
  EXPECT_TRUE(userProcessNames(proc.string(), ::getuid() + 1, 300).empty());
  EXPECT_TRUE(userProcessNames((proc / "missing").string(), ::getuid(), 0).empty());
}

TEST(ProcessNames, RunningProgramsPutWindowedApplicationsFirst) {
  platform::FakeWorkspace ws;
  ws.apps = {{"org.example.Tiler", "Tiler", 10, false}, {"gone", "Gone", 11, true}};
  const auto programs = runningPrograms(ws);
  ASSERT_FALSE(programs.empty());
  EXPECT_EQ(programs.front(), (RunningProgram{"org.example.Tiler", "Tiler"}));
  for (const auto& p : programs) EXPECT_NE(p.appId, "gone");
}

}  // namespace
}  // namespace tessarin
