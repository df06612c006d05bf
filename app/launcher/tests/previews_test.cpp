// The previews in the launcher: the split preview's switch and the panel's
// width, both previews following the selection, the floating previewer's
// keys and its hand-over of the keyboard, the pane's buttons, and the window
// dock in the window scope; on the real controller with fake desktop
// facilities and a fake dispatcher.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "launcher_fixture.h"
#include "tessarin/launcher/preview_controller.h"
#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/launcher/window_dock_controller.h"
#include "tessarin/views/file_preview.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;

namespace {

struct Fixture {
  LauncherHarness h;
  LauncherController* c = nullptr;
  std::string file, image;

  explicit Fixture(double panelWidth = 680) {
    h.engine->prefs.panelWidth = std::uint32_t(panelWidth);
    h.engine->prefs.escClearsFirst = false;
    c = &h.make();
    c->showPanel();
    file = h.dir.path() + "/notes.txt";
    std::ofstream(file) << "hello\n";
    image = h.dir.path() + "/clip.png";
    std::ofstream(image, std::ios::binary) << "\x89PNG-bytes";
  }
  ~Fixture() {
    if (c && c->isPanelVisible()) c->hidePanel();
  }
  void key(Kind k) { c->handleKeyAction(SearchTextView::KeyAction::of(k)); }
  SplitPreviewContainerView& pane() { return *c->previews().pane(); }
  QuickLookHost& host() { return *c->previews().quickLook(); }
  platform::FakeDispatcher& dispatcher() { return *h.fp.dispatcher; }
  std::vector<SearchHit> hits() {
    return {hit(HitKind::file, "notes.txt", "~/notes.txt", file),
            hit(HitKind::calculator, "14", "2+3*4", "14"),
            hit(HitKind::clipboardItem, "Image", "Clipboard", "img:" + image),
            hit(HitKind::clipboardItem, "hello", "Terminal", "hello world")};
  }
  void select(int i) {
    while (c->query().selected() != i) key(Kind::moveDown);
  }
};

TEST(SplitPreview, PanelWidthForThePane) {
  struct Case {
    double preferred;
    bool on;
    double width;
  };
  const Case cases[] = {{680, true, 1040}, {560, true, 940}, {1180, true, 1540}, {680, false, 680}, {560, false, 560}};
  for (const auto& k : cases) EXPECT_EQ(splitPreviewPanelWidth(k.preferred, k.on), k.width) << k.preferred;

  for (double preferred : {680.0, 560.0}) {
    Fixture f(preferred);
    f.key(Kind::toggleSplitPreview);
    EXPECT_TRUE(f.c->previews().splitPreviewEnabled());
    EXPECT_EQ(f.c->views().window()->width(), splitPreviewPanelWidth(preferred, true));
    EXPECT_FALSE(f.pane().isHidden());
    f.key(Kind::toggleSplitPreview);
    EXPECT_EQ(f.c->views().window()->width(), preferred);
    EXPECT_TRUE(f.pane().isHidden());
  }
}

TEST(SplitPreview, TheHeaderBadgeCountsResultsInTheirNumber) {
  Fixture f;
  f.key(Kind::toggleSplitPreview);
  f.h.answer({f.hits()[0]});
  ASSERT_FALSE(f.c->views().matchCount()->isHidden());
  EXPECT_EQ(f.c->views().matchCount()->label()->text().toStdString(), "1 result");
  f.h.answer(f.hits());
  EXPECT_EQ(f.c->views().matchCount()->label()->text().toStdString(), "4 results");
  EXPECT_EQ(launcher::matchCountText(1, false), "1 项结果");
}

TEST(SplitPreview, OpeningWithNoSelectionShowsThePlaceholderAfterTheDebounce) {
  Fixture f;
  f.h.answer({});
  f.key(Kind::toggleSplitPreview);
  EXPECT_TRUE(f.pane().hasPendingUpdate());
  f.dispatcher().advance(79);
  EXPECT_TRUE(f.pane().hasPendingUpdate());
  f.dispatcher().advance(1);
  EXPECT_EQ(f.pane().placeholderText(), "Select an item to preview");
  EXPECT_EQ(f.pane().previewHeaderTitle->text(), "Preview");
}

TEST(SplitPreview, TheButtonLeavesTheKeyboardInTheSearchField) {
  Fixture f;
  f.key(Kind::toggleSplitPreview);
  ASSERT_FALSE(f.c->views().splitToggle()->isHidden());
  // The keyboard went to the pane's text meanwhile.
  f.pane().richTextView->show();
  f.pane().richTextView->setFocus();
  ASSERT_EQ(f.c->views().window()->focusWidget(), f.pane().richTextView);
  f.c->views().splitToggle()->click();
  EXPECT_FALSE(f.c->previews().splitPreviewEnabled());
  EXPECT_EQ(f.c->views().window()->focusWidget(), f.c->views().searchField());
  EXPECT_EQ(f.c->views().splitToggle()->focusPolicy(), Qt::NoFocus);
}

TEST(SplitPreview, FollowsTheSelectionOnceItSettles) {
  Fixture f;
  f.key(Kind::toggleSplitPreview);
  f.h.answer(f.hits());
  f.dispatcher().advance(100);
  EXPECT_EQ(f.pane().previewHeaderTitle->text(), "notes.txt");
  ASSERT_TRUE(f.pane().qlView);
  // Three moves in quick succession: only the last is shown, once.
  std::vector<std::string> reads;
  f.pane().attributeReader = [&](const std::string& p) {
    reads.push_back(p);
    return splitpreview::readFileAttributes(p);
  };
  f.key(Kind::moveDown);
  f.dispatcher().advance(20);
  f.key(Kind::moveDown);
  f.dispatcher().advance(20);
  f.key(Kind::moveDown);
  f.dispatcher().advance(20);
  EXPECT_EQ(f.pane().previewHeaderTitle->text(), "notes.txt");
  f.dispatcher().advance(80);
  EXPECT_EQ(f.pane().previewHeaderTitle->text(), "hello");
  EXPECT_TRUE(reads.empty());  // a text clip reads no file
  EXPECT_FALSE(f.pane().qlView);
  // Up to the picture: shown as its file.
  f.key(Kind::moveUp);
  f.dispatcher().advance(80);
  EXPECT_EQ(reads, std::vector<std::string>{f.image});
  EXPECT_EQ(f.pane().previewHeaderTitle->text(), "Image");
}

TEST(SplitPreview, HidingThePanelCancelsTheWaitingUpdate) {
  Fixture f;
  f.key(Kind::toggleSplitPreview);
  f.h.answer(f.hits());
  EXPECT_TRUE(f.pane().hasPendingUpdate());
  f.c->hidePanel();
  EXPECT_FALSE(f.pane().hasPendingUpdate());
  EXPECT_FALSE(f.pane().qlView);
  // Split preview stays on while the panel is shown and hidden.
  EXPECT_TRUE(f.c->previews().splitPreviewEnabled());
}

TEST(SplitPreview, ButtonsActOnTheSelectedHit) {
  Fixture f;
  f.key(Kind::toggleSplitPreview);
  f.h.answer(f.hits());
  // Copy on a calculator hit copies its target text.
  f.select(1);
  f.pane().copyBtn->click();
  EXPECT_EQ(f.h.fp.clipboard->content, "14");
  // Copy on a picture clip copies the picture, not "img:…".
  f.select(2);
  f.pane().copyBtn->click();
  QElapsedTimer t;
  t.start();
  while (!f.h.fp.clipboard->image && t.elapsed() < 10000) f.dispatcher().runPending();
  EXPECT_EQ(f.h.fp.clipboard->image, "\x89PNG-bytes");
  EXPECT_EQ(f.h.fp.clipboard->content, std::nullopt);
  // Show in Folder reveals the selected file; Open opens it (and the panel goes).
  f.select(0);
  f.pane().secondaryBtn->click();
  ASSERT_FALSE(f.h.fp.workspace->revealed.empty());
  EXPECT_EQ(f.h.fp.workspace->revealed.back(), f.file);
  f.c->showPanel();
  f.h.answer(f.hits());
  f.pane().primaryBtn->click();
  ASSERT_FALSE(f.h.fp.workspace->opened.empty());
  EXPECT_EQ(f.h.fp.workspace->opened.back(), f.file);
}

// ---- the floating previewer --------------------------------------------------------------

TEST(FloatingPreview, OpensForFilesFoldersAndPicturesOnly) {
  for (Kind k : {Kind::toggleFloatingQuickLook, Kind::shortShiftPreview}) {
    Fixture f;
    f.h.answer(f.hits());
    f.select(1);  // a calculator hit: nothing
    f.key(k);
    EXPECT_FALSE(f.host().windowExists());
    f.select(3);  // a text clip: nothing
    f.key(k);
    EXPECT_FALSE(f.host().windowExists());
    f.select(2);  // a picture clip: its file
    f.key(k);
    ASSERT_TRUE(f.host().isShown());
    EXPECT_EQ(f.host().currentItem()->path, f.image);
    // The same key closes it.
    f.key(k);
    EXPECT_FALSE(f.host().isShown());
  }
}

TEST(FloatingPreview, EscapeClosesOnlyThePreviewerFirst) {
  Fixture f;
  f.h.answer(f.hits());
  f.key(Kind::toggleFloatingQuickLook);
  ASSERT_TRUE(f.host().isShown());
  f.key(Kind::escapePressed);
  EXPECT_FALSE(f.host().isShown());
  EXPECT_TRUE(f.c->isPanelVisible());
  f.key(Kind::escapePressed);
  EXPECT_FALSE(f.c->isPanelVisible());
}

TEST(FloatingPreview, FollowsTheSelectionAndClosesWithThePanel) {
  Fixture f;
  f.h.answer(f.hits());
  f.key(Kind::toggleFloatingQuickLook);
  f.select(2);
  EXPECT_EQ(f.host().currentItem()->path, f.image);
  f.select(3);
  EXPECT_FALSE(f.host().currentItem());
  f.c->hidePanel();
  EXPECT_FALSE(f.host().isShown());
}

TEST(FloatingPreview, ThePanelStaysUpWhileThePreviewerHasTheKeyboard) {
  Fixture f;
  f.h.answer(f.hits());
  f.key(Kind::toggleFloatingQuickLook);
  ASSERT_TRUE(f.host().isShown());
  QEvent deactivate(QEvent::WindowDeactivate);
  QApplication::sendEvent(f.c->views().window(), &deactivate);
  f.dispatcher().runPending();
  EXPECT_TRUE(f.c->isPanelVisible());
  // Without the previewer, losing the keyboard hides the panel as before.
  f.key(Kind::toggleFloatingQuickLook);
  f.dispatcher().runPending();
  QApplication::sendEvent(f.c->views().window(), &deactivate);
  f.dispatcher().runPending();
  if (!f.c->views().window()->isActiveWindow()) {
    EXPECT_FALSE(f.c->isPanelVisible());
  }
}

TEST(FloatingPreview, ClosingGivesThePanelTheKeyboardBack) {
  Fixture f;
  f.h.answer(f.hits());
  f.key(Kind::toggleFloatingQuickLook);
  const auto window = std::uint32_t(f.host().window()->winId());
  // Asked for once its window is on screen, and once only.
  const auto& asked = f.h.fp.focus->activations;
  ASSERT_TRUE(platform::waitUntil([&] { return !asked.empty() && asked.back().first == window; }));
  EXPECT_EQ(std::count_if(asked.begin(), asked.end(), [&](const auto& a) { return a.first == window; }), 1);
  // Escape in the previewer's own window.
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(f.host().window(), &esc);
  EXPECT_FALSE(f.host().isShown());
  f.dispatcher().runPending();
  EXPECT_EQ(f.h.fp.focus->activations.back().first, std::uint32_t(f.c->views().window()->winId()));
  EXPECT_EQ(f.c->views().window()->focusWidget(), f.c->views().searchField());
}

TEST(FloatingPreview, ItsMessagesGoToTheFooter) {
  Fixture f;
  f.h.answer({hit(HitKind::file, "gone.txt", "", f.h.dir.path() + "/gone.txt")});
  f.key(Kind::toggleFloatingQuickLook);
  f.dispatcher().runPending();
  EXPECT_EQ(f.c->views().footerLabel()->text(), "File not found");
  EXPECT_FALSE(f.host().windowExists());
}

// ---- the window dock ------------------------------------------------------------------------

std::vector<SearchHit> windowHits(int n) {
  std::vector<SearchHit> out;
  for (int i = 0; i < n; ++i)
    out.push_back(hit(HitKind::openWindow, "Window " + std::to_string(i), "Terminal · Press Enter to switch",
                      "win:" + std::to_string(100 + i) + ":" + std::to_string(i)));
  return out;
}

TEST(WindowDock, ShowsTheWindowScopeAndFollowsTheSelection) {
  Fixture f;
  f.key(Kind::enterWindowScope);
  f.h.answer(windowHits(5));
  auto* dock = f.c->dock().view();
  ASSERT_TRUE(dock);
  EXPECT_FALSE(dock->isHidden());
  EXPECT_TRUE(f.c->views().table()->isHidden());
  ASSERT_EQ(dock->tiles().size(), 5u);
  EXPECT_EQ(dock->selectedIndex(), 0);
  f.key(Kind::moveDown);
  EXPECT_EQ(dock->selectedIndex(), 1);
  // A click on another tile selects its hit.
  dock->onSelectIndex(3);
  EXPECT_EQ(f.c->query().selected(), 3);
  EXPECT_EQ(dock->selectedIndex(), 3);
  EXPECT_EQ(dock->titleLabel->text(), "Window 3");
  // Split preview replaces the dock with the list.
  f.key(Kind::toggleSplitPreview);
  EXPECT_TRUE(dock->isHidden());
  EXPECT_FALSE(f.c->views().table()->isHidden());
  f.key(Kind::toggleSplitPreview);
  EXPECT_FALSE(dock->isHidden());
  EXPECT_EQ(dock->tiles().size(), 5u);
  // The list/dock switch turns split preview off and back to the dock.
  f.key(Kind::toggleSplitPreview);
  f.key(Kind::cycleWindowLayout);
  EXPECT_FALSE(f.c->previews().splitPreviewEnabled());
  EXPECT_FALSE(f.c->dock().useDock());
  EXPECT_TRUE(dock->isHidden());
  f.key(Kind::cycleWindowLayout);
  EXPECT_FALSE(dock->isHidden());
  EXPECT_EQ(dock->selectedIndex(), f.c->query().selected());
}

}  // namespace
