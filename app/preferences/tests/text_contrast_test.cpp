// Text stays readable in both appearances: on every page, after the
// appearance is switched while the window is open, after a restore that
// brings another appearance, and in the window's dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include "kv/testing/temp_dir.h"
#include "tessarin/preferences/data_management.h"
#include "tessarin/preferences/pref_dialogs.h"
#include "tessarin/preferences/settings_tables.h"
#include "tessarin/preferences/testing/prefs_harness.h"
#include "tessarin/preferences/testing/text_contrast.h"
#include "tessarin/views/segmented_control.h"
#include "tessarin/views/style.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin::testing {
namespace {

ThemeSettings mode(bool dark) { return ThemeSettings{dark ? "dark" : "light", 72, true, true, false, "liquid_glass"}; }

// The harness with the shell's side of a save: the theme takes the settings.
struct ThemedHarness : PrefsHarness {
  ThemedHarness() {
    onApplied = [this](const UserPreferences& p) { theme.apply(p); };
    engine->snippets = {SnippetRecord("1", "sig", "Signature", "Best regards,\nAnn", 0)};
    engine->aliases = {UserAliasRecord("vsc", "app:code")};
    engine->bangs = {WebBangRecord("g", "Google", "https://www.google.com/search?q={query}")};
    engine->ignoreContent = "node_modules/\n*.log\n";
  }
  PreferencesWindowController& open(bool dark) {
    engine->prefs.appearanceMode = dark ? "dark" : "light";
    auto& w = make();
    theme.apply(mode(dark));
    w.present();
    fp.dispatcher->runPending();
    return w;
  }
};

// The Appearance page's Light / Dark control, as the user clicks it.
void chooseAppearance(PreferencesWindowController& w, bool dark) {
  auto* seg = w.page(1)->findChild<SegmentedControl*>(QStringLiteral("appearanceModeSegment"));
  ASSERT_NE(seg, nullptr);
  const int index = dark ? 2 : 1;
  seg->setSelectedSegment(index);
  seg->onChanged(index);
}

TEST(TextContrast, PureRatios) {
  EXPECT_NEAR(contrastRatio(Qt::black, Qt::white), 21.0, 0.01);
  EXPECT_NEAR(contrastRatio(QColor(0x77, 0x77, 0x77), Qt::white), 4.48, 0.01);
  EXPECT_NEAR(contrastRatio(Qt::red, Qt::red), 1.0, 1e-9);
}

TEST(TextContrast, EveryPageInBothAppearancesAlsoAfterALiveSwitch) {
  for (bool startDark : {false, true}) {
    ThemedHarness h;
    auto& w = h.open(startDark);
    const auto before = lowContrastOnEveryPage(h, w);
    EXPECT_TRUE(before.empty()) << (startDark ? "dark: " : "light: ") << describeFindings(before).toStdString();
    w.selectPage(1);
    chooseAppearance(w, !startDark);
    h.fp.dispatcher->runPending();
    ASSERT_EQ(isDarkAppearance(w.window()), !startDark);
    const auto after = lowContrastOnEveryPage(h, w);
    EXPECT_TRUE(after.empty()) << (startDark ? "to light: " : "to dark: ") << describeFindings(after).toStdString();
  }
}

// A restore or a reset that brings another appearance restyles the window.
TEST(TextContrast, RestoredSettingsBringTheirAppearance) {
  for (bool resetAll : {false, true}) {
    ThemedHarness h;
    auto& w = h.open(false);
    UserPreferences restored = h.engine->prefs;
    restored.appearanceMode = "dark";
    kv::test_support::TempDir in;
    kv::test_support::write_file(in / "b.json", "{}");
    if (resetAll) {
      h.engine->resetTo = restored;
      resetAllSettings(w);
    } else {
      h.engine->importResult = restored;
      ASSERT_TRUE(restoreBackupFrom(w, in / "b.json"));
    }
    h.fp.dispatcher->runPending();
    EXPECT_TRUE(isDarkAppearance(w.window())) << resetAll;
    const auto found = lowContrastOnEveryPage(h, w);
    EXPECT_TRUE(found.empty()) << resetAll << ": " << describeFindings(found).toStdString();
  }
}

TEST(TextContrast, SnippetEditorInBothAppearances) {
  for (bool dark : {false, true}) {
    ThemedHarness h;
    auto& w = h.open(dark);
    w.selectPage(4);
    auto* table = w.window()->findChild<PrefTableView*>(QStringLiteral("snippetTable"));
    auto* edit = w.window()->findChild<QPushButton*>(QStringLiteral("snippetEditButton"));
    ASSERT_TRUE(table && edit);
    table->setSelectedRow(0);
    edit->click();
    auto* editor = w.window()->findChild<QDialog*>(QStringLiteral("snippetEditor"));
    ASSERT_NE(editor, nullptr);
    ASSERT_EQ(editor->findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("Best regards,\nAnn"));
    const auto found = lowContrastTexts(editor);
    EXPECT_TRUE(found.empty()) << (dark ? "dark: " : "light: ") << describeFindings(found).toStdString();
    editor->reject();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// Alerts take the window's appearance, also when it changes while they are open.
TEST(TextContrast, AlertsFollowTheWindow) {
  ThemedHarness h;
  auto& w = h.open(true);
  QtPrefDialogs dialogs([] { return true; }, {});
  dialogs.info(w.window(), QStringLiteral("Save Failed"), QStringLiteral("No space left on device"));
  auto* box = w.window()->findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(isDarkAppearance(box));
  auto found = lowContrastTexts(box);
  EXPECT_TRUE(found.empty()) << describeFindings(found).toStdString();
  EXPECT_LT(box->palette().color(QPalette::Window).lightness(), 128);
  chooseAppearance(w, false);
  EXPECT_FALSE(isDarkAppearance(box));
  EXPECT_GT(box->palette().color(QPalette::Window).lightness(), 128);
  found = lowContrastTexts(box);
  EXPECT_TRUE(found.empty()) << describeFindings(found).toStdString();
  box->close();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A window started straight into Dark: the alerts a page raises are dark
// with light text, and so are the update alerts, which have no window.
TEST(TextContrast, AlertsOfAWindowStartedDarkAndOfNoWindowAreDark) {
  ThemedHarness h;
  auto& w = h.open(true);
  QtPrefDialogs dialogs([] { return true; }, {});
  dialogs.info(w.window(), QStringLiteral("Rules Not Saved"),
               QStringLiteral("Line 3 is not understood: “[tmp” — a “[” is never closed by “]”. Nothing was saved."));
  auto* box = w.window()->findChild<QMessageBox*>();
  ASSERT_NE(box, nullptr);
  std::vector<QMessageBox*> boxes{box};
  for (const char* title : {"Update checks are not configured", "Could not check for updates"}) {
    QMessageBox* own = makeAlertBox(QMessageBox::Warning, QString::fromUtf8(title),
                                    QStringLiteral("No update feed is set."), nullptr, &h.theme);
    own->show();
    boxes.push_back(own);
  }
  for (QMessageBox* b : boxes) {
    SCOPED_TRACE(b->text().toStdString());
    EXPECT_TRUE(isDarkAppearance(b));
    EXPECT_LT(b->palette().color(QPalette::Window).lightness(), 128);
    EXPECT_GT(b->palette().color(QPalette::WindowText).lightness(), 128);
    const auto found = lowContrastTexts(b);
    EXPECT_TRUE(found.empty()) << describeFindings(found).toStdString();
    b->close();
  }
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The add rows' placeholders stay readable on their fields after a live
// switch, in either direction.
TEST(TextContrast, PlaceholdersAfterALiveSwitch) {
  for (bool startDark : {false, true}) {
    ThemedHarness h;
    auto& w = h.open(startDark);
    w.selectPage(1);
    chooseAppearance(w, !startDark);
    h.fp.dispatcher->runPending();
    w.selectPage(4);
    auto* tabs = w.page(4)->findChild<SegmentedControl*>(QStringLiteral("extensionsSubTabSegment"));
    ASSERT_NE(tabs, nullptr);
    tabs->setSelectedSegment(1);
    tabs->onChanged(1);
    h.fp.dispatcher->runPending();
    int placeholders = 0;
    for (auto* field : w.page(4)->findChildren<QLineEdit*>()) {
      if (!field->isVisibleTo(w.window()) || !field->text().isEmpty() || field->placeholderText().isEmpty()) continue;
      ++placeholders;
      const QPalette p = field->palette();
      EXPECT_GE(contrastRatio(p.color(QPalette::PlaceholderText), p.color(QPalette::Base)), 3.0)
          << field->placeholderText().toStdString() << (startDark ? " to light" : " to dark");
    }
    EXPECT_GE(placeholders, 2);
    const auto found = lowContrastTexts(w.window());
    EXPECT_TRUE(found.empty()) << describeFindings(found).toStdString();
  }
}

}  // namespace
}  // namespace tessarin::testing
