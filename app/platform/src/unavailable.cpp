// Facilities whose backends come with later features. Each reports itself
// unavailable and refuses every request rather than pretending to work.
#include <QProcess>
#include <QStringList>

#include "tessarin/platform/clipboard.h"
#include "tessarin/platform/input.h"
#include "tessarin/platform/workspace.h"

namespace tessarin::platform {
namespace {

class UnavailableGlobalHotkeys final : public GlobalHotkeys {
 public:
  bool isAvailable() const override { return false; }
  HotkeyRegistration registerHotkey(std::uint32_t, std::uint32_t, std::uint32_t, std::function<void()>) override {
    return {false, -1};
  }
  void unregisterHotkey(std::uint32_t) override {}
  void unregisterAll() override {}
};

class UnavailableSyntheticInput final : public SyntheticInput {
 public:
  bool isAvailable() const override { return false; }
  bool postKeystroke(std::uint32_t, std::uint32_t) override { return false; }
};

class UnavailableClipboard final : public Clipboard {
 public:
  bool isAvailable() const override { return false; }
  std::uint64_t changeCount() const override { return 0; }
  std::optional<std::string> text() const override { return std::nullopt; }
  std::vector<std::string> types() const override { return {}; }
  std::uint64_t setText(const std::string&) override { return 0; }
};

class UnavailableWorkspace final : public Workspace {
 public:
  bool isAvailable() const override { return false; }
  std::vector<RunningApplication> runningApplications() const override { return {}; }
  int observeLaunchesAndTerminations(std::function<void()>) override { return 0; }
  void removeObserver(int) override {}
  bool openUrl(const std::string&) override { return false; }
  bool openPath(const std::string&) override { return false; }
  bool revealPath(const std::string&) override { return false; }
};

class UnavailableSessionCommands final : public SessionCommands {
 public:
  bool isAvailable(SessionCommand) const override { return false; }
  bool run(SessionCommand) override { return false; }
};

}  // namespace

std::unique_ptr<GlobalHotkeys> makeUnavailableGlobalHotkeys() { return std::make_unique<UnavailableGlobalHotkeys>(); }
std::unique_ptr<SyntheticInput> makeUnavailableSyntheticInput() {
  return std::make_unique<UnavailableSyntheticInput>();
}
std::unique_ptr<Clipboard> makeUnavailableClipboard() { return std::make_unique<UnavailableClipboard>(); }
std::unique_ptr<Workspace> makeUnavailableWorkspace() { return std::make_unique<UnavailableWorkspace>(); }
std::unique_ptr<SessionCommands> makeUnavailableSessionCommands() {
  return std::make_unique<UnavailableSessionCommands>();
}

bool spawnDetached(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir) {
  if (program.empty()) return false;
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  QProcess p;
  p.setProgram(QString::fromStdString(program));
  p.setArguments(list);
  if (!workingDir.empty()) p.setWorkingDirectory(QString::fromStdString(workingDir));
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardOutputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  return p.startDetached();
}

// ---- fakes -------------------------------------------------------------

HotkeyRegistration FakeGlobalHotkeys::registerHotkey(std::uint32_t id, std::uint32_t keyCode, std::uint32_t mods,
                                                     std::function<void()> fn) {
  registered.erase(id);
  for (auto& t : taken)
    if (t.first == keyCode && t.second == mods) return {false, -9878};
  registered[id] = Entry{keyCode, mods, std::move(fn)};
  return {true, 0};
}

bool FakeGlobalHotkeys::press(std::uint32_t keyCode, std::uint32_t mods, std::uint32_t time) {
  for (auto& [id, e] : registered) {
    if (e.keyCode == keyCode && e.mods == mods) {
      lastTime = time;
      if (e.fn) e.fn();
      return true;
    }
  }
  return false;
}

bool Clipboard::isMarkedSecret() const {
  for (const auto& t : types()) {
    if (t == clipboard_types::kPasswordManagerHint || t == clipboard_types::kConcealed ||
        t == clipboard_types::kTransient)
      return true;
  }
  return false;
}

std::uint64_t FakeClipboard::setText(const std::string& t) {
  content = t;
  typeList = {"text/plain", clipboard_types::kOwnWrite};
  return ++count;
}

void FakeClipboard::externalCopy(std::string t, std::vector<std::string> types) {
  content = std::move(t);
  typeList = std::move(types);
  ++count;
}

}  // namespace tessarin::platform
