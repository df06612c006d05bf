// The settings tables: the cell rules, the cells built from them, the
// header strips and the table view's rows and selection.
#include <gtest/gtest.h>

#include <QLabel>

#include "tessarin/platform/desktop_apps.h"
#include "tessarin/preferences/pref_dialogs.h"
#include "tessarin/preferences/settings_tables.h"
#include "tessarin/preferences/surfaces.h"
#include "tessarin/preferences/testing/prefs_harness.h"
#include "tessarin/views/controls.h"

namespace tessarin {
namespace {

TEST(SnippetCellRules, PreviewJoinsTrimmedLinesAndCountsEveryLine) {
  struct Case {
    const char* content;
    const char* preview;
    int lines;
  };
  for (const Case& c : {
           Case{"{date} report\n\n  done", "{date} report  ·  done", 3},
           Case{"one line", "one line", 1},
           Case{"\t padded \t", "padded", 1},
           Case{"\n\n", "\n\n", 3},  // nothing left: the content as it is
           Case{"a\r\nb", "a  ·  b", 3},  // CR LF counts as two breaks
           Case{"a\u2028b", "a  ·  b", 2},
           Case{"", "", 1},
       }) {
    const SnippetPreview p = snippetPreview(QString::fromUtf8(c.content));
    EXPECT_EQ(p.text, QString::fromUtf8(c.preview)) << c.content;
    EXPECT_EQ(p.lineCount, c.lines) << c.content;
  }
}

TEST(SnippetCellRules, LinePillFromTwoLines) {
  EXPECT_EQ(snippetLinePill(3, true), QString("3L"));
  EXPECT_EQ(snippetLinePill(3, false), QString::fromUtf8("3 行"));
  EXPECT_EQ(snippetLinePill(2, true), QString("2L"));
  EXPECT_EQ(snippetLinePill(1, true), std::nullopt);
}

TEST(SnippetCellRules, PlaceholderTokensButNotCursor) {
  const QString preview = "{date} {cursor} {datetime} {uuid}{clipboard} {time} {date}";
  auto ranges = snippetTokenRanges(preview);
  std::sort(ranges.begin(), ranges.end());
  EXPECT_EQ(ranges, (std::vector<std::pair<int, int>>{{0, 6}, {16, 10}, {27, 6}, {33, 11}, {45, 6}, {52, 6}}));
}

TEST(SnippetCellRules, BlankTitleIsUntitled) {
  bool untitled = false;
  EXPECT_EQ(snippetTitleText("   ", true, &untitled), "Untitled");
  EXPECT_TRUE(untitled);
  EXPECT_EQ(snippetTitleText(" \n", false, nullptr), QString::fromUtf8("未命名"));
  EXPECT_EQ(snippetTitleText(" Sig ", true, &untitled), " Sig ");
  EXPECT_FALSE(untitled);
}

TEST(FolderCellRules, ExternalVolumesAndEmphasis) {
  struct Case {
    const char* path;
    bool external;
    const char* head;
    const char* last;
  };
  for (const Case& c : {
           Case{"/media/ann/USB/Photos", true, "/media/ann/USB/", "Photos"},
           Case{"/run/media/ann/disk", true, "/run/media/ann/", "disk"},
           Case{"/mnt/data", true, "/mnt/", "data"},
           Case{"/mnt", false, "/", "mnt"},
           Case{"/media", false, "/", "media"},
           Case{"/mediakit/x", false, "/mediakit/", "x"},
           Case{"/home/ann/Documents", false, "/home/ann/", "Documents"},
           Case{"/", false, "", "/"},
           Case{"/home/ann/", false, "", "/home/ann/"},
           Case{"relative", false, "", "relative"},
       }) {
    EXPECT_EQ(isExternalFolder(c.path), c.external) << c.path;
    EXPECT_EQ(folderPathParts(c.path), (FolderPathParts{c.head, c.last})) << c.path;
  }
  EXPECT_EQ(folderBadgeText(true, true), "External");
  EXPECT_EQ(folderBadgeText(true, false), QString::fromUtf8("外置卷"));
  EXPECT_EQ(folderBadgeText(false, true), "Local");
  EXPECT_EQ(folderBadgeText(false, false), QString::fromUtf8("本地"));
}

TEST(WebShortcutCellRules, HostAndQueryStandOut) {
  using P = TemplatePart;
  EXPECT_EQ(webTemplateRuns("https://www.google.com/search?q={query}"),
            (std::vector<TemplateRun>{{"https://", P::plain}, {"www.google.com", P::host}, {"/search?q=", P::plain},
                                      {"{query}", P::query}}));
  EXPECT_EQ(webTemplateRuns("search {query} now"),
            (std::vector<TemplateRun>{{"search ", P::plain}, {"{query}", P::query}, {" now", P::plain}}));
  EXPECT_EQ(webTemplateRuns("https://example.com"),
            (std::vector<TemplateRun>{{"https://", P::plain}, {"example.com", P::host}}));
  EXPECT_EQ(webTemplateRuns("https://{query}.example.org/a"),
            (std::vector<TemplateRun>{{"https://", P::plain}, {"{query}", P::query}, {".example.org", P::host},
                                      {"/a", P::plain}}));
}

TEST(AliasCellRules, KindByTargetPrefix) {
  struct Case {
    const char* target;
    const char* en;
    const char* zh;
  };
  for (const Case& c : {Case{"app:org.gnome.Nautilus", "App", "应用"}, Case{"proj:ws:abc", "Project", "项目"},
                        Case{"file:/home/a.txt", "File", "文件"}, Case{"snip:1", "Item", "项目"},
                        Case{"", "Item", "项目"}}) {
    EXPECT_EQ(aliasKindText(c.target, true), QString::fromUtf8(c.en)) << c.target;
    EXPECT_EQ(aliasKindText(c.target, false), QString::fromUtf8(c.zh)) << c.target;
  }
}

WindowLayoutPresetRecord layoutOf(std::vector<std::string> apps) {
  std::vector<WindowLayoutSlotRecord> slots;
  for (auto& a : apps) slots.emplace_back("id." + a, a, 0.0, 0.0, 0.5, 0.5, 0u);
  return WindowLayoutPresetRecord("l", "Work", std::move(slots));
}

TEST(LayoutCellRules, FirstFourAppsAndTheWindowCount) {
  const auto six = layoutOf({"Code", "Terminal", "Code", "Firefox", "Files", "Mail"});
  EXPECT_EQ(layoutAppsText(six), QString::fromUtf8("Code · Terminal · Code · Firefox"));
  EXPECT_EQ(layoutCountText(six.slots.size(), true), "6w");
  EXPECT_EQ(layoutCountText(6, false), QString::fromUtf8("6 窗"));
  EXPECT_EQ(layoutAppsText(layoutOf({})), "");
  EXPECT_EQ(layoutCountText(0, true), "0w");
}

TEST(ExcludedAppCellRules, NameFromTheInstalledEntryElseTheId) {
  DesktopAppLookup lookup = [](const std::string& id) -> std::optional<platform::DesktopApp> {
    if (id == "org.gnome.Nautilus") return platform::DesktopApp{id, "Files", "/x/org.gnome.Nautilus.desktop", {}};
    return std::nullopt;
  };
  EXPECT_EQ(appDisplayName("org.gnome.Nautilus", lookup), "Files");
  EXPECT_EQ(appDisplayName("org.gnome.Nautilus.desktop", lookup), "Files");
  EXPECT_EQ(appDisplayName("com.example.Gone", lookup), "com.example.Gone");
  EXPECT_EQ(appDisplayName("com.example.Gone", {}), "com.example.Gone");
}

// Every column title is in the window's language: none of the Chinese
// headers is left in English.
TEST(TableSpecs, ChineseHeadersAreTranslated) {
  for (PrefTable table : {PrefTable::folders, PrefTable::snippets, PrefTable::webShortcuts, PrefTable::aliases,
                          PrefTable::layouts, PrefTable::excludedApps}) {
    const auto en = prefTableSpec(table, true).columns;
    const auto zh = prefTableSpec(table, false).columns;
    ASSERT_EQ(en.size(), zh.size());
    for (std::size_t i = 0; i < en.size(); ++i)
      EXPECT_NE(zh[i].title, en[i].title) << prefTableSpec(table, true).identifier << " " << en[i].title.toStdString();
  }
}

TEST(TableSpecs, RowsHeightsAndHeaderPlaces) {
  struct Case {
    PrefTable table;
    const char* id;
    int height;
  };
  for (const Case& c : {Case{PrefTable::folders, "root", 136}, Case{PrefTable::snippets, "snip", 272},
                        Case{PrefTable::webShortcuts, "bang", 272}, Case{PrefTable::aliases, "alias", 272},
                        Case{PrefTable::layouts, "layout", 136}, Case{PrefTable::excludedApps, "mouse_excluded", 128}}) {
    const PrefTableSpec s = prefTableSpec(c.table, true);
    EXPECT_STREQ(s.identifier, c.id);
    EXPECT_EQ(s.rowHeight * s.visibleRows, c.height) << c.id;
  }
  // In a strip 600 wide: tied on both sides, on one side with a width, and free.
  const auto folders = prefTableSpec(PrefTable::folders, true).columns;
  EXPECT_EQ(headerTitlePlace(folders[0], 600, 40), (HeaderPlace{12, 492}));
  EXPECT_EQ(headerTitlePlace(folders[1], 600, 40), (HeaderPlace{510, 76}));
  EXPECT_EQ(headerTitlePlace(PrefTableHeaderColumn{"x", 10, std::nullopt, std::nullopt}, 600, 40),
            (HeaderPlace{10, 40}));
  EXPECT_EQ(headerTitlePlace(PrefTableHeaderColumn{"x", 500, -200, std::nullopt}, 600, 40), (HeaderPlace{500, 0}));
}

// ---- cells ------------------------------------------------------------------------------

class TableCells : public ::testing::Test {
 protected:
  void SetUp() override { testing::prefsTestApp(); }
  PrefTableData data(bool english = true) {
    PrefTableData d;
    d.prefs = &prefs;
    d.snippets = &snippets;
    d.bangs = &bangs;
    d.aliases = &aliases;
    d.english = english;
    return d;
  }
  template <class T>
  static std::vector<T*> all(QWidget* w) {
    std::vector<T*> out;
    for (QWidget* c : w->findChildren<QWidget*>())
      if (auto* t = dynamic_cast<T*>(c)) out.push_back(t);
    return out;
  }
  template <class T>
  static T* named(QWidget* w, const char* name) {
    return dynamic_cast<T*>(w->findChild<QWidget*>(name));
  }
  UserPreferences prefs = tessarin::testing::defaultTestPreferences();
  std::vector<SnippetRecord> snippets;
  std::vector<WebBangRecord> bangs;
  std::vector<UserAliasRecord> aliases;
};

TEST_F(TableCells, SnippetOfThreeLinesShowsTheLinePill) {
  snippets = {SnippetRecord("1", "sig", "Sig", "{date} hello\n\n  world", 0), SnippetRecord("2", "one", "", "x", 0)};
  for (bool english : {true, false}) {
    std::unique_ptr<QWidget> cell(makePrefTableCell(PrefTable::snippets, 0, data(english)));
    auto* pill = named<InlineCodePillView>(cell.get(), "lines");
    ASSERT_NE(pill, nullptr);
    EXPECT_EQ(pill->text(), english ? QString("3L") : QString::fromUtf8("3 行"));
    EXPECT_TRUE(pill->isNeutral());
    auto* preview = named<TextLabel>(cell.get(), "preview");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->text(), QString::fromUtf8("{date} hello  ·  world"));
    // The token is its own run, in the accent colour.
    ASSERT_GE(preview->runs().size(), 2u);
    EXPECT_EQ(preview->runs()[0].text, "{date}");
    EXPECT_NE(preview->runs()[0].color, preview->runs()[1].color);
  }
  std::unique_ptr<QWidget> single(makePrefTableCell(PrefTable::snippets, 1, data()));
  EXPECT_EQ(named<InlineCodePillView>(single.get(), "lines"), nullptr);
  bool keyword = false;
  for (auto* p : all<InlineCodePillView>(single.get())) keyword |= p->text() == ";one" && !p->isNeutral();
  EXPECT_TRUE(keyword);
}

TEST_F(TableCells, EveryRowButTheFirstHasASeparatorInsetTwelve) {
  prefs.rootSet = {"/home/u/a", "/media/u/USB/b"};
  std::unique_ptr<QWidget> first(makePrefTableCell(PrefTable::folders, 0, data()));
  std::unique_ptr<QWidget> second(makePrefTableCell(PrefTable::folders, 1, data()));
  EXPECT_EQ(all<PrefHairlineView>(first.get()).empty() ? nullptr : all<PrefHairlineView>(first.get())[0], nullptr);
  second->setAttribute(Qt::WA_DontShowOnScreen);
  second->resize(500, 34);
  second->show();
  auto lines = all<PrefHairlineView>(second.get());
  ASSERT_EQ(lines.size(), 1u);
  auto* line = lines[0];
  EXPECT_EQ(line->geometry(), QRect(12, 0, 476, 1));
  // A row outside the list stays bare.
  std::unique_ptr<QWidget> bare(makePrefTableCell(PrefTable::folders, 7, data()));
  EXPECT_TRUE(all<TextLabel>(bare.get()).empty());
}

TEST_F(TableCells, ExcludedAppNotInstalledShowsItsId) {
  prefs.mouseScrollExcludedApps = {"com.example.Gone"};
  std::unique_ptr<QWidget> cell(makePrefTableCell(PrefTable::excludedApps, 0, data()));
  int named = 0;
  for (auto* l : all<TextLabel>(cell.get())) named += l->text() == "com.example.Gone";
  EXPECT_EQ(named, 2);  // the name falls back to the id, beside the id itself
  auto symbols = all<SymbolView>(cell.get());
  ASSERT_EQ(symbols.size(), 1u);
  EXPECT_EQ(symbols[0]->symbol(), "app.dashed");
}

// ---- table view --------------------------------------------------------------------------

TEST_F(TableCells, TableViewMakesFreshCellsAndKeepsSelectionInRange) {
  int rows = 3, made = 0;
  PrefTableView table(PrefTable::snippets, 34, 8);
  table.setDataSource([&] { return rows; }, [&](int) {
    ++made;
    return new QWidget;
  });
  int changes = 0;
  table.onSelectionChanged = [&] { ++changes; };
  table.reloadData();
  table.resize(400, 272);
  table.sizeToFit();  // what relayoutTables does
  EXPECT_EQ(table.rowCount(), 3);
  EXPECT_EQ(table.cellAt(2)->geometry(), QRect(0, 68, 400, 34));
  EXPECT_EQ(table.selectedRow(), -1);
  table.setSelectedRow(2);
  EXPECT_EQ(changes, 1);
  QWidget* before = table.cellAt(0);
  table.reloadData();
  EXPECT_EQ(made, 6);
  EXPECT_NE(table.cellAt(0), before);
  EXPECT_EQ(table.selectedRow(), 2);
  rows = 1;
  table.reloadData();
  EXPECT_EQ(table.selectedRow(), -1);
  EXPECT_EQ(changes, 2);
  table.setSelectedRow(5);
  EXPECT_EQ(table.selectedRow(), -1);
}

TEST(ApplicationChooser, FilterMatchesNameOrIdIgnoringCase) {
  const std::vector<DesktopAppChoice> apps = {{"org.gnome.Nautilus", "Files", "/a"},
                                              {"firefox-esr", "Firefox ESR", "/b"},
                                              {"code", "Visual Studio Code", "/c"}};
  auto ids = [](const std::vector<DesktopAppChoice>& v) {
    std::vector<std::string> out;
    for (auto& a : v) out.push_back(a.desktopId);
    return out;
  };
  EXPECT_EQ(ids(filterApplications(apps, "")), (std::vector<std::string>{"org.gnome.Nautilus", "firefox-esr", "code"}));
  EXPECT_EQ(ids(filterApplications(apps, "FIRE")), (std::vector<std::string>{"firefox-esr"}));
  EXPECT_EQ(ids(filterApplications(apps, "nautilus")), (std::vector<std::string>{"org.gnome.Nautilus"}));
  EXPECT_EQ(ids(filterApplications(apps, " code ")), (std::vector<std::string>{"code"}));
}

}  // namespace
}  // namespace tessarin
