// Writes PNG screenshots of the window switcher panel, cards and list, in
// English and Chinese, light and dark, using the real panel with canned
// windows:
//   tessarin-switcher-shots OUTDIR
#include <QDir>
#include <QPainter>
#include <QPixmap>
#include <cstdio>

#include "switcher_test_support.h"
#include "tessarin/views/controls.h"
#include "tessarin/platform/testing/screenshot_tool.h"

using namespace tessarin;
using namespace tessarin::switcher;
using namespace tessarin::testing;

namespace {

// Distinct drawn icons per application, as a desktop's icon theme would give.
class ShotIcons final : public SwitcherIcons {
 public:
  QImage appIcon(const SwitcherWindow& w, int px, std::function<void()>) override {
    static const std::vector<std::pair<const char*, QColor>> kLook{
        {"terminal", QColor(0x2e, 0x34, 0x40)}, {"doc.text", QColor(0x3b, 0x82, 0xf6)},
        {"globe", QColor(0xf9, 0x73, 0x16)},    {"folder", QColor(0x0e, 0xa5, 0xe9)},
        {"gearshape", QColor(0x6b, 0x72, 0x80)}, {"photo", QColor(0x10, 0xb9, 0x81)},
        {"play.fill", QColor(0xe1, 0x1d, 0x48)}, {"keyboard", QColor(0x8b, 0x5c, 0xf6)}};
    const auto& look = kLook[static_cast<std::size_t>(w.pid / 10) % kLook.size()];
    QImage image(px, px, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = px;
    QLinearGradient g(0, 0, 0, s);
    g.setColorAt(0, look.second.lighter(125));
    g.setColorAt(1, look.second);
    p.fillPath(roundedPath(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88), s * 0.22), g);
    paintSymbol(p, look.first, QRectF(s * 0.24, s * 0.24, s * 0.52, s * 0.52), Qt::white);
    return image;
  }
};

SwitcherWindow named(SwitcherWindow w, const std::string& displayTitle) {
  w.displayTitle = displayTitle;
  return w;
}

std::vector<SwitcherWindow> sampleWindows(bool en) {
  std::vector<SwitcherWindow> v{
      named(win(11, 10, "Terminal", "~/src/tessarin", "org.gnome.Terminal"), "~/src/tessarin"),
      named(win(12, 20, en ? "Text Editor" : "文本编辑器", en ? "notes.txt" : "笔记.txt", "org.gnome.TextEditor"),
            en ? "notes.txt" : "笔记.txt"),
      named(win(13, 30, "Firefox", en ? "Release notes — Mozilla Firefox" : "发布说明 — Mozilla Firefox",
                "firefox"),
            en ? "Release notes" : "发布说明"),
      named(win(14, 40, en ? "Files" : "文件", en ? "Downloads" : "下载", "org.gnome.Nautilus"), en ? "Downloads" : "下载"),
      named(win(15, 50, en ? "Settings" : "设置", en ? "Displays" : "显示器", "org.gnome.Settings"),
            en ? "Displays" : "显示器"),
      named(win(16, 60, en ? "Image Viewer" : "图像查看器", "IMG_2041.jpg", "org.gnome.Loupe"), "IMG_2041.jpg"),
      named(win(17, 70, "Videos", en ? "Trailer" : "预告片", "org.gnome.Totem"), en ? "Trailer" : "预告片"),
  };
  v[4].displayAppName = en ? "Settings" : "设置";
  v[5].isMinimized = true;
  v[6].isOnCurrentSpace = false;
  for (auto& w : v) w.displayAppName = w.appName;
  return v;
}

bool save(QWidget* w, const QString& path) {
  const QPixmap pm = w->grab();
  if (!pm.save(path)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

int shoot(const QString& outDir, bool en, bool dark) {
  SwitcherHarness h(false);
  ShotIcons icons;
  h.english = en;
  h.theme.apply(ThemeSettings{dark ? "dark" : "light", 72, true, true, dark, "liquid_glass"});
  WindowSwitcherPanel panel(SwitcherPanelDeps{h.theme, h.screens, h.dispatcher, icons, [en] { return en; }, {}});
  const QString suffix = QString("%1-%2").arg(en ? "en" : "zh", dark ? "dark" : "light");
  int failures = 0;
  for (DisplayStyle style : {DisplayStyle::cards, DisplayStyle::list}) {
    SwitcherSessionStart start;
    start.windows = sampleWindows(en);
    start.style = style;
    start.selectedIndex = 1;
    panel.beginSession(start);
    const char* name = style == DisplayStyle::cards ? "cards" : "list";
    if (!save(panel.window(), QString("%1/switcher-%2-%3.png").arg(outDir, name, suffix))) ++failures;
    panel.requestQuitSelected();
    if (!save(panel.window(), QString("%1/switcher-%2-quit-%3.png").arg(outDir, name, suffix))) ++failures;
    panel.hide();
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const auto outDir = platform::screenshotOutDir(argc, argv, &status);
  if (!outDir) return status;
  const QString out = *outDir;
  windowsApp();
  int failures = 0;
  for (bool en : {true, false})
    for (bool dark : {false, true}) failures += shoot(out, en, dark);
  return failures ? 1 : 0;
}
