// The first-run guide: where each control leaves the saved progress, the
// permission poll, the language choice, and the part that opens the guide.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QTest>
#include <QKeyEvent>
#include <QWidget>

#include "test_support.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/shell/onboarding.h"
#include "tessarin/views/style.h"
#include "tessarin/views/wrapped_text.h"

namespace tessarin::testing {
namespace {

// The running settings as the delegate keeps them: edits go into the
// current copy, every save is recorded whole and, as the engine writes the
// roots in use alone, drops the roots it had left out of the file.
struct TestSettings final : RunningSettings {
  const UserPreferences* current() const override { return &prefs; }
  bool change(SettingsSections, const std::function<void(UserPreferences&)>& edit) override {
    edit(prefs);
    saved.push_back(prefs);
    prefs.refusedRoots.clear();
    return true;
  }
  void reapply(SettingsSections) override {}
  const IndexState& indexState() const override { return index; }
  void applyFoldersReadable(bool) override {}

  UserPreferences prefs = defaultTestPreferences();
  std::vector<UserPreferences> saved;
  IndexState index;
};

struct Guide {
  Guide() : l10n([] { return std::vector<std::string>{"en-US"}; }) {
    qtApp();
    l10n.apply("en");
    settings.prefs.onboardingVersion = 0;
    engine = std::make_shared<FakeEngine>([this](const std::string& s) { calls.push_back(s); });
  }
  std::unique_ptr<OnboardingWindowController> open(std::uint32_t step) {
    auto c = std::make_unique<OnboardingWindowController>(
        OnboardingControllerDeps{.dispatcher = *fp.dispatcher,
                                 .l10n = l10n,
                                 .theme = theme,
                                 .engine = EngineAccessor::of(engine),
                                 .capabilities = &caps,
                                 .settings = settings,
                                 .homeFolder = home,
                                 .onCompleted = [this] { ++completed; },
                                 .summonKey = summonKey,
                                 .statusAreaAvailable = [this] { return statusArea; }},
        step);
    c->present();
    return c;
  }

  platform::FakePlatform fp;
  L10n l10n;
  ThemeManager theme;
  platform::FakeCapabilities caps;
  TestSettings settings;
  CallLog calls;
  std::shared_ptr<FakeEngine> engine;
  int completed = 0;
  std::function<std::optional<std::pair<std::uint32_t, std::uint32_t>>()> summonKey;  // unset: the configured key
  bool statusArea = false;
  std::string home = QDir::homePath().toStdString();
};

enum class Act { none, next, back, skip, close };

struct FlowCase {
  const char* name;
  std::uint32_t start;
  Act act;
  int step;             // shown afterwards
  std::uint32_t version;
  std::uint32_t stored;  // onboarding_step saved last
  int completed;
  bool open;
  bool polling;
};

class OnboardingFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(OnboardingFlow, EachControlSavesWhereTheGuideStands) {
  const FlowCase& c = GetParam();
  Guide g;
  auto guide = g.open(c.start);
  switch (c.act) {
    case Act::none: break;
    case Act::next: guide->goNext(); break;
    case Act::back: guide->goBack(); break;
    case Act::skip: guide->finish(); break;
    case Act::close: guide->close(); break;
  }
  EXPECT_EQ(guide->currentStep(), c.step);
  if (c.act == Act::none) {
    EXPECT_TRUE(g.settings.saved.empty());
  } else {
    // One save per move: finishing and the close that follows it save once.
    ASSERT_EQ(g.settings.saved.size(), 1u);
    EXPECT_EQ(g.settings.saved.back().onboardingVersion, c.version);
    EXPECT_EQ(g.settings.saved.back().onboardingStep, c.stored);
  }
  EXPECT_EQ(g.completed, c.completed);
  EXPECT_EQ(guide->isOpen(), c.open);
  EXPECT_EQ(guide->isPolling(), c.polling);
  EXPECT_EQ(g.fp.dispatcher->activeTimerCount(), c.polling ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, OnboardingFlow,
    ::testing::Values(FlowCase{"StartNoTimerOnFirstStep", 0, Act::none, 0, 0, 0, 0, true, false},
                      FlowCase{"ContinueOnFirst", 0, Act::next, 1, 0, 1, 0, true, true},
                      FlowCase{"BackOnSecond", 1, Act::back, 0, 0, 0, 0, true, false},
                      FlowCase{"SkipOnFirst", 0, Act::skip, 0, 1, 3, 1, false, false},
                      FlowCase{"GetStartedOnLast", 2, Act::next, 2, 1, 3, 1, false, false},
                      FlowCase{"CloseOnSecond", 1, Act::close, 1, 1, 1, 0, false, false},
                      FlowCase{"StartAboveLastClamps", 7, Act::none, 2, 0, 0, 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Onboarding, ReturnPressesThePrimaryButton) {
  Guide g;
  auto guide = g.open(0);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QApplication::sendEvent(guide->window(), &press);
  EXPECT_EQ(guide->currentStep(), 1);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Enter, Qt::KeypadModifier);
  QApplication::sendEvent(guide->window(), &enter);
  EXPECT_EQ(guide->currentStep(), 2);
}

TEST(Onboarding, SavesOnlyItsFieldsOverChangesMadeMeanwhile) {
  Guide g;
  auto guide = g.open(0);
  // The user changes a setting elsewhere while the guide is open.
  g.settings.prefs.appearanceMode = "dark";
  g.settings.prefs.panelWidth = 900;
  guide->goNext();
  guide->finish();
  ASSERT_EQ(g.settings.saved.size(), 2u);
  for (const auto& saved : g.settings.saved) {
    EXPECT_EQ(saved.appearanceMode, "dark");
    EXPECT_EQ(saved.panelWidth, g.settings.prefs.panelWidth);
  }
}

TEST(Onboarding, AFolderOfTheRootSetThatCannotBeReadIsNamed) {
  Guide g;
  g.engine->fda = true;  // the engine has no word on it
  g.settings.prefs.rootSet = {"/kv-missing-root/Projects"};
  auto guide = g.open(1);
  EXPECT_EQ(guide->permissionText().toStdString(), "/kv-missing-root/Projects does not exist; skipped");
  // Once it can be read (here: taken out of the set) the row turns green on the next tick.
  g.settings.prefs.rootSet = {"/usr"};
  g.fp.dispatcher->advance(1000);
  EXPECT_EQ(guide->permissionText().toStdString(), fileAccessRow(true, true).text);
  EXPECT_EQ(fileAccessRow(true, false, {{"/home/u/Work", FolderProblemKind::notReadable}}, "/home/u").text,
            "您的权限无法读取 ~/Work，已跳过");
}

TEST(Onboarding, TheFileStepSaysWhichFoldersAreIndexed) {
  const std::string home = QDir::homePath().toStdString();
  struct Case {
    std::vector<std::string> roots;
    const char* language;
    std::string said;
  } cases[] = {
      {{home}, "en", "Tessarin indexes the files in your home folder (~) locally. The index never leaves this computer."},
      {{home}, "zh-Hans", "Tessarin 在本机索引主文件夹（~）中的文件。所有索引仅保留在本机。"},
      {{home, "/usr"}, "en", "Tessarin indexes the files in ~, /usr locally. The index never leaves this computer."},
      {{home, "/usr"}, "zh-Hans", "Tessarin 在本机索引 ~、/usr 中的文件。所有索引仅保留在本机。"},
      // Folders that cannot be read are skipped, and named in the row below, not here.
      {{home, "/kv-missing-root/Gone", "/kv-missing-root/Old"}, "en",
       "Tessarin indexes the files in your home folder (~) locally. The index never leaves this computer."},
      {{"/usr", "/kv-missing-root/Gone"}, "zh-Hans", "Tessarin 在本机索引 /usr 中的文件。所有索引仅保留在本机。"},
      {{"/kv-missing-root/Gone"}, "en",
       "None of the folders in Settings → File Search can be indexed now. The index never leaves this computer."},
  };
  for (const auto& c : cases) {
    Guide g;
    g.l10n.apply(c.language);
    g.settings.prefs.rootSet = c.roots;
    auto guide = g.open(1);
    EXPECT_EQ(guide->subtitleText().toStdString(), c.said) << c.language;
    EXPECT_FALSE(guide->subtitleText().contains("Desktop"));
  }
}

// The home folder written as "~" in the settings file is the folder the
// engine indexes: the file step says so, and names only what is missing or
// what the engine left out of the file.
TEST(Onboarding, TheHomeFolderWrittenAsTildeIsIndexed) {
  TempDir home;
  struct Case {
    std::vector<std::string> roots;
    const char* language;
    std::string said, row;
    std::vector<RefusedRoot> leftOut = {};
  } cases[] = {
      {{"~"}, "en", "Tessarin indexes the files in your home folder (~) locally. The index never leaves this computer.",
       "All indexed folders are readable"},
      {{"~/"}, "zh-Hans", "Tessarin 在本机索引主文件夹（~）中的文件。所有索引仅保留在本机。", "所有索引文件夹均可读取"},
      {{"~", "~/Gone"}, "en",
       "Tessarin indexes the files in your home folder (~) locally. The index never leaves this computer.",
       "~/Gone does not exist; skipped"},
      {{"~"}, "en", "Tessarin indexes the files in your home folder (~) locally. The index never leaves this computer.",
       "Refused: “/proc” is a system area (/proc, /sys, /dev or /run) and cannot be indexed; skipped",
       {RefusedRoot("/proc", "system_area")}},
      {{"~"}, "zh-Hans", "Tessarin 在本机索引主文件夹（~）中的文件。所有索引仅保留在本机。",
       "已拒绝：“relative” 不是绝对路径，已跳过", {RefusedRoot("relative", "relative")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.roots.back() + " " + c.language);
    Guide g;
    g.home = home.path();
    g.engine->fda = true;
    g.l10n.apply(c.language);
    g.settings.prefs.rootSet = c.roots;
    g.settings.prefs.refusedRoots = c.leftOut;
    auto guide = g.open(1);
    EXPECT_EQ(guide->subtitleText().toStdString(), c.said);
    EXPECT_EQ(guide->permissionText().toStdString(), c.row);
  }
}

// The roots the engine left out of the settings file are named on the file
// step though the guide's own saves (Continue, the language) took them out
// of the file before that step showed; one row per folder however written.
TEST(Onboarding, RootsLeftOutOfTheFileAreNamedAfterTheGuidesOwnSaves) {
  TempDir home;
  std::filesystem::create_directories(home / "Docs");
  struct Case {
    const char* language;
    bool chooseLanguage;  // a save on the first step besides Continue
    std::string row;
  } cases[] = {
      {"en", false,
       "Refused: “/proc” is a system area (/proc, /sys, /dev or /run) and cannot be indexed; Refused: “relative” is "
       "not an absolute path; skipped"},
      {"zh-Hans", true,
       "已拒绝：“/proc” 属于系统区域（/proc、/sys、/dev 或 /run），不能建立索引；已拒绝：“relative” 不是绝对路径，已跳过"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Guide g;
    g.home = home.path();
    g.engine->fda = true;
    g.l10n.apply(c.language);
    g.settings.prefs.rootSet = {"~/Docs", "~/Docs/", " ~/Docs "};
    g.settings.prefs.refusedRoots = {RefusedRoot("/proc", "system_area"), RefusedRoot("/proc/", "system_area"),
                                     RefusedRoot(" relative ", "relative")};
    auto guide = g.open(0);
    if (c.chooseLanguage) guide->chooseLanguage(onboardingLanguageIndex(c.language));
    guide->goNext();
    ASSERT_FALSE(g.settings.saved.empty());
    EXPECT_TRUE(g.settings.current()->refusedRoots.empty()) << "the save took them out of the file";
    EXPECT_EQ(guide->permissionText().toStdString(), c.row);
    EXPECT_EQ(guide->subtitleText().toStdString(),
              std::string(c.language) == "en"
                  ? "Tessarin indexes the files in ~/Docs locally. The index never leaves this computer."
                  : "Tessarin 在本机索引 ~/Docs 中的文件。所有索引仅保留在本机。");
    // Back and again, and on every poll tick: still named.
    guide->goBack();
    guide->goNext();
    g.fp.dispatcher->advance(1000);
    EXPECT_EQ(guide->permissionText().toStdString(), c.row);
  }
}

// The file step's row names folders in as many lines as its width needs and
// never breaks a path right after a "/" ("/" at the end of one line, "run)"
// on the next), in either language, at any width.
TEST(Onboarding, TheFolderRowNeverBreaksAPathAfterASlash) {
  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    Guide g;
    g.engine->fda = true;
    g.l10n.apply(language);
    g.settings.prefs.rootSet = {"/kv-missing-root/Projects/Archive/Old"};
    g.settings.prefs.refusedRoots = {RefusedRoot("/proc", "system_area")};
    auto guide = g.open(1);
    PathKeepingLabel* row = nullptr;
    for (auto* l : guide->window()->findChildren<PathKeepingLabel*>())
      if (l->text() == guide->permissionText()) row = l;
    ASSERT_NE(row, nullptr) << "the row is wrapped as the settings banner is";
    ASSERT_TRUE(row->text().contains(QStringLiteral("/run"))) << row->text().toStdString();
    // As it shows in the window, then at every width: each line fits the
    // row, none ends in "/", and nothing of the text is lost.
    QStringList lines = row->shownLines();
    for (int width = 60; width <= 480; width += 3) {
      for (const QString& line : lines) {
        EXPECT_FALSE(line.endsWith(QChar('/'))) << lines.join(" | ").toStdString();
        EXPECT_LE(row->fontMetrics().horizontalAdvance(line), row->contentsRect().width()) << line.toStdString();
      }
      QString squeezed = row->text();
      EXPECT_EQ(lines.join(QString()).remove(QChar(' ')), squeezed.remove(QChar(' '))) << width;
      row->resize(width, row->heightForWidth(width));
      lines = row->shownLines();
    }
  }
}

// The first step names the key that opens the panel now: the configured
// one, another in force when it is unavailable, or, with none, how the
// panel opens instead.
TEST(Onboarding, TheFirstStepNamesTheKeyThatWorks) {
  using Key = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
  struct Case {
    Key inForce;
    bool statusArea;
    const char* language;
    std::string said;
    std::string badge;
  } cases[] = {
      {Key{{49, 0x0800}}, false, "en", "Press Alt+Space anytime to summon Tessarin.", "Alt+Space"},
      {Key{{49, 0x0800}}, false, "zh-Hans", "随时按下 Alt+Space 即可呼出搜索栏，开箱即用。", "Alt+Space"},
      {Key{{40, 0x1000 | 0x0800}}, false, "en", "Alt+Space is unavailable: press Ctrl+Alt+K anytime to summon Tessarin.",
       "Ctrl+Alt+K"},
      {Key{}, false, "en", "No shortcut summons Tessarin: Alt+Space is unavailable. Run tessarin again to open it.",
       "Unavailable"},
      {Key{}, false, "zh-Hans", "暂无可呼出 Tessarin 的快捷键：Alt+Space 不可用。再次运行 tessarin 即可打开。", "不可用"},
      {Key{}, true, "en",
       "No shortcut summons Tessarin: Alt+Space is unavailable. Open it from its icon in the status area, or run "
       "tessarin again.",
       "Unavailable"},
      {Key{}, true, "zh-Hans", "暂无可呼出 Tessarin 的快捷键：Alt+Space 不可用。请点击状态栏中的图标，或再次运行 tessarin。",
       "不可用"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said);
    Guide g;
    g.l10n.apply(c.language);
    g.settings.prefs.hotkeyKeyCode = 49;
    g.settings.prefs.hotkeyModifiers = 0x0800;
    g.summonKey = [k = c.inForce] { return k; };
    g.statusArea = c.statusArea;
    auto guide = g.open(0);
    EXPECT_EQ(guide->subtitleText().toStdString(), c.said);
    EXPECT_EQ(guide->shortcutBadgeText().toStdString(), c.badge);
  }
}

TEST(Onboarding, FileAccessRowFollowsTheEngineOnEachPollTick) {
  Guide g;
  g.engine->fda = false;
  auto guide = g.open(1);
  EXPECT_EQ(guide->permissionText().toStdString(), fileAccessRow(false, true).text);
  g.calls.clear();
  g.engine->fda = true;
  g.fp.dispatcher->advance(1000);
  EXPECT_EQ(guide->permissionText().toStdString(), fileAccessRow(true, true).text);
  // The engine is asked to look again before it is asked for the answer.
  ASSERT_GE(g.calls.size(), 2u);
  EXPECT_EQ(g.calls[0], "engine.notifyPanelShown");
  EXPECT_EQ(g.calls[1], "engine.hasFullDiskAccess");
}

TEST(Onboarding, InputRowNamesWhatIsMissing) {
  Guide g;
  g.caps.value = {true, true, false, false};
  auto guide = g.open(2);
  const std::string text = guide->permissionText().toStdString();
  EXPECT_NE(text.find("optional"), std::string::npos) << text;
  EXPECT_NE(text.find("XInput2"), std::string::npos) << text;
  EXPECT_EQ(text.find("XTest"), std::string::npos) << text;
  g.caps.value = {true, true, true, false};
  g.fp.dispatcher->advance(1000);
  EXPECT_EQ(guide->permissionText().toStdString(), inputAccessRow(g.caps.value, true).text);
}

TEST(Onboarding, LanguageChoiceAppliesSavesAndRendersAtOnce) {
  Guide g;
  auto guide = g.open(0);
  const QString windowTitle = guide->window()->windowTitle();
  guide->chooseLanguage(1);
  EXPECT_EQ(g.engine->lastLocale, "zh-Hans");
  ASSERT_EQ(g.settings.saved.size(), 1u);
  EXPECT_EQ(g.settings.saved[0].appLanguage, "zh-Hans");
  EXPECT_EQ(guide->titleText(), QStringLiteral("语言与快捷键"));
  EXPECT_EQ(guide->primaryButtonText(), QStringLiteral("继续"));
  // The window keeps the title it was built with.
  EXPECT_EQ(guide->window()->windowTitle(), windowTitle);
  guide->chooseLanguage(0);
  EXPECT_EQ(g.settings.saved.back().appLanguage, "system");
}

TEST(Onboarding, GuideToggleGrowsTheFirstStepOnlyAndKeepsTheTopEdge) {
  Guide g;
  auto guide = g.open(0);
  QWidget* w = guide->window();
  EXPECT_EQ(w->height(), kOnboardingBaseHeight);
  const int top = w->geometry().top();
  guide->toggleGuide();
  EXPECT_EQ(w->height(), kOnboardingExpandedHeight);
  EXPECT_EQ(w->geometry().top(), top);
  guide->goNext();
  EXPECT_EQ(w->height(), kOnboardingBaseHeight);
  guide->goBack();  // the guide is still shown on coming back
  EXPECT_TRUE(guide->guideExpanded());
  EXPECT_EQ(w->height(), kOnboardingExpandedHeight);
  guide->toggleGuide();
  EXPECT_EQ(w->height(), kOnboardingBaseHeight);
}

QComboBox* shownLanguagePopUp(QWidget* window) {
  for (auto* c : window->findChildren<QComboBox*>())
    if (c->isVisible()) return c;
  return nullptr;
}

TEST(Onboarding, DownOnTheLanguagePopUpSwitchesAndKeepsTheKeyboardThere) {
  Guide g;
  g.settings.prefs.appLanguage = "system";
  auto guide = g.open(0);
  QWidget* w = guide->window();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QComboBox* popUp = shownLanguagePopUp(w);
  ASSERT_NE(popUp, nullptr);
  ASSERT_EQ(popUp->currentIndex(), 0);
  popUp->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), popUp);
  const QString englishTitle = guide->titleText();
  for (int press = 0; press < 2; ++press) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    // The page was built anew in the chosen language, and the keyboard is
    // on its pop-up, so the next Down goes on choosing.
    QComboBox* rebuilt = shownLanguagePopUp(w);
    ASSERT_NE(rebuilt, nullptr) << press;
    EXPECT_EQ(QApplication::focusWidget(), rebuilt) << press;
    EXPECT_EQ(rebuilt->currentIndex(), press + 1) << press;
  }
  EXPECT_EQ(g.settings.prefs.appLanguage, "en");
  ASSERT_GE(g.settings.saved.size(), 2u);
  EXPECT_EQ(g.settings.saved[g.settings.saved.size() - 2].appLanguage, "zh-Hans");
  EXPECT_EQ(guide->titleText(), englishTitle);
}

TEST(Onboarding, TheFlatSkipButtonShowsAFocusRing) {
  Guide g;
  auto guide = g.open(0);
  QWidget* w = guide->window();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w));
  QAbstractButton* skip = nullptr;
  for (auto* b : w->findChildren<QAbstractButton*>())
    if (b->text() == QStringLiteral("Skip")) skip = b;
  ASSERT_NE(skip, nullptr);
  const QColor accent = SystemColors::forAppearance(ThemeManager::isDark(w)).accent;
  auto accentPixels = [&] {
    const QImage img = skip->grab().toImage();
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const QColor c = img.pixelColor(x, y);
        if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) +
                std::abs(c.blue() - accent.blue()) < 40)
          ++n;
      }
    return n;
  };
  shownLanguagePopUp(w)->setFocus(Qt::TabFocusReason);
  ASSERT_FALSE(skip->hasFocus());
  const int without = accentPixels();
  skip->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(skip->hasFocus());
  EXPECT_GT(accentPixels(), without + skip->width());  // a ring around the title, not a stray dot
}

TEST(Onboarding, PureChoices) {
  struct {
    std::string setting;
    int index;
    std::string back;
  } langs[] = {{"en", 2, "en"}, {"zh-Hans", 1, "zh-Hans"}, {"system", 0, "system"}, {"fr", 0, "system"}};
  for (const auto& l : langs) {
    EXPECT_EQ(onboardingLanguageIndex(l.setting), l.index) << l.setting;
    EXPECT_EQ(onboardingLanguageSetting(l.index), l.back) << l.setting;
  }
  EXPECT_EQ(onboardingBadgeWidth(40), 64);
  EXPECT_EQ(onboardingBadgeWidth(57), 64);
  EXPECT_EQ(onboardingBadgeWidth(60.2), 68);
  EXPECT_EQ(superSpaceToggleTitle(true, true).substr(superSpaceToggleTitle(true, true).size() - 3), "▴");
  EXPECT_EQ(superSpaceToggleTitle(false, false).substr(superSpaceToggleTitle(false, false).size() - 3), "▾");
}

int visibleGuides() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == QStringLiteral("Welcome to Tessarin")) ++n;
  return n;
}

TEST(OnboardingPart, RunningAgainReusesTheOpenWindowAndCompletionReportsTheSettings) {
  Guide g;
  ShellParts parts;
  parts.running = &g.settings;
  std::vector<UserPreferences> completions;
  auto part = makeDesktopOnboarding(
      OnboardingDeps{.parts = parts,
                     .dispatcher = *g.fp.dispatcher,
                     .l10n = g.l10n,
                     .theme = g.theme,
                     .engine = EngineAccessor::of(g.engine),
                     .capabilities = &g.caps,
                     .onCompleted = [&](const UserPreferences& p) { completions.push_back(p); }});
  ASSERT_EQ(visibleGuides(), 0);
  part->runOnboarding(1);
  part->runOnboarding(0);
  EXPECT_EQ(visibleGuides(), 1);
  // Skip through the window's own button.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->windowTitle() != QStringLiteral("Welcome to Tessarin")) continue;
    for (auto* b : w->findChildren<QAbstractButton*>())
      if (b->text() == QStringLiteral("Skip")) b->click();
  }
  g.fp.dispatcher->runPending();
  EXPECT_EQ(visibleGuides(), 0);
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0].onboardingVersion, 1u);
  EXPECT_EQ(completions[0].onboardingStep, 3u);
}

TEST(OnboardingPart, NothingOpensWithoutAnEngine) {
  Guide g;
  ShellParts parts;
  parts.running = &g.settings;
  auto part = makeDesktopOnboarding(
      OnboardingDeps{.parts = parts, .dispatcher = *g.fp.dispatcher, .l10n = g.l10n, .theme = g.theme, .capabilities = &g.caps});
  part->runOnboarding(0);
  EXPECT_EQ(visibleGuides(), 0);
}

}  // namespace
}  // namespace tessarin::testing
