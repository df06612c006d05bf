#pragma once
// The first-run guide: a small window with three steps — language and hot
// key, local file search, windows and mouse. Every move through it is saved
// at once, and only the guide's own fields (onboarding_version,
// onboarding_step, app_language) are written into the settings as they are
// then, so a restart resumes at the same step and nothing changed meanwhile
// is undone.
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/base/index_state.h"
#include "tessarin/engine_accessor.h"
#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/values.h"

class QWidget;

namespace tessarin {

class L10n;
class RunningSettings;
class ThemeManager;

// ---- the guide's pure parts ---------------------------------------------------------

inline constexpr int kOnboardingWidth = 540;
inline constexpr int kOnboardingBaseHeight = 410;
inline constexpr int kOnboardingExpandedHeight = 490;  // step 0 with the shortcut guide shown

// The stored step as a start step: 0...2.
int clampOnboardingStep(std::uint32_t step);
int onboardingWindowHeight(int step, bool guideExpanded);
// The language pop-up: 0 "System Default", 1 "简体中文", 2 "English".
int onboardingLanguageIndex(const std::string& appLanguage);
std::string onboardingLanguageSetting(int index);
// The shortcut badge: its text's width plus 7, at least 64.
int onboardingBadgeWidth(double textWidth);

// The status row of steps 1 and 2.
struct PermissionRow {
  std::string symbol;
  bool granted = false;  // green; otherwise the secondary text colour
  std::string text;
};
// Step 1: the engine's answer whether every indexed folder can be read, and
// the folders of the root set that cannot be (each named with why).
PermissionRow fileAccessRow(bool granted, bool english, const std::vector<FolderProblem>& problems = {},
                            const std::string& home = {});
// Step 2: the input access window features need, naming what is missing.
PermissionRow inputAccessRow(const platform::CapabilityReport& report, bool english);
// Step 0's sentence on the key that opens the panel: the key in force
// (another when the configured one is unavailable), or, with none, how the
// panel opens instead (the status area's icon, else running tessarin again).
std::string summonKeySentence(const std::optional<std::string>& keyInForce, const std::string& configured,
                              bool statusAreaAvailable, bool english);
// Step 0's guide to freeing Super+Space, and the toggle that shows it.
std::string superSpaceGuideText(bool english);
std::string superSpaceToggleTitle(bool expanded, bool english);

// ---- the window ------------------------------------------------------------------------

struct OnboardingControllerDeps {
  platform::MainDispatcher& dispatcher;  // the permission poll
  L10n& l10n;
  ThemeManager& theme;
  EngineAccessor engine;
  const platform::Capabilities* capabilities;  // none: no input access
  RunningSettings& settings;                    // every save goes through its change()
  std::string homeFolder{};                     // "~" of the indexed folders, as the engine reads them
  std::function<void()> onCompleted{};         // finished or skipped; once
  // The main hot key in force (key code, modifiers), none when no key could
  // be had; unset: the configured key is taken as in force.
  std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>()> summonKey{};
  std::function<bool()> statusAreaAvailable{};  // unset: none
};

class OnboardingWindowController {
 public:
  // Builds the window hidden, at the step (clamped).
  OnboardingWindowController(OnboardingControllerDeps deps, std::uint32_t startStep);
  ~OnboardingWindowController();
  OnboardingWindowController(const OnboardingWindowController&) = delete;
  OnboardingWindowController& operator=(const OnboardingWindowController&) = delete;

  // In the theme's appearance, shown, active and in front.
  void present();
  // Moves to the step (clamped) without saving: the guide run again.
  void showStep(std::uint32_t step);

  // The controls.
  void goNext();   // Continue; Get Started on the last step
  void goBack();
  void finish();   // Skip, Get Started
  void chooseLanguage(int index);
  void toggleGuide();
  // Closes the window as its close button does.
  void close();

  int currentStep() const { return step_; }
  bool didFinish() const { return didFinish_; }
  bool guideExpanded() const { return guideExpanded_; }
  bool isPolling() const;
  bool isOpen() const;
  QWidget* window() const;
  // The texts on screen (tests).
  QString titleText() const;
  QString subtitleText() const;
  QString primaryButtonText() const;
  QString permissionText() const;  // the status row of steps 1 and 2
  QString shortcutBadgeText() const;  // step 0's key

 private:
  struct Views;
  void buildWindow();
  void renderStep();
  void buildLanguagePage();
  void buildStatusPage();
  void layoutChrome();
  void resizeForStep();
  // Step 0's sentence for the key in force now.
  std::string summonSentence() const;
  std::optional<std::string> summonKeyText() const;
  void startPermissionPolling();
  void refreshPermissionRows();
  void windowClosed();
  void save(const std::function<void(UserPreferences&)>& edit);
  // The folders the file step names: the settings as they are now, with the
  // roots the engine left out of the file when the guide opened.
  std::optional<UserPreferences> listedSettings() const;

  OnboardingControllerDeps d_;
  // The guide's first save writes the roots in use alone: the roots left
  // out are kept here so that the file step still names them.
  std::vector<RefusedRoot> leftOut_;
  int step_ = 0;
  bool didFinish_ = false;
  bool guideExpanded_ = false;
  std::unique_ptr<platform::Timer> poll_;
  std::unique_ptr<Views> v_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
