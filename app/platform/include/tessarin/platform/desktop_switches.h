#pragma once
// Desktop-wide settings the launcher can flip: the dark colour scheme and
// showing hidden files in file choosers and the file manager. Where the
// desktop keeps no such setting the switch is not available.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/workspace.h"

namespace tessarin::platform {

class MainDispatcher;

enum class DesktopSwitch { darkMode, hiddenFiles };

class DesktopSwitches {
 public:
  virtual ~DesktopSwitches() = default;
  // Flips the switch off the main thread; `done` runs on the main thread
  // with the new state, or none when this desktop has no such setting or
  // the change did not take. It never runs once this object is gone.
  virtual void toggle(DesktopSwitch which, std::function<void(std::optional<bool> nowOn)> done) = 0;
};

// Runs `gsettings` with the arguments (blocking; for the worker).
using GsettingsRunner = std::function<ProcessResult(const std::vector<std::string>& args)>;

// The steps of one flip, for the worker: reads the setting, writes the
// opposite and reads it back, so that a write that cannot stick (no
// settings daemon, only GLib's in-memory store) counts as not available.
// Dark mode is the colour-scheme key of the desktop interface schema
// ('prefer-dark' or 'default'); hidden files the show-hidden key of the GTK 4
// and GTK 3 file choosers, both set where both exist.
std::optional<bool> toggleWithGsettings(DesktopSwitch which, const GsettingsRunner& run);

// Over the `gsettings` tool (package libglib2.0-bin); `run` replaces it in tests.
std::unique_ptr<DesktopSwitches> makeGsettingsDesktopSwitches(MainDispatcher& main, GsettingsRunner run = {});

}  // namespace tessarin::platform
