#include "tessarin/shell/app_url_route.h"

#include <QUrl>
#include <QUrlQuery>

namespace tessarin {

std::optional<AppURLRoute> AppURLRoute::parse(std::string_view text) {
  if (text.empty() || text.size() > kMaxAppUrlBytes) return std::nullopt;
  const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())), QUrl::TolerantMode);
  if (!url.isValid() || url.scheme().toLower() != "tessarin") return std::nullopt;
  const QString host = url.host().toLower();
  if (host != "open" && host != "settings" && host != "preferences") return std::nullopt;
  QString page = "general";
  if (url.hasQuery()) {
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded)) {
      if (name.toLower() != "page") continue;
      // The first item named so decides, even without a value.
      const QString trimmed = value.trimmed().toLower();
      if (!trimmed.isEmpty()) page = trimmed;
      break;
    }
  }
  return AppURLRoute{page.toStdString()};
}

int preferencesPageForName(std::string_view name) {
  struct Entry {
    std::string_view name;
    int page;
  };
  static constexpr Entry kPages[] = {
      {"appearance", kPageAppearance}, {"windows", kPageWindowsAndMouse}, {"mouse", kPageWindowsAndMouse},
      {"switcher", kPageWindowsAndMouse}, {"tiling", kPageWindowsAndMouse}, {"indexing", kPageFileSearch},
      {"files", kPageFileSearch},          {"extensions", kPageExtensions},   {"clipboard", kPageExtensions},
      {"snippets", kPageExtensions},       {"about", kPageAbout},
  };
  for (const auto& e : kPages)
    if (e.name == name) return e.page;
  return kPageGeneral;
}

}  // namespace tessarin
