#include "tessarin/preferences/testing/text_contrast.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QTextEdit>
#include <QWidget>
#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <typeinfo>
#include <unordered_map>

#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/testing/prefs_harness.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/segmented_control.h"

namespace tessarin::testing {

namespace {

double channel(int v) {
  const double c = v / 255.0;
  return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double luminance(QRgb c) { return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c)); }

double ratioOf(double la, double lb) { return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05); }

// One area of text to measure, in the control's own coordinates.
struct TextArea {
  QRect rect;
  QString text;
};

std::vector<TextArea> textAreas(QWidget* w) {
  std::vector<TextArea> out;
  const QRect all = w->rect();
  if (auto* label = dynamic_cast<QLabel*>(w)) {
    if (label->pixmap().isNull()) out.push_back({label->contentsRect(), label->text()});
  } else if (auto* text = dynamic_cast<TextLabel*>(w)) {
    QString s = text->text();
    for (const TextRun& r : text->runs()) s += r.text;
    out.push_back({all, s});
  } else if (dynamic_cast<QCheckBox*>(w) || dynamic_cast<QRadioButton*>(w)) {
    auto* b = static_cast<QAbstractButton*>(w);
    const int skip = w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) + 6;
    out.push_back({all.adjusted(skip, 0, 0, 0), b->text()});
  } else if (auto* button = dynamic_cast<QAbstractButton*>(w)) {
    out.push_back({all.adjusted(4, 4, -4, -4), button->text()});
  } else if (auto* line = dynamic_cast<QLineEdit*>(w)) {
    // An empty field shows its placeholder, which must be read as well.
    out.push_back({all.adjusted(3, 3, -3, -3), line->text().isEmpty() ? line->placeholderText() : line->text()});
  } else if (auto* plain = dynamic_cast<QPlainTextEdit*>(w)) {
    out.push_back({plain->viewport()->geometry(), plain->toPlainText()});
  } else if (auto* rich = dynamic_cast<QTextEdit*>(w)) {
    out.push_back({rich->viewport()->geometry(), rich->toPlainText()});
  } else if (auto* combo = dynamic_cast<QComboBox*>(w)) {
    out.push_back({all.adjusted(4, 3, -24, -3), combo->currentText()});
  } else if (auto* seg = dynamic_cast<SegmentedControl*>(w)) {
    const int n = static_cast<int>(seg->labels().size());
    for (int i = 0; i < n; ++i) {
      const int x0 = all.width() * i / n, x1 = all.width() * (i + 1) / n;
      out.push_back({QRect(x0 + 4, 4, x1 - x0 - 8, all.height() - 8), seg->labels()[static_cast<std::size_t>(i)]});
    }
  } else if (auto* nav = dynamic_cast<SidebarNavItemView*>(w)) {
    out.push_back({all.adjusted(34, 4, -4, -4), nav->title()});
  }
  return out;
}

// The part of the control that shows: clipped by every parent up to the window.
QRect shownRect(QWidget* w, QWidget* window, const QRect& local) {
  QRect r(w->mapTo(window, local.topLeft()), local.size());
  for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
    r &= QRect(p->mapTo(window, QPoint(0, 0)), p->size());
  return r & window->rect();
}

// The most common colour of the area is its background; the ink is the
// pixel that stands farthest from it.
double measuredRatio(const QImage& shot, const QRect& r) {
  std::unordered_map<QRgb, int> counts;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) ++counts[shot.pixel(x, y) | 0xff000000u];
  QRgb background = 0;
  int most = -1;
  for (const auto& [c, n] : counts)
    if (n > most) most = n, background = c;
  const double lb = luminance(background);
  double best = 1;
  for (const auto& [c, n] : counts) best = std::max(best, ratioOf(luminance(c), lb));
  return best;
}

QString typeName(const QWidget* w) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(*w).name(), nullptr, nullptr, &status);
  QString out = QString::fromLatin1(status == 0 && name ? name : typeid(*w).name());
  std::free(name);
  return out;
}

}  // namespace

double contrastRatio(const QColor& a, const QColor& b) { return ratioOf(luminance(a.rgb()), luminance(b.rgb())); }

std::vector<ContrastFinding> lowContrastTexts(QWidget* window, double minRatio) {
  std::vector<ContrastFinding> out;
  if (!window) return out;
  const QImage shot = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const double scale = shot.width() / std::max(1.0, double(window->width()));
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    if (w != window && (w->isWindow() || !w->isVisibleTo(window))) continue;
    if (!w->isEnabled()) continue;
    for (const TextArea& area : textAreas(w)) {
      if (area.text.trimmed().isEmpty()) continue;
      const QRect shown = shownRect(w, window, area.rect);
      if (shown.width() < 4 || shown.height() < 4) continue;
      const QRect px(QPoint(int(shown.left() * scale), int(shown.top() * scale)),
                     QPoint(int((shown.right() + 1) * scale) - 1, int((shown.bottom() + 1) * scale) - 1));
      const double ratio = measuredRatio(shot, px & shot.rect());
      if (ratio < minRatio) {
        const QString name = w->objectName().isEmpty() ? QString() : QStringLiteral("#") + w->objectName();
        out.push_back({typeName(w) + name, area.text.left(60), ratio});
      }
    }
  }
  return out;
}

std::vector<ContrastFinding> lowContrastOnEveryPage(PrefsHarness& h, PreferencesWindowController& w, double minRatio) {
  std::vector<ContrastFinding> out;
  QWidget* win = w.window();
  const QSize size = win->size();
  const auto take = [&](const QString& page) {
    for (ContrastFinding f : lowContrastTexts(win, minRatio)) {
      f.where = page + QStringLiteral(": ") + f.where;
      out.push_back(std::move(f));
    }
  };
  for (int i = 0; i < w.pageCount(); ++i) {
    w.selectPage(i);
    // Tall enough for the whole page under its heading.
    win->resize(size.width(), std::max(size.height(), w.page(i)->sizeHint().height() + 110));
    h.fp.dispatcher->runPending();
    const QString page = w.pageTitleText();
    take(page);
    auto* tabs = w.page(i)->findChild<SegmentedControl*>(QStringLiteral("extensionsSubTabSegment"));
    if (!tabs) continue;
    const int first = tabs->selectedSegment();
    for (int t = 0; t < static_cast<int>(tabs->labels().size()); ++t) {
      if (t == first) continue;
      tabs->setSelectedSegment(t);
      if (tabs->onChanged) tabs->onChanged(t);
      h.fp.dispatcher->runPending();
      take(page + QStringLiteral(" / ") + tabs->labels()[static_cast<std::size_t>(t)]);
    }
    tabs->setSelectedSegment(first);
    if (tabs->onChanged) tabs->onChanged(first);
  }
  win->resize(size);
  h.fp.dispatcher->runPending();
  return out;
}

QString describeFindings(const std::vector<ContrastFinding>& findings) {
  QStringList parts;
  for (const auto& f : findings)
    parts << QStringLiteral("%1 “%2” %3:1").arg(f.where, f.text).arg(f.ratio, 0, 'f', 2);
  return parts.join(QStringLiteral("; "));
}

}  // namespace tessarin::testing
