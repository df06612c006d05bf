// The floating toast: its width and place, messages replacing each other,
// the fade only where a compositor shows it, and a window that takes no
// focus and no clicks.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegularExpression>
#include <QWidget>
#include <thread>

#include "tessarin/platform/testing/fakes.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/style.h"
#include "tessarin/views/theme_manager.h"
#include "views_test_app.h"

namespace tessarin {
namespace {

TEST(ToastGeometry, WidthFollowsTheTextWithinLimits) {
  struct Case {
    double text, width;
  };
  for (auto c : {Case{0, 148}, Case{20, 148}, Case{95, 148}, Case{95.2, 149}, Case{200, 253}, Case{407, 460},
                 Case{2000, 460}})
    EXPECT_EQ(toastWidth(c.text), c.width) << c.text;
}

TEST(ToastGeometry, CentredSeventyTwoAboveTheBottomOfTheVisibleFrame) {
  // Bottom-left coordinates: a visible frame starting 30 above the screen's bottom (a panel).
  EXPECT_EQ(toastFrame(200, QRectF(0, 30, 1920, 1050)), (Frame{860, 102, 200, 36}));
  // A second display to the right, odd widths rounded to whole points.
  EXPECT_EQ(toastFrame(149, QRectF(1920, 0, 1281, 1024)), (Frame{std::round(1920 + 566), 72, 149, 36}));
}

TEST(ToastGeometry, IconAndLabelPlaces) {
  const ToastLayout l = toastLayout(300);
  EXPECT_EQ(l.icon, (Frame{14, 10.5, 15, 15}));
  EXPECT_EQ(l.label, (Frame{36, 9.5, 250, 17}));
  // Three lines: the plate grows by two lines, the symbol stays centred.
  EXPECT_EQ(toastFrame(460, QRectF(0, 0, 1920, 1080), 3).h, 36 + 2 * 17);
  EXPECT_EQ(toastLayout(460, 3).label, (Frame{36, 9.5, 410, 51}));
  EXPECT_EQ(toastLayout(460, 3).icon, (Frame{14, 27.5, 15, 15}));
  EXPECT_EQ(toastFrame(460, QRectF(0, 0, 1920, 1080), 9).h, 36 + 2 * 17);  // never more than three
}

class ToastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::viewsApp();
    platform::ScreenInfo main;
    main.displayId = 1;
    main.frame = QRect(0, 0, 1920, 1080);
    main.visibleFrame = QRect(0, 0, 1920, 1050);  // a panel at the bottom
    main.primary = true;
    platform::ScreenInfo side;
    side.displayId = 2;
    side.frame = QRect(1920, 0, 1280, 1024);
    side.visibleFrame = side.frame;
    screens.list = {main, side};
    screens.cursor = QPoint(100, 100);
  }
  std::unique_ptr<FloatingHudToast> make() {
    return std::make_unique<FloatingHudToast>(dispatcher, screens, theme, [this] { return compositing; });
  }
  platform::FakeDispatcher dispatcher;
  platform::FakeScreens screens;
  ThemeManager theme;
  bool compositing = false;
};

TEST_F(ToastTest, ShowsOnlyOnTheMainThreadTurnAndTakesNoFocusOrClicks) {
  auto toast = make();
  std::thread worker([&] { toast->show("Copied", "checkmark.circle.fill", 1.4); });
  worker.join();
  EXPECT_FALSE(toast->isOnScreen());  // queued, not shown from the worker
  dispatcher.runPending();
  ASSERT_TRUE(toast->isOnScreen());
  EXPECT_EQ(toast->text(), "Copied");
  QWidget* w = toast->window();
  EXPECT_TRUE(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(w->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_TRUE(w->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(w->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_EQ(w->focusPolicy(), Qt::NoFocus);
  // Placed on the screen under the pointer: 72 above the visible bottom (1050).
  ASSERT_FALSE(screens.placed.empty());
  const QRect r = screens.placed.back();
  EXPECT_EQ(r.height(), 36);
  EXPECT_EQ(r.bottom() + 1, 1050 - 72);
  EXPECT_EQ(r.left(), std::round((1920 - r.width()) / 2.0));
}

TEST_F(ToastTest, FollowsThePointerToTheSecondDisplay) {
  auto toast = make();
  screens.cursor = QPoint(2500, 500);
  toast->show("On the side", "", 1);
  dispatcher.runPending();
  ASSERT_FALSE(screens.placed.empty());
  const QRect r = screens.placed.back();
  EXPECT_GE(r.left(), 1920);
  EXPECT_EQ(r.bottom() + 1, 1024 - 72);
}

TEST_F(ToastTest, LongTextIsCappedAndShortTextKeepsTheMinimum) {
  auto toast = make();
  toast->show(std::string(400, 'W'), "", 1);
  dispatcher.runPending();
  EXPECT_EQ(screens.placed.back().width(), 460);
  toast->show("ok", "", 1);
  dispatcher.runPending();
  EXPECT_EQ(screens.placed.back().width(), 148);
}

TEST_F(ToastTest, ANewMessageReplacesTheOldAndGetsItsFullDuration) {
  auto toast = make();
  toast->show("first", "", 1.0);
  dispatcher.runPending();
  dispatcher.advance(100);
  toast->show("second", "", 1.0);
  dispatcher.runPending();
  EXPECT_EQ(toast->text(), "second");
  EXPECT_EQ(toast->showGeneration(), 2u);
  dispatcher.advance(950);  // the first message's time is long over
  EXPECT_TRUE(toast->isOnScreen());
  dispatcher.advance(60);
  EXPECT_FALSE(toast->isOnScreen());
}

TEST_F(ToastTest, WithoutCompositorAppearsAndGoesAtOnce) {
  auto toast = make();
  toast->show("plain", "", 0.5);
  dispatcher.runPending();
  EXPECT_EQ(toast->alpha(), 1.0);
  EXPECT_FALSE(toast->window()->mask().isEmpty());  // corners cut by the window shape
  dispatcher.advance(500);
  EXPECT_FALSE(toast->isOnScreen());
}

TEST_F(ToastTest, UnderACompositorFadesInAndOut) {
  compositing = true;
  auto toast = make();
  toast->show("faded", "", 1.0);
  dispatcher.runPending();
  EXPECT_TRUE(toast->isOnScreen());
  EXPECT_LT(toast->alpha(), 0.1);
  EXPECT_TRUE(toast->window()->mask().isEmpty());
  dispatcher.advance(64);
  EXPECT_GT(toast->alpha(), 0.3);
  EXPECT_LT(toast->alpha(), 0.98);
  dispatcher.advance(80);
  EXPECT_NEAR(toast->alpha(), 0.98, 0.01);
  dispatcher.advance(1000 - 144 + 100);  // into the fade-out
  EXPECT_TRUE(toast->isOnScreen());
  EXPECT_LT(toast->alpha(), 0.98);
  dispatcher.advance(120);
  EXPECT_FALSE(toast->isOnScreen());
}

TEST_F(ToastTest, AMessageArrivingDuringTheFadeOutStaysUp) {
  compositing = true;
  auto toast = make();
  toast->show("first", "", 0.5);
  dispatcher.runPending();
  dispatcher.advance(500 + 96);  // fading out
  EXPECT_TRUE(toast->isOnScreen());
  toast->show("second", "", 2.0);
  dispatcher.runPending();
  dispatcher.advance(400);  // well past the first fade's end
  EXPECT_TRUE(toast->isOnScreen());
  EXPECT_NEAR(toast->alpha(), 0.98, 0.01);
  EXPECT_EQ(toast->text(), "second");
}

TEST_F(ToastTest, GoneOwnerIgnoresQueuedMessages) {
  auto toast = make();
  toast->show("late", "", 1);
  toast.reset();
  EXPECT_NO_FATAL_FAILURE(dispatcher.runPending());
}

TEST_F(ToastTest, DrawsTextAndSymbolInBothAppearances) {
  for (AppearanceMode mode : {AppearanceMode::light, AppearanceMode::dark}) {
    theme.appearanceMode = mode;
    auto toast = make();
    toast->show("Layout saved", "checkmark.circle.fill", 1);
    dispatcher.runPending();
    const QImage img = toast->window()->grab().toImage();
    ASSERT_FALSE(img.isNull());
    // The plate's middle is the material's tone: dark or light.
    const QColor mid = img.pixelColor(img.width() - 20, img.height() / 2);
    if (mode == AppearanceMode::dark) EXPECT_LT(mid.lightnessF(), 0.3);
    else EXPECT_GT(mid.lightnessF(), 0.8);
    // Something is drawn where the icon sits.
    bool iconInk = false;
    for (int y = 11; y < 25; ++y)
      for (int x = 15; x < 28; ++x)
        if (std::abs(img.pixelColor(x, y).lightnessF() - mid.lightnessF()) > 0.2) iconInk = true;
    EXPECT_TRUE(iconInk);
  }
}

TEST_F(ToastTest, ASymbolWithoutAGlyphLeavesTheIconOut) {
  auto toast = make();
  toast->show("No icon", "no.such.symbol", 1);
  dispatcher.runPending();
  const QImage img = toast->window()->grab().toImage();
  const QColor plate = img.pixelColor(img.width() - 20, img.height() / 2);
  for (int y = 11; y < 25; ++y)
    for (int x = 15; x < 28; ++x) EXPECT_EQ(img.pixelColor(x, y), plate) << x << "," << y;
}

// What was set aside at start is one long message: it wraps rather than
// losing where the copy is.
TEST_F(ToastTest, ALongMessageWrapsInsteadOfLosingItsEnd) {
  auto toast = make();
  const std::string text =
      "Settings file damaged: started on default settings; the damaged file was kept as config.toml.bak.";
  toast->show(text, "exclamationmark.triangle", 8);
  dispatcher.runPending();
  ASSERT_TRUE(toast->isOnScreen());
  EXPECT_EQ(toast->text(), text);
  ASSERT_FALSE(screens.placed.empty());
  EXPECT_EQ(screens.placed.back().width(), 460);
  EXPECT_GT(screens.placed.back().height(), 36);
  // A short one stays one line.
  toast->show("Copied", "checkmark.circle.fill", 1.4);
  dispatcher.runPending();
  EXPECT_EQ(screens.placed.back().height(), 36);
}

// A message longer than the box shows its lead sentence whole, then as many
// whole sentences as fit, never part of one: the lead says where the rest is.
// A path is not split at a "/".
TEST_F(ToastTest, ALongMessageKeepsWholeSentencesAndNeverCutsOne) {
  struct Case {
    std::vector<std::string> sentences;  // as the message holds them, in order
    std::string joiner;
  };
  const Case cases[] = {
      {{"2 indexed folders are skipped; see Settings → File Search.",
        "~/Projects/Quarterly reports of the regional offices does not exist; ~/Locked cannot be read with your "
        "permissions.",
        "Create or remove the missing folder in Settings → File Search, and check the other's permissions."},
       " "},
      {{"2 indexed folders are skipped; see Settings → File Search.",
        "~/Locked cannot be read with your permissions; ~/Gone does not exist.",
        "Create or remove the missing folder in Settings → File Search, and check the other's permissions."},
       " "},
      {{"有 2 个索引文件夹被跳过，详见「设置 → 文件搜索」。",
        "~/Projects/各地区办公室的季度报告与年度总结归档 不存在；您的权限无法读取 ~/Locked/个人资料与合同扫描件备份。",
        "请创建缺失的文件夹或在「设置 → 文件搜索」中移除，并检查其他文件夹的权限。"},
       ""},
      {{"3 problems at start; see “Index & Maintenance” in the tray menu.",
        "Settings file damaged: started on default settings; the damaged file was kept as config.toml.bak.",
        "Interface settings file defaults.conf is larger than 1 MiB: it was not read, and panel positions are kept "
        "for this run only.",
        "Data file damaged and set aside as state.db.corrupt.1700000000; recovered 290 clipboard items."},
       " "},
      // Short enough for the box: all of it.
      {{"File index verified.", "Nothing was changed."}, " "},
  };
  const QFont font = systemFont(12.5, Weight::medium);
  for (const Case& c : cases) {
    std::string text;
    for (const auto& sentence : c.sentences) text += (text.empty() ? "" : c.joiner) + sentence;
    SCOPED_TRACE(text);
    auto toast = make();
    toast->show(text, "lock.shield", 2.5);
    dispatcher.runPending();
    const QStringList lines = toast->shownLines();
    ASSERT_FALSE(lines.isEmpty());
    ASSERT_LE(lines.size(), kToastMaxLines);
    ASSERT_FALSE(screens.placed.empty());
    const QRect placed = screens.placed.back();
    EXPECT_EQ(placed.height(), 36 + (lines.size() - 1) * 17);
    const double labelWidth = toastLayout(placed.width(), int(lines.size())).label.w;
    QString shown;
    for (const QString& line : lines) {
      EXPECT_FALSE(line.contains(QChar(0x2026))) << line.toStdString();
      EXPECT_FALSE(line.endsWith(u'/')) << "a path split: " << line.toStdString();
      EXPECT_LE(fittingTextWidth(font, line), labelWidth) << line.toStdString();
      shown += line;
    }
    shown.remove(QRegularExpression("\\s"));
    // What shows is the first sentences, each whole, the lead always.
    QString whole;
    bool sentenceEnd = false;
    for (const auto& sentence : c.sentences) {
      whole += QString::fromStdString(sentence).remove(QRegularExpression("\\s"));
      if (whole == shown) sentenceEnd = true;
    }
    EXPECT_TRUE(sentenceEnd) << shown.toStdString();
    // The long ones do not fit whole; the short one does.
    if (c.sentences.size() > 2) EXPECT_NE(shown, whole);
    else EXPECT_EQ(shown, whole);
  }
}

}  // namespace
}  // namespace tessarin
