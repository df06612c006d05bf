#pragma once
// Small pieces the General and Appearance pages put in their cards: rows,
// text columns, flexible spaces, separators and secondary texts.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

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

// A text in the secondary colour, wrapping; coloured again by `recolor`.
inline QLabel* secondaryText(const QString& text, double points = 11.5) {
  auto* l = new QLabel(text);
  l->setFont(systemFont(points));
  l->setWordWrap(true);
  l->setProperty("kvSecondary", true);
  return l;
}

// Gives every secondary text below `root` the secondary colour of the
// root's appearance (texts with their own colour keep it).
inline void recolorSecondaryTexts(QWidget* root) {
  if (!root) return;
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(root));
  for (QLabel* l : root->findChildren<QLabel*>()) {
    if (!l->property("kvSecondary").toBool()) continue;
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, c.secondaryLabel);
    l->setPalette(p);
  }
}

// A title with an optional secondary text under it, 2 pt apart.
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
