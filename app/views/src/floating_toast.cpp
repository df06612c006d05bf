#include "tessarin/views/floating_toast.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "tessarin/platform/screens.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/glass.h"
#include "tessarin/views/menu_symbols.h"
#include "tessarin/views/theme_manager.h"
#include "tessarin/views/wrapped_text.h"

namespace tessarin {

double toastWidth(double textWidth) {
  return std::min(std::max(std::ceil(std::max(textWidth, 0.0)) + 37 + 16, kToastMinWidth), kToastMaxWidth);
}

namespace {
int clampedLines(int lines) { return std::clamp(lines, 1, kToastMaxLines); }
}  // namespace

Frame toastFrame(double width, const QRectF& vf, int lines) {
  return Frame{std::round(vf.x() + (vf.width() - width) / 2), std::round(vf.y() + kToastBottomInset), width,
               kToastHeight + (clampedLines(lines) - 1) * kToastLineHeight};
}

ToastLayout toastLayout(double width, int lines) {
  const double extra = (clampedLines(lines) - 1) * kToastLineHeight;
  // The symbol stays centred beside the text.
  return ToastLayout{Frame{14, 10.5 + extra / 2, 15, 15},
                     Frame{36, 9.5, std::max(width - 50, 0.0), kToastLineHeight * clampedLines(lines)}};
}

namespace {

// The text in whole sentences, each with its stop and the space after it:
// together they are the text again.
QStringList sentencesOf(const QString& text) {
  QStringList out;
  qsizetype start = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    const bool wide = c == QChar(0x3002) || c == QChar(0xFF01) || c == QChar(0xFF1F);  // 。！？
    const bool narrow = (c == u'.' || c == u'!' || c == u'?') && i + 1 < text.size() && text[i + 1].isSpace();
    if (!wide && !narrow) continue;
    qsizetype end = i + 1;
    while (end < text.size() && text[end].isSpace()) ++end;
    out << text.mid(start, end - start);
    start = end;
    i = end - 1;
  }
  if (start < text.size()) out << text.mid(start);
  return out;
}

// The text wrapped as every message is (wrapped_text.h), with the text from
// the last line the box holds on.
struct Wrapped {
  QStringList lines;
  QString rest;  // the text from the line after the last that fits the box
};
Wrapped wrapped(const QString& text, const QFont& font, double lineWidth) {
  WrappedText laid = wrapKeepingPaths(text, font, lineWidth);
  Wrapped out;
  if (laid.lines.size() >= kToastMaxLines) out.rest = text.trimmed().mid(laid.starts[kToastMaxLines - 1]);
  out.lines = std::move(laid.lines);
  return out;
}

}  // namespace

namespace {

struct Laid {
  QStringList lines;
  bool leadCut = false;
};

Laid laidOut(const QString& text, const QFont& font, double lineWidth) {
  Wrapped all = wrapped(text, font, lineWidth);
  if (all.lines.size() <= kToastMaxLines) return {all.lines};
  const QStringList sentences = sentencesOf(text);
  QString shown = sentences.value(0);
  Wrapped lead = wrapped(shown, font, lineWidth);
  QStringList lines = lead.lines;
  for (qsizetype i = 1; i < sentences.size(); ++i) {
    QStringList more = wrapped(shown + sentences[i], font, lineWidth).lines;
    if (more.size() > kToastMaxLines) break;
    shown += sentences[i];
    lines = std::move(more);
  }
  if (lines.size() <= kToastMaxLines) return {lines};
  // A first sentence longer than the box: its last shown line ends in an ellipsis.
  lines = lines.mid(0, kToastMaxLines - 1);
  lines << QFontMetricsF(font).elidedText(lead.rest, Qt::ElideRight, lineWidth);
  return {lines, true};
}

QFont toastFont() { return systemFont(12.5, Weight::medium); }

double toastLineWidth(const QString& text, const QFont& font) {
  return toastLayout(toastWidth(fittingTextWidth(font, text))).label.w;
}

}  // namespace

QStringList toastLines(const QString& text, const QFont& font, double lineWidth) {
  return laidOut(text, font, lineWidth).lines;
}

bool toastShowsLeadWhole(const std::string& text) {
  const QString label = QString::fromStdString(text);
  const QFont font = toastFont();
  return !laidOut(label, font, toastLineWidth(label, font)).leadCut;
}

bool toastShowsWhole(const std::string& text) {
  const QString label = QString::fromStdString(text);
  const QFont font = toastFont();
  return wrapped(label, font, toastLineWidth(label, font)).lines.size() <= kToastMaxLines;
}

// The toast's window: a rounded HUD plate with a symbol and its lines of text.
// It never takes the keyboard and clicks pass through it.
struct FloatingHudToast::Window final : QWidget {
  explicit Window(ThemeManager& theme) : theme(theme) {
    setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                   Qt::WindowTransparentForInput | Qt::NoDropShadowWindowHint);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_QuitOnClose, false);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle("Tessarin");
    resize(240, int(kToastHeight));
  }

  void setContent(const QString& t, const QString& s, QStringList l) {
    text = t;
    symbol = s;
    lines = std::move(l);
    update();
  }

  // Without a compositor transparent pixels show black: the window is cut
  // to its rounded outline instead.
  void setShaped(bool on) {
    shaped = on;
    if (!on) {
      clearMask();
      return;
    }
    setMask(roundedWindowRegion(size(), kRadius));
  }

  void resizeEvent(QResizeEvent*) override {
    if (shaped) setMask(roundedWindowRegion(size(), kRadius));
  }

  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const bool dark = theme.resolve(this).isDark;
    const SystemColors colors = SystemColors::forAppearance(dark);
    const QRectF bounds = QRectF(rect());
    QPainterPath plate;
    plate.addRoundedRect(bounds.adjusted(0.375, 0.375, -0.375, -0.375), kRadius, kRadius);
    // The HUD material: a dark or light plate, nearly opaque.
    const QColor material = dark ? QColor::fromRgbF(0.13f, 0.135f, 0.15f, shaped ? 1.0f : 0.94f)
                                 : QColor::fromRgbF(0.965f, 0.965f, 0.97f, shaped ? 1.0f : 0.95f);
    if (shaped) p.fillRect(bounds, material);
    else p.fillPath(plate, material);
    p.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.14f) : QColor::fromRgbF(0, 0, 0, 0.10f), 0.75));
    p.setBrush(Qt::NoBrush);
    p.drawPath(plate);

    const ToastLayout layout = toastLayout(width(), int(lines.size()));
    if (!symbol.isEmpty()) paintMenuSymbol(p, symbol, flipped(layout.icon, height()), colors.secondaryLabel);
    const QRectF label = flipped(layout.label, height());
    for (qsizetype i = 0; i < lines.size(); ++i)
      paintRuns(p, QRectF(label.x(), label.y() + double(i) * kToastLineHeight, label.width(), kToastLineHeight),
                {{lines[i], systemFont(12.5, Weight::medium), colors.label}}, Qt::AlignLeft | Qt::AlignVCenter,
                Truncation::tail);
  }

  static constexpr double kRadius = 18;
  ThemeManager& theme;
  QString text;
  QString symbol;
  QStringList lines;
  bool shaped = false;
};

FloatingHudToast::FloatingHudToast(platform::MainDispatcher& dispatcher, platform::Screens& screens,
                                   ThemeManager& theme, std::function<bool()> isCompositing)
    : dispatcher_(dispatcher),
      screens_(screens),
      theme_(theme),
      isCompositing_(std::move(isCompositing)),
      dismissTimer_(dispatcher.createTimer()),
      fadeTimer_(dispatcher.createTimer()) {}

FloatingHudToast::~FloatingHudToast() {
  alive_.reset();
  dismissTimer_->stop();
  fadeTimer_->stop();
}

void FloatingHudToast::show(const std::string& text, const std::string& symbol, double seconds) {
  std::weak_ptr<char> alive = alive_;
  dispatcher_.post([this, alive, text, symbol, seconds] {
    if (alive.lock()) present(text, symbol, seconds);
  });
}

QWidget* FloatingHudToast::window() const { return window_.get(); }
bool FloatingHudToast::isOnScreen() const { return window_ && window_->isVisible(); }
double FloatingHudToast::alpha() const { return window_ ? window_->windowOpacity() : 0.0; }
std::string FloatingHudToast::text() const { return window_ ? window_->text.toStdString() : std::string(); }
QStringList FloatingHudToast::shownLines() const { return window_ ? window_->lines : QStringList(); }

void FloatingHudToast::present(const std::string& text, const std::string& symbol, double seconds) {
  dismissTimer_->stop();
  const std::uint64_t generation = ++generation_;
  if (!window_) window_ = std::make_unique<Window>(theme_);
  Window& w = *window_;
  theme_.applyAppearance(&w);
  const QString label = QString::fromStdString(text);
  const QFont font = toastFont();
  const double width = toastWidth(fittingTextWidth(font, label));
  // A text wider than the widest toast wraps, in whole sentences.
  QStringList shown = toastLines(label, font, toastLineWidth(label, font));
  const int lines = std::max(int(shown.size()), 1);
  w.setContent(label, QString::fromStdString(symbol), std::move(shown));
  const auto screen = screens_.screenAt(screens_.cursorPosition());
  const auto primary = screens_.primaryScreen();
  if (screen && primary) {
    const double primaryHeight = primary->frame.height();
    const QRectF visible = platform::toBottomLeft(QRectF(screen->visibleFrame), primaryHeight);
    const Frame f = toastFrame(width, visible, lines);
    const QRectF topLeft = platform::toTopLeft(QRectF(f.x, f.y, f.w, f.h), primaryHeight);
    screens_.placeWindow(&w, topLeft.toRect());
  } else {
    w.resize(int(width), int(kToastHeight + (lines - 1) * kToastLineHeight));
  }

  const bool composited = isCompositing_ && isCompositing_();
  w.setShaped(!composited);
  fadeTimer_->stop();
  if (composited) {
    w.setWindowOpacity(0);
    w.show();
    w.raise();
    fadeTo(0.98, 120, true, {});
  } else {
    w.setWindowOpacity(1);
    w.show();
    w.raise();
  }
  std::weak_ptr<char> alive = alive_;
  dismissTimer_->start(static_cast<platform::Millis>(std::llround(std::max(seconds, 0.0) * 1000)), false,
                       [this, alive, generation] {
                         if (alive.lock()) dismiss(generation);
                       });
}

void FloatingHudToast::dismiss(std::uint64_t generation) {
  if (!window_ || generation != generation_) return;
  const bool composited = isCompositing_ && isCompositing_();
  if (!composited) {
    window_->hide();
    return;
  }
  fadeTo(0, 200, false, [this, generation] {
    // A newer message that arrived during the fade keeps the window up.
    if (generation == generation_ && window_) window_->hide();
  });
}

void FloatingHudToast::fadeTo(double target, platform::Millis durationMs, bool easeOut, std::function<void()> done) {
  const double from = window_->windowOpacity();
  const platform::Millis start = dispatcher_.clock().nowMs();
  std::weak_ptr<char> alive = alive_;
  fadeTimer_->start(16, true, [this, alive, from, target, start, durationMs, easeOut, done] {
    if (!alive.lock() || !window_) return;
    const double t =
        std::clamp(double(dispatcher_.clock().nowMs() - start) / double(std::max<platform::Millis>(durationMs, 1)),
                   0.0, 1.0);
    const double eased = easeOut ? 1 - (1 - t) * (1 - t) : t * t;
    window_->setWindowOpacity(from + (target - from) * eased);
    if (t >= 1) {
      fadeTimer_->stop();
      if (done) done();
    }
  });
}

}  // namespace tessarin
