// The snap preview: its badge geometry, and a window that never takes focus
// or clicks, translucent under a compositor and reduced to outline and badge
// without one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include "tessarin/views/theme_manager.h"
#include "tessarin/windows/snap_preview.h"

namespace tessarin::windows {
namespace {

QApplication& app() {
  static int argc = 1;
  static char name[] = "kv_app_windows_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

TEST(SnapPreviewGeometry, InsetBadgeWidthAndLayout) {
  EXPECT_EQ(snapPreviewFrame({8, 8, 948, 1064}), (Frame{16, 16, 932, 1048}));
  EXPECT_EQ(snapBadgeWidth(60, 900), 109);
  EXPECT_EQ(snapBadgeWidth(10, 900), 92);    // at least 92
  EXPECT_EQ(snapBadgeWidth(400, 300), 264);  // at most the width less 36
  EXPECT_EQ(snapBadgeWidth(400, 100), 92);
  const auto l = snapBadgeLayout(932, 1048, 109);
  EXPECT_EQ(l.pill, (Frame{412, 507, 109, 34}));
  EXPECT_EQ(l.icon, (Frame{12, 9, 16, 16}));
  EXPECT_EQ(l.label, (Frame{34, 8.5, 63, 17}));
  EXPECT_EQ(snapBadgeLayout(100, 100, 92).label.w, 46);
  EXPECT_EQ(snapBadgeLayout(100, 100, 50).label.w, 30);
}

TEST(SnapPreviewGeometry, SymbolsNameTheShape) {
  EXPECT_EQ(snapSymbol("win:left_half"), "rectangle.lefthalf.filled");
  EXPECT_EQ(snapSymbol("win:top_right"), "rectangle.inset.topright.filled");
  EXPECT_EQ(snapSymbol("win:maximize"), "arrow.up.left.and.arrow.down.right");
  EXPECT_EQ(snapSymbol("win:center"), "rectangle.inset.filled");
}

TEST(SnapPreviewWindow, NeverFocusedNorClickedAndOutlinedWithoutACompositor) {
  app();
  ThemeManager theme;
  bool compositing = false;
  SnapPreviewOverlay preview(theme, [&] { return compositing; });
  EXPECT_FALSE(preview.isShowing());
  preview.show(QRect(8, 8, 948, 1064), "win:left_half", "Left Half");
  ASSERT_TRUE(preview.isShowing());
  QWidget* w = preview.window();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  const Qt::WindowFlags flags = w->windowFlags();
  EXPECT_TRUE(flags.testFlag(Qt::X11BypassWindowManagerHint));
  EXPECT_TRUE(flags.testFlag(Qt::WindowTransparentForInput));
  EXPECT_TRUE(flags.testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_FALSE(w->isActiveWindow());
  EXPECT_EQ(w->geometry(), QRect(16, 16, 932, 1048));
  EXPECT_FALSE(preview.translucent());
  // Only the outline and the badge remain of the window.
  const QRegion shape = w->mask();
  EXPECT_TRUE(shape.contains(QPoint(1, 500)));
  EXPECT_FALSE(shape.contains(QPoint(100, 100)));
  EXPECT_TRUE(shape.contains(QPoint(466, 524)));  // the badge in the middle
  EXPECT_EQ(preview.title(), "Left Half");

  // Another zone moves it; hiding takes it away.
  preview.show(QRect(0, 0, 1920, 1080), "win:maximize", "Maximize");
  EXPECT_EQ(preview.targetGeometry(), QRect(8, 8, 1904, 1064));
  EXPECT_EQ(preview.title(), "Maximize");
  preview.hide();
  EXPECT_FALSE(preview.isShowing());
  EXPECT_FALSE(w->isVisible());
}

TEST(SnapPreviewWindow, TranslucentGlassUnderACompositor) {
  app();
  ThemeManager theme;
  bool compositing = true;
  SnapPreviewOverlay preview(theme, [&] { return compositing; });
  preview.show(QRect(100, 100, 800, 600), "win:top_left", "Top Left");
  QWidget* w = preview.window();
  EXPECT_TRUE(preview.translucent());
  EXPECT_TRUE(w->testAttribute(Qt::WA_TranslucentBackground));
  EXPECT_TRUE(w->mask().isEmpty());
  EXPECT_LT(w->windowOpacity(), 0.5);  // fading in
  preview.show(QRect(100, 100, 400, 600), "win:left_half", "Left Half");
  EXPECT_EQ(preview.targetGeometry(), QRect(108, 108, 384, 584));  // animating there
  const QImage shot = w->grab().toImage();
  EXPECT_FALSE(shot.isNull());
  preview.hide();
  // A compositor that went away: the next preview is outlined.
  compositing = false;
  preview.show(QRect(100, 100, 800, 600), "win:top_left", "Top Left");
  EXPECT_FALSE(preview.translucent());
  EXPECT_FALSE(preview.window()->mask().isEmpty());
}

}  // namespace
}  // namespace tessarin::windows
