#pragma once
// Small pieces the General and Appearance pages put in their cards: rows,
// text columns, flexible spaces, separators and secondary texts.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "pref_labels.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/segmented_control.h"
#include "tessarin/views/style.h"

namespace tessarin::page_parts {

// A row: a horizontal stack, vertically centred.
inline QHBoxLayout* row(int spacing) {
  auto* r = new QHBoxLayout;
  r->setContentsMargins(0, 0, 0, 0);
  r->setSpacing(spacing);
  r->setAlignment(Qt::AlignVCenter);
  return r;
}

// Takes all free width of a row.
inline void flexibleSpace(QHBoxLayout* r) { r->addStretch(1); }

// A one-line text in the secondary colour of its appearance; it gives up
// width to the controls beside it.
inline QLabel* secondaryText(const QString& text, double points = 11.5) {
  auto* l = new ToneLabel(text, systemFont(points), ToneLabel::secondary);
  l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  return l;
}

// A hairline across a card.
inline QWidget* separator() {
  auto* s = new SeparatorView;
  s->setFixedHeight(1);
  return s;
}

// A title with an optional secondary text under it, 2 pt apart; added to a
// row with stretch, it is the row's flexible space.
inline QVBoxLayout* textColumn(QLabel* title, QWidget* subtitle) {
  auto* col = new QVBoxLayout;
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  col->addWidget(title, 0, Qt::AlignLeft);
  if (subtitle) col->addWidget(subtitle);
  return col;
}

// A segmented control as wide as its labels need.
inline SegmentedControl* segmented(std::vector<QString> labels) {
  double widest = 0;
  for (const auto& l : labels) widest = std::max(widest, fittingTextWidth(systemFont(11, Weight::medium), l));
  const int n = static_cast<int>(labels.size());
  auto* s = new SegmentedControl(std::move(labels));
  s->setFixedSize(static_cast<int>(n * (widest + 22)), 24);
  return s;
}

}  // namespace tessarin::page_parts
