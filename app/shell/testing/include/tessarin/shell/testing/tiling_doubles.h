#pragma once
// A desktop of one editor window on one monitor, and a window engine that
// tiles over it: for the tests of window commands and layouts through the
// real shell. Tests only.
#include <QRect>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/windows/window_engine.h"
#include "tessarin/windows/window_tiler.h"

namespace tessarin::testing {

// One editor window on one 1920 × 1080 monitor.
class OneWindowDesktop final : public windows::TilingDesktop {
 public:
  bool trusted() override { return trust; }
  std::vector<platform::Monitor> monitors() override {
    return {{"DP-1", QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1080), true}};
  }
  std::optional<windows::TilingWindow> targetWindow(bool) override {
    if (!open) return std::nullopt;
    return windows::TilingWindow{{100, 10}, "Editor", frame, false};
  }
  std::optional<windows::TilingWindow> window(const windows::WindowKey&) override { return targetWindow(true); }
  bool setFrame(const windows::WindowKey&, const QRect& outer) override {
    frame = outer;
    return open;
  }
  std::vector<windows::LayoutWindow> layoutWindows() override {
    if (!open) return {};
    return {{{100, 10}, "org.example.Editor", "Editor", frame, windows::LayoutWindow::Role::standard, false, false}};
  }
  bool restoreMinimized(const windows::WindowKey&) override { return open; }

  bool trust = true;
  bool open = true;
  QRect frame{200, 200, 800, 600};
};

// Its messages in English unless `english` says otherwise.
class TilingEngine final : public NullWindowControlEngine {
 public:
  TilingEngine(OneWindowDesktop& desktop, const platform::Clock& clock,
               std::function<bool()> english = [] { return true; })
      : tiler_(desktop, clock, std::move(english)) {}
  windows::WindowTiler* tiler() override { return &tiler_; }

 private:
  windows::WindowTiler tiler_;
};

}  // namespace tessarin::testing
