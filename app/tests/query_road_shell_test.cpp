// The shell's index state reaching the panel: the engine's index reports
// land in the shell, which hands the state on and has a shown file scope
// asked again.
#include <gtest/gtest.h>

#include <QImage>
#include <QInputMethodEvent>

#include "launcher_shell_fixture.h"

namespace tessarin {
namespace {

using testing::hit;
using testing::LauncherHarness;

TEST(QueryRoad, IndexStatus) {
  struct Case {
    const char* name;
    IndexStatus status;
    bool scanning;
    std::uint32_t files;
    bool fda;
    IndexMenuPhase phase;
  };
  using P = IndexMenuPhase;
  const Case cases[] = {
      {"scanning keeps count and access", IndexStatus::scanning(), true, 7, true, P::scanning},
      {"rebuilding", IndexStatus::rebuilding(), true, 7, true, P::rebuilding},
      {"ready", IndexStatus::ready(120, true), false, 120, true, P::ready},
      {"ready without access is degraded", IndexStatus::ready(120, false), false, 120, false, P::degraded},
      {"permission degraded", IndexStatus::permissionDegraded(3), false, 3, false, P::degraded},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    LauncherHarness h;
    h.make();
    // The shell's index state holds 7 files with access before the report.
    h.callback->onIndexStatus(IndexStatus::ready(7, true));
    h.callback->onIndexStatus(c.status);
    h.fp.dispatcher->runPending();
    const IndexState& l = h.delegate->indexState();
    EXPECT_EQ(l.isIndexScanning, c.scanning);
    EXPECT_EQ(l.indexedFileCount, c.files);
    EXPECT_EQ(l.foldersReadable, c.fda);
    EXPECT_EQ(l.phase, c.phase);
    EXPECT_TRUE(h.engine->queries.empty());  // a hidden panel re-runs nothing
  }
}

TEST(QueryRoad, FileScopeFollowsTheIndexWhileShown) {
  LauncherHarness h;
  auto& c = h.make();
  c.showPanel();
  c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::enterFileScopeEmptySpace));
  const auto before = h.engine->queries.size();
  h.callback->onIndexStatus(IndexStatus::ready(10, false));
  h.fp.dispatcher->runPending();
  ASSERT_EQ(h.engine->queries.size(), before + 1);
  EXPECT_EQ(h.engine->queries.back().scope, SearchScope::file);
  EXPECT_FALSE(c.views().folderAccessBanner()->isHidden());
  c.hidePanel();
}

}  // namespace
}  // namespace tessarin
