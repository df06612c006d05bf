#pragma once
// A window by owning process and X window id. (Joins the window model's
// header when that lands.)
#include <cstdint>
#include <functional>

namespace tessarin::windows {

struct WindowKey {
  std::int32_t pid = 0;
  std::uint32_t windowId = 0;
  bool operator==(const WindowKey&) const = default;
};

}  // namespace tessarin::windows
