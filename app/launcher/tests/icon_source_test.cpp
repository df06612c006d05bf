// The desktop icon source against a made-up icon theme and desktop entries
// in temporary XDG folders.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "kv/testing/temp_dir.h"
#include "launcher_fixture.h"
#include "tessarin/launcher/icon_pipeline.h"

using namespace tessarin;
namespace fs = std::filesystem;

namespace {

void writePng(const fs::path& p, int size, QRgb color) {
  fs::create_directories(p.parent_path());
  QImage img(size, size, QImage::Format_ARGB32);
  img.fill(color);
  ASSERT_TRUE(img.save(QString::fromStdString(p.string()), "PNG"));
}


}  // namespace

TEST(DesktopIconSource, ThemeLookupDesktopEntriesAndStandIns) {
  tessarin::testing::launcherApp();  // one application object for the whole test program
  const kv::test_support::TempDir tmp("kv-icons");
  const fs::path root = tmp.path();
  const fs::path sys = root / "share";
  setenv("HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
  setenv("XDG_DATA_DIRS", sys.c_str(), 1);
  fs::create_directories(root / "home");
  const fs::path hicolor = sys / "icons/hicolor";
  writePng(hicolor / "16x16/apps/org.sample.Tool.png", 16, qRgb(255, 0, 0));
  writePng(hicolor / "32x32/apps/org.sample.Tool.png", 32, qRgb(0, 0, 255));
  writePng(hicolor / "256x256/apps/org.sample.Tool.png", 256, qRgb(0, 255, 0));
  writePng(hicolor / "48x48/places/folder.png", 48, qRgb(10, 20, 30));
  writePng(root / "own-icon.png", 64, qRgb(40, 50, 60));
  fs::create_directories(sys / "applications");
  std::ofstream(sys / "applications/org.sample.Tool.desktop")
      << "[Desktop Entry]\nType=Application\nName=Tool\nExec=tool\nIcon=org.sample.Tool\n";
  std::ofstream(sys / "applications/own.desktop")
      << "[Desktop Entry]\nType=Application\nName=Own\nExec=own\nIcon=" << (root / "own-icon.png").string() << "\n";
  std::ofstream(sys / "applications/noicon.desktop") << "[Desktop Entry]\nType=Application\nName=X\nExec=x\n";
  fs::create_directories(root / "folder");

  auto source = makeDesktopIconSource();
  // The smallest theme size not below the wanted one, scaled to fit.
  QImage tool = source->fileIcon((sys / "applications/org.sample.Tool.desktop").string(), 28);
  ASSERT_FALSE(tool.isNull());
  EXPECT_LE(tool.width(), 28);
  EXPECT_EQ(tool.pixel(tool.width() / 2, tool.height() / 2), qRgb(0, 0, 255));
  // At a larger scale the larger file is taken.
  QImage big = source->fileIcon((sys / "applications/org.sample.Tool.desktop").string(), 56);
  EXPECT_EQ(big.pixel(big.width() / 2, big.height() / 2), qRgb(0, 255, 0));
  // An absolute Icon path.
  QImage own = source->fileIcon((sys / "applications/own.desktop").string(), 28);
  EXPECT_EQ(own.pixel(14, 14), qRgb(40, 50, 60));
  // Folders from the theme; anything without a theme icon gets a drawn one.
  QImage folder = source->fileIcon((root / "folder").string(), 28);
  EXPECT_EQ(folder.pixel(14, 14), qRgb(10, 20, 30));
  EXPECT_FALSE(source->fileIcon((sys / "applications/noicon.desktop").string(), 28).isNull());
  EXPECT_FALSE(source->typeIcon("pdf", 28).isNull());
  EXPECT_FALSE(source->typeIcon("", 28).isNull());
  // A symbol the theme lacks is the views' own glyph; an unknown name is the "command" glyph.
  EXPECT_FALSE(source->symbol("command", 18).isNull());
  EXPECT_FALSE(source->symbol("stethoscope", 18).isNull());
  EXPECT_EQ(source->symbol("no.such.symbol", 18), source->symbol("command", 18));

  // Our own executable (our windows are named by it) shows our own icon; any
  // other executable the generic one.
  QImage mine(64, 64, QImage::Format_ARGB32);
  mine.fill(qRgb(200, 100, 50));
  const std::string exe = (root / "bin/tessarin").string();
  auto withOwn = makeDesktopIconSource({exe}, mine);
  const QImage ours = withOwn->fileIcon(exe, 28);
  EXPECT_EQ(ours.size(), QSize(28, 28));
  EXPECT_EQ(ours.pixel(14, 14), qRgb(200, 100, 50));
  EXPECT_NE(source->fileIcon(exe, 28).pixel(14, 14), qRgb(200, 100, 50));
  EXPECT_NE(withOwn->fileIcon((root / "bin/other").string(), 28).pixel(14, 14), qRgb(200, 100, 50));

  // Thumbnails keep the picture's proportions within the limit.
  QImage wide(300, 100, QImage::Format_ARGB32);
  wide.fill(qRgb(1, 2, 3));
  ASSERT_TRUE(wide.save(QString::fromStdString((root / "wide.png").string())));
  QImage thumb = source->thumbnail((root / "wide.png").string(), 64);
  EXPECT_EQ(thumb.size(), QSize(64, 21));
  std::ofstream(root / "broken.png") << "not a picture";
  EXPECT_TRUE(source->thumbnail((root / "broken.png").string(), 64).isNull());
  EXPECT_TRUE(source->thumbnail((root / "gone.png").string(), 64).isNull());
}
