// The File Search page on a fake engine: folders, banner and count, rules,
// index maintenance.
#include <gtest/gtest.h>

#include <filesystem>

#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTextEdit>

#include "data_pages_fixture.h"
#include "kv/testing/root_cases.h"
#include "pref_labels.h"
#include "tessarin/preferences/controls.h"
#include "tessarin/views/controls.h"

namespace tessarin::testing {
namespace {

constexpr int kFileSearchPage = 3;

class FileSearchPage : public ::testing::Test {
 protected:
  void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
  void TearDown() override { QLocale::setDefault(QLocale::system()); }

  void open(DataPagesHarness& f) {
    f.reload();
    f.window->selectPage(kFileSearchPage);
  }
  static TableWell folders(DataPagesHarness& f) {
    for (const auto& w : f.window->tableWells())
      if (w.table && w.table->table() == PrefTable::folders) return w;
    ADD_FAILURE() << "no folders table";
    return {};
  }
  static void click(DataPagesHarness& f, const char* title) {
    clickButton(f.window->page(kFileSearchPage), title);
  }
};

TEST_F(FileSearchPage, AddingFolders) {
  kv::test_support::TempDir tree;
  std::filesystem::create_directories(tree / "music");
  kv::test_support::write_file(tree / "notes.txt", "x");
  struct Case {
    const char* name;
    std::optional<std::string> chosen;
    std::vector<std::string> rootsAfter;  // besides the existing "docs"
    int saves;
    const char* alert;  // message of a refusal, empty: none
  } cases[] = {
      {"new folder", tree / "music", {tree / "music"}, 1, ""},
      {"trailing slash", tree / "music/", {tree / "music"}, 1, ""},
      {"listed already", tree / "docs/", {}, 0, ""},
      {"cancelled", std::nullopt, {}, 0, ""},
      {"not mounted yet", tree / "gone", {tree / "gone"}, 1, ""},
      {"a file", tree / "notes.txt", {}, 0, "is not a folder"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataPagesHarness f;
    f.engine->prefs.rootSet = {tree / "docs"};
    open(f);
    f.dialogs->folder = c.chosen;
    click(f, "Add Folder…");
    std::vector<std::string> want = {tree / "docs"};
    want.insert(want.end(), c.rootsAfter.begin(), c.rootsAfter.end());
    EXPECT_EQ(f.window->prefs().rootSet, want);
    EXPECT_EQ(static_cast<int>(f.engine->saved.size()), c.saves);
    EXPECT_TRUE(f.updated.empty()) << "the engine takes the roots; nothing else is applied";
    EXPECT_EQ(folders(f).table->rowCount(), static_cast<int>(want.size()));
    if (*c.alert) {
      ASSERT_EQ(f.dialogs->count("info"), 1);
      EXPECT_EQ(f.dialogs->last("info")->title, QStringLiteral("Cannot Add Folder"));
      EXPECT_TRUE(f.dialogs->last("info")->message.contains(QString::fromUtf8(c.alert)));
    } else {
      EXPECT_EQ(f.dialogs->count("info"), 0);
    }
  }
}

// The folder chooser refuses what the engine's root rule refuses, in the
// engine's words, and saves nothing; what the rule keeps joins the list.
TEST_F(FileSearchPage, TheChooserFollowsTheRootRule) {
  kv::test_support::TempDir tree;
  const auto cases = kv::test_support::root_rule_cases(tree / "roots");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataPagesHarness f;
    f.engine->prefs.rootSet = {};
    open(f);
    f.dialogs->folder = c.written;
    click(f, "Add Folder…");
    if (c.kept) {
      EXPECT_EQ(f.window->prefs().rootSet, std::vector<std::string>{c.written});
      EXPECT_EQ(f.engine->saved.size(), 1u);
      EXPECT_EQ(f.dialogs->count("info"), 0);
    } else {
      EXPECT_TRUE(f.window->prefs().rootSet.empty());
      EXPECT_TRUE(f.engine->saved.empty());
      ASSERT_EQ(f.dialogs->count("info"), 1);
      EXPECT_EQ(f.dialogs->last("info")->title, QStringLiteral("Cannot Add Folder"));
      EXPECT_TRUE(f.dialogs->last("info")->message.contains(QString::fromStdString("“" + c.written + "”")))
          << f.dialogs->last("info")->message.toStdString();
    }
  }
}

TEST_F(FileSearchPage, AddingToAnEmptyListHidesTheEmptyText) {
  kv::test_support::TempDir tree;
  DataPagesHarness f;
  f.engine->prefs.rootSet = {};
  open(f);
  EXPECT_FALSE(folders(f).emptyLabel->isHidden());
  f.dialogs->folder = tree.path();
  click(f, "Add Folder…");
  EXPECT_TRUE(folders(f).emptyLabel->isHidden());
  ASSERT_EQ(f.engine->saved.size(), 1u);
  EXPECT_EQ(f.engine->saved[0].rootSet, std::vector<std::string>{tree.path()});
  // The page starts no indexing itself: saving the settings is enough.
  EXPECT_EQ(f.called("triggerReindex"), 0);
}

TEST_F(FileSearchPage, AFailedSaveKeepsTheWorkingCopyShown) {
  kv::test_support::TempDir tree;
  DataPagesHarness f;
  f.engine->prefs.rootSet = {};
  f.engine->saveError = "config.toml: Permission denied";
  open(f);
  f.dialogs->folder = tree.path();
  click(f, "Add Folder…");
  EXPECT_EQ(f.window->prefs().rootSet, std::vector<std::string>{tree.path()});
  EXPECT_EQ(folders(f).table->rowCount(), 1);
  EXPECT_EQ(f.dialogs->last("info")->title, QStringLiteral("Save Failed"));
  EXPECT_TRUE(f.updated.empty());
  EXPECT_TRUE(f.engine->saved.empty());
}

TEST_F(FileSearchPage, RemovingFolders) {
  struct Case {
    const char* name;
    std::vector<std::string> roots;
    int selected;
    std::vector<std::string> after;
    bool emptyShown;
  } cases[] = {
      {"middle row", {"/a", "/b", "/c"}, 1, {"/a", "/c"}, false},
      {"last folder", {"/a"}, 0, {}, true},
      {"no selection", {"/a", "/b"}, -1, {"/a", "/b"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DataPagesHarness f;
    f.engine->prefs.rootSet = c.roots;
    open(f);
    folders(f).table->setSelectedRow(c.selected);
    click(f, "Remove");
    EXPECT_EQ(f.window->prefs().rootSet, c.after);
    EXPECT_EQ(f.engine->saved.size(), c.after.size() == c.roots.size() ? 0u : 1u);
    EXPECT_EQ(folders(f).table->rowCount(), static_cast<int>(c.after.size()));
    EXPECT_EQ(!folders(f).emptyLabel->isHidden(), c.emptyShown);
    EXPECT_EQ(f.dialogs->count("confirm"), 0);  // no question before removing
  }
}

// A readable folder is badged by where it lies; one that cannot be read by
// why, wherever it lies.
TEST_F(FileSearchPage, FolderRowsAreBadgedByVolumeOrByWhyTheyCannotBeRead) {
  kv::test_support::TempDir tree;
  DataPagesHarness f;
  f.engine->prefs.rootSet = {tree.path(), "/media/kv-test-missing/photos", "/kv-test-missing"};
  open(f);
  const QStringList texts = labelTexts(folders(f).table);
  EXPECT_EQ(texts.count(QStringLiteral("Local")), 1);
  EXPECT_EQ(texts.count(QStringLiteral("Missing")), 2);
  EXPECT_EQ(texts.count(QStringLiteral("External")), 0);
}

// Folders written from the home folder are read as the engine reads them,
// in the banner and in each row: "~" is indexed, a missing one is named as
// written, and one the root rule refuses is marked and says why.
TEST_F(FileSearchPage, HomeFoldersAreReadAsTheEngineReadsThem) {
  struct Case {
    const char* language;
    QString banner;
    QStringList badges;  // of "~", "~/Gone", "~/sys"
  } cases[] = {
      {"en",
       QString::fromUtf8("Not indexed: ~/Gone does not exist; Refused: “~/sys” leads through a link into a system "
                         "area and cannot be indexed"),
       {"Local", "Missing", "Refused"}},
      {"zh-Hans", QString::fromUtf8("未索引：~/Gone 不存在；已拒绝：“~/sys” 经由链接指向系统区域，不能建立索引"),
       {QString::fromUtf8("本地"), QString::fromUtf8("不存在"), QString::fromUtf8("已拒绝")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    DataPagesHarness f(c.language);
    std::filesystem::create_directory_symlink("/proc", f.data / "sys");  // f.data is the home folder
    f.engine->prefs.rootSet = {"~", "~/Gone", "~/sys"};
    open(f);
    const QStringList texts = labelTexts(f.window->page(kFileSearchPage));
    EXPECT_TRUE(texts.contains(c.banner)) << texts.join("|").toStdString();
    const QStringList rows = labelTexts(folders(f).table);
    for (const QString& badge : c.badges) EXPECT_EQ(rows.count(badge), 1) << rows.join("|").toStdString();
  }
}

// Roots the engine left out when it read the settings file are listed after
// the others, marked and explained as any refused folder is; a save writes
// the others alone, so the next save takes them out of the list.
TEST_F(FileSearchPage, RootsLeftOutOfTheSettingsFileAreShownRefusedUntilTheNextSave) {
  struct Case {
    const char* language;
    QString banner;
    QStringList badges;  // of "~", "~/Docs", "/proc", "relative"
  } cases[] = {
      {"en",
       QString::fromUtf8("Not indexed: Refused: “/proc” is a system area (/proc, /sys, /dev or /run) and cannot be "
                         "indexed; Refused: “relative” is not an absolute path"),
       {"Local", "Local", "Refused", "Refused"}},
      {"zh-Hans",
       QString::fromUtf8("未索引：已拒绝：“/proc” 属于系统区域（/proc、/sys、/dev 或 /run），不能建立索引；"
                         "已拒绝：“relative” 不是绝对路径"),
       {QString::fromUtf8("本地"), QString::fromUtf8("本地"), QString::fromUtf8("已拒绝"), QString::fromUtf8("已拒绝")}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    DataPagesHarness f(c.language);
    std::filesystem::create_directories(f.data / "Docs");  // f.data is the home folder
    f.engine->prefs.rootSet = {"~", "~/Docs"};
    f.engine->prefs.refusedRoots = {RefusedRoot("/proc", "system_area"), RefusedRoot("relative", "relative")};
    open(f);
    QStringList texts = labelTexts(f.window->page(kFileSearchPage));
    texts.replaceInStrings(QString(QChar(0x2060)), QString());  // marks where a line may break
    EXPECT_TRUE(texts.contains(c.banner)) << texts.join("|").toStdString();
    ASSERT_EQ(folders(f).table->rowCount(), 4);
    for (int row = 0; row < 4; ++row) {
      const QStringList cell = labelTexts(folders(f).table->cellAt(row));
      EXPECT_TRUE(cell.contains(c.badges[row])) << row << ": " << cell.join("|").toStdString();
    }
    EXPECT_TRUE(labelTexts(folders(f).table->cellAt(2)).contains("/proc"));
    EXPECT_TRUE(labelTexts(folders(f).table->cellAt(3)).contains("relative"));

    // Removing the row saves the roots in use; neither refused one is left,
    // in the table or in the banner.
    folders(f).table->setSelectedRow(3);
    click(f, c.language == std::string("en") ? "Remove" : "移除");
    EXPECT_EQ(f.dialogs->count("info"), 0);
    ASSERT_FALSE(f.engine->saved.empty());
    EXPECT_EQ(f.engine->saved.front().rootSet, (std::vector<std::string>{"~", "~/Docs"}));
    EXPECT_EQ(folders(f).table->rowCount(), 2);
    const QString after = labelTexts(f.window->page(kFileSearchPage)).join("|");
    EXPECT_FALSE(after.contains("/proc") || after.contains("relative")) << after.toStdString();
  }
}

// A folder written several ways in the settings file is one row, spelled as
// the engine reads it (trimmed, no "/" at the end, "~" for the home folder),
// in the table and in the banner; removing the row takes every spelling out.
TEST_F(FileSearchPage, AFolderWrittenSeveralWaysIsOneRowSpelledAsTheEngineReadsIt) {
  DataPagesHarness f;
  std::filesystem::create_directories(f.data / "Docs");  // f.data is the home folder
  f.engine->prefs.rootSet = {"~/Docs", "~/Docs/", " ~/Notes ", f.data / "Docs", "~/Notes"};
  f.engine->prefs.refusedRoots = {RefusedRoot("/proc", "system_area"), RefusedRoot(" /proc/ ", "system_area")};
  open(f);
  const struct {
    const char* path;
    const char* badge;
  } rows[] = {{"~/Docs", "Local"}, {"~/Notes", "Missing"}, {"/proc", "Refused"}};
  ASSERT_EQ(folders(f).table->rowCount(), 3);
  for (int row = 0; row < 3; ++row) {
    const QStringList cell = labelTexts(folders(f).table->cellAt(row));
    EXPECT_TRUE(cell.contains(rows[row].path)) << row << ": " << cell.join("|").toStdString();
    EXPECT_TRUE(cell.contains(rows[row].badge)) << row << ": " << cell.join("|").toStdString();
  }
  QStringList texts = labelTexts(f.window->page(kFileSearchPage));
  texts.replaceInStrings(QString(QChar(0x2060)), QString());
  EXPECT_TRUE(texts.contains(QString::fromUtf8(
      "Not indexed: ~/Notes does not exist; Refused: “/proc” is a system area (/proc, /sys, /dev or /run) and "
      "cannot be indexed")))
      << texts.join("|").toStdString();

  folders(f).table->setSelectedRow(1);
  click(f, "Remove");
  ASSERT_EQ(f.engine->saved.size(), 1u);
  EXPECT_EQ(f.engine->saved.back().rootSet, (std::vector<std::string>{"~/Docs", "~/Docs/", f.data / "Docs"}));
  ASSERT_EQ(folders(f).table->rowCount(), 1);
  EXPECT_TRUE(labelTexts(folders(f).table->cellAt(0)).contains("~/Docs"));
}

// A save made on another page, or outside the window, writes the roots in
// use alone: the banner and the rows stop naming the roots the engine left
// out of the file at once, without the window being opened again.
TEST_F(FileSearchPage, ASaveFromAnotherPageShowsTheRootsItDropped) {
  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    DataPagesHarness f(language);
    f.engine->prefs.rootSet = {"~"};
    f.engine->prefs.refusedRoots = {RefusedRoot("/proc", "system_area")};
    open(f);
    auto banner = [&] {
      return f.window->page(kFileSearchPage)->findChild<ToneLabel*>(QStringLiteral("folderAccessText"))->text();
    };
    ASSERT_TRUE(banner().contains("/proc")) << banner().toStdString();
    ASSERT_EQ(folders(f).table->rowCount(), 2);

    f.window->selectPage(0);
    auto* esc = f.window->page(0)->findChild<PrefSwitch*>(QStringLiteral("escClearSwitch"));
    ASSERT_NE(esc, nullptr);
    esc->click();
    ASSERT_EQ(f.engine->saved.size(), 1u);
    EXPECT_EQ(banner().toStdString(), std::string(language) == "en" ? "All indexed folders are readable"
                                                                     : "所有索引文件夹均可读取");
    EXPECT_EQ(folders(f).table->rowCount(), 1);
  }
}

// The banner names folders in as many lines as its width needs, and never
// breaks a path right after a "/" ("~/" at the end of one line and the
// folder's name on the next), in either language, at any width.
TEST_F(FileSearchPage, TheBannerNeverBreaksAPathAfterASlash) {
  for (const char* language : {"en", "zh-Hans"}) {
    SCOPED_TRACE(language);
    DataPagesHarness f(language);
    f.engine->prefs.rootSet = {"~", "~/FileLater", "~/Projects/Archive/Old"};
    open(f);
    auto* banner = f.window->page(kFileSearchPage)->findChild<ToneLabel*>(QStringLiteral("folderAccessText"));
    ASSERT_NE(banner, nullptr);
    ASSERT_TRUE(banner->text().contains(QStringLiteral("~/FileLater"))) << banner->text().toStdString();
    QString squeezed = banner->text();
    squeezed.remove(QChar(' '));
    for (int width = 60; width <= 480; width += 3) {
      banner->resize(width, banner->heightForWidth(width));
      const QStringList lines = banner->shownLines();
      ASSERT_FALSE(lines.isEmpty());
      for (const QString& line : lines)
        EXPECT_FALSE(line.endsWith(QChar('/')))
            << "at " << width << ": " << lines.join(QStringLiteral(" | ")).toStdString();
      // Nothing of the text is lost.
      EXPECT_EQ(lines.join(QString()).remove(QChar(' ')), squeezed) << width;
    }
  }
}

TEST_F(FileSearchPage, BannerAndCountTexts) {
  kv::test_support::TempDir tree;
  struct Case {
    const char* language;
    std::uint32_t count;
    const char* banner;
    const char* countText;
  } cases[] = {
      {"en", 1234567, "All indexed folders are readable", "1,234,567 indexed"},
      {"zh-Hans", 1234567, "所有索引文件夹均可读取", "已索引 1,234,567 项"},
      {"en", 0, "All indexed folders are readable", "0 indexed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    DataPagesHarness f(c.language);
    f.engine->prefs.rootSet = {tree.path()};
    auto metrics = Zero<RuntimeMetrics>::make();
    metrics.indexedFileCount = c.count;
    f.engine->metrics = metrics;
    open(f);
    const QStringList texts = labelTexts(f.window->page(kFileSearchPage));
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.banner))) << texts.join("|").toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8(c.countText))) << texts.join("|").toStdString();
    const QString all = texts.join("|");
    EXPECT_FALSE(all.contains("Full Disk") || all.contains(QString::fromUtf8("完全磁盘"))) << all.toStdString();
  }
}

// A folder of the list that is gone is named in the banner and marked in its
// row; Verify looks at the folders again.
TEST_F(FileSearchPage, AFolderThatCannotBeReadIsMarkedAndVerifyLooksAgain) {
  kv::test_support::TempDir tree;
  std::filesystem::create_directories(tree / "docs");
  const std::string gone = tree / "gone";
  struct Case {
    const char* language;
    const char* verify;
    QString banner, badge, local, readable, verified;
  } cases[] = {
      {"en", "Verify", QString::fromStdString("Not indexed: " + gone + " does not exist"), "Missing", "Local",
       "All indexed folders are readable", "File index verified"},
      {"zh-Hans", "校验索引", QString::fromStdString("未索引：" + gone + " 不存在"), QString::fromUtf8("不存在"),
       QString::fromUtf8("本地"), QString::fromUtf8("所有索引文件夹均可读取"), QString::fromUtf8("本地索引完整无异常")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    std::filesystem::remove_all(gone);
    DataPagesHarness f(c.language);
    f.engine->prefs.rootSet = {tree / "docs", gone};
    open(f);
    QStringList texts = labelTexts(f.window->page(kFileSearchPage));
    EXPECT_TRUE(texts.contains(c.banner)) << texts.join("|").toStdString();
    QStringList rows = labelTexts(folders(f).table);
    EXPECT_EQ(rows.count(c.badge), 1) << rows.join("|").toStdString();
    EXPECT_EQ(rows.count(c.local), 1) << rows.join("|").toStdString();

    // Made meanwhile: Verify shows it readable.
    std::filesystem::create_directories(gone);
    clickButton(f.window->page(kFileSearchPage), c.verify);
    texts = labelTexts(f.window->page(kFileSearchPage));
    EXPECT_TRUE(texts.contains(c.readable)) << texts.join("|").toStdString();
    EXPECT_FALSE(texts.contains(c.banner));
    rows = labelTexts(folders(f).table);
    EXPECT_EQ(rows.count(c.badge), 0) << rows.join("|").toStdString();
    EXPECT_EQ(rows.count(c.local), 2);
    EXPECT_EQ(f.lastToast(), c.verified.toStdString());

    // Gone again: Verify says so in its message too.
    std::filesystem::remove_all(gone);
    clickButton(f.window->page(kFileSearchPage), c.verify);
    EXPECT_TRUE(labelTexts(f.window->page(kFileSearchPage)).contains(c.banner));
    EXPECT_EQ(labelTexts(folders(f).table).count(c.badge), 1);
    EXPECT_TRUE(QString::fromStdString(f.lastToast()).startsWith(c.verified)) << f.lastToast();
    EXPECT_TRUE(QString::fromStdString(f.lastToast()).contains(QString::fromStdString(gone))) << f.lastToast();
  }
}

TEST_F(FileSearchPage, RulesAreShownAndSavedAsTyped) {
  DataPagesHarness f;
  f.engine->ignoreContent = "node_modules/\n";
  open(f);
  auto* editor = f.window->page(kFileSearchPage)->findChild<QTextEdit*>();
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("node_modules/\n"));
  editor->moveCursor(QTextCursor::End);
  const QString typed = QStringLiteral("!keep--\"me\"'s");
  for (QChar ch : typed) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(editor, &press);
  }
  click(f, "Save");
  EXPECT_EQ(f.engine->ignoreContent, "node_modules/\n!keep--\"me\"'s");
  EXPECT_EQ(f.lastToast(), "Exclusion rules saved");
  EXPECT_EQ(f.dialogs->count("info"), 0);
}

// An ignore file the engine could not read shows the template: the page
// says so and that saving moves the file aside, then where it went.
TEST_F(FileSearchPage, AnIgnoreFileNotReadIsSaidAboveTheRulesThenWhereItWent) {
  struct Case {
    const char* language;
    const char* saveTitle;
    const char* notRead;
    const char* movedAside;
  };
  const Case cases[] = {
      {"en", "Save",
       "The ignore file could not be read (it is not UTF-8 text): the rules below are the template. Saving moves the "
       "file aside first.",
       "The ignore file that could not be read was moved aside as /d/ignore.set-aside.7."},
      {"zh", "保存并应用", "忽略规则文件无法读取（它不是 UTF-8 文本）：下方显示的是模板。保存时会先将该文件移至一旁。",
       "无法读取的忽略规则文件已移至 /d/ignore.set-aside.7。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    DataPagesHarness f(c.language);
    f.engine->ignoreContent = "# template\n";
    f.engine->recovery.ignoreCause = "damaged";
    open(f);
    auto* note = f.window->page(kFileSearchPage)->findChild<QLabel*>(QStringLiteral("ignoreFileNote"));
    ASSERT_NE(note, nullptr);
    EXPECT_FALSE(note->isHidden());
    EXPECT_EQ(note->text().toStdString(), c.notRead);

    f.engine->recovery.ignoreCopyPath = "/d/ignore.set-aside.7";  // what the save did
    clickButton(f.window->page(kFileSearchPage), c.saveTitle);
    EXPECT_EQ(note->text().toStdString(), c.movedAside);
  }
  // A file that was read: no note.
  DataPagesHarness read;
  read.engine->ignoreContent = "*.log\n";
  open(read);
  EXPECT_TRUE(read.window->page(kFileSearchPage)->findChild<QLabel*>(QStringLiteral("ignoreFileNote"))->isHidden());
}

TEST_F(FileSearchPage, RefusedRulesShowTheEngineMessageAndStayInTheEditor) {
  DataPagesHarness f;
  f.engine->ignoreContent = "a\n";
  f.engine->ignoreSaveError = "No space left on device";
  open(f);
  auto* editor = f.window->page(kFileSearchPage)->findChild<QTextEdit*>();
  editor->setPlainText(QStringLiteral("a\nb\n"));
  click(f, "Save");
  ASSERT_EQ(f.dialogs->count("info"), 1);
  EXPECT_EQ(f.dialogs->last("info")->title, QStringLiteral("Save Failed"));
  EXPECT_EQ(f.dialogs->last("info")->message, QStringLiteral("No space left on device"));
  EXPECT_EQ(editor->toPlainText(), QStringLiteral("a\nb\n"));
  EXPECT_TRUE(f.toast.shown.empty());
}

TEST_F(FileSearchPage, ARuleThatIsNotAGlobIsNamedAndNothingIsSaved) {
  struct Case {
    const char* language;
    const char* title;
    const char* message;
  };
  const Case cases[] = {
      {"en", "Rules Not Saved",
       "Line 3 is not understood: “[unclosed” — a “[” is never closed by “]”. Nothing was saved."},
      {"zh-Hans", "规则未保存", "第 3 行无法识别：“[unclosed”——“[” 缺少对应的 “]”。规则未保存。"},
  };
  for (const Case& c : cases) {
    DataPagesHarness f(c.language);
    f.engine->ignoreContent = "a\n";
    open(f);
    auto* editor = f.window->page(kFileSearchPage)->findChild<QTextEdit*>();
    editor->setPlainText(QStringLiteral("# notes\n*.log\n  [unclosed  \n!keep\n"));
    clickButton(f.window->page(kFileSearchPage), std::string(c.language) == "en" ? "Save" : "保存并应用");
    ASSERT_EQ(f.dialogs->count("info"), 1) << c.language;
    EXPECT_EQ(f.dialogs->last("info")->title, QString::fromUtf8(c.title));
    EXPECT_EQ(f.dialogs->last("info")->message, QString::fromUtf8(c.message));
    EXPECT_EQ(f.engine->ignoreContent, "a\n");
    EXPECT_TRUE(f.toast.shown.empty());
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("# notes\n*.log\n  [unclosed  \n!keep\n"));
  }
}

TEST_F(FileSearchPage, RulesTextFollowsADarkAppearance) {
  DataPagesHarness f;
  f.theme.apply(ThemeSettings{"dark", 72, true, true, false, "liquid_glass"});
  f.theme.applyAppearance(f.window->window());
  open(f);
  f.window->window()->resize(880, 590);
  (void)f.window->window()->grab();  // paints, as showing would
  auto* editor = f.window->page(kFileSearchPage)->findChild<QTextEdit*>();
  const QColor label = SystemColors::forAppearance(true).label;
  EXPECT_EQ(editor->viewport()->palette().color(QPalette::Text), label);
}

TEST_F(FileSearchPage, VerifyAndRebuild) {
  for (bool intact : {true, false}) {
    DataPagesHarness f;
    f.engine->indexIntact = intact;
    open(f);
    click(f, "Verify");
    EXPECT_EQ(f.called("verifyIndexIntegrity"), 1);
    EXPECT_EQ(f.lastToast(), intact ? "File index verified" : "Rebuilding file index…");
  }
  DataPagesHarness f("zh-Hans");
  open(f);
  click(f, "重建索引");
  EXPECT_EQ(f.called("triggerReindex"), 1);
  EXPECT_EQ(f.lastToast(), "已在后台重建文件索引");
}

}  // namespace
}  // namespace tessarin::testing
