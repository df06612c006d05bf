// Every symbol name the engine hands out and the views use has a glyph of
// its own; any other name is drawn as the "command" symbol, never as a
// placeholder letter.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "tessarin/views/controls.h"
#include "views_test_app.h"

namespace tessarin {
namespace {

QImage render(const QString& name) {
  testing::viewsApp();
  QImage img(36, 36, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  paintSymbol(p, name, QRectF(4, 4, 28, 28), Qt::black);
  return img;
}

// The names as the engine writes them: built-in commands, settings panes and
// saved layouts; the icons of the other kinds of hits and of the fixed rows;
// the action lists. Then the names the launcher's own views ask for.
const char* const kEngineSymbols[] = {
    // system commands
    "lock.fill", "moon.zzz.fill", "display", "circle.lefthalf.filled", "eye.slash.fill", "trash.fill",
    "arrow.clockwise.circle.fill", "power", "arrow.triangle.2.circlepath", "doc.text.magnifyingglass", "eraser.fill",
    "doc.on.clipboard", "computermouse.fill", "arrow.up.and.down.circle", "rectangle.3.group.badge.plus",
    "stethoscope", "rectangle.3.group.fill",
    // window tiling
    "rectangle.lefthalf.filled", "rectangle.righthalf.filled", "rectangle.tophalf.filled",
    "rectangle.bottomhalf.filled", "rectangle.inset.topleft.filled", "rectangle.inset.topright.filled",
    "rectangle.inset.bottomleft.filled", "rectangle.inset.bottomright.filled", "rectangle.split.3x1",
    "rectangle.lefthalf.inset.filled", "rectangle.righthalf.inset.filled", "arrow.up.left.and.arrow.down.right",
    "rectangle.center.inset.filled", "rectangle.inset.filled", "display.2", "arrow.uturn.backward.square",
    // settings panes
    "wifi", "antenna.radiowaves.left.and.right", "speaker.wave.2.fill", "keyboard", "hand.raised.fill",
    "externaldrive.badge.checkmark", "paintbrush.fill", "battery.100", "internaldrive.fill", "network",
    "person.badge.key.fill",
    // other kinds of hits and the fixed rows
    "globe", "text.badge.plus", "equal.square.fill", "macwindow", "macwindow.badge.plus", "bookmark.fill",
    "folder.badge.gearshape", "pin.fill", "text.magnifyingglass",
    // Shortcuts, as the front end syncs them as commands
    "bolt.circle.fill",
    // action lists
    "arrow.up.forward.app.fill", "folder.fill", "doc.on.doc", "tag.fill", "xmark.circle",
    "exclamationmark.octagon.fill", "arrow.up.forward.square", "terminal.fill", "trash", "photo.on.rectangle",
    "doc.plaintext", "pin.slash", "safari.fill", "link", "minus.square", "xmark.square",
    "chevron.left.forwardslash.chevron.right", "doc.on.doc.fill", "arrow.uturn.left", "play.fill", "bolt.fill",
    "gearshape.fill", "doc.text.fill",
};
const char* const kViewSymbols[] = {
    "command", "magnifyingglass", "folder", "terminal", "safari", "curlybraces", "lock.shield", "app", "doc",
    // the previews' placeholders
    "doc.text.magnifyingglass", "exclamationmark.triangle", "icloud.and.arrow.down",
    // the settings sidebar
    "gearshape", "circle.lefthalf.filled", "macwindow.on.rectangle", "magnifyingglass", "square.grid.2x2",
    "info.circle",
    // the settings tables
    "externaldrive", "rectangle.3.group", "arrow.right", "app.dashed",
};

TEST(Symbols, EveryNameInUseHasAGlyphOfItsOwn) {
  const QImage fallback = render("command");
  for (const char* name : kEngineSymbols) {
    EXPECT_TRUE(hasSymbolGlyph(name)) << name;
    EXPECT_NE(render(name), fallback) << name << " is drawn as the stand-in";
  }
  for (const char* name : kViewSymbols) EXPECT_TRUE(hasSymbolGlyph(name)) << name;
}

TEST(Symbols, AnUnknownNameIsDrawnAsTheCommandSymbol) {
  const QImage command = render("command");
  for (const char* name : {"sparkles", "", "lock.fill.extra", "LOCK.FILL"}) {
    EXPECT_FALSE(hasSymbolGlyph(name)) << name;
    EXPECT_EQ(render(name), command) << name;
  }
  // Not a blank either.
  int inked = 0;
  for (int y = 0; y < command.height(); ++y)
    for (int x = 0; x < command.width(); ++x) inked += qAlpha(command.pixel(x, y)) > 0;
  EXPECT_GT(inked, 40);
}

}  // namespace
}  // namespace tessarin
