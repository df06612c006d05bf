// Links of the program's own scheme: which preferences page each opens, and
// which links are dropped.
#include <gtest/gtest.h>

#include <ostream>

#include "tessarin/shell/app_url_route.h"
#include "tessarin/shell/application.h"

namespace tessarin {
namespace {

struct RouteCase {
  const char* name;
  std::string url;
  std::optional<int> page;  // none: no route
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }


class Route : public ::testing::TestWithParam<RouteCase> {};

TEST_P(Route, SelectsAPageOrNothing) {
  const auto route = AppURLRoute::parse(GetParam().url);
  ASSERT_EQ(route.has_value(), GetParam().page.has_value()) << GetParam().url;
  if (route) {
    EXPECT_EQ(preferencesPageForName(route->openSettingsPage), *GetParam().page) << route->openSettingsPage;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Links, Route,
    ::testing::Values(
        RouteCase{"MousePage", "tessarin://settings?page=mouse", kPageWindowsAndMouse},
        RouteCase{"CaseInsensitive", "TESSARIN://Preferences?PAGE=About", kPageAbout},
        RouteCase{"OpenWithoutQuery", "tessarin://open", kPageGeneral},
        RouteCase{"ItemWithoutValue", "tessarin://open?page=", kPageGeneral},
        RouteCase{"ItemWithoutEquals", "tessarin://open?page", kPageGeneral},
        RouteCase{"UnknownPage", "tessarin://open?page=unknown", kPageGeneral},
        RouteCase{"FirstPageItemWins", "tessarin://settings?page=files&page=about", kPageFileSearch},
        RouteCase{"OtherItemsFirst", "tessarin://settings?x=1&Page=tiling", kPageWindowsAndMouse},
        RouteCase{"DecodedValueTrimmed", "tessarin://settings?page=%20clipboard%0A", kPageExtensions},
        RouteCase{"UnicodeSpacesTrimmed", "tessarin://settings?page=%E3%80%80snippets%E3%80%80", kPageExtensions},
        RouteCase{"IndexingPage", "tessarin://preferences?page=indexing", kPageFileSearch},
        RouteCase{"AppearancePage", "tessarin://settings?page=Appearance", kPageAppearance},
        RouteCase{"UnknownHost", "tessarin://other?page=about", std::nullopt},
        RouteCase{"NoHost", "tessarin:settings?page=about", std::nullopt},
        RouteCase{"OtherScheme", "https://settings?page=about", std::nullopt},
        RouteCase{"FileScheme", "file:///etc/passwd", std::nullopt},
        RouteCase{"NoScheme", "settings?page=about", std::nullopt},
        RouteCase{"Empty", "", std::nullopt},
        RouteCase{"AtTheSizeLimit", "tessarin://settings?page=about&x=" + std::string(2048 - 33, 'a'), kPageAbout},
        RouteCase{"OverTheSizeLimit", "tessarin://settings?page=about&x=" + std::string(2048 - 32, 'a'),
                  std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RoutePageNames, EveryNameOfTheTable) {
  for (auto [name, page] : std::initializer_list<std::pair<const char*, int>>{
           {"appearance", 1}, {"windows", 2}, {"mouse", 2}, {"switcher", 2}, {"tiling", 2}, {"indexing", 3},
           {"files", 3}, {"extensions", 4}, {"clipboard", 4}, {"snippets", 4}, {"about", 5}, {"general", 0},
           {"", 0}, {"About", 0}})
    EXPECT_EQ(preferencesPageForName(name), page) << name;
}

// A later launch with links hands over only the links, all in one message
// (the panel would cover the settings they open); links it does not
// understand ask for nothing; without links it asks for the panel.
TEST(LaterLaunch, HandsOverAllItsLinksAtOnceOrAsksForThePanel) {
  using K = platform::InstanceMessage::Kind;
  auto messagesFor = [](std::vector<std::string> args) {
    args.insert(args.begin(), "tessarin");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    return handOverMessages(parseLaunchArguments(static_cast<int>(argv.size()), argv.data()));
  };
  auto m = messagesFor({});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].kind, K::Reopen);
  m = messagesFor({"--login-item", "not-a-link"});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].kind, K::Reopen);

  m = messagesFor({"--login-item", "tessarin://settings?page=about", "not-a-link", "https://example.org",
                   "tessarin://open"});
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].kind, K::OpenUrls);
  EXPECT_EQ(m[0].urls, (std::vector<std::string>{"tessarin://settings?page=about", "tessarin://open"}));

  for (const std::string& ignored :
       {"tessarin://settings?page=mouse&x=" + std::string(10 * 1024, 'x'), std::string("https://example.org/"),
        std::string("file:///etc/passwd"), std::string("tessarin://settings?page=mouse\nabout"),
        std::string("mailto:someone@example.org")})
    EXPECT_TRUE(messagesFor({ignored}).empty()) << ignored.substr(0, 40);

  std::vector<std::string> twenty;
  for (int i = 0; i < 20; ++i) twenty.push_back("tessarin://settings?page=" + std::to_string(i));
  m = messagesFor(twenty);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].urls, twenty);
}

}  // namespace
}  // namespace tessarin
