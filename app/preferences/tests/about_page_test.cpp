// The About page and the data actions on a fake engine: exports, restore,
// the two resets, and the page's buttons and texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "data_pages_fixture.h"
#include "tessarin/base/open_outcome.h"
#include "tessarin/preferences/data_management.h"
#include "tessarin/views/controls.h"

namespace tessarin::testing {
namespace {

using kv::test_support::entries;
using kv::test_support::mode_of;
using kv::test_support::read_file;
using kv::test_support::write_file;

constexpr int kAboutPage = 5;

// Settings unlike the defaults in every field the tests look at.
UserPreferences otherSettings() {
  UserPreferences p = defaultTestPreferences();
  p.hotkeyKeyCode = 40;  // K
  p.hotkeyModifiers = 0x1000 | 0x0800;
  p.panelWidth = 760;
  p.rootSet = {"/home/u/restored"};
  return p;
}

// ---- resets --------------------------------------------------------------------------

TEST(ResetAllSettings, TakesTheDefaultsEverywhere) {
  DataPagesHarness f;
  f.engine->prefs = otherSettings();
  f.reload();
  UserPreferences defaults = defaultTestPreferences();
  f.engine->resetTo = defaults;
  resetAllSettings(*f.window);
  ASSERT_EQ(f.dialogs->count("confirm"), 1);
  EXPECT_EQ(f.dialogs->last("confirm")->title, QStringLiteral("Reset All Settings?"));
  EXPECT_EQ(f.dialogs->last("confirm")->message,
            QStringLiteral("Shortcuts will reset to Alt+Space and preferences will return to defaults."));
  EXPECT_EQ(f.called("resetDefaultConfig"), 1);
  EXPECT_EQ(f.window->prefs(), defaults);
  ASSERT_EQ(f.updated.size(), 1u);
  EXPECT_EQ(f.updated[0], defaults);
  EXPECT_EQ(f.hotkeys->currentKeyCode(), 49u);
  EXPECT_EQ(f.hotkeys->currentModifiers(), 0x0800u);
  EXPECT_EQ(f.hotkeys->registeredBindings().at(1), std::make_pair(49u, 0x0800u));
  EXPECT_EQ(f.lastToast(), "Settings reset to defaults");
}

TEST(ResetAllSettings, ARefusalShowsTheEngineMessageAndChangesNothing) {
  DataPagesHarness f;
  f.engine->prefs = otherSettings();
  f.reload();
  f.hotkeys->registerSlot(GlobalHotkeySlot::mainLauncher, 40, 0x1800);
  f.hotkeys->setCurrentHotkey(40, 0x1800);
  f.engine->resetError = "config.toml: Read-only file system";
  const int readsBefore = f.called("listAliases");
  resetAllSettings(*f.window);
  ASSERT_EQ(f.dialogs->count("info"), 1);
  EXPECT_EQ(f.dialogs->last("info")->title, QStringLiteral("Reset Failed"));
  EXPECT_EQ(f.dialogs->last("info")->message, QStringLiteral("config.toml: Read-only file system"));
  EXPECT_EQ(f.window->prefs(), otherSettings());
  EXPECT_TRUE(f.updated.empty());
  EXPECT_EQ(f.called("listAliases"), readsBefore);  // no reload
  EXPECT_EQ(f.hotkeys->currentKeyCode(), 40u);
  EXPECT_EQ(f.hotkeys->registeredBindings().at(1), std::make_pair(40u, 0x1800u));
  EXPECT_TRUE(f.toast.shown.empty());
}

TEST(DataActions, CancelledConfirmationChangesNothing) {
  kv::test_support::TempDir in;
  write_file(in / "b.json", "{}");
  struct Case {
    const char* name;
    void (*action)(PrefPageHost&);
    const char* engineCall;
  } cases[] = {
      {"reset all", resetAllSettings, "resetDefaultConfig"},
      {"reset history", resetSearchHistory, "resetLearningData"},
      {"restore", importBackup, "importBackupJson"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataPagesHarness f;
    f.dialogs->openFile = in / "b.json";
    f.dialogs->confirmContinues = false;
    c.action(*f.window);
    EXPECT_EQ(f.dialogs->count("confirm"), 1);
    EXPECT_EQ(f.called(c.engineCall), 0);
    EXPECT_TRUE(f.updated.empty());
    EXPECT_TRUE(f.toast.shown.empty());
    EXPECT_TRUE(f.hotkeys->registeredBindings().empty());
  }
}

TEST(ResetSearchHistory, ForgetsTheRankingAfterConfirmation) {
  DataPagesHarness f("zh-Hans");
  resetSearchHistory(*f.window);
  ASSERT_EQ(f.dialogs->count("confirm"), 1);
  EXPECT_EQ(f.dialogs->last("confirm")->title, QStringLiteral("清空搜索排序记录？"));
  EXPECT_EQ(f.called("resetLearningData"), 1);
  EXPECT_EQ(f.lastToast(), "已清空搜索排序记录");
  EXPECT_TRUE(f.updated.empty());  // settings untouched
}

// ---- backup export -----------------------------------------------------------------

TEST(BackupExport, WritesTheEnginesJsonPrivately) {
  DataPagesHarness f;
  kv::test_support::TempDir out;
  f.engine->backupJson = "{\"version\":1,\"aliases\":[]}";
  f.dialogs->saveFile = out / "Tessarin-Backup.json";
  exportBackup(*f.window);
  EXPECT_EQ(f.dialogs->last("save")->title, QStringLiteral("Export"));
  EXPECT_EQ(read_file(out / "Tessarin-Backup.json"), "{\"version\":1,\"aliases\":[]}");
  EXPECT_EQ(mode_of(out / "Tessarin-Backup.json"), 0600u);
  EXPECT_EQ(entries(out.path()), std::set<std::string>{"Tessarin-Backup.json"});
  EXPECT_EQ(f.lastToast(), "Backup exported");
  EXPECT_EQ(f.dialogs->count("info"), 0);
}

TEST(BackupExport, FailuresLeaveNoFileAndSayWhy) {
  struct Case {
    const char* name;
    const char* engineError;  // empty: the engine answers
    const char* target;       // below the output folder
    const char* message;
  } cases[] = {
      {"engine", "Database is locked", "b.json", "Database is locked"},
      {"target is a folder", "", "taken", "Cannot write “taken”: Is a directory"},
      {"folder missing", "", "gone/b.json", "Cannot write “b.json”: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataPagesHarness f;
    kv::test_support::TempDir out;
    std::filesystem::create_directory(out / "taken");
    if (*c.engineError) f.engine->exportError = c.engineError;
    f.dialogs->saveFile = out / c.target;
    exportBackup(*f.window);
    ASSERT_EQ(f.dialogs->count("info"), 1);
    EXPECT_EQ(f.dialogs->last("info")->title, QStringLiteral("Export Failed"));
    EXPECT_EQ(f.dialogs->last("info")->message, QString::fromUtf8(c.message));
    EXPECT_EQ(entries(out.path()), std::set<std::string>{"taken"});
    EXPECT_TRUE(entries(out / "taken").empty());
    EXPECT_TRUE(f.toast.shown.empty());
  }
}

TEST(BackupExport, CancelAsksNothingOfTheEngine) {
  DataPagesHarness f;
  f.dialogs->saveFile = std::nullopt;
  exportBackup(*f.window);
  exportClipboardText(*f.window);
  EXPECT_EQ(f.dialogs->count("save"), 2);
  EXPECT_EQ(f.called("exportBackupJson"), 0);
  EXPECT_EQ(f.called("exportClipboardPlainText"), 0);
  EXPECT_TRUE(f.toast.shown.empty());
}

// ---- restore ------------------------------------------------------------------------

TEST(BackupRestore, TakesTheRestoredSettingsEverywhere) {
  DataPagesHarness f;
  kv::test_support::TempDir in;
  write_file(in / "b.json", "{\"version\":1}");
  f.engine->importResult = otherSettings();
  f.dialogs->openFile = in / "b.json";
  importBackup(*f.window);
  ASSERT_EQ(f.dialogs->count("confirm"), 1);
  EXPECT_EQ(f.dialogs->last("confirm")->title, QStringLiteral("Restore From Backup?"));
  EXPECT_EQ(f.engine->imported, std::vector<std::string>{"{\"version\":1}"});
  EXPECT_EQ(f.window->prefs(), otherSettings());
  ASSERT_EQ(f.updated.size(), 1u);
  EXPECT_EQ(f.updated[0].panelWidth, 760u);
  EXPECT_EQ(f.hotkeys->currentKeyCode(), 40u);
  EXPECT_EQ(f.hotkeys->registeredBindings().at(1), std::make_pair(40u, 0x1800u));
  EXPECT_EQ(f.lastToast(), "Settings restored");
}

TEST(BackupRestore, ATakenHotkeyKeepsTheOldOneWorking) {
  DataPagesHarness f;
  kv::test_support::TempDir in;
  write_file(in / "b.json", "{}");
  f.hotkeys->registerSlot(GlobalHotkeySlot::mainLauncher, 49, 0x0800);
  f.fp.hotkeys->taken = {{40, 0x1800}};
  f.engine->importResult = otherSettings();
  ASSERT_TRUE(restoreBackupFrom(*f.window, in / "b.json"));
  EXPECT_EQ(f.hotkeys->currentKeyCode(), 49u);
  EXPECT_EQ(f.hotkeys->registeredBindings().at(1), std::make_pair(49u, 0x0800u));
  EXPECT_EQ(f.window->prefs().hotkeyKeyCode, 40u);  // the settings are restored all the same
}

// What the engine left out of a restore is named, in both languages; a
// restore that took everything says only that it is done.
TEST(BackupRestore, WhatTheImportLeftOutIsNamed) {
  kv::test_support::TempDir in;
  write_file(in / "b.json", "{}");
  std::vector<std::string> many;  // a backup that left 20,003 roots out
  for (int i = 0; i < 20003; ++i) many.push_back("r" + std::to_string(i));
  const std::string longPath = "/" + std::string(200, 'p');
  struct Case {
    std::string language;
    std::vector<std::string> roots, snippets, aliases, bangs;
    const char* title;
    std::string message;  // empty: no alert
  } cases[] = {
      {"en", {}, {}, {}, {}, "", ""},
      {"en", {"../../../../etc", "/"}, {}, {}, {}, "Some Items Were Not Restored",
       "Index folders left out (relative paths, not folders, the whole disk or system areas): ../../../../etc, /."},
      {"en", {"/proc"}, {"big"}, {}, {}, "Some Items Were Not Restored",
       "Index folders left out (relative paths, not folders, the whole disk or system areas): /proc.\n"
       "Snippets left out (larger than 64 KB): big."},
      {"zh-Hans", {"relative/dir", "/"}, {"big", "huge"}, {}, {}, "部分内容未恢复",
       "以下索引目录未导入（相对路径、不是文件夹、整个磁盘或系统区域）：relative/dir、/。\n"
       "以下片段未导入（超过 64 KB）：big、huge。"},
      {"en", many, {}, {"gi"}, {"s o"}, "Some Items Were Not Restored",
       "Index folders left out (relative paths, not folders, the whole disk or system areas): r0, r1, r2, r3, r4 "
       "… and 19,998 more.\n"
       "Aliases left out (empty, too long or without a target): gi.\n"
       "Web shortcuts left out (a trigger that is empty, too long or holds spaces, or an invalid URL template): s o."},
      {"zh-Hans", many, {}, {}, {}, "部分内容未恢复",
       "以下索引目录未导入（相对路径、不是文件夹、整个磁盘或系统区域）：r0、r1、r2、r3、r4 … 等另外 19,998 项。"},
      {"en", {longPath}, {}, {}, {}, "Some Items Were Not Restored",
       "Index folders left out (relative paths, not folders, the whole disk or system areas): " +
           longPath.substr(0, 79) + "…."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language + " " + std::to_string(c.roots.size()));
    DataPagesHarness f(c.language);
    f.engine->importResult.appLanguage = c.language;
    f.engine->importRefusedRoots = c.roots;
    f.engine->importRefusedSnippets = c.snippets;
    f.engine->importRefusedAliases = c.aliases;
    f.engine->importRefusedBangs = c.bangs;
    ASSERT_TRUE(restoreBackupFrom(*f.window, in / "b.json"));
    if (c.message.empty()) {
      EXPECT_EQ(f.dialogs->count("info"), 0);
      continue;
    }
    ASSERT_EQ(f.dialogs->count("info"), 1);
    EXPECT_EQ(f.dialogs->last("info")->title, QString::fromUtf8(c.title));
    EXPECT_EQ(f.dialogs->last("info")->message, QString::fromStdString(c.message));
  }
}

TEST(BackupRestore, BadFilesShowWhyAndChangeNothing) {
  kv::test_support::TempDir in;
  write_file(in / "bad.json", "{\"version\":99}");
  write_file(in / "latin1.json", "{\"n\":\"caf\xe9\"}");
  struct Case {
    const char* file;
    const char* engineError;
    const char* message;
    int imports;
  } cases[] = {
      {"bad.json", "Unsupported backup version 99", "Unsupported backup version 99", 1},
      {"latin1.json", "", "“latin1.json” is not UTF-8 text.", 0},
      {"none.json", "", "Cannot read “none.json”: No such file or directory", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    DataPagesHarness f;
    f.reload();
    const UserPreferences before = f.window->prefs();
    if (*c.engineError) f.engine->importError = c.engineError;
    f.dialogs->openFile = in / c.file;
    importBackup(*f.window);
    EXPECT_EQ(f.called("importBackupJson"), c.imports);
    ASSERT_EQ(f.dialogs->count("info"), 1);
    EXPECT_EQ(f.dialogs->last("info")->title, QStringLiteral("Import Failed"));
    EXPECT_EQ(f.dialogs->last("info")->message, QString::fromUtf8(c.message));
    EXPECT_EQ(f.window->prefs(), before);
    EXPECT_TRUE(f.updated.empty());
    EXPECT_TRUE(f.hotkeys->registeredBindings().empty());
    EXPECT_TRUE(f.toast.shown.empty());
  }
}

TEST(BackupRestore, CancelledChoiceAsksNothingMore) {
  DataPagesHarness f;
  f.dialogs->openFile = std::nullopt;
  importBackup(*f.window);
  EXPECT_EQ(f.dialogs->count("open"), 1);
  EXPECT_EQ(f.dialogs->count("confirm"), 0);  // no question without a file
  EXPECT_EQ(f.called("importBackupJson"), 0);
}

// ---- the page ------------------------------------------------------------------------

TEST(AboutPage, ClipboardExportWritesPrivatelyAndToastsTheName) {
  DataPagesHarness f;
  kv::test_support::TempDir out;
  f.reload();
  for (const char* history : {"first\nsecond\n", ""}) {
    f.engine->clipboardText = history;
    f.dialogs->saveFile = out / "Tessarin-Clipboard.txt";
    findButton(f.window->page(kAboutPage), QStringLiteral("Export Clipboard (.txt)"))->click();
    EXPECT_EQ(read_file(out / "Tessarin-Clipboard.txt"), history);
    EXPECT_EQ(mode_of(out / "Tessarin-Clipboard.txt"), 0600u);
    EXPECT_EQ(f.lastToast(), "Exported to Tessarin-Clipboard.txt");
  }
  EXPECT_EQ(entries(out.path()).size(), 1u);
  std::filesystem::create_directory(out / "dir.txt");
  f.dialogs->saveFile = out / "dir.txt";
  findButton(f.window->page(kAboutPage), QStringLiteral("Export Clipboard (.txt)"))->click();
  EXPECT_EQ(f.lastToast(), "Cannot write “dir.txt”: Is a directory");
  f.engine->exportError = "History is not readable";
  f.dialogs->saveFile = out / "c.txt";
  findButton(f.window->page(kAboutPage), QStringLiteral("Export Clipboard (.txt)"))->click();
  EXPECT_EQ(f.lastToast(), "History is not readable");
  EXPECT_FALSE(std::filesystem::exists(out / "c.txt"));
}

TEST(AboutPage, ButtonsReachUpdatesDataFolderAndDiagnostics) {
  DataPagesHarness f;
  QWidget* page = f.window->page(kAboutPage);
  findButton(page, QStringLiteral("Check Updates…"))->click();
  EXPECT_EQ(f.updateChecks, 1);
  findButton(page, QStringLiteral("Data Folder"))->click();
  EXPECT_EQ(f.fp.workspace->opened, std::vector<std::string>{f.data.path()});
  findButton(page, QStringLiteral("Diagnostics…"))->click();
  EXPECT_EQ(f.diagnosticsParents, std::vector<QWidget*>{f.window->window()});
  f.fp.workspace->openerMissing = true;
  findButton(page, QStringLiteral("Data Folder"))->click();
  ASSERT_EQ(f.dialogs->count("info"), 1);
  EXPECT_EQ(f.dialogs->last("info")->title, QStringLiteral("Cannot Open Data Folder"));
}

// The button starts the opener; how the opener ended decides what the
// window says. A failure long after the start is the file manager ending.
TEST(AboutPage, TheDataFolderButtonTellsHowTheOpenerEnded) {
  struct Case {
    const char* language;
    int exitCode;  // of xdg-open
    platform::Millis after;
    const char* title;  // none: no alert
    const char* message;
  };
  const Case cases[] = {
      {"en", 0, 100, nullptr, ""},
      {"en", 3, 100, "Cannot Open Data Folder", "No application is set up to open it:\n%1"},
      {"en", 4, 100, "Cannot Open Data Folder", "Could not open it:\n%1"},
      {"en", 2, 100, "Cannot Open Data Folder", "It no longer exists:\n%1"},
      {"zh-Hans", 3, 100, "无法打开数据目录", "没有设置可打开它的应用：\n%1"},
      {"zh-Hans", 2, 100, "无法打开数据目录", "它已不存在：\n%1"},
      {"en", 4, kOpenerPatienceMs + 1, nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " exit " + std::to_string(c.exitCode));
    DataPagesHarness f(c.language);
    QWidget* page = f.window->page(kAboutPage);
    findButton(page, c.language == std::string("en") ? QStringLiteral("Data Folder") : QStringLiteral("数据目录"))->click();
    ASSERT_EQ(f.fp.workspace->openers.size(), 1u);
    EXPECT_EQ(f.dialogs->count("info"), 0) << "told before the opener ended";
    f.fp.dispatcher->advance(c.after);
    f.fp.workspace->endOpeners(platform::xdgOpenOutcome(c.exitCode));
    if (!c.title) {
      EXPECT_EQ(f.dialogs->count("info"), 0);
      continue;
    }
    ASSERT_EQ(f.dialogs->count("info"), 1);
    EXPECT_EQ(f.dialogs->last("info")->title, QString::fromUtf8(c.title));
    EXPECT_EQ(f.dialogs->last("info")->message, QString::fromUtf8(c.message).arg(QString::fromStdString(f.data.path())));
  }
  // Nothing is told once the window is gone.
  auto gone = std::make_unique<DataPagesHarness>();
  findButton(gone->window->page(kAboutPage), QStringLiteral("Data Folder"))->click();
  platform::FakeWorkspace* workspace = gone->fp.workspace;
  auto openers = std::move(workspace->openers);
  gone->window.reset();
  for (auto& done : openers) done(platform::OpenOutcome::noHandler);
  EXPECT_EQ(gone->dialogs->count("info"), 0);
}

// The local-data note shows whole in the window as it opens and at its
// narrowest, in either language: it wraps rather than being cut.
TEST(AboutPage, TheLocalDataNoteShowsWhole) {
  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    DataPagesHarness h(language);
    h.window->selectPage(kAboutPage);
    QWidget* window = h.window->window();
    window->show();
    QApplication::processEvents();
    auto* note = h.window->page(kAboutPage)->findChild<QLabel*>("localDataNote");
    ASSERT_NE(note, nullptr);
    // As it opens, then at the narrowest the window goes.
    for (const bool narrowest : {false, true}) {
      SCOPED_TRACE(narrowest ? "narrowest" : "as it opens");
      if (narrowest) {
        window->resize(window->minimumWidth(), window->height());
        QApplication::processEvents();
      }
      const QRect needed =
          note->fontMetrics().boundingRect(QRect(0, 0, note->width(), 10000), Qt::TextWordWrap, note->text());
      EXPECT_LE(needed.width(), note->width());
      EXPECT_LE(needed.height(), note->height()) << note->text().toStdString();
    }
    window->hide();
  }
}

TEST(AboutPage, PrefixTableAndTextsFollowTheLanguage) {
  DataPagesHarness en("en");
  DataPagesHarness zh("zh-Hans");
  const QStringList enTexts = labelTexts(en.window->page(kAboutPage));
  const QStringList zhTexts = labelTexts(zh.window->page(kAboutPage));
  EXPECT_TRUE(enTexts.contains(QStringLiteral("Space")));
  EXPECT_TRUE(zhTexts.contains(QStringLiteral("空格")));
  EXPECT_TRUE(enTexts.contains(QStringLiteral("cb ")));
  EXPECT_TRUE(zhTexts.contains(QStringLiteral("cb ")));
  EXPECT_TRUE(enTexts.contains(QStringLiteral("Instant local command layer for Linux")));
  for (const QStringList* texts : {&enTexts, &zhTexts})
    for (const QString& t : *texts)
      EXPECT_FALSE(t.contains("macOS") || t.contains("Finder") || t.contains(QChar(0x2318))) << t.toStdString();
}

}  // namespace
}  // namespace tessarin::testing
