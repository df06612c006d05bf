#pragma once
// The shared building blocks of the settings pages, so that buttons, switch
// rows, cards, headings, fields and tables look and behave alike on every
// page. The window's builder methods (PrefPageHost) call these.
#include <QString>
#include <functional>
#include <optional>

#include "tessarin/preferences/page_host.h"
#include "tessarin/preferences/settings_tables.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QScrollBar;
class QVBoxLayout;
class QWidget;

class QAbstractButton;

namespace tessarin {

// Room on each side of a settings button's title, inside its border.
inline constexpr int kPrefButtonPadding = 12;
// A push button keeping its natural width, its title `kPrefButtonPadding`
// from each side; small unless `regular`.
QPushButton* buildButton(const QString& title, std::function<void()> onClick, bool regular);
// Keeps a button's title in the colour its appearance asks for, also after
// the appearance changes.
void followTitleColor(QAbstractButton* button, std::function<QColor(bool dark)> color);
// Title (13 medium) over subtitle (11.5, secondary), a spacer, the switch.
SwitchRow buildSwitchRow(const QString& title, const QString& subtitle, std::function<void(bool on)> onToggle);
// A grouped card with a vertical stack inset 16 at the sides and `padding` above and below.
CardAndStack buildCard(double spacing, double padding);
// 13 semibold, label colour.
QLabel* buildSectionTitle(const QString& text);
// The page document around the page's stack: 2 above, 28 at the sides, 24 below.
QWidget* buildPageDocument(QVBoxLayout* pageStack);
// Fixed width when given, else stretching; `onReturn` runs on Return.
QLineEdit* buildInputField(const QString& placeholder, std::optional<int> width, std::function<void()> onReturn);

// The scroll area around a settings table: it scrolls the table or hands
// the wheel to the page, as the page's router decides.
QScrollArea* makeTableScrollView();
// A scroll area that draws nothing of its own and scrolls only vertically;
// returns the area.
QScrollArea* plainVerticalScrollArea(QScrollArea* area);

// A thin bar without arrows in the appearance's colours; styles the bar
// alone, so the palette still reaches the scroll area's content.
void styleThinScrollBar(QScrollBar* bar, bool dark);

// A table well: header strip with the column titles, the scrolling table of
// `visibleRows` rows and the hidden empty-state label centred over it.
TableWell buildTableWell(PrefTable table, bool english, std::function<int()> rowCount,
                         std::function<QWidget*(int row)> makeCell);

}  // namespace tessarin
