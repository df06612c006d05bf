#pragma once
// The header row that opens a card: its section title and a flexible space;
// the caller adds what stands at the right end.
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "tessarin/preferences/page_host.h"

namespace tessarin {

inline QHBoxLayout* addCardHeader(PrefPageHost& host, const CardAndStack& card, const QString& title) {
  auto* header = new QHBoxLayout;
  header->setSpacing(8);
  header->addWidget(host.makeSectionTitle(title), 0, Qt::AlignVCenter);
  header->addStretch(1);
  card.stack->addLayout(header);
  return header;
}

}  // namespace tessarin
