#include "tessarin/launcher/panel_geometry.h"

#include <QVariantList>
#include <algorithm>
#include <cmath>

namespace tessarin::launcher {

double rnd(double v) { return std::round(v); }  // std::round rounds halves away from zero

std::optional<ScreenGeometry> screenUnderMouse(const std::vector<ScreenGeometry>& screens, double mx, double my,
                                               std::optional<std::uint32_t> mainScreen) {
  for (const auto& s : screens) {
    const Frame& f = s.frame;
    if (mx >= f.x && mx < f.maxX() && my >= f.y && my < f.maxY()) return s;
  }
  if (mainScreen)
    for (const auto& s : screens)
      if (s.number == *mainScreen) return s;
  if (screens.empty()) return std::nullopt;
  return screens.front();
}

Frame panelFrameOnScreen(const ScreenGeometry& screen, const ScreenPositions& saved, double w, double h) {
  const Frame& V = screen.visible;
  if (auto it = saved.find(screen.number); it != saved.end()) {
    const double top = std::min(V.maxY() - 8, it->second.top);
    const double y = rnd(std::max(top, V.y + 8 + h) - h);
    const double x = rnd(std::max(V.x + 8, std::min(V.maxX() - w - 8, it->second.x)));
    return {x, y, w, h};
  }
  const double y = rnd(V.y + 0.78 * V.h) - h;
  const double x = rnd(V.x + (V.w - w) / 2);
  return {x, y, w, h};
}

double rowHeightForDensity(std::string_view density) {
  return density == "compact" ? 42 : density == "comfortable" ? 56 : 48;
}

PanelMetrics panelMetrics(const UserPreferences& prefs) {
  PanelMetrics m;
  m.preferredWidth = std::clamp(static_cast<double>(prefs.panelWidth), kMinPanelWidth, kMaxPanelWidth);
  m.maxVisibleRows = static_cast<int>(std::clamp<std::uint32_t>(prefs.panelMaxRows, kMinVisibleRows, kMaxVisibleRows));
  m.rowHeight = rowHeightForDensity(prefs.panelDensity);
  return m;
}

UserResize userResizeOutcome(double w, double h, bool rowsChanged, bool haveHits, bool splitPreview, bool bannerDue,
                             bool diagnostics, double rowHeight) {
  UserResize r;
  r.preferredWidth = splitPreview ? std::max(std::min(w - 360, 840.0), kMinPanelWidth)
                                  : std::max(std::min(w, kMaxPanelWidth), kMinPanelWidth);
  if (rowsChanged && haveHits && rowHeight > 0) {
    const double b = bannerDue ? 36 : 0, d = diagnostics ? 28 : 0;
    const int rows = static_cast<int>(rnd(std::max(h - 98 - b - d, 0.0) / rowHeight));
    r.maxVisibleRows = std::clamp(rows, kMinVisibleRows, kMaxVisibleRows);
  }
  return r;
}

std::uint32_t persistedPanelWidth(double preferredWidth) {
  if (!(preferredWidth >= kMinPanelWidth)) return static_cast<std::uint32_t>(kMinPanelWidth);
  return static_cast<std::uint32_t>(rnd(std::min(preferredWidth, kMaxPanelWidth)));
}

std::uint32_t persistedPanelRows(int maxVisibleRows) {
  return static_cast<std::uint32_t>(std::clamp(maxVisibleRows, kMinVisibleRows, kMaxVisibleRows));
}

QVariantMap encodeScreenPositions(const ScreenPositions& positions) {
  QVariantMap m;
  for (const auto& [number, p] : positions) m.insert(QString::number(number), QVariantList{p.x, p.top});
  return m;
}

namespace {

bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
    case QMetaType::Double: case QMetaType::Float:
      return true;
    case QMetaType::QString: {
      // The INI form of the store keeps numbers as text.
      bool ok = false;
      v.toString().toDouble(&ok);
      return ok;
    }
    default:
      return false;
  }
}

std::optional<std::uint32_t> screenNumberOf(const QString& key) {
  QString digits = key;
  bool negative = false;
  if (digits.startsWith('+') || digits.startsWith('-')) {
    negative = digits.startsWith('-');
    digits = digits.mid(1);
  }
  if (digits.isEmpty()) return std::nullopt;
  for (QChar c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  bool ok = false;
  const qulonglong v = digits.toULongLong(&ok);
  if (!ok || v > 0xffffffffULL) return std::nullopt;
  if (negative && v != 0) return std::nullopt;
  return static_cast<std::uint32_t>(v);
}

}  // namespace

std::optional<ScreenPositions> decodeScreenPositions(const QVariant& stored) {
  if (!stored.isValid() || stored.isNull()) return std::nullopt;
  const QVariantMap m = stored.toMap();
  if (m.isEmpty() && stored.typeId() != QMetaType::QVariantMap) return std::nullopt;
  for (auto it = m.begin(); it != m.end(); ++it) {
    if (it.value().typeId() != QMetaType::QVariantList && it.value().typeId() != QMetaType::QStringList)
      return std::nullopt;
    for (const QVariant& n : it.value().toList())
      if (!isNumber(n)) return std::nullopt;
  }
  ScreenPositions out;
  for (auto it = m.begin(); it != m.end(); ++it) {
    const auto number = screenNumberOf(it.key());
    const QVariantList list = it.value().toList();
    if (!number || list.size() != 2) continue;
    out[*number] = {list[0].toDouble(), list[1].toDouble()};
  }
  return out;
}

}  // namespace tessarin::launcher
