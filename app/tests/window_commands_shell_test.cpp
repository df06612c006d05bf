// A window command chosen in the launcher and carried out by the real shell:
// the window moves, the panel goes at once and the message follows in the
// floating toast; with no window to move the panel stays and its footer
// says why, in the user's language.
#include <gtest/gtest.h>

#include "launcher_shell_fixture.h"
#include "tessarin/shell/testing/tiling_doubles.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;

TEST(WindowCommands, TheWindowMovesAndThePanelGoesOnlyWhenTheCommandRan) {
  struct Case {
    const char* language;
    bool open;      // a window to move
    bool visible;   // the panel afterwards
    std::string toast;   // its start, once the panel has gone
    std::string footer;  // while the panel stays
  };
  const Case cases[] = {
      {"en", true, false, "Moved Editor to Left Half", ""},
      {"zh-Hans", true, false, "已将「Editor」调整为", ""},
      {"en", false, true, "", "No resizable window active"},
      {"zh-Hans", false, true, "", "当前没有可调整的窗口"},
  };
  for (const auto& c : cases) {
    OneWindowDesktop desktop;
    desktop.open = c.open;
    const QRect before = desktop.frame;
    LauncherHarness h(c.language);
    h.configure = [&desktop](AppDelegateEnvironment& env) {
      env.windows.windowControlEngine = [&desktop](const ModuleContext& ctx) {
        return std::make_unique<TilingEngine>(desktop, ctx.dispatcher.clock(),
                                              [&l10n = ctx.l10n] { return l10n.isEnglish(); });
      };
    };
    LauncherController& launcher = h.make();
    launcher.showPanel();
    h.answer({hit(HitKind::systemCommand, "Left Half", "", "win:left_half")});
    launcher.handleKeyAction(SearchTextView::KeyAction::of(Kind::enterPressed));
    EXPECT_EQ(launcher.isPanelVisible(), c.visible) << c.language << c.open;
    EXPECT_EQ(desktop.frame != before, c.open) << c.language;
    const std::string toast = h.toastText();
    EXPECT_EQ(toast.substr(0, c.toast.size()), c.toast) << c.language << ": " << toast;
    if (c.toast.empty()) {
      EXPECT_EQ(toast, "") << c.language;
      EXPECT_EQ(launcher.views().footerLabel()->text().toStdString(), c.footer) << c.language;
    }
  }
}
