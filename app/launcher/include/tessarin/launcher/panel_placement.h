#pragma once
// Where the panel goes and how big the user made it: the screen under the
// mouse, the corner saved for each screen (kept in the user defaults), the
// width and visible rows from the settings and the user's resizing (saved
// into the settings shortly after the last change), and the reset of all of
// them. Frames are in bottom-left screen coordinates, as panel_geometry.h.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/launcher/panel_geometry.h"
#include "tessarin/launcher/panel_layout.h"
#include "tessarin/platform/dispatch.h"

namespace tessarin {

class LauncherHost;
class LauncherPanel;
namespace platform {
class Screens;
class DefaultsFile;
class Timer;
}  // namespace platform

// What the placement asks of the launcher.
class PanelPlacementHost {
 public:
  virtual ~PanelPlacementHost() = default;
  virtual LauncherPanel* panelWindow() const = 0;
  virtual bool isPanelVisible() const = 0;
  // The panel's content laid out for a new size.
  virtual void layoutContent(double w, double h) = 0;
  // The size the content asks for now.
  virtual double contentWidth() const = 0;
  virtual double contentHeight() const = 0;
  // What the panel shows, for how a resize is read.
  virtual launcher::PanelState panelState() const = 0;
  virtual void showFooterMessage(const std::string& text) = 0;
};

class PanelPlacement {
 public:
  struct Deps {
    PanelPlacementHost& host;
    LauncherHost& launcherHost;  // saves the width and rows into the settings
    platform::Screens* screens;
    platform::DefaultsFile* defaults;  // the saved corners
    platform::MainDispatcher* dispatcher;
    std::function<bool()> english;
  };
  explicit PanelPlacement(Deps deps);
  ~PanelPlacement();

  // ---- size
  double preferredWidth() const { return preferredWidth_; }
  int maxVisibleRows() const { return maxVisibleRows_; }
  // The settings' width and rows.
  void applyMetrics(const launcher::PanelMetrics& metrics);

  // ---- place
  // The saved corners, from the user defaults.
  void loadCorners();
  const launcher::ScreenPositions& savedCorners() const { return corners_; }
  // On the screen under the mouse, at its saved corner or the default place.
  void place(double w, double h);
  // Moves and resizes of our own are not the user's.
  void setMovingItself(bool on) { movingItself_ = on; }
  // The user resized the panel (`rowsChanged`: its height, so the rows).
  void userResized(bool rowsChanged, const Frame& frame, double rowHeight);
  void userMoved();
  // Corners, width and rows back to their defaults; a shown panel goes to
  // its default place and says so.
  void reset();

 private:
  std::vector<launcher::ScreenGeometry> screens() const;
  std::optional<launcher::ScreenGeometry> panelScreen() const;
  double primaryHeight() const;
  void saveCorners();
  void scheduleSave();

  Deps d_;
  double preferredWidth_ = 680;
  int maxVisibleRows_ = 9;
  launcher::ScreenPositions corners_;
  bool movingItself_ = false;
  std::unique_ptr<platform::Timer> saveTimer_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
