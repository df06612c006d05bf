// Writes PNG screenshots of the settings window: each of the six pages, the
// Extensions page's other cards, the snippet editor, the alerts, and the six
// tables together (filled and empty), in English and Chinese, light and dark,
// over a fake engine with a few entries in every list. Every page, each tab,
// the snippet editor and the alerts are also measured, and the pages again
// after a switch of appearance while open: a text or placeholder whose
// contrast with its background is below 3:1 is reported and the tool fails.
//   tessarin-prefs-shots OUTDIR
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QPixmap>
#include <QVBoxLayout>
#include <cstdio>
#include <fstream>
#include <functional>

#include "tessarin/preferences/file_search_logic.h"
#include "tessarin/preferences/pref_dialogs.h"
#include "tessarin/preferences/testing/prefs_harness.h"
#include "tessarin/preferences/testing/text_contrast.h"
#include "tessarin/views/segmented_control.h"
#include "tessarin/views/theme_manager.h"
#include "tessarin/platform/testing/screenshot_tool.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

const char* const kPageNames[] = {"general", "appearance", "windows-mouse", "file-search", "extensions", "about"};

WindowLayoutSlotRecord slotOf(const std::string& app, double x, double w) {
  return WindowLayoutSlotRecord("id." + app, app, x, 0.0, w, 1.0, 0u);
}

void fillSamples(PrefsHarness& h, bool en) {
  FakeEngine& e = *h.engine;
  e.prefs.rootSet = {h.data.path() + "/Documents", h.data.path() + "/src/tessarin", "/media/ann/Backup/Photos", "/"};
  e.prefs.windowLayouts = {
      WindowLayoutPresetRecord("l1", en ? "Coding" : "写代码",
                               {slotOf("Code", 0, 0.5), slotOf("Terminal", 0.5, 0.5), slotOf("Firefox", 0.5, 0.5)}),
      WindowLayoutPresetRecord("l2", en ? "Writing" : "写作",
                               {slotOf("Text Editor", 0, 0.5), slotOf("Files", 0.5, 0.5), slotOf("Firefox", 0, 1),
                                slotOf("Terminal", 0, 1), slotOf("Videos", 0, 1), slotOf("Mail", 0, 1)}),
  };
  e.prefs.mouseScrollExcludedApps = {"org.gnome.Nautilus", "com.example.RemoteDesktop"};
  e.metrics.indexedFileCount = 128456;
  e.ignoreContent = "# Folders and files left out of the index\nnode_modules/\n*.log\n.cache/\n!important.log\n";
  e.aliases = {UserAliasRecord("vsc", "app:code"), UserAliasRecord("notes", "file:/home/ann/notes.md"),
               UserAliasRecord("tess", "proj:ws:tessarin"), UserAliasRecord("sig", "snip:1")};
  e.snippets = {
      SnippetRecord("1", "sig", en ? "Signature" : "签名", "Best regards,\n\n  Ann Lee\n{date}", 0),
      SnippetRecord("2", "addr", en ? "Address" : "地址", "12 Harbour Road, Springfield", 0),
      SnippetRecord("3", "uuid", "   ", "{uuid}", 0),
      SnippetRecord("4", "mtg", en ? "Meeting notes" : "会议纪要",
                    en ? "Meeting {datetime}\nAttendees:\nNotes: {clipboard}" : "会议 {datetime}\n参会：\n记录：{clipboard}", 0),
  };
  e.bangs = {WebBangRecord("g", "Google", "https://www.google.com/search?q={query}"),
             WebBangRecord("wiki", en ? "Wikipedia" : "维基百科", "https://en.wikipedia.org/w/index.php?search={query}"),
             WebBangRecord("gh", "GitHub", "https://github.com/search?q={query}&type=repositories"),
             WebBangRecord("local", en ? "Local docs" : "本地文档", "{query}")};
  // One installed application, so the excluded list shows its name.
  std::ofstream(h.data.path() + "/share/applications/org.gnome.Nautilus.desktop")
      << "[Desktop Entry]\nType=Application\nName=Files\nExec=nautilus\nIcon=org.gnome.Nautilus\n";
}

// A page holding all six tables, to look at the tables by themselves.
class TablesPage final : public PreferencesPage {
 public:
  QWidget* build(PrefPageHost& host) override {
    auto* stack = new QVBoxLayout;
    stack->setSpacing(12);
    for (PrefTable t : {PrefTable::folders, PrefTable::snippets, PrefTable::webShortcuts, PrefTable::aliases,
                        PrefTable::layouts, PrefTable::excludedApps})
      stack->addWidget(host.makeTableWell(t).well);
    return host.makePageDocument(stack);
  }
  void reload(PrefPageHost&) override {}
};

// The number of texts below 3:1, each named on stderr.
int reportContrast(const QString& where, const std::vector<ContrastFinding>& found) {
  for (const auto& f : found)
    std::fprintf(stderr, "low contrast (%s) %s\n", qPrintable(where), qPrintable(describeFindings({f})));
  return static_cast<int>(found.size());
}

bool save(QWidget* w, const QString& path) {
  QApplication::processEvents();
  const QPixmap pm = w->grab();
  if (!pm.save(path)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

struct Shot {
  PrefsHarness& harness;
  PreferencesWindowController& window;
  QString outDir;
  QString suffix;  // "en-light" ...
};

// The Extensions page's other three cards, and the snippet editor on the
// fourth sample snippet.
int extensionsShots(Shot& s) {
  int failures = 0;
  QWidget* root = s.window.window();
  s.window.selectPage(4);
  auto* tabs = root->findChild<SegmentedControl*>(QStringLiteral("extensionsSubTabSegment"));
  if (!tabs) return 1;
  const char* const cards[] = {"clipboard", "snippets", "web-search", "aliases"};
  for (int i : {1, 2, 3}) {
    tabs->setSelectedSegment(i);
    tabs->onChanged(i);
    s.harness.fp.dispatcher->runPending();
    if (!save(root, QString("%1/prefs-extensions-%2-%3.png").arg(s.outDir, cards[i], s.suffix))) ++failures;
  }
  tabs->setSelectedSegment(1);
  tabs->onChanged(1);
  auto* table = root->findChild<PrefTableView*>(QStringLiteral("snippetTable"));
  auto* edit = root->findChild<QPushButton*>(QStringLiteral("snippetEditButton"));
  if (!table || !edit) return failures + 1;
  s.harness.fp.clipboard->content = "Q3 roadmap review";
  table->setSelectedRow(3);
  edit->click();
  auto* editor = root->findChild<QDialog*>(QStringLiteral("snippetEditor"));
  if (!editor) return failures + 1;
  if (!save(editor, QString("%1/prefs-snippet-editor-%2.png").arg(s.outDir, s.suffix))) ++failures;
  failures += reportContrast(s.suffix + QStringLiteral(" snippet editor"), lowContrastTexts(editor));
  editor->reject();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return failures;
}

// The Windows & Mouse page from top to bottom, its eighteen shortcut rows open.
int windowsMouseWhole(Shot& s) {
  s.window.selectPage(2);
  auto* more = s.window.page(2)->findChild<QPushButton*>("tilingDisclosureBtn");
  if (more) more->click();
  const QSize size = s.window.window()->size();
  s.window.window()->resize(880, 2250);
  s.harness.fp.dispatcher->runPending();
  const bool ok = save(s.window.window(), QString("%1/prefs-windows-mouse-whole-%2.png").arg(s.outDir, s.suffix));
  if (more) more->click();
  s.window.window()->resize(size);
  return ok ? 0 : 1;
}

// The alerts: one a page raises (a rule not understood), and the update
// alerts, which belong to no window. Each is measured like the pages.
int alertShots(Shot& s) {
  const bool en = s.harness.l10n.isEnglish();
  int failures = 0;
  QtPrefDialogs dialogs([en] { return en; }, {});
  dialogs.info(s.window.window(), en ? QStringLiteral("Rules Not Saved") : QStringLiteral("规则未保存"),
               ruleProblemText(RuleProblem{3, QStringLiteral("[tmp"), RuleProblemKind::unclosedClass}, en));
  std::vector<std::pair<QString, QMessageBox*>> boxes;
  if (auto* box = s.window.window()->findChild<QMessageBox*>()) boxes.push_back({QStringLiteral("rules"), box});
  else ++failures;
  const std::pair<const char*, const char*> updates[] = {
      {"Update checks are not configured", "未配置更新检查"}, {"Could not check for updates", "无法检查更新"}};
  int n = 0;
  for (const auto& [english, chinese] : updates) {
    QMessageBox* box = makeAlertBox(QMessageBox::Warning, QString::fromUtf8(en ? english : chinese),
                                    en ? QStringLiteral("No update feed is set.") : QStringLiteral("尚未设置更新源。"),
                                    nullptr, &s.harness.theme);
    box->addButton(QMessageBox::Ok);
    box->show();
    boxes.push_back({QStringLiteral("update-%1").arg(++n), box});
  }
  for (auto& [name, box] : boxes) {
    if (!save(box, QString("%1/prefs-alert-%2-%3.png").arg(s.outDir, name, s.suffix))) ++failures;
    failures += reportContrast(s.suffix + QStringLiteral(" alert ") + name, lowContrastTexts(box));
    box->close();
  }
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return failures;
}

// More shots of what the pages open (their dialogs) are added here; each
// returns its number of failures.
std::vector<std::function<int(Shot&)>> extraShots() { return {extensionsShots, windowsMouseWhole, alertShots}; }


void present(PrefsHarness& h, PreferencesWindowController& w, bool dark) {
  h.theme.apply(ThemeSettings{dark ? "dark" : "light", 72, true, true, false, "liquid_glass"});
  w.present();
}

// Every page measured again after the appearance is switched while the
// window is open (to the other one than it was presented in).
int liveSwitch(bool en, bool toDark) {
  PrefsHarness h(en ? "en" : "zh-Hans");
  fillSamples(h, en);
  auto& w = h.make();
  present(h, w, !toDark);
  h.theme.apply(ThemeSettings{toDark ? "dark" : "light", 72, true, true, false, "liquid_glass"});
  h.fp.dispatcher->runPending();
  return reportContrast(QString("%1 switched to %2").arg(en ? "en" : "zh", toDark ? "dark" : "light"),
                        lowContrastOnEveryPage(h, w));
}

int shoot(const QString& outDir, bool en, bool dark) {
  const QString suffix = QString("%1-%2").arg(en ? "en" : "zh", dark ? "dark" : "light");
  int failures = 0;
  {
    PrefsHarness h(en ? "en" : "zh-Hans");
    fillSamples(h, en);
    auto& w = h.make();
    present(h, w, dark);
    for (int page = 0; page < 6; ++page) {
      w.selectPage(page);
      h.fp.dispatcher->runPending();
      if (!save(w.window(), QString("%1/prefs-%2-%3.png").arg(outDir, kPageNames[page], suffix))) ++failures;
    }
    failures += reportContrast(suffix, lowContrastOnEveryPage(h, w));
    Shot shot{h, w, outDir, suffix};
    for (auto& extra : extraShots()) failures += extra(shot);
  }
  for (bool empty : {false, true}) {
    PrefsHarness h(en ? "en" : "zh-Hans");
    if (!empty) fillSamples(h, en);
    std::vector<std::unique_ptr<PreferencesPage>> pages;
    pages.push_back(std::make_unique<TablesPage>());
    auto& w = h.make(std::move(pages));
    present(h, w, dark);
    w.window()->resize(880, 1500);  // every table at once
    h.fp.dispatcher->runPending();
    const QString name = empty ? "prefs-tables-empty" : "prefs-tables";
    if (!save(w.window(), QString("%1/%2-%3.png").arg(outDir, name, suffix))) ++failures;
  }
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const auto outDir = platform::screenshotOutDir(argc, argv, &status);
  if (!outDir) return status;
  const QString out = *outDir;
  prefsTestApp();
  int failures = 0;
  for (bool en : {true, false})
    for (bool dark : {false, true}) {
      failures += shoot(out, en, dark);
      failures += liveSwitch(en, dark);
    }
  return failures ? 1 : 0;
}
