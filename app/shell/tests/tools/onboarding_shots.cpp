// Pictures of the first-run guide, every step in both languages, for
// looking at: onboarding_shots OUTDIR (run with QT_QPA_PLATFORM=offscreen).
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>
#include <cstdio>

#include "tessarin/platform/testing/fakes.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/base/l10n.h"
#include "tessarin/shell/onboarding.h"
#include "tessarin/testing/fake_engine.h"
#include "tessarin/views/theme_manager.h"

using namespace tessarin;
using tessarin::testing::defaultTestPreferences;
using tessarin::testing::FakeEngine;

namespace {

struct Settings final : RunningSettings {
  const UserPreferences* current() const override { return &prefs; }
  bool change(SettingsSections, const std::function<void(UserPreferences&)>& edit) override {
    edit(prefs);
    return true;
  }
  void reapply(SettingsSections) override {}
  const IndexState& indexState() const override { return index; }
  void applyFoldersReadable(bool) override {}
  UserPreferences prefs = defaultTestPreferences();
  IndexState index;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);
  platform::FakePlatform fp;
  ThemeManager theme;
  platform::FakeCapabilities caps;
  caps.value = {true, true, false, false};  // one thing missing, as on many desktops
  auto engine = std::make_shared<FakeEngine>([](const std::string&) {});
  engine->fda = false;
  int written = 0;
  for (const char* language : {"en", "zh-Hans"}) {
    L10n l10n([] { return std::vector<std::string>{"en-US"}; });
    l10n.apply(language);
    Settings settings;
    settings.prefs.appLanguage = language;
    for (int step = 0; step < 4; ++step) {
      OnboardingWindowController guide(OnboardingControllerDeps{.dispatcher = *fp.dispatcher,
                                                                .l10n = l10n,
                                                                .theme = theme,
                                                                .engine = EngineAccessor::of(engine),
                                                                .capabilities = &caps,
                                                                .settings = settings},
                                       static_cast<std::uint32_t>(step == 3 ? 0 : step));
      if (step == 3) guide.toggleGuide();  // the first step with its Super+Space guide
      guide.present();
      app.processEvents();
      const QString name = QStringLiteral("%1/onboarding-%2-%3.png")
                               .arg(out, QString::fromLatin1(language),
                                    step == 3 ? QStringLiteral("0-guide") : QString::number(step));
      if (guide.window()->grab().save(name)) ++written;
      else std::fprintf(stderr, "could not write %s\n", qPrintable(name));
    }
  }
  std::printf("%d pictures in %s\n", written, qPrintable(out));
  return written == 8 ? 0 : 1;
}
