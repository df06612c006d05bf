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
  void unregisterAll() override {}

 protected:
  HotkeyRegistration registerId(std::uint32_t, std::uint32_t, std::uint32_t, std::function<void()>) override {
    return {false, -1};
  }
  void unregisterId(std::uint32_t) override {}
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
  bool openUrl(const std::string&, OpenDone) override { return false; }
  bool openPath(const std::string&, OpenDone) override { return false; }
  bool revealPath(const std::string&, OpenDone) override { return false; }
};

class UnavailableSessionCommands final : public SessionCommands {
 public:
  bool isAvailable(SessionCommand) const override { return false; }
  // Nothing can be carried out; the answer needs no main-thread hop.
  void run(SessionCommand, std::function<void(SessionOutcome)> done) override {
    if (done) done(SessionOutcome::refused);
  }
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

ProcessResult runProcessToEnd(const std::string& program, const std::vector<std::string>& args, int timeoutMs) {
  ProcessResult r;
  if (program.empty()) return r;
  QStringList list;
  for (const auto& a : args) list << QString::fromStdString(a);
  QProcess p;
  p.setProgram(QString::fromStdString(program));
  p.setArguments(list);
  p.setStandardInputFile(QProcess::nullDevice());
  p.setStandardErrorFile(QProcess::nullDevice());
  p.start();
  if (!p.waitForStarted(timeoutMs)) return r;
  r.started = true;
  if (!p.waitForFinished(timeoutMs)) {
    p.kill();
    p.waitForFinished(1000);
    return r;
  }
  if (p.exitStatus() == QProcess::NormalExit) r.exitCode = p.exitCode();
  r.output = p.readAllStandardOutput().toStdString();
  return r;
}

}  // namespace tessarin::platform
