#pragma once
// Links of the program's own scheme ("tessarin://settings?page=mouse"). A
// link only ever selects a page of the preferences window: nothing in it is
// opened or run.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tessarin {

// Preferences pages by index; kNoPreferencesPage keeps the page shown last.
enum PreferencesPage : int {
  kPageGeneral = 0,
  kPageAppearance = 1,
  kPageWindowsAndMouse = 2,
  kPageFileSearch = 3,
  kPageExtensions = 4,
  kPageAbout = 5,
  kNoPreferencesPage = 6,
};

// Longer links are dropped unread.
inline constexpr std::size_t kMaxAppUrlBytes = 2048;

struct AppURLRoute {
  // The one kind of route: open the settings on a page (lower-case name).
  std::string openSettingsPage;

  // A route for links of the scheme "tessarin" with the host "open",
  // "settings" or "preferences" (any case); the page is the first "page"
  // item's value, trimmed and lower-cased ("general" without one). Other
  // schemes and hosts, and links over kMaxAppUrlBytes, give none.
  static std::optional<AppURLRoute> parse(std::string_view url);
  bool operator==(const AppURLRoute&) const = default;
};

// The page a name opens; unknown names (and "") open General.
int preferencesPageForName(std::string_view name);

}  // namespace tessarin
