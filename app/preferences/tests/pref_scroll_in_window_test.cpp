// The settings window's own page scroll and table wells share the wheel: a
// burst that starts inside a table on a page stays in the table.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/settings_tables.h"
#include "tessarin/preferences/testing/prefs_harness.h"

namespace tessarin {
namespace {

using testing::PrefsHarness;

// A page taller than the window with the snippets table in its middle.
class LongPageWithTable final : public PreferencesPage {
 public:
  QWidget* build(PrefPageHost& host) override {
    auto* stack = new QVBoxLayout;
    auto spacer = [] {
      auto* w = new QWidget;
      w->setFixedHeight(500);
      return w;
    };
    stack->addWidget(spacer());
    stack->addWidget(host.makeTableWell(PrefTable::snippets).well);
    stack->addWidget(spacer());
    return host.makePageDocument(stack);
  }
  void reload(PrefPageHost&) override {}
};

template <class T>
T* ancestor(QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* t = dynamic_cast<T*>(p)) return t;
  return nullptr;
}

// A notch of the wheel at time ms, sent where the platform's event lands
// once the rows under the pointer declined it.
void notch(QAbstractScrollArea* area, qint64 ms, int notches) {
  const QPointF at(40, 20);
  QWheelEvent e(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  e.setTimestamp(ulong(ms));
  QApplication::sendEvent(area->viewport(), &e);
}

TEST(PreferencesWindowScrolling, ABurstStartingInATableOnAPageStaysInTheTable) {
  PrefsHarness h;
  std::vector<std::unique_ptr<PreferencesPage>> pages;
  pages.push_back(std::make_unique<LongPageWithTable>());
  auto& w = h.make(std::move(pages));
  for (int i = 0; i < 40; ++i)
    h.engine->snippets.push_back(SnippetRecord("s" + std::to_string(i), "k" + std::to_string(i), "Snippet",
                                               "text", 0));
  w.reloadAll();
  w.window()->show();
  h.fp.dispatcher->runPending();
  QApplication::processEvents();

  ASSERT_EQ(w.tableWells().size(), 1u);
  auto* table = ancestor<PrefPassthroughScrollView>(w.tableWells()[0].table);
  ASSERT_NE(table, nullptr);
  auto* page = ancestor<PrefPageScrollView>(table);
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(page->canScrollVertically());
  ASSERT_GT(table->verticalScrollBar()->maximum(), 0);
  // Bring the table into view, then start a burst inside it.
  page->verticalScrollBar()->setValue(300);

  qint64 t = 50'000;
  notch(table, t, -1);
  EXPECT_GT(table->verticalScrollBar()->value(), 0);
  for (int i = 0; i < 200 && table->verticalScrollBar()->value() < table->verticalScrollBar()->maximum(); ++i)
    notch(table, t += 30, -1);
  ASSERT_EQ(table->verticalScrollBar()->value(), table->verticalScrollBar()->maximum());
  for (int i = 0; i < 5; ++i) notch(table, t += 30, -1);
  EXPECT_EQ(page->verticalScrollBar()->value(), 300) << "the page stays put while the burst lasts";

  notch(table, t += 400, -1);
  EXPECT_GT(page->verticalScrollBar()->value(), 300) << "a new burst at the table's end moves the page";

  // Switching pages starts over at the top.
  w.selectPage(0);
  EXPECT_EQ(page->verticalScrollBar()->value(), 0);
  EXPECT_EQ(page->scrollRouter.owner, NestedScrollRouter::Owner::none);
}

}  // namespace
}  // namespace tessarin
