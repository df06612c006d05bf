#pragma once
// The parts of the application delegate that later features supply: the
// launcher panel, the status menu, settings application, the window
// switcher glue, source rescans, onboarding, the move offer and the URL
// scheme. Each part gets the delegate at construction and acts on its state.
// The defaults here keep the program running without them: a status item
// with the basic entries and nothing else.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tessarin/values.h"

namespace tessarin {

class AppDelegate;

class LauncherPart {
 public:
  virtual ~LauncherPart() = default;
  virtual void loadScreenPositions() = 0;
  virtual void buildPanel() = 0;
  virtual void setupActionExecutor() = 0;
  virtual void showPanel(bool keepAutoPasteTarget) = 0;
  virtual void hidePanel() = 0;
  virtual bool isPanelVisible() const = 0;
  virtual void toggleScopePanel(SearchScope scope) = 0;
  // Called by AppDelegate::runQuery before each submission.
  virtual void queryWillRun() {}
  // A text the footer shows in place of its usual left text until the panel
  // next hides.
  virtual void showFooterNotice(const std::string& text) { (void)text; }
  // Engine callbacks, already on the main thread.
  virtual void onResults(const SearchResultBatch& batch) = 0;
  virtual void onIndexStatus(const IndexStatus& status) = 0;
};

class StatusMenuPart {
 public:
  virtual ~StatusMenuPart() = default;
  virtual void setupStatusMenu() = 0;
  virtual void refreshStatusItem() = 0;
  virtual void refreshClipboardMenuItem() = 0;
  virtual void refreshSwitcherMenu() = 0;
  virtual void refreshMouseMenu() = 0;
  virtual void refreshIndexMenu() = 0;
  virtual void refreshDiagnosticsMenuItems() = 0;
};

class SettingsPart {
 public:
  virtual ~SettingsPart() = default;
  virtual void setupSnippetAutoExpander() = 0;
  virtual void applyMouseScrollSettings() = 0;
  virtual void applySnippetAutoExpandSettings() = 0;
};

class WindowSwitcherPart {
 public:
  virtual ~WindowSwitcherPart() = default;
  virtual void setupWindowSwitcher() = 0;
  virtual void applyWindowSwitcherSettings() = 0;
};

class SourcesPart {
 public:
  virtual ~SourcesPart() = default;
  virtual void rescanSources() = 0;
  virtual void workspaceAppsChanged() = 0;
};

class OnboardingPart {
 public:
  virtual ~OnboardingPart() = default;
  virtual void runOnboarding(std::uint32_t startStep) = 0;
};

class MoveOfferPart {
 public:
  virtual ~MoveOfferPart() = default;
  // True when a move and relaunch has started.
  virtual bool offerMoveToApplicationsIfNeeded() = 0;
};

class UrlSchemePart {
 public:
  virtual ~UrlSchemePart() = default;
  virtual void openUrl(const std::string& url) = 0;
};

struct ControllerPartFactories {
  std::function<std::unique_ptr<LauncherPart>(AppDelegate&)> launcher;
  std::function<std::unique_ptr<StatusMenuPart>(AppDelegate&)> statusMenu;
  std::function<std::unique_ptr<SettingsPart>(AppDelegate&)> settings;
  std::function<std::unique_ptr<WindowSwitcherPart>(AppDelegate&)> windowSwitcher;
  std::function<std::unique_ptr<SourcesPart>(AppDelegate&)> sources;
  std::function<std::unique_ptr<OnboardingPart>(AppDelegate&)> onboarding;
  std::function<std::unique_ptr<MoveOfferPart>(AppDelegate&)> moveOffer;
  std::function<std::unique_ptr<UrlSchemePart>(AppDelegate&)> urlScheme;
};

// The stand-ins used until the features arrive; the status menu one shows
// the status item with "Show Tessarin" and "Quit Tessarin".
ControllerPartFactories defaultControllerParts();

}  // namespace tessarin
