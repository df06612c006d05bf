#pragma once
// What the launcher shows for a batch of hits: the display rows with their
// section headers, each row's cell contents, the calculator hero row, the
// footer's texts and hints and the diagnostics line. Pure functions.
#include <QColor>
#include <QIcon>
#include <QLocale>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/values.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/result_rows.h"

namespace tessarin::launcher {

struct DisplayRow {
  enum class Kind { sectionHeader, hit };
  Kind kind = Kind::hit;
  std::string title;  // sectionHeader
  int hitIndex = 0;   // hit
  static DisplayRow header(std::string t) { return {Kind::sectionHeader, std::move(t), 0}; }
  static DisplayRow hit(int i) { return {Kind::hit, {}, i}; }
  friend bool operator==(const DisplayRow&, const DisplayRow&) = default;
};

std::string sectionTitle(HitKind kind, SearchScope scope, bool searchTextEmpty, bool english);

// Rebuilds the rows in place (keeping their storage) and the hit-to-row map.
void rebuildDisplayRows(const std::vector<SearchHit>& hits, SearchScope scope, bool searchTextEmpty, bool english,
                        bool showSectionHeaders, std::vector<DisplayRow>& rows, std::map<int, int>& hitToRow);

bool isCalculatorHero(const SearchHit& hit, bool showCalcHeroCard);
double displayRowHeight(const std::vector<DisplayRow>& rows, int row, const std::vector<SearchHit>& hits,
                        double rowHeight, bool showCalcHeroCard);

// ---- cells -----------------------------------------------------------------------

bool isSingleLineKind(HitKind kind);
bool isClipboardImage(const SearchHit& hit);

struct InlineTexts {
  std::string badge;
  std::string secondary;
  friend bool operator==(const InlineTexts&, const InlineTexts&) = default;
};
InlineTexts inlineRowTexts(const SearchHit& hit, bool english);

std::string primaryActionHint(const SearchHit& hit, bool english, bool autoPasteAvailable);
// The quick-select key shown on hit i: Ctrl+1 ... Ctrl+9, none from the tenth hit on.
std::string quickSelectShortcut(int hitIndex);

// Turns a hit's icon key into what the row draws: a symbol name or an image.
struct RowIcon {
  QString symbol;  // set for symbol icons
  QIcon image;     // otherwise
};
using IconResolver = std::function<RowIcon(const SearchHit&)>;

ResultRowCell configureHitCell(const SearchHit& hit, int hitIndex, bool selected, double rowHeight, bool english,
                               bool autoPasteAvailable, const IconResolver& icons);

// The first "#RRGGBB" in the target, then the title, then the query.
std::optional<QColor> heroSwatch(const SearchHit& hit, const std::string& searchText);
CalcHeroContent makeCalculatorHero(const SearchHit& hit, const std::string& searchText, bool english);
// The hero card's hint line: the subtitle, with the Tab hint unless the
// subtitle already gives one.
std::string calculatorHeroHint(const std::string& subtitle, bool english);

// The file a hit stands for, if any: what Reveal shows, what a drag carries
// out and what a preview renders.
std::optional<std::string> hitFile(const SearchHit& hit);

// What copying a hit copies, wherever it is asked for (Ctrl+Shift+C, the
// preview's Copy): a saved picture as the picture, a file whose path is not
// UTF-8 as a path (its link keeps the bytes), anything else as its text.
struct CopyRequest {
  std::string actionId, target;
};
CopyRequest copyRequest(const SearchHit& hit);

// ---- footer and diagnostics -----------------------------------------------------------

struct FooterContent {
  std::string left;
  std::vector<KeyHint> hints;
  friend bool operator==(const FooterContent&, const FooterContent&) = default;
};
FooterContent footerContent(const SearchHit* selected, std::size_t hitCount, SearchScope scope, bool searchTextEmpty,
                            bool english, bool splitPreviewEnabled, bool windowTabUseDock);

// The file scope's footer names the folders past the system's watch limit:
// changes there show only after the periodic rescan.
std::string withUnwatchedFolders(std::string left, std::uint32_t unwatched, bool english,
                                const QLocale& locale = QLocale());

std::string diagnosticsText(double lastWakeMs, std::uint32_t lastElapsedUs, std::uint32_t lastTotalMatched,
                            const RuntimeMetrics& metrics, const SearchHit* selected);
// Shorter forms of the same line, for a bar too narrow for it, in the order
// they are tried: without the score's key hint, then without the wake time,
// then without the memory figures. Whole fields go; the index and access
// figures and the score always stay.
std::vector<std::string> diagnosticsShorterTexts(double lastWakeMs, std::uint32_t lastElapsedUs,
                                                 std::uint32_t lastTotalMatched, const RuntimeMetrics& metrics,
                                                 const SearchHit* selected);

}  // namespace tessarin::launcher
