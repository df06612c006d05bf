// Ctrl+K's action panel, Alt+Return and Tab on the real controller with
// fake desktop facilities.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMimeData>
#include <filesystem>
#include <memory>

#include "launcher_fixture.h"
#include "tessarin/launcher/action_panel_controller.h"
#include "tessarin/launcher/presentation.h"
#include "tessarin/launcher/preview_controller.h"
#include "tessarin/views/split_preview.h"
#include "tessarin/views/quick_look.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;

#include "action_panel_fixture.h"

TEST(ActionPanel, CtrlKOpensTheHitsActionsAndClosesThemAgain) {
  Fixture f;
  f.engine->actions = {item("act:open", "Open", "/home/u/a.txt"), item("act:copy_path", "Copy Path", "/home/u/a.txt")};
  SearchHit file = hit(HitKind::file, "a.txt", "~/a.txt", "/home/u/a.txt");
  f.show({file});
  const double height = f.c->views().window()->height();
  f.key(Kind::toggleActionPanel);
  ASSERT_TRUE(f.c->actionPanel().isVisible());
  ASSERT_EQ(f.engine->contexts.size(), 1u);
  EXPECT_EQ(f.engine->contexts[0].itemId, file.id);
  EXPECT_EQ(f.engine->contexts[0].primaryTarget, "/home/u/a.txt");
  EXPECT_EQ(f.view().headerTargetLabel->text(), "a.txt");
  EXPECT_GE(f.c->views().window()->height(), 340 - 1);  // room for the card
  EXPECT_GT(f.c->views().window()->height(), height);
  EXPECT_EQ(f.footer(), "Type to filter actions");
  EXPECT_EQ(f.c->views().footerHints()->hints, (std::vector<KeyHint>{{"↵", "Run"}, {"Esc", "Back"}}));
  // The second Ctrl+K closes it and the search field has the keys again.
  f.key(Kind::toggleActionPanel);
  EXPECT_FALSE(f.c->actionPanel().isVisible());
  EXPECT_EQ(f.c->views().window()->height(), height);
  EXPECT_NE(f.footer(), "Type to filter actions");
  EXPECT_TRUE(f.c->isPanelVisible());

  // No actions for the hit: nothing opens.
  f.engine->actions.clear();
  f.key(Kind::toggleActionPanel);
  EXPECT_FALSE(f.c->actionPanel().isVisible());
  // No hit selected: the engine is not asked.
  f.show({});
  f.key(Kind::toggleActionPanel);
  EXPECT_EQ(f.engine->contexts.size(), 2u);
}

TEST(ActionPanel, ChosenActionsRunForTheHitTheirListWasFetchedFor) {
  Fixture f;
  f.engine->actions = {item("act:copy_text", "Copy", "hello"), item("act:copy_image", "Copy Image", "/clips/x.png")};
  SearchHit first = hit(HitKind::clipboardItem, "hello", "", "hello");
  f.show({first});
  f.key(Kind::toggleActionPanel);
  // New results arrive while the panel shows: the choice still counts for
  // the hit the list belongs to.
  f.h.answer({hit(HitKind::clipboardItem, "other", "", "other")});
  f.panelKey(Qt::Key_Return);
  EXPECT_EQ(f.h.fp.clipboard->content, "hello");
  EXPECT_EQ(f.engine->records, std::vector<std::string>{"|" + first.id});
  EXPECT_FALSE(f.c->actionPanel().isVisible());
  EXPECT_TRUE(f.c->isPanelVisible());  // copying text keeps the launcher
  EXPECT_EQ(f.footer(), "Copied to Clipboard");

  // An image copy hides the launcher.
  f.show({first});
  f.key(Kind::toggleActionPanel);
  f.panelKey(Qt::Key_Down);
  f.panelKey(Qt::Key_Return);
  EXPECT_FALSE(f.c->isPanelVisible());
}

TEST(ActionPanel, ARowsShortcutHintRunsThatRow) {
  Fixture f;
  f.engine->actions = {ActionItem("act:copy_text", "Copy A", "", "↵", "doc", "a", false, false),
                       ActionItem("act:copy_text", "Copy B", "", "Ctrl+M", "doc", "b", false, false),
                       ActionItem("act:copy_text", "Copy C", "", "Ctrl+Shift+C", "doc", "c", false, false)};
  auto chord = [&f](int key, Qt::KeyboardModifiers mods) {
    QKeyEvent e(QEvent::KeyPress, key, mods);
    QApplication::sendEvent(f.view().filterField, &e);
  };
  f.show({hit(HitKind::clipboardItem, "x", "", "x")});
  f.key(Kind::toggleActionPanel);
  chord(Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(f.h.fp.clipboard->content, "b");
  EXPECT_FALSE(f.c->actionPanel().isVisible());
  f.key(Kind::toggleActionPanel);
  chord(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_EQ(f.h.fp.clipboard->content, "c");
  // A chord no row names does nothing, and plain letters still filter.
  f.key(Kind::toggleActionPanel);
  chord(Qt::Key_J, Qt::ControlModifier);
  EXPECT_TRUE(f.c->actionPanel().isVisible());
  EXPECT_EQ(f.h.fp.clipboard->content, "c");
  EXPECT_EQ(actionShortcutText(Qt::Key_M, Qt::NoModifier), "");
  // In the list, Ctrl+M minimises the selected window, as its action row says.
  f.key(Kind::toggleActionPanel);
  f.show({hit(HitKind::openWindow, "Editor", "", "1234:5678")});
  f.key(Kind::minimizeSelectedWindow);
  EXPECT_EQ(f.h.requests.minimized, std::vector<std::string>{"1234:5678"});
  f.show({hit(HitKind::file, "a.txt", "", "/home/u/a.txt")});
  f.key(Kind::minimizeSelectedWindow);
  EXPECT_EQ(f.h.requests.minimized.size(), 1u);
  EXPECT_EQ(actionShortcutText(Qt::Key_W, Qt::ControlModifier), "Ctrl+W");
}

TEST(ActionPanel, EscapeClosesThePanelBeforeTheLauncher) {
  Fixture f;
  f.engine->actions = {item("act:open", "Open", "/home/u/a.txt")};
  f.show({hit(HitKind::file, "a.txt", "", "/home/u/a.txt")});
  f.key(Kind::toggleActionPanel);
  f.panelKey(Qt::Key_Escape);  // in the card's filter
  EXPECT_FALSE(f.c->actionPanel().isVisible());
  EXPECT_TRUE(f.c->isPanelVisible());
  f.key(Kind::toggleActionPanel);
  f.key(Kind::escapePressed);  // from the search field
  EXPECT_FALSE(f.c->actionPanel().isVisible());
  EXPECT_TRUE(f.c->isPanelVisible());
  // Hiding the launcher closes it too.
  f.key(Kind::toggleActionPanel);
  f.c->hidePanel();
  EXPECT_FALSE(f.c->actionPanel().isVisible());
}

TEST(ActionPanel, TabCompletesFoldersFallbackAndCalculator) {
  struct Case {
    std::string folder, home, query;
  };
  for (const auto& c : std::vector<Case>{{"/home/ann", "/home/ann", "~/"},
                                         {"/home/ann/", "/home/ann/", "~/"},
                                         {"/home/ann/Projects", "/home/ann", "~/Projects/"},
                                         {"/home/anna/x", "/home/ann", "/home/anna/x/"},
                                         {"/srv/data/", "/home/ann", "/srv/data/"},
                                         {"/srv", "", "/srv/"},
                                         {"/srv", "/", "/srv/"}})
    EXPECT_EQ(folderPathQuery(c.folder, c.home), c.query) << c.folder << " " << c.home;

  Fixture f;
  const std::string home = f.h.fp.platform.paths.home;
  f.show({hit(HitKind::directory, "Projects", "", home + "/Projects")});
  f.key(Kind::tabPressed);
  EXPECT_EQ(f.c->query().scope(), SearchScope::path);
  EXPECT_EQ(f.c->searchText(), "~/Projects/");
  EXPECT_EQ(f.engine->queries.back().rawText, "~/Projects/");

  // The fallback only from the default scope, keeping the text.
  f.c->switchScope(SearchScope::command, false, std::string("budget"));
  f.show({hit(HitKind::fallbackToFile, "Search files", "", "budget")});
  f.key(Kind::tabPressed);
  EXPECT_EQ(f.c->query().scope(), SearchScope::command);
  f.c->switchScope(SearchScope::default_, false, std::string("budget"));
  f.show({hit(HitKind::fallbackToFile, "Search files", "", "budget")});
  f.key(Kind::tabPressed);
  EXPECT_EQ(f.c->query().scope(), SearchScope::file);
  EXPECT_EQ(f.c->searchText(), "budget");

  // A calculator result becomes the query, also when it is the text already.
  f.c->switchScope(SearchScope::default_, false, std::string("6*7"));
  f.show({hit(HitKind::calculator, "42", "", "42")});
  const auto before = f.engine->queries.size();
  f.key(Kind::tabPressed);
  EXPECT_EQ(f.c->searchText(), "42");
  EXPECT_EQ(f.engine->queries.size(), before + 1);
  EXPECT_EQ(f.engine->queries.back().rawText, "42");
  // Other kinds: nothing.
  f.show({hit(HitKind::app, "Editor", "", "/apps/e.desktop")});
  f.key(Kind::tabPressed);
  EXPECT_EQ(f.c->searchText(), "42");
}

TEST(ActionPanel, TheFileScopesFooterNamesFoldersPastTheWatchLimit) {
  Fixture f;
  f.h.host.index.unwatchedFolders = 1234;
  f.c->switchScope(SearchScope::file, false, std::string("notes"));
  f.show({hit(HitKind::file, "notes.txt", "", "/home/me/notes.txt")});
  EXPECT_EQ(f.footer(), "1 file · " + formatFullCount(1234) + " folders are not watched for changes");
  // Other scopes say nothing of it; the state clearing clears the footer.
  f.c->switchScope(SearchScope::default_, false, std::string("notes"));
  f.show({hit(HitKind::file, "notes.txt", "", "/home/me/notes.txt")});
  EXPECT_EQ(f.footer(), "1 file");
  f.c->switchScope(SearchScope::file, false, std::string("notes"));
  f.show({hit(HitKind::file, "notes.txt", "", "/home/me/notes.txt")});
  f.h.host.index.unwatchedFolders = 0;
  f.c->indexStateChanged(f.h.host.index);
  EXPECT_EQ(f.footer(), "1 file");
}

// The Files scope shown over an index whose folder `gone` cannot be read;
// the banner that says so.
FolderAccessBannerView* showUnreadableFolder(Fixture& f, const std::string& gone) {
  f.h.host.prefs->rootSet = {f.h.dir.path(), gone};
  f.h.host.index.foldersReadable = false;
  f.c->indexStateChanged(f.h.host.index);
  f.c->switchScope(SearchScope::file, false, std::string("notes"));
  f.show({hit(HitKind::file, "notes.txt", "", "/home/me/notes.txt")});
  return f.c->views().folderAccessBanner();
}

// The Files scope names the indexed folder it cannot read, and its button
// opens the page that lists the folders.
TEST(ActionPanel, TheFilesBannerNamesAFolderThatCannotBeReadAndOpensItsSettings) {
  Fixture f;
  const std::string gone = f.h.dir / "Projects";
  FolderAccessBannerView* banner = showUnreadableFolder(f, gone);
  ASSERT_FALSE(banner->isHidden());
  EXPECT_EQ(banner->messageLabel->text().toStdString(), "Not indexed: ~/Projects does not exist");  // in the home folder
  banner->onAction();  // the banner's button
  ASSERT_FALSE(f.h.host.log.empty());
  EXPECT_EQ(f.h.host.log.back(), "openFileSearchPreferences");
  EXPECT_FALSE(f.c->isPanelVisible());
}

// Folders written from the home folder are read as the engine reads them:
// "~" itself is indexed, a missing one under it is named as written, and
// one the root rule refuses says why.
TEST(ActionPanel, TheFilesBannerReadsHomeFoldersAsTheEngineDoes) {
  Fixture f;
  std::filesystem::create_directory_symlink("/proc", f.h.dir / "sys");  // the home folder's
  f.h.host.prefs->rootSet = {"~", "~/Gone", "~/sys"};
  f.h.host.index.foldersReadable = false;
  f.c->indexStateChanged(f.h.host.index);
  f.c->switchScope(SearchScope::file, false, std::string("notes"));
  f.show({hit(HitKind::file, "notes.txt", "", "/home/me/notes.txt")});
  FolderAccessBannerView* banner = f.c->views().folderAccessBanner();
  ASSERT_FALSE(banner->isHidden());
  EXPECT_EQ(banner->messageLabel->text().toStdString(),
            "Not indexed: ~/Gone does not exist; Refused: “~/sys” leads through a link into a system area and "
            "cannot be indexed");
}

// Roots the engine left out when it read the settings file are named as
// refused, with why, in the interface language.
TEST(ActionPanel, TheFilesBannerNamesRootsLeftOutOfTheSettingsFile) {
  struct Case {
    const char* language;
    std::string text;
  } cases[] = {
      {"en",
       "Not indexed: Refused: “/proc” is a system area (/proc, /sys, /dev or /run) and cannot be indexed; Refused: "
       "“relative” is not an absolute path"},
      {"zh-Hans",
       "未索引：已拒绝：“/proc” 属于系统区域（/proc、/sys、/dev 或 /run），不能建立索引；已拒绝：“relative” 不是绝对路径"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    Fixture f;
    f.h.l10n.apply(c.language);
    f.h.host.prefs->rootSet = {"~"};
    f.h.host.prefs->refusedRoots = {RefusedRoot("/proc", "system_area"), RefusedRoot("relative", "relative")};
    f.h.host.index.foldersReadable = false;
    f.c->indexStateChanged(f.h.host.index);
    f.c->switchScope(SearchScope::file, false, std::string("notes"));
    f.show({hit(HitKind::file, "notes.txt", "", "/home/me/notes.txt")});
    FolderAccessBannerView* banner = f.c->views().folderAccessBanner();
    ASSERT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->messageLabel->text().toStdString(), c.text);
  }
}

// A message longer than the banner is cut with an ellipsis and shows whole
// in the banner's tooltip; a short one needs none.
TEST(ActionPanel, ACutFilesBannerShowsItsWholeMessageAsATooltip) {
  for (const std::string name : {"Projects", "Quarterly reports of the regional offices, archived and not yet sorted"}) {
    SCOPED_TRACE(name);
    Fixture f;
    const std::string gone = f.h.dir / name;
    FolderAccessBannerView* banner = showUnreadableFolder(f, gone);
    ASSERT_FALSE(banner->isHidden());
    const QString whole = QString::fromStdString("Not indexed: ~/" + name + " does not exist");
    EXPECT_EQ(banner->messageLabel->text(), whole);
    const bool cut = banner->messageLabel->shownText() != whole;
    EXPECT_EQ(cut, name.size() > 10);
    EXPECT_EQ(banner->toolTip(), cut ? whole : QString());
  }
}

// A file whose name is not UTF-8 comes with its path's own bytes: opening,
// revealing, copying the path, dragging and previewing act on those, not
// on the shown path, which names no file.
TEST(ActionPanel, AFileNamedInBytesThatAreNotUtf8IsActedOnByThoseBytes) {
  Fixture f;
  const std::string shown = "/home/u/caf\xEF\xBF\xBD menu.txt";
  const std::string bytes = "/home/u/caf\xE9 menu.txt";
  SearchHit file = hit(HitKind::file, "caf\xEF\xBF\xBD menu.txt", "~/caf\xEF\xBF\xBD menu.txt", shown);
  file.originalPath = "/home/u/caf%E9 menu.txt";
  // The engine's actions name the shown path.
  f.engine->actions = {item("act:open", "Open", shown), item("act:reveal_finder", "Show", shown),
                       item("act:copy_path", "Copy Path", shown)};
  platform::FakeWorkspace& ws = *f.h.fp.workspace;

  f.show({file});
  f.key(Kind::enterPressed);
  EXPECT_EQ(ws.opened, std::vector<std::string>{bytes});

  for (int row = 0; row < 3; ++row) {
    f.show({file});
    f.key(Kind::toggleActionPanel);
    for (int i = 0; i < row; ++i) f.panelKey(Qt::Key_Down);
    f.panelKey(Qt::Key_Return);
  }
  EXPECT_EQ(ws.opened, (std::vector<std::string>{bytes, bytes}));
  EXPECT_EQ(ws.revealed, std::vector<std::string>{bytes});
  // The copy: text can only be the shown path; the file's link keeps the bytes.
  EXPECT_EQ(f.h.fp.clipboard->content, shown);
  EXPECT_EQ(f.h.fp.clipboard->extra["text/uri-list"], "file:///home/u/caf%E9%20menu.txt\r\n");

  f.show({file});
  f.key(Kind::secondaryEnterPressed);
  EXPECT_EQ(ws.revealed, (std::vector<std::string>{bytes, bytes}));
  EXPECT_EQ(previewablePath(file), bytes);
  EXPECT_EQ(launcher::hitFile(file), bytes);
  // The preview pane's Copy does as Copy Path does.
  f.h.fp.clipboard->externalCopy("before");
  f.show({file});
  f.c->previews().pane()->onCopyAction();
  EXPECT_EQ(f.h.fp.clipboard->content, shown);
  EXPECT_EQ(f.h.fp.clipboard->extra["text/uri-list"], "file:///home/u/caf%E9%20menu.txt\r\n");
  // So does Ctrl+Shift+C, the key Copy Path's row shows.
  f.h.fp.clipboard->externalCopy("before");
  f.show({file});
  f.key(Kind::copyPrimary);
  EXPECT_EQ(f.h.fp.clipboard->content, shown);
  EXPECT_EQ(f.h.fp.clipboard->extra["text/uri-list"], "file:///home/u/caf%E9%20menu.txt\r\n");

  // Dragged out: the link names the bytes.
  f.show({file});
  ResultListModel* model = f.c->views().table()->resultModel();
  QStringList links;
  for (int row = 0; row < model->rowCount(); ++row) {
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(row)}));
    if (data) links << QString::fromLatin1(data->data("text/uri-list")).trimmed();
  }
  EXPECT_EQ(links, QStringList{"file:///home/u/caf%E9%20menu.txt"});
}

// A file's actions as the engine lists them: Open, Show and Copy Path carry
// the file's path as their subtitle.
TEST(ActionPanel, TrashNamedInTheFilterOrByItsKeyAsksThenTrashesTheFile) {
  Fixture f;
  const std::string path = "/home/u/trashme.txt";
  f.engine->actions = {
      ActionItem("act:open", "Open", path, "↵", "doc", path, false, false),
      ActionItem("act:reveal_finder", "Show in File Manager", path, "Ctrl+↵", "folder", path, false, false),
      ActionItem("act:copy_path", "Copy Path", path, "Ctrl+Shift+C", "doc", path, false, false),
      ActionItem("act:move_to_trash", "Move to Trash", "Can be restored from Trash", "Ctrl+Backspace", "trash", path,
                 true, true)};
  platform::FakeWorkspace& ws = *f.h.fp.workspace;
  auto send = [&f](int key, Qt::KeyboardModifiers mods, const QString& text = {}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    QApplication::sendEvent(f.view().filterField, &e);
  };
  f.show({hit(HitKind::file, "trashme.txt", "~/trashme.txt", path)});
  f.key(Kind::toggleActionPanel);
  for (QChar ch : QString("trash")) send(0, Qt::NoModifier, QString(ch));
  f.panelKey(Qt::Key_Return);
  EXPECT_TRUE(ws.opened.empty());
  EXPECT_TRUE(ws.trashed.empty());
  EXPECT_FALSE(f.view().confirmBannerBox->isHidden());
  f.panelKey(Qt::Key_Return);
  EXPECT_EQ(ws.trashed, std::vector<std::string>{path});
  EXPECT_TRUE(ws.opened.empty());

  // Ctrl+Backspace, the key its row shows, the same way.
  f.show({hit(HitKind::file, "trashme.txt", "~/trashme.txt", path)});
  f.key(Kind::toggleActionPanel);
  send(Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(ws.trashed.size(), 1u);
  EXPECT_FALSE(f.view().confirmBannerBox->isHidden());
  send(Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(ws.trashed, (std::vector<std::string>{path, path}));
  EXPECT_TRUE(ws.opened.empty());
}
