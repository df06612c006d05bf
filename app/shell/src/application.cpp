#include "tessarin/shell/application.h"

#include <QApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unistd.h>

#include "tessarin/platform/autostart.h"
#include "tessarin/platform/display_check.h"
#include "tessarin/platform/relaunch.h"
#include "tessarin/base/app_info.h"
#include "tessarin/base/data_folders.h"
#include "tessarin/base/l10n.h"
#include "tessarin/base/settings_language.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {

namespace {

// "scheme:..." as links begin (RFC 3986): a letter, then letters, digits, + - .
bool looksLikeLink(std::string_view arg) {
  const auto colon = arg.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  if (!std::isalpha(static_cast<unsigned char>(arg[0]))) return false;
  for (char c : arg.substr(0, colon))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

// Status lines for a terminal that started the program; at once, whatever
// buffers stdout.
void tellTerminal(const std::string& line) {
  std::fprintf(stdout, "%s\n", line.c_str());
  std::fflush(stdout);
}

// Said by a copy that only hands over: no engine runs here, so the language
// is the settings file's, else the environment's, as the running copy's.
std::string alreadyRunningLine() {
  L10n language([] { return L10n::environmentPreferredLanguages(platform::processEnv()); });
  int unread = 0;
  language.apply(configuredAppLanguage(appDataDirectoryURL(), &unread));
  // The running copy tells the user at its start; this copy's log says why
  // its language may not be the settings'.
  if (unread != 0)
    uiLogger().error("The settings file " + appDataDirectoryURL() + "/config.toml could not be read (" +
                     std::strerror(unread) + "); the language is the system's");
  return language.pick("Tessarin is already running; its panel is shown.", "Tessarin 已在运行，已显示其面板。");
}

// What one hand-over carries at most; the earliest links give way, since the
// last decides what shows.
constexpr std::size_t kHandOverBudget = 192 * 1024;

}  // namespace

LaunchArguments parseLaunchArguments(int argc, char** argv) {
  LaunchArguments a;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, platform::kLoginItemArgument) == 0) a.loginItem = true;
    else if (std::strcmp(arg, platform::kAfterPidArgument) == 0 && i + 1 < argc)
      a.afterPid = platform::parseProcessId(argv[++i]);
    else if (platform::isOwnSchemeUrl(arg)) a.urls.emplace_back(arg);
    else if (looksLikeLink(arg)) a.ignoredLinks = true;
  }
  return a;
}

std::vector<platform::InstanceMessage> handOverMessages(const LaunchArguments& args) {
  // A link opens what it names; the panel would only cover it. A link that
  // is not understood asks for nothing at all.
  if (args.urls.empty()) {
    if (args.ignoredLinks) return {};
    return {{platform::InstanceMessage::Kind::Reopen, {}}};
  }
  std::size_t first = args.urls.size(), bytes = 0;
  while (first > 0 && bytes + args.urls[first - 1].size() + 1 <= kHandOverBudget) bytes += args.urls[--first].size() + 1;
  platform::InstanceMessage m{platform::InstanceMessage::Kind::OpenUrls, {}};
  m.urls.assign(args.urls.begin() + static_cast<std::ptrdiff_t>(first), args.urls.end());
  return {m};
}

EngineFactory libraryEngineFactory() {
  return [](const EngineConfig& config, std::shared_ptr<SearchCallback> callback) {
    return std::make_shared<SearchEngine>(config, std::move(callback));
  };
}

int runTessarin(int argc, char** argv, RunOptions options) {
  const platform::DesktopPaths paths = platform::systemDesktopPaths();
  installLogFile(paths.stateHome);
  if (!installCrashReports(paths.stateHome)) uiLogger().error("Crash reports are off: the state folder is not usable");
  // Said plainly here rather than left to the toolkit, which aborts.
  const int platformAt = platform::platformArgumentIndex(argc, argv);
  std::optional<std::string> platformArgument;
  if (platformAt > 0) platformArgument = argv[platformAt];
  const platform::DisplayDecision display = platform::decideDisplay(
      platform::processEnv(), platformArgument, [](const std::string& d) { return platform::x11DisplayAnswers(d); });
  if (!display.start) {
    std::fprintf(stderr, "%s\n", display.message.c_str());
    uiLogger().error(display.message);
    return 1;
  }
  if (display.qtPlatform) {
    ::setenv("QT_QPA_PLATFORM", display.qtPlatform->c_str(), 1);
    static std::string replacement;
    replacement = *display.qtPlatform;
    if (platformAt > 0) argv[platformAt] = replacement.data();
    // The user asked for it: the terminal says what became of it.
    std::fprintf(stderr, "%s\n", display.message.c_str());
  }
  if (!display.message.empty()) uiLogger().info(display.message);
  const LaunchArguments args = parseLaunchArguments(argc, argv);

  // A relaunch: the copy before us still holds the lock while it ends; taken
  // now, we would hand ourselves over to it and quit with it.
  if (args.afterPid && *args.afterPid != ::getpid()) {
    uiLogger().info("Waiting for the previous copy (pid " + std::to_string(*args.afterPid) + ") to end");
    if (options.onWaitingForPrevious) options.onWaitingForPrevious(*args.afterPid);
    if (!platform::waitForProcessEnd(*args.afterPid, platform::kAfterPidWaitMs))
      uiLogger().error("The previous copy is still running; starting anyway");
  }

  // One copy per user: a later launch hands its wishes over and ends.
  std::unique_ptr<platform::SingleInstance> instance;
  const std::string runtimeDir = platform::privateRuntimeDir(paths);
  std::string instanceError = "no private runtime folder";
  if (!runtimeDir.empty()) instance = platform::SingleInstance::claim(runtimeDir, &instanceError);
  if (instance && !instance->isPrimary()) {
    const auto messages = handOverMessages(args);
    if (messages.empty()) {
      // The link's text stays out of the log: it comes from outside.
      uiLogger().info("A link that is not understood was ignored");
      return 0;
    }
    const bool reopen = messages.front().kind == platform::InstanceMessage::Kind::Reopen;
    if (!platform::SingleInstance::handOver(runtimeDir, messages, options.handOverTimeoutMs))
      uiLogger().error(reopen ? "The running copy did not answer the reopen request"
                              : "The running copy did not answer the link hand-over");
    else if (reopen)
      tellTerminal(alreadyRunningLine());
    return 0;
  }
  if (!instance) uiLogger().error("Single-instance check skipped: " + instanceError);

  {
    auto standard = openStandardDefaults();
    carryOverLegacyDefaults(systemMigrationDefaults(standard.get()));
  }
  removeInterruptedWrites(paths);

  QApplication app(argc, argv);
  QApplication::setApplicationName("Tessarin");
  QApplication::setApplicationVersion(QString::fromStdString(AppInfo::shared().shortVersion()));
  QGuiApplication::setDesktopFileName(platform::kProgramDesktopId);

  platform::Platform plat = platform::makeDesktopPlatform(
      paths, platform::defaultsFilePath(QString::fromStdString(paths.configHome), kDataFolderName));
  if (instance && !instance->listen()) uiLogger().error("Could not listen for reopen requests");

  AppDelegateEnvironment env;
  env.platform = &plat;
  env.instanceChannel = instance.get();
  env.engineFactory = options.engineFactory ? options.engineFactory : libraryEngineFactory();
  env.showCriticalAlert = options.showCriticalAlert ? options.showCriticalAlert : [](const AlertSpec& a) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(a.title), QString::fromStdString(a.text));
    box.exec();
  };
  env.terminate = [](int code) { QCoreApplication::exit(code); };
  // No taskbar entry and no main window: the program lives in the status area.
  env.keepOffTaskbar = [] {
    QApplication::setQuitOnLastWindowClosed(false);
    platform::keepAuxiliaryWindowsOffTaskbar();
  };
  env.setApplicationIcon = [](const QIcon& icon) { QApplication::setWindowIcon(icon); };
  env.installSignalSource = [](int sig, std::function<void()> handler) {
    return platform::installMainThreadSignalSource({sig}, [handler](int) { handler(); });
  };
  env.systemLog = [](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    uiLogger().error(message);
  };
  env.tellTerminal = tellTerminal;
  env.startedByAutostart = args.loginItem;
  env.l10n = &L10n::shared();
  env.theme = &ThemeManager::shared();
  env.services = std::move(options.services);
  env.windows = std::move(options.windows);
  env.launcher = std::move(options.launcher);
  env.preferences = std::move(options.preferences);
  env.parts = std::move(options.parts);

  auto delegate = std::make_unique<AppDelegate>(std::move(env));
  QObject::connect(&app, &QCoreApplication::aboutToQuit, [&delegate] {
    if (delegate) delegate->stop();
  });
  QMetaObject::invokeMethod(
      &app,
      [&delegate, &args, &options] {
        delegate->startOnce();
        if (delegate->isTerminating() || !delegate->engine()) return;
        delegate->openUrls(args.urls);
        if (options.onStarted) options.onStarted(*delegate);
      },
      Qt::QueuedConnection);
  const int status = app.exec();
  delegate.reset();
  return status;
}

}  // namespace tessarin
