// Exporting the diagnostics bundle: the state at the request, the save
// dialog, the export on the exporter's worker and the toast that tells how
// it went.
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <algorithm>
#include <filesystem>

#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/screens.h"
#include "tessarin/platform/workspace.h"
#include "tessarin/services/mouse_scroll.h"
#include "tessarin/services/snippet_expander.h"
#include "tessarin/base/app_info.h"
#include "tessarin/base/conflict_detector.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/shell/diagnostics.h"
#include "tessarin/base/l10n.h"
#include "tessarin/base/launcher_part.h"
#include "tessarin/base/open_outcome.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/windows/switcher.h"
#include "tessarin/windows/tiling.h"

namespace tessarin {
namespace {

constexpr double kResultToastSeconds = 1.4;
constexpr double kShowFailureToastSeconds = 3.0;

// A file dialog over `parent` (window-modal), or of its own; an existing
// file is replaced only after the dialog asked.
void showSaveDialog(QWidget* parent, const SaveDialogSpec& spec, std::function<void(const std::string&)> chosen) {
  auto* dialog = new QFileDialog(parent, QString::fromStdString(spec.title));
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setDirectory(QString::fromStdString(spec.folder));
  dialog->selectFile(QString::fromStdString(spec.proposedName));
  if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout())) {
    auto* message = new QLabel(QString::fromStdString(spec.message), dialog);
    message->setWordWrap(true);
    grid->addWidget(message, grid->rowCount(), 0, 1, -1);
  }
  dialog->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  QObject::connect(dialog, &QFileDialog::fileSelected,
                   [chosen = std::move(chosen)](const QString& file) { chosen(file.toStdString()); });
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

class DesktopDiagnostics final : public DiagnosticsPart {
 public:
  explicit DesktopDiagnostics(DiagnosticsDeps deps) : d_(std::move(deps)), exporter_(d_.dispatcher) {
    if (!d_.chooseDestination) d_.chooseDestination = showSaveDialog;
    if (!d_.now) d_.now = [] { return QDateTime::currentDateTime(); };
  }
  ~DesktopDiagnostics() override { lifetime_.end(); }

  void exportFromMenu() override { request(d_.parts.settings ? d_.parts.settings->visiblePreferencesWindow() : nullptr); }
  void exportFromPreferences(QWidget* window) override { request(window); }

 private:
  // Everything is read now, on the main thread: the bundle describes the
  // moment of the request however long the user takes to choose a file.
  void request(QWidget* parent) {
    auto engine = d_.engine.get();
    if (!engine) return;
    BundleInputs inputs;
    inputs.snapshot = makeSnapshot(*engine);
    inputs.environment = environmentFacts();
    inputs.dataDirectory = d_.dataDirectory;
    inputs.crashFolder = d_.crashFolder;
    inputs.homeFolder = d_.homeFolder;
    inputs.logs = d_.logs ? d_.logs : platform::defaultLogSink();

    SaveDialogSpec spec;
    spec.title = d_.l10n.pick("Export Tessarin Diagnostic Bundle", "导出 Tessarin 诊断报告");
    spec.message = d_.l10n.pick(
        "The bundle is packed on this computer from sanitised logs and system status. It never includes clipboard "
        "contents or your file lists.",
        "诊断包在本机由脱敏后的日志与系统状态打包生成，绝不包含剪贴板内容或你的文件列表。");
    spec.proposedName = diagnosticsFileName(d_.now());
    spec.folder = d_.homeFolder;
    d_.chooseDestination(parent, spec, lifetime_.guard([this, inputs](const std::string& path) {
      if (path.empty()) return;
      BundleInputs job = inputs;
      job.nowMs = QDateTime::currentMSecsSinceEpoch();
      exporter_.exportInBackground(std::move(job), path,
                                   lifetime_.guard([this](const DiagnosticsExportResult& r) { showResult(r); }));
    }));
  }

  DiagnosticRuntimeSnapshot makeSnapshot(SearchEngineProtocol& engine) {
    DiagnosticRuntimeSnapshot s;
    const RuntimeMetrics metrics = engine.getRuntimeMetrics();
    if (HotkeyManager* hotkeys = d_.hotkeys ? d_.hotkeys() : nullptr)
      s.hotkeyConflicts = hotkeySlotNames(hotkeys->slotConflicts());
    s.version = AppInfo::shared().shortVersion();
    s.build = AppInfo::shared().buildNumber();
    s.foldersReadable = engine.hasFullDiskAccess();
    s.hasAccessibility = d_.capabilities && d_.capabilities->trustedForInput();
    s.windowSwitcherTapInstalled = d_.switcherTap.isInstalled();
    WindowTilingManager& tiling = d_.tiling();
    s.tilingHotkeysActive = tiling.hotkeysRegistered();
    s.tilingDragTapActive = tiling.dragTapInstalled();
    s.mouseScrollTapInstalled = d_.mouse.tapInstalled();
    s.snippetAutoExpandActive = d_.snippets.isActive();
    s.tilingConflicts = tiling.conflictedCmdIds();
    std::sort(s.tilingConflicts.begin(), s.tilingConflicts.end());
    s.indexedFileCount = metrics.indexedFileCount;
    s.indexMapped = metrics.indexMapped;
    s.appCount = metrics.appCount;
    s.physFootprintMB = static_cast<double>(metrics.physFootprintBytes) / 1048576.0;
    s.residentSizeMB = static_cast<double>(metrics.residentSizeBytes) / 1048576.0;
    return s;
  }

  EnvironmentFacts environmentFacts() {
    EnvironmentFacts f = systemEnvironmentFacts();
    if (d_.screens) f.screens = screenFacts(d_.screens->screens());
    if (d_.workspace) {
      platform::Workspace* ws = d_.workspace;
      const ConflictDetector detector(ConflictDetector::linuxTable(), [ws] { return runningPrograms(*ws); });
      for (const auto& found : detector.detectRunning(std::nullopt))
        f.runningConflicts.push_back({conflictCategoryName(found.category), found.displayName});
    }
    return f;
  }

  // The toast first, then the archive shown in the file manager.
  void showResult(const DiagnosticsExportResult& r) {
    if (!r.ok) {
      d_.toast.show(r.error, "exclamationmark.triangle.fill", kResultToastSeconds);
      return;
    }
    const std::string name = std::filesystem::path(r.path).filename().string();
    d_.toast.show(d_.l10n.pick("Exported " + name, "已导出诊断包：" + name), "checkmark.circle.fill",
                  kResultToastSeconds);
    if (!d_.workspace) return;
    // The bundle is written either way; what did not show it is said after its name.
    auto tell = [this, name](const std::string& why) {
      d_.toast.show(d_.l10n.pick("Exported " + name + ", not shown: " + why, "已导出诊断包：" + name + "，未能显示：" + why),
                    "exclamationmark.triangle.fill", kShowFailureToastSeconds);
    };
    auto done = tellOpenFailure(d_.dispatcher.clock(), false, [this] { return d_.l10n.isEnglish(); }, tell, uiLogger());
    if (!d_.workspace->revealPath(r.path, lifetime_.guard(std::move(done))))
      tell(*openFailureText(platform::OpenOutcome::failed, false, d_.l10n.isEnglish()));
  }

  DiagnosticsDeps d_;
  DiagnosticsExporter exporter_;
  platform::Lifetime lifetime_;
};

}  // namespace

std::unique_ptr<DiagnosticsPart> makeDesktopDiagnostics(DiagnosticsDeps deps) {
  return std::make_unique<DesktopDiagnostics>(std::move(deps));
}

}  // namespace tessarin
