#pragma once
// The look every front-end window shares: appearance mode, glass opacity and
// three display switches of the launcher. One instance for the process.
#include <QMessageBox>
#include <QObject>
#include <QPalette>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace tessarin {

enum class AppearanceMode { system, light, dark };
enum class ThemePreset { liquidGlass, proDark, swissLight, obsidianHud };
enum class AppearanceName { dark, light };

const char* themePresetText(ThemePreset p);
std::optional<ThemePreset> themePresetFromText(std::string_view text);

// The settings the theme reads, as the engine's settings record holds them.
struct ThemeSettings {
  std::string appearanceMode;
  std::uint32_t glassOpacity = 72;  // percent
  bool showScopeBar = true;
  bool showCalcHeroCard = true;
  bool showKeycapFooter = false;
  std::string themePreset;
};

class ThemeManager final : public QObject {
  Q_OBJECT
 public:
  struct Resolved {
    bool isDark = false;
    double glassOpacity = 0.72;
  };

  static ThemeManager& shared();
  ThemeManager() = default;

  void apply(const ThemeSettings& s);
  // Any settings record with the fields of ThemeSettings (the engine's
  // UserPreferences): keeps this module free of the engine's types.
  template <class Prefs>
  void apply(const Prefs& p) {
    apply(ThemeSettings{p.appearanceMode, p.glassOpacity, p.showScopeBar, p.showCalcHeroCard, p.showKeycapFooter,
                        p.themePreset});
  }

  Resolved resolve(std::optional<AppearanceName> bestMatch) const;
  // A view's effective appearance: its window's own appearance when set,
  // else that of the window it belongs to (a dialog's parent), else the
  // system's.
  Resolved resolve(const QWidget* view) const;
  // Whether that appearance is dark; the same for every theme instance.
  static bool isDark(const QWidget* view);
  static std::optional<AppearanceName> bestMatch(const QPalette& palette);

  // Sets a window's own appearance from appearanceMode (system: none).
  void applyAppearance(QWidget* window) const;
  // A dialog of its own window takes the appearance of the window it
  // belongs to: its palette does not follow by itself.
  static void copyAppearance(QWidget* dialog, const QWidget* owner);

  ThemePreset preset = ThemePreset::liquidGlass;
  AppearanceMode appearanceMode = AppearanceMode::system;
  double glassOpacity = 0.72;
  bool showSectionHeaders = true;
  bool showCalcHeroCard = true;
  bool showKeycapFooter = false;

 Q_SIGNALS:
  void themeDidChange();
};

QPalette lightPalette();
QPalette darkPalette();

// A message box in the program's appearance: that of the window it belongs
// to (window-modal), or the theme's when it belongs to none.
QMessageBox* makeAlertBox(QMessageBox::Icon icon, const QString& title, const QString& message, QWidget* owner,
                          const ThemeManager* theme = nullptr);

}  // namespace tessarin
