#pragma once
// Every desktop facility, in one bundle handed to the shell at start-up.
#include <memory>
#include <optional>
#include <string>

#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/clipboard.h"
#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/platform/desktop_switches.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/folder_watch.h"
#include "tessarin/platform/foreground_apps.h"
#include "tessarin/platform/icons.h"
#include "tessarin/platform/input.h"
#include "tessarin/platform/input_sources.h"
#include "tessarin/platform/key_grabs.h"
#include "tessarin/platform/keyboard_observer.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/paths.h"
#include "tessarin/platform/pointer_devices.h"
#include "tessarin/platform/pointer_observer.h"
#include "tessarin/platform/screens.h"
#include "tessarin/platform/secure_input.h"
#include "tessarin/platform/defaults_file.h"
#include "tessarin/platform/single_instance.h"
#include "tessarin/platform/status_item.h"
#include "tessarin/platform/window_focus.h"
#include "tessarin/platform/window_server.h"
#include "tessarin/platform/workspace.h"

namespace tessarin::platform {

struct Platform {
  DesktopPaths paths;
  std::unique_ptr<MainDispatcher> dispatcher;
  std::unique_ptr<DefaultsFile> defaults;  // "user defaults"
  std::unique_ptr<StatusItem> statusItem;
  std::unique_ptr<Screens> screens;
  std::unique_ptr<GlobalHotkeys> hotkeys;
  std::unique_ptr<SyntheticInput> input;
  std::unique_ptr<Clipboard> clipboard;
  std::unique_ptr<Workspace> workspace;
  std::unique_ptr<SessionCommands> session;
  std::unique_ptr<DesktopSwitches> switches;  // dark mode, hidden files
  std::unique_ptr<Capabilities> capabilities;
  std::unique_ptr<IconProvider> icons;
  std::unique_ptr<WindowFocus> focus;
  std::unique_ptr<InputSources> inputSources;  // keyboard layouts
  std::unique_ptr<WindowServer> windowServer;  // the window manager's windows
  std::unique_ptr<KeyboardObserver> keyboard;  // typing anywhere on the desktop
  std::unique_ptr<SecureInputMonitor> secureInput;
  std::unique_ptr<ForegroundApps> foregroundApps;  // the active and the clipboard's application
  std::unique_ptr<FolderWatch> folderWatch;        // the applications folders
  std::unique_ptr<DesktopGeometry> geometry;   // monitors and their usable parts
  std::unique_ptr<PointerObserver> pointer;    // the primary button anywhere on the desktop
  std::unique_ptr<PointerDevices> pointerDevices;  // mice and touchpads, for scrolling
  std::unique_ptr<KeyGrabs> switcherKeys;          // the window switcher's keys, apart from the hot keys
};

// The X11/freedesktop backends (needs a QApplication); `defaultsPath` is the
// user-defaults file.
Platform makeDesktopPlatform(const DesktopPaths& paths, const QString& defaultsPath);

}  // namespace tessarin::platform
