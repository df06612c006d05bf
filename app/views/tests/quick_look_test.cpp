// The floating previewer's host: which hits it opens, what it refuses with a
// message, following the selection only while shown, and every way of closing.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QWindow>

#include "kv/testing/temp_dir.h"
#include "preview_test_support.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/file_preview.h"
#include "tessarin/views/quick_look.h"
#include "views_test_app.h"

namespace tessarin {
namespace {

using kv::test_support::TempDir;
using testing::makeHit;
using testing::writeFile;

struct HostFixture : ::testing::Test {
  HostFixture() : host(dispatcher, [this] { return english; }) {
    testing::viewsApp();
    host.onToast = [this](const std::string& m) { toasts.push_back(m); };
    host.onFloatingClosed = [this] { ++closed; };
    writeFile(tmp / "notes.txt", "hello\n");
  }
  TempDir tmp{"kv-quicklook"};
  testing::AwaitableDispatcher dispatcher;
  bool english = true;
  QuickLookHost host;
  std::vector<std::string> toasts;
  int closed = 0;
};

TEST(QuickLook, PreviewablePaths) {
  struct Case {
    HitKind kind;
    std::string target;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {HitKind::file, "/x/a.txt", "/x/a.txt"},
      {HitKind::directory, "/x", "/x"},
      {HitKind::clipboardItem, "img:/data/clip/1.png", "/data/clip/1.png"},
      {HitKind::clipboardItem, "plain text img:/a.png", std::nullopt},
      {HitKind::clipboardItem, "img:", std::nullopt},
      {HitKind::calculator, "/x/a.txt", std::nullopt},
      {HitKind::app, "/usr/share/applications/a.desktop", std::nullopt},
      {HitKind::file, "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(previewablePath(makeHit(c.kind, "t", "", c.target)), c.path) << c.target;
}

TEST(QuickLook, PlacedOverThePanelInsideTheScreen) {
  const Frame screen{0, 0, 1920, 1080};
  EXPECT_EQ(quickLookFrame({620, 500, 680, 400}, screen), (Frame{640, 450, 640, 500}));
  // Near an edge it is pushed back in.
  EXPECT_EQ(quickLookFrame({1500, 900, 680, 90}, screen), (Frame{1280, 580, 640, 500}));
  // A small screen shrinks it.
  EXPECT_EQ(quickLookFrame({0, 0, 600, 300}, Frame{0, 0, 500, 400}), (Frame{0, 0, 500, 400}));
}

TEST_F(HostFixture, OtherHitsDoNothingAndRefreshNeverCreatesTheWindow) {
  host.refresh(nullptr);
  const SearchHit file = makeHit(HitKind::file, "notes", "", tmp / "notes.txt");
  host.refresh(&file);
  EXPECT_FALSE(host.windowExists());
  host.toggleFloating(makeHit(HitKind::calculator, "4"), nullptr);
  host.toggleFloating(makeHit(HitKind::clipboardItem, "text", "", "some text"), nullptr);
  EXPECT_FALSE(host.windowExists());
  EXPECT_TRUE(toasts.empty());
  EXPECT_EQ(host.itemCount(), 0);
}

TEST_F(HostFixture, OpensAFileAndClosesOnTheSameToggle) {
  host.toggleFloating(makeHit(HitKind::file, "notes", "", tmp / "notes.txt"), nullptr);
  ASSERT_TRUE(host.windowExists());
  EXPECT_TRUE(host.isShown());
  EXPECT_EQ(host.currentItem(), (FilePreviewItem{tmp / "notes.txt", "notes"}));
  EXPECT_EQ(host.itemCount(), 1);
  EXPECT_EQ(host.window()->previewer()->path(), tmp / "notes.txt");
  EXPECT_EQ(host.window()->titleLabel()->text(), "notes");
  // The same key with anything selected closes it.
  host.toggleFloating(makeHit(HitKind::calculator, "4"), nullptr);
  EXPECT_FALSE(host.isShown());
  EXPECT_EQ(host.itemCount(), 0);
  EXPECT_EQ(closed, 1);
}

TEST_F(HostFixture, RefusesMissingAndCloudOnlyFilesWithAMessage) {
  host.toggleFloating(makeHit(HitKind::file, "gone", "", tmp / "gone.txt"), nullptr);
  SearchHit cloud = makeHit(HitKind::file, "notes", "", tmp / "notes.txt");
  cloud.isDatalessIcloud = true;
  host.toggleFloating(cloud, nullptr);
  english = false;
  host.toggleFloating(makeHit(HitKind::clipboardItem, "img", "", "img:" + (tmp / "none.png")), nullptr);
  EXPECT_EQ(toasts, (std::vector<std::string>{"File not found",
                                              "File is stored in the cloud; press ↵ to download and open",
                                              "文件不存在或已移动"}));
  EXPECT_FALSE(host.windowExists());
}

TEST_F(HostFixture, FollowsTheSelectionWhileShown) {
  ASSERT_TRUE(testing::samplePicture(80, 60).save(QString::fromStdString(tmp / "clip.png")));
  host.toggleFloating(makeHit(HitKind::file, "notes", "", tmp / "notes.txt"), nullptr);
  const SearchHit clip = makeHit(HitKind::clipboardItem, "Image", "", "img:" + (tmp / "clip.png"));
  host.refresh(&clip);
  EXPECT_EQ(host.currentItem(), (FilePreviewItem{tmp / "clip.png", "Image"}));
  EXPECT_EQ(host.window()->previewer()->path(), tmp / "clip.png");
  // A hit without a file empties the window instead of leaving the old file.
  const SearchHit calc = makeHit(HitKind::calculator, "4");
  host.refresh(&calc);
  EXPECT_FALSE(host.currentItem());
  EXPECT_TRUE(host.window()->previewer()->path().empty());
  EXPECT_EQ(host.window()->titleLabel()->text(), "Nothing to preview");
  // A missing file is handed over; the previewer says it is missing.
  const SearchHit gone = makeHit(HitKind::file, "gone", "", tmp / "gone.txt");
  host.refresh(&gone);
  EXPECT_EQ(host.window()->previewer()->content().kind, preview::ContentKind::missing);
  SearchHit cloud = makeHit(HitKind::file, "c", "", tmp / "notes.txt");
  cloud.isDatalessIcloud = true;
  host.refresh(&cloud);
  EXPECT_FALSE(host.currentItem());
  EXPECT_EQ(toasts, std::vector<std::string>{"Skipped preview for cloud-only file"});
  EXPECT_EQ(closed, 0);
}

TEST_F(HostFixture, EscapeOrSpaceInTheWindowCloseIt) {
  for (int key : {Qt::Key_Escape, Qt::Key_Space}) {
    host.toggleFloating(makeHit(HitKind::file, "notes", "", tmp / "notes.txt"), nullptr);
    ASSERT_TRUE(host.isShown());
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(host.window(), &press);
    EXPECT_FALSE(host.isShown());
  }
  EXPECT_EQ(closed, 2);
  // Shift+Space is not a closing key.
  host.toggleFloating(makeHit(HitKind::file, "notes", "", tmp / "notes.txt"), nullptr);
  QKeyEvent shiftSpace(QEvent::KeyPress, Qt::Key_Space, Qt::ShiftModifier);
  QCoreApplication::sendEvent(host.window(), &shiftSpace);
  EXPECT_TRUE(host.isShown());
  host.close();
  EXPECT_EQ(closed, 3);
  EXPECT_EQ(host.itemCount(), 0);
}

TEST_F(HostFixture, ActivatedThroughTheOwnersHook) {
  QWidget panel;
  panel.setGeometry(100, 100, 680, 400);
  panel.show();
  std::vector<QWidget*> activated;
  host.activateWindow = [&](QWidget* w) { activated.push_back(w); };
  host.toggleFloating(makeHit(HitKind::file, "notes", "", tmp / "notes.txt"), &panel);
  ASSERT_EQ(activated.size(), 1u);
  EXPECT_EQ(activated[0], host.window());
  EXPECT_EQ(host.window()->windowHandle()->transientParent(), panel.windowHandle());
  EXPECT_TRUE(panel.isVisible());
}

}  // namespace
}  // namespace tessarin
