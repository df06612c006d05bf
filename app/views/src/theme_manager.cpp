#include "tessarin/views/theme_manager.h"
#include "tessarin/views/wrapped_text.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QVariant>
#include <QWidget>
#include <algorithm>

namespace tessarin {
namespace {
constexpr const char* kAppearanceProperty = "tessarinAppearance";
}

const char* themePresetText(ThemePreset p) {
  switch (p) {
    case ThemePreset::liquidGlass: return "liquid_glass";
    case ThemePreset::proDark: return "pro_dark";
    case ThemePreset::swissLight: return "swiss_light";
    case ThemePreset::obsidianHud: return "obsidian_hud";
  }
  return "liquid_glass";
}

std::optional<ThemePreset> themePresetFromText(std::string_view t) {
  for (auto p : {ThemePreset::liquidGlass, ThemePreset::proDark, ThemePreset::swissLight, ThemePreset::obsidianHud})
    if (t == themePresetText(p)) return p;
  return std::nullopt;
}

ThemeManager& ThemeManager::shared() {
  static ThemeManager* instance = new ThemeManager();  // lives until exit
  return *instance;
}

void ThemeManager::apply(const ThemeSettings& s) {
  // There is one visual theme, whatever preset the settings name.
  preset = ThemePreset::liquidGlass;
  if (s.appearanceMode == "dark") appearanceMode = AppearanceMode::dark;
  else if (s.appearanceMode == "light") appearanceMode = AppearanceMode::light;
  else appearanceMode = AppearanceMode::system;
  glassOpacity = static_cast<double>(std::clamp<std::uint32_t>(s.glassOpacity, 40, 95)) / 100.0;
  showSectionHeaders = s.showScopeBar;
  showCalcHeroCard = s.showCalcHeroCard;
  showKeycapFooter = s.showKeycapFooter;
  Q_EMIT themeDidChange();
}

ThemeManager::Resolved ThemeManager::resolve(std::optional<AppearanceName> match) const {
  return Resolved{match && *match == AppearanceName::dark, glassOpacity};
}

std::optional<AppearanceName> ThemeManager::bestMatch(const QPalette& palette) {
  const QColor window = palette.color(QPalette::Active, QPalette::Window);
  if (!window.isValid()) return std::nullopt;
  return window.lightness() < 128 ? AppearanceName::dark : AppearanceName::light;
}

namespace {

std::optional<AppearanceName> effectiveAppearance(const QWidget* view) {
  // A window without an appearance of its own (a dialog) takes the one of
  // the window it belongs to.
  for (const QWidget* w = view ? view->window() : nullptr; w;
       w = w->parentWidget() ? w->parentWidget()->window() : nullptr) {
    const QVariant own = w->property(kAppearanceProperty);
    if (!own.isValid()) continue;
    const QString name = own.toString();
    if (name == "dark") return AppearanceName::dark;
    if (name == "light") return AppearanceName::light;
  }
  return ThemeManager::bestMatch(QGuiApplication::palette());
}

}  // namespace

ThemeManager::Resolved ThemeManager::resolve(const QWidget* view) const { return resolve(effectiveAppearance(view)); }

bool ThemeManager::isDark(const QWidget* view) { return effectiveAppearance(view) == AppearanceName::dark; }

void ThemeManager::applyAppearance(QWidget* window) const {
  if (!window) return;
  switch (appearanceMode) {
    case AppearanceMode::light:
      window->setProperty(kAppearanceProperty, "light");
      window->setPalette(lightPalette());
      break;
    case AppearanceMode::dark:
      window->setProperty(kAppearanceProperty, "dark");
      window->setPalette(darkPalette());
      break;
    case AppearanceMode::system:
      window->setProperty(kAppearanceProperty, QVariant());
      window->setPalette(QGuiApplication::palette());
      break;
  }
}

void ThemeManager::copyAppearance(QWidget* dialog, const QWidget* owner) {
  if (!dialog || !owner) return;
  const QWidget* w = owner->window();
  dialog->setProperty(kAppearanceProperty, w->property(kAppearanceProperty));
  dialog->setPalette(w->palette());
}

namespace {
// About as wide as a message box's lines of message run before they wrap.
constexpr double kAlertMessageLineWidth = 360;
}  // namespace

QMessageBox* makeAlertBox(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* owner,
                          const ThemeManager* theme) {
  auto* box = new QMessageBox(owner);
  box->setIcon(icon);
  box->setWindowTitle(QStringLiteral("Tessarin"));
  box->setText(title);
  // The box wraps its message where Qt's rules allow, inside a path or a
  // file name too: those are kept whole where they fit a line of the box.
  box->setInformativeText(withPathsKeptWhole(message, box->font(), kAlertMessageLineWidth));
  box->setTextFormat(Qt::PlainText);
  box->setAttribute(Qt::WA_DeleteOnClose);
  if (owner) {
    box->setWindowModality(Qt::WindowModal);
    ThemeManager::copyAppearance(box, owner);
  } else {
    (theme ? *theme : ThemeManager::shared()).applyAppearance(box);
  }
  return box;
}

namespace {

// Both appearances colour the same roles: one text colour for every label,
// white for selected text, and placeholders that stay readable on the base.
QPalette appearancePalette(QColor window, QColor text, QColor base, QColor button, QColor highlight,
                           QColor placeholder) {
  QPalette p;
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, button);
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, highlight);
  p.setColor(QPalette::HighlightedText, QColor(0xff, 0xff, 0xff));
  p.setColor(QPalette::PlaceholderText, placeholder);
  return p;
}

}  // namespace

QPalette lightPalette() {
  return appearancePalette(QColor(0xf5, 0xf5, 0xf7), QColor(0x1d, 0x1d, 0x1f), QColor(0xff, 0xff, 0xff),
                           QColor(0xec, 0xec, 0xee), QColor(0x3a, 0x7b, 0xd5), QColor(0x80, 0x80, 0x86));
}

QPalette darkPalette() {
  return appearancePalette(QColor(0x1e, 0x1e, 0x22), QColor(0xf2, 0xf2, 0xf5), QColor(0x16, 0x16, 0x1a),
                           QColor(0x2c, 0x2c, 0x32), QColor(0x4a, 0x86, 0xe8), QColor(0x8a, 0x8a, 0x90));
}

}  // namespace tessarin
