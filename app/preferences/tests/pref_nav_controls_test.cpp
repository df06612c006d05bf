// The sidebar rows and the switcher style cards: a click counts only when
// the press is released inside, and the looks follow the state.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/testing/prefs_harness.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {
namespace {

QApplication& app() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  return testing::prefsTestApp();
}

// Press at one point and release at another, as a drag out of the control would.
void pressAndRelease(QWidget* w, QPoint press, QPoint release) {
  QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, press);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, release);
}

TEST(SidebarNavItem, ClicksOnlyWhenThePressIsReleasedInside) {
  app();
  struct Case {
    QPoint press, release;
    int clicks;
  };
  const Case cases[] = {
      {{20, 16}, {20, 16}, 1},
      {{20, 16}, {150, 30}, 1},
      {{20, 16}, {20, 40}, 0},   // released below the row
      {{20, 16}, {-5, 16}, 0},   // released left of it
  };
  for (const Case& c : cases) {
    int clicks = 0;
    SidebarNavItemView item("General", "gearshape", [&] { ++clicks; });
    item.resize(180, 32);
    item.show();
    pressAndRelease(&item, c.press, c.release);
    EXPECT_EQ(clicks, c.clicks) << c.release.x() << "," << c.release.y();
    EXPECT_FALSE(item.isPressed());
  }
}

TEST(SidebarNavItem, AReleaseWithoutAPressOrAfterLeavingIsNoClick) {
  app();
  int clicks = 0;
  SidebarNavItemView item("General", "gearshape", [&] { ++clicks; });
  item.resize(180, 32);
  item.show();
  QTest::mouseRelease(&item, Qt::LeftButton, Qt::NoModifier, {20, 16});
  EXPECT_EQ(clicks, 0);
  QTest::mousePress(&item, Qt::LeftButton, Qt::NoModifier, {20, 16});
  EXPECT_TRUE(item.isPressed());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&item, &leave);
  EXPECT_FALSE(item.isPressed());
  QTest::mouseRelease(&item, Qt::LeftButton, Qt::NoModifier, {20, 16});
  EXPECT_EQ(clicks, 0);
}

TEST(SidebarNavItem, TheSelectedRowIsPaintedInTheAccentColour) {
  app();
  SidebarNavItemView item("Appearance", "circle.lefthalf.filled", nullptr);
  item.resize(180, 32);
  QPalette pal = item.palette();
  pal.setColor(QPalette::Highlight, QColor(10, 120, 250));
  item.setPalette(pal);
  const QImage plain = item.grab().toImage();
  item.setSelected(true);
  const QImage selected = item.grab().toImage();
  // A point of the background, clear of the icon and the title.
  const QPoint bg(item.width() - 3, 16);
  EXPECT_EQ(QColor(selected.pixel(bg)).rgb(), QColor(10, 120, 250).rgb());
  EXPECT_NE(plain.pixel(bg), selected.pixel(bg));
}

TEST(SidebarNavItem, ScreenReadersReadItemsAndCardsAsButtonsNamedByTheirTitles) {
  app();
  SidebarNavItemView item("File Search", "magnifyingglass", nullptr);
  SwitcherModeCardView card("list", "List", "Windows in a list", SwitcherModeCardView::PreviewKind::list, nullptr);
  for (auto [widget, name] : {std::pair<QWidget*, QString>{&item, "File Search"}, {&card, "List"}}) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(widget);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), name);
  }
}

TEST(SwitcherModeCard, SelectsItsModeOnAClickReleasedInside) {
  app();
  QStringList selected;
  SwitcherModeCardView card("list", "List", "Windows in a list", SwitcherModeCardView::PreviewKind::list,
                            [&](const QString& key) { selected << key; });
  card.resize(300, 64);
  card.show();
  pressAndRelease(&card, {150, 30}, {150, 30});
  pressAndRelease(&card, {150, 30}, {150, 90});
  // A click on the labels counts as one on the card.
  pressAndRelease(card.titleLabel(), {5, 5}, {5, 5});
  EXPECT_EQ(selected, QStringList({"list", "list"}));
}

TEST(SwitcherModeCard, ThePreviewShowsTheStylesShapesWithOneHighlighted) {
  for (auto kind : {SwitcherModeCardView::PreviewKind::list, SwitcherModeCardView::PreviewKind::cards}) {
    const auto shapes = SwitcherModeCardView::shapesFor(kind);
    int highlighted = 0;
    for (const auto& s : shapes) {
      highlighted += s.highlighted;
      EXPECT_TRUE(QRectF(0, 0, SwitcherModeCardView::kPreviewWidth, SwitcherModeCardView::kPreviewHeight)
                      .contains(s.frame));
    }
    EXPECT_EQ(highlighted, 1);
  }
}

TEST(SwitcherModeCard, TheTitleTakesTheAccentColourWhenSelected) {
  app();
  SwitcherModeCardView card("cards", "Cards", "Large previews", SwitcherModeCardView::PreviewKind::cards, nullptr);
  QPalette pal = card.palette();
  pal.setColor(QPalette::Highlight, QColor(200, 40, 40));
  card.setPalette(pal);
  EXPECT_NE(card.titleLabel()->palette().color(QPalette::WindowText), QColor(200, 40, 40));
  card.setSelected(true);
  EXPECT_EQ(card.titleLabel()->palette().color(QPalette::WindowText), QColor(200, 40, 40));
}

}  // namespace
}  // namespace tessarin
