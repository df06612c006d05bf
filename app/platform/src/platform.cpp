#include "tessarin/platform/platform.h"

#include <QGuiApplication>

namespace tessarin::platform {

Platform makeDesktopPlatform(const DesktopPaths& paths, const QString& defaultsPath) {
  Platform p;
  p.paths = paths;
  p.dispatcher = makeQtDispatcher();
  p.defaults = openDefaultsFile(defaultsPath);
  p.statusItem = makeTrayStatusItem();
  p.screens = makeQtScreens();
  const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
  p.hotkeys = x11 ? makeX11GlobalHotkeys() : makeUnavailableGlobalHotkeys();
  p.input = x11 ? makeXTestSyntheticInput() : makeUnavailableSyntheticInput();
  p.clipboard = makeQtClipboard();
  p.workspace = makeFreedesktopWorkspace(paths);
  p.session = makeDesktopSessionCommands();
  p.switches = makeGsettingsDesktopSwitches(*p.dispatcher);
  p.capabilities = makeX11Capabilities();
  p.icons = makeQtIconProvider();
  p.focus = x11 ? makeX11WindowFocus() : makeUnavailableWindowFocus();
  p.inputSources = x11 ? makeX11InputSources() : makeUnavailableInputSources();
  p.windowServer = x11 ? makeX11WindowServer() : makeUnavailableWindowServer();
  p.keyboard = x11 ? makeX11KeyboardObserver() : makeUnavailableKeyboardObserver();
  p.secureInput = makeDesktopSecureInputMonitor(p.keyboard.get());
  p.foregroundApps = x11 ? makeX11ForegroundApps(paths) : makeUnavailableForegroundApps();
  p.folderWatch = makeInotifyFolderWatch();
  p.geometry = x11 ? makeX11DesktopGeometry() : makeUnavailableDesktopGeometry();
  p.pointer = x11 ? makeX11PointerObserver() : makeUnavailablePointerObserver();
  p.pointerDevices = x11 ? makeX11PointerDevices() : makeUnavailablePointerDevices();
  p.switcherKeys = x11 ? makeX11KeyGrabs() : makeUnavailableKeyGrabs();
  return p;
}

}  // namespace tessarin::platform
