// Writes PNG screenshots of the split preview pane, the floating previewer and
// the window dock, in English and Chinese (and the pane in dark appearance),
// from generated files in a temporary folder:
//   tessarin-preview-shots OUTDIR
#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPixmap>
#include <cstdio>
#include <filesystem>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/views/file_preview.h"
#include "tessarin/views/glass.h"
#include "tessarin/views/quick_look.h"
#include "tessarin/views/split_preview.h"
#include "tessarin/views/theme_manager.h"
#include "tessarin/views/window_dock.h"
#include "preview_test_support.h"
#include "tessarin/platform/testing/screenshot_tool.h"

using namespace tessarin;
using testing::makeHit;

namespace {

bool save(QWidget* w, const QString& path) {
  const QPixmap pm = w->grab();
  if (!pm.save(path)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

// Lets the previewer's worker finish, as the real event loop would.
void settle(FilePreviewView* v) {
  QElapsedTimer t;
  t.start();
  while (v && v->isLoading() && t.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  QCoreApplication::processEvents();
}

struct Fixture {
  kv::test_support::TempDir tmp{"tessarin-shots"};
  std::string home, text, image, pdf, folder, missing, fifo;
  Fixture() {
    home = tmp.path();
    std::filesystem::create_directories(home + "/Documents/Projects/tessarin/src");
    text = home + "/Documents/Projects/tessarin/src/preview_loader.cpp";
    std::string source =
        "// Loads previews on one worker thread, started on first use and joined\n"
        "// on destruction. Only the newest request is answered.\n"
        "#include \"tessarin/views/file_preview.h\"\n\n"
        "namespace tessarin {\n\n"
        "std::uint64_t PreviewLoader::load(FileFacts facts, Limits limits, Done done) {\n"
        "  std::uint64_t gen;\n"
        "  {\n"
        "    std::lock_guard lock(shared_->mutex);\n"
        "    gen = shared_->generation.fetch_add(1) + 1;\n"
        "    shared_->pending = Job{gen, std::move(facts), limits, std::move(done)};\n"
        "  }\n"
        "  shared_->wake.notify_one();\n"
        "  return gen;  // 预览任务的代号\n"
        "}\n\n"
        "}  // namespace tessarin\n";
    for (int i = 0; i < 40; ++i) source += "// line " + std::to_string(i + 18) + "\n";
    testing::writeFile(text, source);
    image = home + "/Pictures/Aurora 4000x3000.png";
    std::filesystem::create_directories(home + "/Pictures");
    testing::samplePicture(4000, 3000).save(QString::fromStdString(image));
    pdf = home + "/Documents/Quarterly report.pdf";
    testing::writePdf(pdf, 2);
    folder = home + "/Documents/Projects";
    for (const char* name : {"kelvane", "notes", "Budget 2024.ods", "roadmap.md", "logo.svg", "README.txt",
                             "build", "release-notes-10.md", "release-notes-9.md", "设计稿"}) {
      const std::string p = folder + "/" + name;
      if (std::string(name).find('.') == std::string::npos) std::filesystem::create_directories(p);
      else testing::writeFile(p, "x");
    }
    missing = home + "/Documents/Old draft.key";
    fifo = home + "/events.pipe";
    ::mkfifo(fifo.c_str(), 0600);
  }
};

// The pane on a piece of the panel's glass, as it sits beside the list.
struct PaneStage {
  GlassContentView glass;
  SplitPreviewContainerView* pane;
  PaneStage(platform::MainDispatcher& d, bool en, const std::string& home, bool dark)
      : glass(nullptr, &ThemeManager::shared()) {
    ThemeManager::shared().appearanceMode = dark ? AppearanceMode::dark : AppearanceMode::light;
    ThemeManager::shared().applyAppearance(&glass);
    glass.resize(372, 520);
    glass.applyTheme();
    pane = new SplitPreviewContainerView(d, [en] { return en; }, home, &glass);
    pane->setGeometry(6, 10, 360, 500);
    glass.show();
    pane->applyTheme();
  }
};

int shootPane(const QString& out, platform::MainDispatcher& d, const Fixture& f, bool en, const char* suffix,
              bool dark) {
  PaneStage stage(d, en, f.home, dark);
  auto* pane = stage.pane;
  int failures = 0;
  auto shot = [&](const char* name, const SearchHit* hit) {
    pane->showPreview(hit);
    settle(pane->qlView);
    if (!save(&stage.glass, QString("%1/pane-%2-%3.png").arg(out, name, suffix))) ++failures;
  };
  shot("01-none", nullptr);
  const SearchHit text = makeHit(HitKind::file, "preview_loader.cpp", "", f.text);
  shot("02-text", &text);
  const SearchHit image = makeHit(HitKind::file, "Aurora 4000x3000.png", "", f.image);
  shot("03-image", &image);
  const SearchHit pdf = makeHit(HitKind::file, "Quarterly report.pdf", "", f.pdf);
  shot("04-pdf", &pdf);
  const SearchHit folder = makeHit(HitKind::directory, "Projects", "", f.folder);
  shot("05-folder", &folder);
  const SearchHit calc = makeHit(HitKind::calculator, "14",
                                 en ? "Calculator (2+3*4)" : "计算器 (2+3*4)", "14");
  shot("06-calculator", &calc);
  const SearchHit missing = makeHit(HitKind::file, "Old draft.key", "", f.missing);
  shot("07-missing", &missing);
  const SearchHit fifo = makeHit(HitKind::file, "events.pipe", "", f.fifo);
  shot("08-pipe", &fifo);
  return failures;
}

int shootQuickLook(const QString& out, platform::MainDispatcher& d, const Fixture& f, bool en, const char* suffix) {
  ThemeManager::shared().appearanceMode = AppearanceMode::light;
  QuickLookHost host(d, [en] { return en; });
  int failures = 0;
  auto shot = [&](const char* name, const SearchHit& hit) {
    host.close();
    host.toggleFloating(hit, nullptr);
    if (!host.window()) return;
    settle(host.window()->previewer());
    if (!save(host.window(), QString("%1/quicklook-%2-%3.png").arg(out, name, suffix))) ++failures;
  };
  shot("01-image", makeHit(HitKind::file, "Aurora 4000x3000.png", "", f.image));
  shot("02-text", makeHit(HitKind::file, "preview_loader.cpp", "", f.text));
  shot("03-folder", makeHit(HitKind::directory, "Projects", "", f.folder));
  host.close();
  return failures;
}

// Coloured rounded squares with an initial stand in for application icons.
class DrawnIcons final : public DockIconSource {
 public:
  Cached cachedIcon(const IconKey& key) override {
    const auto* s = key.getIf<IconKey::SfSymbol>();
    const QString name = s ? QString::fromStdString(s->name) : QStringLiteral("?");
    static const QColor colors[] = {QColor(0x34, 0x7d, 0xf6), QColor(0x2e, 0xb8, 0x72), QColor(0xf2, 0x99, 0x1b),
                                    QColor(0xd9, 0x48, 0x5a), QColor(0x8a, 0x5c, 0xf0), QColor(0x3a, 0x3f, 0x4b)};
    QImage img(88, 88, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colors[qHash(name) % 6]);
    p.drawRoundedRect(QRectF(4, 4, 80, 80), 18, 18);
    p.setPen(Qt::white);
    QFont font = systemFont(40, Weight::bold);
    p.setFont(font);
    p.drawText(QRectF(4, 4, 80, 80), Qt::AlignCenter, name.left(1).toUpper());
    return {img, false};
  }
  Cancel loadIcon(const IconKey&, std::function<void(const QImage&)>) override { return [] {}; }
};

int shootDock(const QString& out, bool en, const char* suffix) {
  ThemeManager::shared().appearanceMode = AppearanceMode::light;
  GlassContentView glass(nullptr, &ThemeManager::shared());
  ThemeManager::shared().applyAppearance(&glass);
  glass.resize(680, 148);
  glass.applyTheme();
  LauncherWindowDockView dockView([en] { return en; }, &glass);
  dockView.setGeometry(0, 0, 680, 148);
  glass.show();
  const char* apps[] = {"Terminal", "Firefox", "Files", "Text Editor", "Calendar", "Mail", "Music", "Settings",
                        "Calculator", "Photos", "Maps", "Notes"};
  std::vector<SearchHit> hits;
  for (int i = 0; i < 20; ++i) {
    const std::string app = apps[i % 12];
    std::string state;
    if (i == 19) state = en ? " · Minimized" : " · 已最小化";
    SearchHit h = makeHit(HitKind::openWindow, app + " — window " + std::to_string(i + 1),
                          app + state + (en ? " · Press Enter to switch" : " · 回车切至此窗口"), "win:" + std::to_string(i),
                          i % 3 != 1);
    h.iconKey = IconKey::sfSymbol(app);
    if (i == 19) h.titleHighlights = {MatchRange(0, 3)};
    hits.push_back(h);
  }
  auto icons = std::make_shared<DrawnIcons>();
  dockView.update(hits, 0, icons);
  QCoreApplication::processEvents();
  int failures = save(&glass, QString("%1/dock-20-first-%2.png").arg(out, suffix)) ? 0 : 1;
  dockView.setSelectedIndex(19);
  QCoreApplication::processEvents();
  failures += save(&glass, QString("%1/dock-20-last-%2.png").arg(out, suffix)) ? 0 : 1;
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const auto outDir = platform::screenshotOutDir(argc, argv, &status);
  if (!outDir) return status;
  const QString out = *outDir;
  QApplication app(argc, argv);
  auto dispatcher = platform::makeQtDispatcher();
  Fixture f;
  int failures = 0;
  failures += shootPane(out, *dispatcher, f, true, "en", false);
  failures += shootPane(out, *dispatcher, f, false, "zh", false);
  failures += shootPane(out, *dispatcher, f, true, "en-dark", true);
  failures += shootQuickLook(out, *dispatcher, f, true, "en");
  failures += shootQuickLook(out, *dispatcher, f, false, "zh");
  failures += shootDock(out, true, "en");
  failures += shootDock(out, false, "zh");
  return failures ? 1 : 0;
}
