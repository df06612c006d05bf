// Exporting the diagnostics bundle: a stand-in until the bundle is built.
#include "tessarin/shell/app_info.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/shell/l10n.h"
#include "tessarin/views/floating_toast.h"

namespace tessarin {
namespace {

class NoDiagnostics final : public DiagnosticsPart {
 public:
  NoDiagnostics(Toast& toast, const L10n& l10n) : toast_(toast), l10n_(l10n) {}
  void exportFromMenu() override { sayUnavailable(); }
  void exportFromPreferences(QWidget*) override { sayUnavailable(); }

 private:
  void sayUnavailable() {
    toast_.show(l10n_.pick("Diagnostic export is not available in this build", "此版本暂不支持导出诊断报告"),
                "stethoscope", 2.5);
  }
  Toast& toast_;
  const L10n& l10n_;
};

}  // namespace

std::unique_ptr<DiagnosticsPart> makeNoDiagnostics(Toast& toast, const L10n& l10n) {
  return std::make_unique<NoDiagnostics>(toast, l10n);
}

}  // namespace tessarin
