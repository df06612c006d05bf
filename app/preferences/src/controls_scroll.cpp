// The page and table scroll views: each wheel event asks the page's router
// who scrolls, so a burst never jumps between a table and its page.
#include <QElapsedTimer>
#include <QScrollBar>
#include <QWheelEvent>

#include "tessarin/preferences/controls.h"

namespace tessarin {
namespace {

double monotonicSeconds() {
  static QElapsedTimer clock = [] {
    QElapsedTimer t;
    t.start();
    return t;
  }();
  // Never 0: a zero time reads as "no event yet".
  return 1 + clock.nsecsElapsed() / 1e9;
}

PrefPageScrollView* enclosingPage(const QWidget* w) {
  for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
    if (auto* page = dynamic_cast<PrefPageScrollView*>(p)) return page;
  return nullptr;
}

}  // namespace

ScrollSample scrollSampleFor(const QWheelEvent& e) {
  ScrollSample s;
  s.time = e.timestamp() != 0 ? e.timestamp() / 1000.0 : monotonicSeconds();
  s.x = e.scenePosition().x();
  s.y = e.scenePosition().y();
  const QPointF d = !e.pixelDelta().isNull() ? QPointF(e.pixelDelta()) : QPointF(e.angleDelta()) / 8.0;
  s.deltaX = d.x();
  s.deltaY = d.y();
  switch (e.phase()) {
    case Qt::NoScrollPhase: break;
    case Qt::ScrollBegin: s.phase = scroll_phase::kBegan; break;
    case Qt::ScrollUpdate: s.phase = scroll_phase::kChanged; break;
    case Qt::ScrollMomentum: s.momentumPhase = scroll_phase::kChanged; break;
    // Qt reports the end once, after any momentum: the whole gesture is over.
    case Qt::ScrollEnd:
      s.phase = scroll_phase::kEnded;
      s.momentumPhase = scroll_phase::kEnded;
      break;
  }
  return s;
}

PrefPageScrollView::PrefPageScrollView(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void PrefPageScrollView::resetForPageSwitch() {
  scrollRouter = NestedScrollRouter{};
  verticalScrollBar()->setValue(verticalScrollBar()->minimum());
}

bool PrefPageScrollView::canScrollVertically() const {
  return widget() && viewport()->height() + 1 < widget()->height();
}

void PrefPageScrollView::scrollDirectly(QWheelEvent* e) {
  if (canScrollVertically()) QScrollArea::wheelEvent(e);
  e->accept();
}

void PrefPageScrollView::wheelEvent(QWheelEvent* e) {
  e->accept();
  if (suppressBubbledScrollDepth > 0) return;
  if (scrollRouter.routeForOuter(scrollSampleFor(*e), canScrollVertically())) {
    QScrollArea::wheelEvent(e);
    e->accept();  // at the end the scroll bar declines it; the window has no use for it
  }
}

PrefPassthroughScrollView::PrefPassthroughScrollView(QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
}

void PrefPassthroughScrollView::wheelEvent(QWheelEvent* e) {
  PrefPageScrollView* page = enclosingPage(this);
  if (!page || !widget()) {
    QScrollArea::wheelEvent(e);
    return;
  }
  const QScrollBar* v = verticalScrollBar();
  const QScrollBar* h = horizontalScrollBar();
  // The viewport already excludes the scroll area's margins: no insets here.
  const ScrollEdges edges = scrollEdges(v->value(), v->value() + viewport()->height(), 0, widget()->height(), 0, 0);
  InnerScrollState state;
  state.atTop = edges.atTop;
  state.atBottom = edges.atBottom;
  state.innerCanScroll = viewport()->height() + 1 < widget()->height();
  state.outerCanScroll = page->canScrollVertically();
  state.hasHorizontalScroller = horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff && h->maximum() > h->minimum();

  switch (routeForInner(page->scrollRouter, this, scrollSampleFor(*e), state)) {
    case InnerScrollDecision::scrollInner:
      ++page->suppressBubbledScrollDepth;
      QScrollArea::wheelEvent(e);
      --page->suppressBubbledScrollDepth;
      break;
    case InnerScrollDecision::scrollOuter: page->scrollDirectly(e); break;
    case InnerScrollDecision::drop: break;
  }
  e->accept();  // never bubbles: the page heard of it through the router
}

}  // namespace tessarin
