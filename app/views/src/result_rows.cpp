#include "tessarin/views/result_rows.h"

#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "tessarin/platform/outside_text.h"

namespace tessarin {

// ---- measuring and layout -------------------------------------------------------

namespace {
QFont titleFont(const ResultRowCell& c) { return systemFont(c.titleFontSize, Weight::medium); }
QFont shortcutFont() { return monospacedFont(11.5); }
QFont primaryFont() { return systemFont(11.5, Weight::medium); }
QFont cloudFont() { return systemFont(11); }
QFont badgeFont() { return systemFont(10.5, Weight::medium); }
}  // namespace

RowLabelWidths measureRowLabels(const ResultRowCell& c) {
  RowLabelWidths w;
  // Highlighted ranges are drawn bolder, so the title is measured as drawn.
  const auto runs = highlightedRuns(c.title, c.titleHighlights, titleFont(c),
                                    systemFont(c.titleFontSize, Weight::semibold), QColor(), QColor());
  w.title = c.title.isEmpty() ? 0 : std::ceil(runsWidth(runs));
  w.shortcut = fittingTextWidth(shortcutFont(), c.shortcut);
  w.primaryAction = fittingTextWidth(primaryFont(), c.primaryActionText);
  w.cloud = fittingTextWidth(cloudFont(), "iCloud");
  w.inlineBadge = fittingTextWidth(badgeFont(), c.inlineBadge);
  return w;
}

bool primaryActionShown(const ResultRowCell& c) { return c.isRowSelected && !c.primaryActionText.isEmpty(); }

ResultRowLayout layoutResultRow(const ResultRowCell& c, double W, double H, const RowLabelWidths& lw) {
  ResultRowLayout L;
  const double S = c.iconSize;
  L.iconHost = {20, std::floor((H - S) / 2), S, S};
  if (c.usesSymbolBadge) {
    L.symbolBadge = {0, 0, S, S};
    L.symbolImage = {5, 5, S - 10, S - 10};
  } else {
    L.bitmap = {0, 0, S, S};
  }
  if (c.showRunningDot) {
    L.halo = {S - 7.5, -1.5, 9.5, 9.5};
    L.dot = {1.5, 1.5, 6.5, 6.5};
  }
  double R = W - 20;
  const double y = std::floor((H - 16) / 2);
  if (c.hasShortcut) {
    const double w = std::max(lw.shortcut, 24.0);
    L.shortcut = {R - w, y, w, 16};
    R -= w + 10;
  }
  L.primaryActionVisible = primaryActionShown(c);
  if (L.primaryActionVisible) {
    const double w = lw.primaryAction;
    L.primaryAction = {R - w, y, w, 16};
    R -= w + 10;
  }
  if (c.hasCloudLabel) {
    const double w = std::max(lw.cloud, 38.0);
    L.cloud = {R - w, std::floor((H - 15) / 2), w, 15};
    R -= w + 8;
  }
  const double X = S + 33;
  const double A = std::max(R - X, 60.0);
  if (c.useSingleLine) {
    const double h = std::ceil(c.titleFontSize + 5.5);
    const double ty = std::floor((H - h) / 2);
    const double b = c.hasInlineBadge ? lw.inlineBadge + 8 : 0;
    const double r = (b > 0 ? b + 7 : 0) + (c.hasPinIcon ? 20 : 0);
    const double limit = (c.hasInlineSecondary && r + 132 < A) ? A - r - 52 : std::max(A - r, 40.0);
    const double t = std::min(limit, lw.title);
    L.title = {X, ty, t, h};
    double x = X + t;
    if (c.hasPinIcon) {
      L.pin = {x + 6, std::floor((H - 13) / 2), 13, 13};
      x += 19;
    }
    if (c.hasInlineBadge) {
      L.badge = {x + 7, std::floor((H - 18) / 2), b, 18};
      L.badgeLabel = {0, 2, b, 14};
      x += 7 + b;
    }
    if (c.hasInlineSecondary) {
      x += 8;
      const double w = R - x;
      L.secondaryVisible = w >= 32;
      if (L.secondaryVisible) L.secondary = {x, std::floor((H - 17) / 2) - 0.5, w, 17};
    }
  } else {
    const double m = std::floor((H - 36) / 2);
    const double t = std::min(std::max(A - (c.hasPinIcon ? 20 : 0), 40.0), lw.title);
    L.title = {X, m + 17, t, 19};
    if (c.hasPinIcon) L.pin = {X + t + 6, m + 20, 13, 13};
    L.subtitle = {X, m, A, 15};
  }
  return L;
}

QString shownSubtitle(const ResultRowCell& c, double rowWidth, double rowHeight) {
  const double width = layoutResultRow(c, rowWidth, rowHeight, measureRowLabels(c)).subtitle.w;
  const QFont font = systemFont(c.subtitleFontSize);
  QString text = c.subtitle;
  if (c.subtitleIsList && fittingTextWidth(font, text) > width) {
    const QString separator = QString::fromUtf8(" · ");
    QString kept;
    for (const QString& part : c.subtitle.split(separator)) {
      const QString longer = kept.isEmpty() ? part : kept + separator + part;
      if (fittingTextWidth(font, longer) > width) break;
      kept = longer;
    }
    if (!kept.isEmpty()) text = kept;
  }
  QString out;
  for (const auto& r : shownRuns({{text, font, Qt::black}}, width, Truncation::middle)) out += r.text;
  return out;
}

CalcHeroLayout layoutCalcHero(double W, bool hasSwatch, double pillTextWidth, double resultFitting) {
  CalcHeroLayout L;
  const double cw = std::max(W - 28, 180.0);
  const double ch = 66;
  L.card = {14, 5, cw, ch};
  if (hasSwatch) {
    L.swatch = {16, std::floor((ch - 34) / 2), 34, 34};
    L.textStart = 62;
  }
  const double x = L.textStart;
  const double p = pillTextWidth + 10;
  L.pill = {cw - p - 14, std::floor((ch - 22) / 2), p, 22};
  const double n = std::min(std::max(resultFitting, 70.0), std::max((cw - x - p - 44) * 0.54, 90.0));
  L.result = {L.pill.x - n - 12, std::floor((ch - 28) / 2), n, 28};
  const double textW = std::max(L.result.x - x - 14, 80.0);
  L.expression = {x, 36, textW, 20};
  L.hint = {x, 12, textW, 15};
  return L;
}

// ---- highlighted text -------------------------------------------------------------

QColor highlightColor(bool dark) {
  return dark ? QColor::fromRgbF(0.44f, 0.74f, 1.0f) : QColor::fromRgbF(0.0f, 0.38f, 0.88f);
}

std::vector<TextRun> highlightedRuns(const QString& text, const std::vector<TextRange>& ranges, const QFont& font,
                                     const QFont& boldFont, const QColor& color, const QColor& highlight) {
  std::vector<bool> marked(static_cast<std::size_t>(text.size()), false);
  for (const auto& r : ranges) {
    if (r.start < 0 || r.length < 0 || qsizetype(r.start) + r.length > text.size()) continue;
    for (int i = r.start; i < r.start + r.length; ++i) marked[static_cast<std::size_t>(i)] = true;
  }
  std::vector<TextRun> runs;
  qsizetype i = 0;
  while (i < text.size()) {
    const bool m = marked[static_cast<std::size_t>(i)];
    qsizetype j = i;
    while (j < text.size() && marked[static_cast<std::size_t>(j)] == m) ++j;
    runs.push_back({text.mid(i, j - i), m ? boldFont : font, m ? highlight : color});
    i = j;
  }
  return runs;
}

// ---- model -----------------------------------------------------------------------

void ResultListModel::setRows(std::vector<ResultRowItem> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

void ResultListModel::setCellSelected(int row, bool selected) {
  if (row < 0 || row >= int(rows_.size())) return;
  auto& item = rows_[static_cast<std::size_t>(row)];
  if (item.type != ResultRowItem::Type::hit || item.cell.isRowSelected == selected) return;
  item.cell.isRowSelected = selected;
  const QModelIndex i = index(row);
  Q_EMIT dataChanged(i, i);
}

int ResultListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const auto& item = rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::DisplayRole) {
    switch (item.type) {
      case ResultRowItem::Type::sectionHeader: return item.headerTitle;
      case ResultRowItem::Type::hit: return item.cell.title;
      case ResultRowItem::Type::calcHero: return item.hero.result;
    }
  }
  if (role == Qt::SizeHintRole) return QSize(100, static_cast<int>(std::lround(item.height)));
  return {};
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return Qt::NoItemFlags;
  const auto& item = rows_[static_cast<std::size_t>(index.row())];
  if (item.type == ResultRowItem::Type::sectionHeader) return Qt::ItemIsEnabled;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (fileForRow && fileForRow(index.row())) f |= Qt::ItemIsDragEnabled;
  return f;
}

QStringList ResultListModel::mimeTypes() const { return {"text/uri-list"}; }

QMimeData* ResultListModel::mimeData(const QModelIndexList& indexes) const {
  QList<QUrl> urls;
  for (const auto& i : indexes)
    if (fileForRow)
      if (auto f = fileForRow(i.row()))
        urls.push_back(QUrl::fromEncoded(QByteArray::fromStdString(platform::fileUrlOfPath(*f)), QUrl::StrictMode));
  if (urls.isEmpty()) return nullptr;
  auto* m = new QMimeData;
  m->setUrls(urls);
  return m;
}

// ---- delegate ----------------------------------------------------------------------

QSize ResultRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QSize s = index.data(Qt::SizeHintRole).toSize();
  return QSize(option.rect.width(), s.height());
}

void ResultRowDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  auto* model = static_cast<const ResultListModel*>(index.model());
  if (index.row() >= int(model->rows().size())) return;
  const auto& item = model->rows()[static_cast<std::size_t>(index.row())];
  const bool dark = isDarkAppearance(option.widget);
  const SystemColors c = SystemColors::forAppearance(dark);
  const QRectF r = QRectF(option.rect);
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  p->setRenderHint(QPainter::TextAntialiasing);
  switch (item.type) {
    case ResultRowItem::Type::sectionHeader: paintHeader(*p, r, item.headerTitle, c); break;
    case ResultRowItem::Type::hit:
      if (option.state & QStyle::State_Selected) paintSelectionPlate(*p, r, dark, c);
      paintHit(*p, r, item.cell, dark, c);
      break;
    case ResultRowItem::Type::calcHero:
      if (option.state & QStyle::State_Selected) paintSelectionPlate(*p, r, dark, c);
      paintHero(*p, r, item.hero, dark, c);
      break;
  }
  p->restore();
}

namespace {
// A frame of the row, in the painter's coordinates.
QRectF inRow(const QRectF& row, const Frame& f) { return flipped(f, row.height()).translated(row.topLeft()); }
QRectF inParent(const QRectF& parent, const Frame& f) {
  return flipped(f, parent.height()).translated(parent.topLeft());
}
}  // namespace

void ResultRowDelegate::paintHeader(QPainter& p, const QRectF& r, const QString& title, const SystemColors& c) {
  const Frame f{20, 3, std::max(r.width() - 40, 80.0), 15};
  paintRuns(p, inRow(r, f), {{title, systemFont(11, Weight::semibold), c.tertiaryLabel}},
            Qt::AlignLeft | Qt::AlignVCenter, Truncation::tail);
}

void ResultRowDelegate::paintHit(QPainter& p, const QRectF& r, const ResultRowCell& cell, bool dark,
                                 const SystemColors& c) {
  const ResultRowLayout L = layoutResultRow(cell, r.width(), r.height(), measureRowLabels(cell));
  const QRectF host = inRow(r, L.iconHost);
  if (cell.usesSymbolBadge) {
    const QRectF badge = inParent(host, L.symbolBadge);
    const QColor bg = cell.symbolTint ? withAlpha(*cell.symbolTint, dark ? 0.18 : 0.11)
                                      : withAlpha(c.label, dark ? 0.09 : 0.055);
    const QColor tint = cell.symbolTint ? *cell.symbolTint : cell.isRowSelected ? c.label : c.secondaryLabel;
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(badge, cell.iconSize * 0.25, cell.iconSize * 0.25);
    paintSymbol(p, cell.symbolName, inParent(badge, L.symbolImage), tint);
  } else if (!cell.bitmap.isNull()) {
    const QRectF b = inParent(host, L.bitmap);
    const QPixmap pm = cell.bitmap.pixmap(QSize(int(b.width()), int(b.height())), p.device()->devicePixelRatioF());
    if (cell.isClipboardThumb) {
      p.save();
      QPainterPath clip;
      clip.addRoundedRect(b, 6, 6);
      p.setClipPath(clip);
      p.drawPixmap(b, pm, QRectF(pm.rect()));
      p.restore();
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(withAlpha(c.label, 0.14), 0.5));
      p.drawRoundedRect(b, 6, 6);
    } else {
      p.drawPixmap(b, pm, QRectF(pm.rect()));
    }
  }
  if (cell.showRunningDot) {
    const QRectF halo = inParent(host, L.halo);
    p.setPen(Qt::NoPen);
    p.setBrush(dark ? QColor::fromRgbF(0.14f, 0.15f, 0.18f, 0.96f) : QColor::fromRgbF(1, 1, 1, 0.96f));
    p.drawEllipse(halo);
    p.setBrush(c.green);
    p.drawEllipse(inParent(halo, L.dot));
  }
  const QFont tf = systemFont(cell.titleFontSize, Weight::medium);
  const QColor hl = highlightColor(dark);
  paintRuns(p, inRow(r, L.title),
            highlightedRuns(cell.title, cell.titleHighlights, tf, systemFont(cell.titleFontSize, Weight::semibold),
                            c.label, hl),
            Qt::AlignLeft | Qt::AlignVCenter, Truncation::tail);
  if (cell.hasPinIcon) paintSymbol(p, "pin.fill", inRow(r, L.pin), c.secondaryLabel);
  if (cell.useSingleLine) {
    if (cell.hasInlineBadge) {
      const QRectF badge = inRow(r, L.badge);
      p.setPen(Qt::NoPen);
      p.setBrush(withAlpha(c.label, dark ? 0.10 : 0.06));
      p.drawRoundedRect(badge, 4.5, 4.5);
      paintRuns(p, inParent(badge, L.badgeLabel), {{cell.inlineBadge, badgeFont(), c.secondaryLabel}},
                Qt::AlignCenter, Truncation::tail);
    }
    if (cell.hasInlineSecondary && L.secondaryVisible)
      paintRuns(p, inRow(r, L.secondary), {{cell.inlineSecondary, systemFont(cell.secondaryFontSize), c.tertiaryLabel}},
                Qt::AlignLeft | Qt::AlignVCenter, Truncation::tail);
  } else if (cell.subtitleShown) {
    const QRectF sr = inRow(r, L.subtitle);
    const QFont sf = systemFont(cell.subtitleFontSize);
    auto runs = highlightedRuns(cell.subtitle, cell.subtitleHighlights, sf,
                                systemFont(cell.subtitleFontSize, Weight::semibold), c.secondaryLabel, hl);
    // Highlights survive while the whole subtitle fits; a long one is shortened.
    if (runsWidth(runs) > sr.width()) runs = {{shownSubtitle(cell, r.width(), r.height()), sf, c.secondaryLabel}};
    paintRuns(p, sr, runs, Qt::AlignLeft | Qt::AlignVCenter, Truncation::middle);
  }
  if (cell.hasCloudLabel)
    paintRuns(p, inRow(r, L.cloud), {{"iCloud", cloudFont(), c.tertiaryLabel}}, Qt::AlignRight | Qt::AlignVCenter,
              Truncation::clip);
  if (L.primaryActionVisible)
    paintRuns(p, inRow(r, L.primaryAction), {{cell.primaryActionText, primaryFont(), withAlpha(c.accent, 0.92)}},
              Qt::AlignRight | Qt::AlignVCenter, Truncation::clip);
  if (cell.hasShortcut)
    paintRuns(p, inRow(r, L.shortcut),
              {{cell.shortcut, shortcutFont(), cell.isRowSelected ? withAlpha(c.accent, 0.88) : c.tertiaryLabel}},
              Qt::AlignRight | Qt::AlignVCenter, Truncation::clip);
}

void ResultRowDelegate::paintHero(QPainter& p, const QRectF& r, const CalcHeroContent& hero, bool dark,
                                  const SystemColors& c) {
  const QFont resultFont = systemFont(22, Weight::semibold);
  const QFont pillFont = systemFont(11, Weight::medium);
  const CalcHeroLayout L = layoutCalcHero(r.width(), hero.swatch.has_value(), fittingTextWidth(pillFont, hero.pillText),
                                          fittingTextWidth(resultFont, hero.result));
  const QRectF card = inRow(r, L.card);
  p.setBrush(dark ? QColor::fromRgbF(1, 1, 1, 0.055f) : QColor::fromRgbF(1, 1, 1, 0.68f));
  p.setPen(QPen(dark ? QColor::fromRgbF(1, 1, 1, 0.09f) : QColor::fromRgbF(0, 0, 0, 0.075f), 0.75));
  p.drawRoundedRect(card.adjusted(0.375, 0.375, -0.375, -0.375), 11, 11);
  if (hero.swatch) {
    p.setBrush(*hero.swatch);
    p.setPen(QPen(withAlpha(c.label, 0.14), 0.75));
    p.drawRoundedRect(inParent(card, L.swatch), 8.5, 8.5);
  }
  const QRectF pill = inParent(card, L.pill);
  const PillColors pc = pillColors(c.accent, dark, c);
  p.setBrush(pc.fill);
  p.setPen(QPen(pc.border, 0.6));
  p.drawRoundedRect(pill.adjusted(0.3, 0.3, -0.3, -0.3), pill.height() / 2, pill.height() / 2);
  paintRuns(p, pill, {{hero.pillText, pillFont, pc.text}}, Qt::AlignCenter, Truncation::tail);
  paintRuns(p, inParent(card, L.result), {{hero.result, resultFont, c.label}}, Qt::AlignRight | Qt::AlignVCenter,
            Truncation::head);
  paintRuns(p, inParent(card, L.expression), {{hero.expression, systemFont(15, Weight::medium), c.label}},
            Qt::AlignLeft | Qt::AlignVCenter, Truncation::tail);
  paintRuns(p, inParent(card, L.hint), {{hero.hint, systemFont(11), c.secondaryLabel}},
            Qt::AlignLeft | Qt::AlignVCenter, Truncation::tail);
}

// ---- table --------------------------------------------------------------------------

ResultTableView::ResultTableView(QWidget* parent) : QListView(parent), model_(new ResultListModel(this)) {
  setModel(model_);
  setItemDelegate(new ResultRowDelegate(this));
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setFocusPolicy(Qt::NoFocus);
  setUniformItemSizes(false);
  setMouseTracking(true);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  setAttribute(Qt::WA_TranslucentBackground);
  viewport()->setAutoFillBackground(false);
  setStyleSheet("QListView { background: transparent; border: none; }");
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (onSelectionChanged) onSelectionChanged(selectedRow());
  });
}

int ResultTableView::selectedRow() const {
  const auto rows = selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.first().row();
}

void ResultTableView::selectRow(int row) {
  if (row < 0 || row >= model_->rowCount()) {
    selectionModel()->clearSelection();
    return;
  }
  selectionModel()->select(model_->index(row), QItemSelectionModel::ClearAndSelect);
}

void ResultTableView::scrollRowVisible(int row) {
  if (row >= 0 && row < model_->rowCount()) scrollTo(model_->index(row), QAbstractItemView::EnsureVisible);
}

void ResultTableView::mouseDoubleClickEvent(QMouseEvent* e) {
  const QModelIndex i = indexAt(e->position().toPoint());
  if (onDoubleClicked) onDoubleClicked(i.isValid() ? i.row() : -1);
}

void ResultTableView::startDrag(Qt::DropActions) {
  const QModelIndexList rows = selectionModel()->selectedRows();
  if (rows.isEmpty()) return;
  QMimeData* data = model_->mimeData(rows);
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  if (onDragBegan) onDragBegan();
  const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::LinkAction | Qt::MoveAction, Qt::CopyAction);
  if (onDragEnded) onDragEnded(result != Qt::IgnoreAction);
}

}  // namespace tessarin
