// Writes PNG screenshots of the launcher panel in its main states, in English
// and Chinese, using the real panel with canned answers:
//   tessarin-panel-shots OUTDIR
#include <QDir>
#include <QPixmap>
#include <cstdio>

#include "launcher_fixture.h"
#include "tessarin/launcher/action_panel_controller.h"
#include "tessarin/platform/testing/screenshot_tool.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

MatchRange range(std::uint32_t start, std::uint32_t len) { return MatchRange(start, len); }

bool save(QWidget* w, const QString& path) {
  const QPixmap pm = w->grab();
  if (!pm.save(path)) {
    std::fprintf(stderr, "could not write %s\n", qPrintable(path));
    return false;
  }
  std::printf("%s\n", qPrintable(path));
  return true;
}

std::vector<SearchHit> sectionedHits(bool en) {
  std::vector<SearchHit> hits;
  hits.push_back(hit(HitKind::app, "Terminal", "/usr/share/applications/org.gnome.Terminal.desktop", "", {range(0, 2)},
                     IconKey::sfSymbol("terminal")));
  auto editor = hit(HitKind::app, "Text Editor", en ? "Running" : "运行中", "", {range(0, 1), range(5, 1)},
                    IconKey::sfSymbol("doc.text"));
  editor.isRunning = true;
  hits.push_back(editor);
  hits.push_back(hit(HitKind::systemCommand, en ? "Empty Trash" : "清空回收站",
                     en ? "System · Remove items in the trash" : "系统命令 · 删除回收站中的项目", "cmd:empty_trash",
                     {}, IconKey::sfSymbol("trash")));
  hits.push_back(hit(HitKind::file, "test-plan.md", "~/Documents/Projects/tessarin/test-plan.md", "", {range(0, 2)},
                     IconKey::sfSymbol("doc.text")));
  hits.push_back(hit(HitKind::directory, "templates", "~/Templates", "", {range(1, 1), range(3, 1)},
                     IconKey::sfSymbol("folder")));
  hits.push_back(hit(HitKind::file, en ? "Tessarin notes.txt" : "笔记 tessarin.txt",
                     "~/Documents/Tessarin/notes.txt", "", {}, IconKey::sfSymbol("doc.text")));
  return hits;
}

int shoot(const QString& outDir, const std::string& language, const char* suffix, bool dark) {
  LauncherHarness h(language);
  h.engine->prefs.appearanceMode = dark ? "dark" : "light";
  auto& c = h.make();
  const bool en = language == "en";
  int failures = 0;
  auto shot = [&](const char* name) {
    if (!save(c.views().window(), QString("%1/%2-%3.png").arg(outDir, name, suffix))) ++failures;
  };

  // The empty default state: the panel as it opens.
  c.showPanel();
  h.answer({});
  shot("01-empty-default");

  // Sectioned results with highlighted matches.
  h.type("te");
  h.answer(sectionedHits(en));
  shot("02-sectioned-results");

  // The calculator row.
  c.switchScope(SearchScope::default_, false, "2+3*4");
  auto calc = hit(HitKind::calculator, "= 14",
                  en ? "Calculator (2+3*4) · Enter to copy · Tab to continue" : "计算器 (2+3*4) · 回车复制结果 · Tab 回填继续算",
                  "14", {}, IconKey::sfSymbol("plus.forwardslash.minus"));
  h.answer({calc, hit(HitKind::webBang, en ? "Search the web for 2+3*4" : "在网页中搜索 2+3*4", "Web · google",
                      "https://www.google.com/search?q=2%2B3*4", {}, IconKey::sfSymbol("globe"))});
  shot("03-calculator");

  // The clipboard scope with an empty history.
  c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::enterClipboardScope));
  h.answer({});
  shot("04-clipboard-empty");

  // The score breakdown card over diagnostics.
  c.switchScope(SearchScope::default_, false, "term");
  c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::toggleScoreBreakdown));
  auto scored = sectionedHits(en);
  scored[0].debugScore = ScoreBreakdown(88.4, 1.5, 40, 22.7, 0, 0, 197.35);
  scored[1].debugScore = ScoreBreakdown(61.0, 1.0, 40, -20, 0, 0, 81.0);
  h.answer(scored);
  shot("05-score-breakdown");
  c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::toggleScoreBreakdown));
  c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::toggleDiagnostics));

  // The action panel over a file's results, then waiting for a confirmation.
  c.switchScope(SearchScope::default_, false, "te");
  h.answer(sectionedHits(en));
  for (int i = 0; i < 3; ++i) c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::moveDown));
  const std::string p = "/home/ann/Documents/Projects/tessarin/test-plan.md";
  auto a = [&](const char* id, const char* enTitle, const char* zhTitle, const char* hint, const char* symbol,
               bool destructive = false) {
    return ActionItem(id, en ? enTitle : zhTitle, "", hint, symbol, p, destructive, destructive);
  };
  h.engine->actions = {a("act:open", "Open", "打开", "↵", "arrow.up.forward.square"),
                       a("act:reveal_finder", "Show in File Manager", "在文件管理器中显示", "Ctrl+↵", "folder.fill"),
                       a("act:open_terminal", "Open Enclosing Folder in Terminal", "在终端打开所在目录", "",
                         "terminal.fill"),
                       a("act:copy_path", "Copy Path", "复制路径", "Ctrl+Shift+C", "doc.on.doc"),
                       a("act:move_to_trash", "Move to Trash", "移至回收站", "Ctrl+Backspace", "trash", true)};
  c.handleKeyAction(SearchTextView::KeyAction::of(SearchTextView::KeyAction::Kind::toggleActionPanel));
  c.actionPanel().view()->finishFade();
  shot("06-action-panel");
  c.actionPanel().view()->moveSelection(-1);
  c.actionPanel().view()->executeSelected();
  shot("07-action-panel-confirm");
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const auto outDir = platform::screenshotOutDir(argc, argv, &status);
  if (!outDir) return status;
  const QString out = *outDir;
  launcherApp();
  int failures = 0;
  failures += shoot(out, "en", "en", false);
  failures += shoot(out, "zh-Hans", "zh", false);
  failures += shoot(out, "en", "en-dark", true);
  return failures ? 1 : 0;
}
