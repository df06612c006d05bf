#pragma once
// The program's entry: one copy per user, the data folder migration, the
// application object, the platform and the delegate's life.
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/shell/app_delegate.h"

namespace tessarin {

// What the composition root (app/main.cpp) chooses; empty members take the
// defaults.
struct RunOptions {
  EngineFactory engineFactory;                              // default: the engine library
  std::function<void(const AlertSpec&)> showCriticalAlert;  // default: a modal message box
  ServiceFactories services;                                // default: Null services
  WindowFactories windows;                                  // default: Null window modules
  LauncherFactory launcher;                                 // default: no panel
  PreferencesFactory preferences;                           // default: the stand-in window
  ShellPartOverrides parts;                                 // default: the shell's own parts
  std::function<void(AppDelegate&)> onStarted;              // after a complete start-up
  std::function<void(pid_t)> onWaitingForPrevious;          // a relaunch starts waiting for the old copy
  int handOverTimeoutMs = 3000;
};

struct LaunchArguments {
  std::vector<std::string> urls;  // tessarin: links, in order
  bool ignoredLinks = false;      // other links, or ones not understood
  bool loginItem = false;         // started by the session's autostart entry
  std::optional<pid_t> afterPid;  // a relaunch: the copy to wait for
};
LaunchArguments parseLaunchArguments(int argc, char** argv);
// What a later launch asks of the running copy: all its links in one
// message, or, without any argument that is a link, to show the panel;
// nothing when its only links are not understood.
std::vector<platform::InstanceMessage> handOverMessages(const LaunchArguments& args);

// The engine library behind the bindings.
EngineFactory libraryEngineFactory();

// Runs the program; returns the process's exit status.
int runTessarin(int argc, char** argv, RunOptions options = {});

}  // namespace tessarin
