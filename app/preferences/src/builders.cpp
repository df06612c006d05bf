// The shared building blocks of the settings pages.
#include "tessarin/preferences/builders.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "tessarin/preferences/controls.h"
#include "tessarin/preferences/surfaces.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/style.h"
#include "pref_labels.h"

namespace tessarin {

namespace {

// The strip of column titles; the titles stand where the cells place the
// matching parts.
class HeaderStrip final : public PrefWellHeaderStripView {
 public:
  explicit HeaderStrip(std::vector<PrefTableHeaderColumn> columns) : columns_(std::move(columns)) {
    setFixedHeight(25);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    PrefWellHeaderStripView::paintEvent(e);
    QPainter p(this);
    const QFont font = systemFont(10.5, Weight::semibold);
    const QColor color = SystemColors::forAppearance(isDarkAppearance(this)).tertiaryLabel;
    for (const auto& c : columns_) {
      const HeaderPlace place = headerTitlePlace(c, width(), fittingTextWidth(font, c.title));
      paintRuns(p, QRectF(place.x, 0, place.width, height() - 1), {{c.title, font, color}}, c.alignment,
                Truncation::tail);
    }
  }

 private:
  std::vector<PrefTableHeaderColumn> columns_;
};

// The well keeps the empty-state label centred over the table area, at least
// 16 in from its sides.
class TableWellView final : public PrefInsetWellView {
 public:
  QWidget* area = nullptr;
  QLabel* empty = nullptr;

 protected:
  void resizeEvent(QResizeEvent* e) override {
    PrefInsetWellView::resizeEvent(e);
    if (area && empty) {
      const QRect r = area->geometry();
      empty->setGeometry(16, r.top(), std::max(0, width() - 32), r.height());
      empty->raise();
    }
  }
  void paintEvent(QPaintEvent* e) override {
    const bool dark = isDarkAppearance(this);
    if (area && dark != dark_) {
      dark_ = dark;
      if (auto* scroll = dynamic_cast<QScrollArea*>(area)) styleThinScrollBar(scroll->verticalScrollBar(), dark);
    }
    PrefInsetWellView::paintEvent(e);
  }

 private:
  bool dark_ = false;
};

// A push button whose title keeps clear of its border: the style's own
// margins leave a few pixels at small sizes.
class PrefPushButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QSize sizeHint() const override {
    QSize s = QPushButton::sizeHint();
    const int title = fontMetrics().horizontalAdvance(text());
    s.setWidth(std::max(s.width(), title + 2 * kPrefButtonPadding + iconSpace()));
    return s;
  }
  QSize minimumSizeHint() const override { return sizeHint(); }

 private:
  int iconSpace() const { return icon().isNull() ? 0 : iconSize().width() + 4; }
};

}  // namespace

QPushButton* buildButton(const QString& title, std::function<void()> onClick, bool regular) {
  auto* b = new PrefPushButton(title);
  if (!regular) b->setFont(systemFont(11.5));
  b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  b->setAutoDefault(false);
  if (onClick) QObject::connect(b, &QPushButton::clicked, b, [fn = std::move(onClick)] { fn(); });
  return b;
}

namespace {

// Sets the title colour alone, so the rest of the palette keeps following
// the window's.
class TitleColorFollower final : public QObject {
 public:
  TitleColorFollower(QAbstractButton* button, std::function<QColor(bool)> color)
      : QObject(button), button_(button), color_(std::move(color)) {
    button->installEventFilter(this);
    apply();
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == button_ && e->type() == QEvent::PaletteChange && !applying_) apply();
    return false;
  }

 private:
  void apply() {
    const QColor c = color_(isDarkAppearance(button_));
    if (button_->palette().color(QPalette::ButtonText) == c && button_->palette().isBrushSet(QPalette::Active, QPalette::ButtonText))
      return;
    applying_ = true;
    QPalette p;
    p.setColor(QPalette::ButtonText, c);
    button_->setPalette(p);
    applying_ = false;
  }
  QAbstractButton* button_;
  std::function<QColor(bool)> color_;
  bool applying_ = false;
};

}  // namespace

void followTitleColor(QAbstractButton* button, std::function<QColor(bool dark)> color) {
  if (button && color) new TitleColorFollower(button, std::move(color));
}

SwitchRow buildSwitchRow(const QString& title, const QString& subtitle, std::function<void(bool on)> onToggle) {
  auto* row = new QWidget;
  auto* h = new QHBoxLayout(row);
  h->setContentsMargins(0, 0, 0, 0);
  h->setSpacing(12);
  auto* text = new QVBoxLayout;
  text->setSpacing(2);
  text->setContentsMargins(0, 0, 0, 0);
  auto* titleLabel = new ToneLabel(title, systemFont(13, Weight::medium), ToneLabel::label);
  titleLabel->setObjectName("title");
  auto* subtitleLabel = new ToneLabel(subtitle, systemFont(11.5), ToneLabel::secondary);
  subtitleLabel->setObjectName("subtitle");
  for (QLabel* l : {static_cast<QLabel*>(titleLabel), static_cast<QLabel*>(subtitleLabel)}) {
    l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text->addWidget(l);
  }
  auto* toggle = new PrefSwitch;
  if (onToggle) QObject::connect(toggle, &PrefSwitch::clicked, toggle, [fn = std::move(onToggle)](bool on) { fn(on); });
  h->addLayout(text, 1);
  h->addWidget(toggle, 0, Qt::AlignVCenter);
  return {row, toggle};
}

CardAndStack buildCard(double spacing, double padding) {
  auto* card = new PrefGroupedCardView;
  auto* stack = new QVBoxLayout(card);
  const int pad = static_cast<int>(std::lround(padding));
  stack->setContentsMargins(16, pad, 16, pad);
  stack->setSpacing(static_cast<int>(std::lround(spacing)));
  stack->setAlignment(Qt::AlignTop);
  return {card, stack};
}

QLabel* buildSectionTitle(const QString& text) {
  return new ToneLabel(text, systemFont(13, Weight::semibold), ToneLabel::label);
}

QWidget* buildPageDocument(QVBoxLayout* pageStack) {
  auto* doc = new FlippedClipDocumentView;
  auto* outer = new QVBoxLayout(doc);
  outer->setContentsMargins(28, 2, 28, 24);
  outer->setSpacing(0);
  if (pageStack) outer->addLayout(pageStack);
  outer->addStretch(1);
  return doc;
}

QLineEdit* buildInputField(const QString& placeholder, std::optional<int> width, std::function<void()> onReturn) {
  auto* field = new QLineEdit;
  field->setPlaceholderText(placeholder);
  field->setFont(systemFont(12));
  if (width) field->setFixedWidth(*width);
  else field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  if (onReturn) QObject::connect(field, &QLineEdit::returnPressed, field, [fn = std::move(onReturn)] { fn(); });
  return field;
}

void styleThinScrollBar(QScrollBar* bar, bool dark) {
  if (!bar) return;
  const char* handle = dark ? "rgba(255,255,255,0.28)" : "rgba(0,0,0,0.24)";
  bar->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 7px; background: transparent; margin: 2px 1px; }"
                                    "QScrollBar::handle:vertical { background: %1; border-radius: 2px; min-height: 24px; }"
                                    "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }"
                                    "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }")
                         .arg(QLatin1String(handle)));
}

QScrollArea* makeTableScrollView() { return plainVerticalScrollArea(new PrefPassthroughScrollView); }

QScrollArea* plainVerticalScrollArea(QScrollArea* area) {
  area->setFrameShape(QFrame::NoFrame);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  area->setWidgetResizable(true);
  area->viewport()->setAutoFillBackground(false);
  return area;
}

TableWell buildTableWell(PrefTable table, bool english, std::function<int()> rowCount,
                         std::function<QWidget*(int)> makeCell) {
  const PrefTableSpec spec = prefTableSpec(table, english);
  auto* well = new TableWellView;
  well->setObjectName(spec.identifier);
  auto* v = new QVBoxLayout(well);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  v->addWidget(new HeaderStrip(spec.columns));

  auto* area = makeTableScrollView();
  area->setFixedHeight(spec.rowHeight * spec.visibleRows);
  auto* view = new PrefTableView(table, spec.rowHeight, spec.visibleRows);
  view->setDataSource(std::move(rowCount), std::move(makeCell));
  area->setWidget(view);
  view->setAutoFillBackground(false);  // the well shows through
  v->addWidget(area);
  well->area = area;

  auto* empty = new ToneLabel(spec.emptyText, systemFont(11.5), ToneLabel::tertiary);
  empty->setParent(well);
  empty->setAlignment(Qt::AlignCenter);
  empty->setAttribute(Qt::WA_TransparentForMouseEvents);
  empty->hide();
  well->empty = empty;
  return {well, view, empty};
}

}  // namespace tessarin
