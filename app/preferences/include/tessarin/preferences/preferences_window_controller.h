#pragma once
// The settings window: a sidebar of the six pages, the heading and the page
// shown over the running settings, and the engine's lists. Made once
// by the shell and kept; closing it only hides it.
#include <QString>
#include <memory>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/preferences/page_host.h"
#include "tessarin/preferences/preferences_window.h"
#include "tessarin/preferences/settings_tables.h"
#include "tessarin/views/theme_manager.h"

class QLabel;

namespace tessarin {

namespace platform {
class DesktopAppIndex;
}

class PrefPageScrollView;
class SidebarNavItemView;

// A page's heading and sidebar entry.
struct PrefPageSpec {
  QString title, subtitle, symbol, sidebarTitle;
};
// The six, in the language asked.
std::vector<PrefPageSpec> prefPageSpecs(bool english);

class PreferencesWindowController final : public PreferencesWindowHost, public PrefPageHost {
 public:
  // The six pages.
  explicit PreferencesWindowController(PreferencesDeps deps);
  // Any pages (tests); at most six are shown.
  PreferencesWindowController(PreferencesDeps deps, std::vector<std::unique_ptr<PreferencesPage>> pages);
  ~PreferencesWindowController() override;

  // ---- PreferencesWindowHost ----
  void reloadAll() override;
  void selectPage(int page) override;
  void present() override;
  bool isVisible() const override;
  QWidget* window() const override;

  // ---- PrefPageHost ----
  UserPreferences& prefs() override;
  const std::vector<UserAliasRecord>& aliases() const override { return aliases_; }
  const std::vector<SnippetRecord>& snippets() const override { return snippets_; }
  const std::vector<WebBangRecord>& bangs() const override { return bangs_; }
  const PreferencesDeps& deps() const override { return deps_; }
  std::shared_ptr<SearchEngineProtocol> engine() const override;
  bool english() const override;
  bool savePrefs(SettingsSections changed) override;
  void replacePrefs(const UserPreferences& prefs) override;
  void scheduleListReload(bool snippets) override;
  void showInfoAlert(const QString& title, const QString& message) override;
  void confirmThen(const QString& title, const QString& message, std::function<void()> action) override;
  void askThen(const QString& title, const QString& message, const QString& first, const QString& second,
               std::function<void()> action) override;
  void relayoutTables() override;
  std::function<void()> guard(std::function<void()> f) const override;

  QPushButton* makeButton(const QString& title, std::function<void()> onClick, bool regular = false) override;
  SwitchRow makeSwitchRow(const QString& title, const QString& subtitle,
                          std::function<void(bool on)> onToggle) override;
  CardAndStack makeCard(double spacing, double padding) override;
  QLabel* makeSectionTitle(const QString& text) override;
  QWidget* makePageDocument(QVBoxLayout* pageStack) override;
  QLineEdit* makeInputField(const QString& placeholder, std::optional<int> width,
                            std::function<void()> onReturn = {}) override;
  TableWell makeTableWell(PrefTable table) override;

  // ---- what the window shows (tests, screenshots) ----
  int selectedPageIndex() const { return selected_; }
  QString pageTitleText() const;
  QString pageSubtitleText() const;
  // The page document in the scroll view; none before the first page.
  QWidget* shownPage() const;
  QWidget* page(int index) const;
  int pageCount() const { return static_cast<int>(pageViews_.size()); }
  bool isNavItemSelected(int index) const;
  // Clicks the sidebar item (as the user would).
  void clickNavItem(int index);
  // The tables made so far, in the order the pages asked for them.
  const std::vector<TableWell>& tableWells() const { return wells_; }
  // The language of the headings, fixed when the window was made.
  bool headingsEnglish() const { return headingsEnglish_; }

 private:
  void buildWindow();
  // The theme's mode on the window and its dialogs.
  void applyAppearance();
  PrefTableData tableData() const;
  void pruneFiredReloads();
  // The tables' cells drawn again (applications named once read).
  void reloadTableCells();

  PreferencesDeps deps_;
  std::shared_ptr<PrefDialogs> dialogs_;
  std::shared_ptr<platform::DesktopAppIndex> apps_;
  bool headingsEnglish_;
  std::vector<PrefPageSpec> specs_;
  std::vector<std::unique_ptr<PreferencesPage>> pages_;

  UserPreferences blank_;  // what the pages show while there are no running settings
  std::vector<UserAliasRecord> aliases_;
  std::vector<SnippetRecord> snippets_;
  std::vector<WebBangRecord> bangs_;

  std::unique_ptr<QWidget> window_;
  QWidget* shelf_ = nullptr;  // holds the pages not shown
  QLabel* titleLabel_ = nullptr;
  QLabel* subtitleLabel_ = nullptr;
  PrefPageScrollView* pageScroll_ = nullptr;
  std::vector<SidebarNavItemView*> navItems_;
  std::vector<QWidget*> pageViews_;
  std::vector<TableWell> wells_;
  int selected_ = 0;
  AppearanceMode shownMode_ = AppearanceMode::system;
  std::vector<std::unique_ptr<platform::Timer>> listReloads_;

  platform::Lifetime lifetime_;
};

}  // namespace tessarin
