// The language chosen in the first-run guide: the panel, built at start in
// the system's language, shows in the chosen one from its first showing.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QPushButton>

#include "launcher_shell_fixture.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

QWidget* shownWindowWith(const QString& buttonText) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible())
      for (auto* b : w->findChildren<QPushButton*>())
        if (b->text() == buttonText) return w;
  return nullptr;
}

QPushButton* button(QWidget* window, const QString& text) {
  for (auto* b : window->findChildren<QPushButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

std::vector<std::string> hintLabels(const KeycapFooterBar& bar) {
  std::vector<std::string> out;
  for (const KeyHint& h : bar.hints) out.push_back(h.label);
  return out;
}

// On an English system, 简体中文 chosen in the guide and the guide finished:
// the panel's placeholder, hints, action texts and banner are all Chinese.
// Back to English in the guide run again from the tray, all English again.
TEST(FirstRunLanguage, TheGuidesChoiceIsThePanelsWholeLanguage) {
  LauncherHarness h("system");  // the system's language is English
  h.engine->prefs.onboardingVersion = 0;
  h.delegate = std::make_unique<AppDelegate>(h.environment());
  h.delegate->startOnce();
  h.fp.dispatcher->runPending();
  auto& panel = static_cast<LauncherController&>(h.delegate->launcher());
  ASSERT_TRUE(panel.views().isBuilt());
  ASSERT_FALSE(panel.isPanelVisible());

  struct Step {
    int languageItem;  // of the guide's pop-up: 1 简体中文, 2 English
    QString skip;      // the guide's Skip button once the language is chosen
    bool english;
  };
  for (const Step& step : {Step{1, QString::fromUtf8("稍后设置"), false}, Step{2, QStringLiteral("Skip"), true}}) {
    SCOPED_TRACE(step.english ? "English" : "Chinese");
    if (panel.isPanelVisible()) panel.hidePanel();
    if (step.english) {
      h.fp.statusItem->open();
      ASSERT_TRUE(h.fp.statusItem->choose("menu.onboarding"));
    }
    h.fp.dispatcher->runPending();
    QWidget* guide = shownWindowWith(step.english ? QString::fromUtf8("稍后设置") : QStringLiteral("Skip"));
    ASSERT_NE(guide, nullptr);
    auto* language = guide->findChild<QComboBox*>();
    ASSERT_NE(language, nullptr);
    language->setCurrentIndex(step.languageItem);
    Q_EMIT language->activated(step.languageItem);
    QPushButton* skip = button(guide, step.skip);
    ASSERT_NE(skip, nullptr);
    skip->click();
    h.fp.dispatcher->runPending();
    ASSERT_TRUE(panel.isPanelVisible());

    const LauncherPanelView& v = panel.views();
    EXPECT_EQ(v.searchField()->placeholderText().toStdString(),
              SearchTextView::placeholderFor(SearchScope::default_, step.english).toStdString());
    const std::vector<std::string> hints = hintLabels(*v.footerHints());
    ASSERT_FALSE(hints.empty());
    for (const std::string& label : hints)
      EXPECT_EQ(QString::fromStdString(label).contains(QRegularExpression("^[\\x00-\\x7f]*$")), step.english) << label;
    EXPECT_EQ(v.folderAccessBanner()->ctaLabel->text().toStdString(), step.english ? "Open Settings" : "前往设置");
    // The action panel's filter field, among the panel's line edits.
    std::vector<std::string> placeholders;
    for (auto* edit : v.content()->findChildren<QLineEdit*>()) placeholders.push_back(edit->placeholderText().toStdString());
    EXPECT_NE(std::find(placeholders.begin(), placeholders.end(), step.english ? "Filter actions…" : "筛选操作…"),
              placeholders.end());
  }
}

}  // namespace
