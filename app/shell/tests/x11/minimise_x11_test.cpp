// Minimising another program's window from the launcher under openbox: the
// action panel's entry hides the panel and the window stays minimised (the
// keyboard is not handed back to it), and a window on another desktop, which
// openbox will not minimise, is said to be left as it is.
#include <QProcess>

#include "tessarin/launcher/action_panel_controller.h"
#include "tessarin/platform/window_server.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/windows/ewmh_window_engine.h"
#include "tessarin/windows/own_windows.h"
#include "x11/x11_launcher.h"

using namespace tessarin;
using namespace tessarin::testing;
using Kind = SearchTextView::KeyAction::Kind;

namespace {

QString xdotoolOutput(const QStringList& args) {
  QProcess p;
  p.start("xdotool", args);
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class X11Minimise : public X11Launcher {
 protected:
  void prepare() override {
    h.fp.platform.windowServer = platform::makeX11WindowServer();
    h.configure = [this](AppDelegateEnvironment& env) {
      env.windows.windowControlEngine = [this](const ModuleContext& c) {
        return std::make_unique<windows::EwmhWindowEngine>(*h.fp.platform.windowServer, c.dispatcher,
                                                           std::make_unique<windows::NullOwnWindows>(), c.logger);
      };
    };
    target.start("xmessage", {"-title", "kv-minimise-target", "hello"});
    ASSERT_TRUE(target.waitForStarted(5000));
    ASSERT_TRUE(waitUntil([&] { return !xdotoolOutput({"search", "--name", "^kv-minimise-target$"}).isEmpty(); }));
    window = xdotoolOutput({"search", "--name", "^kv-minimise-target$"}).split('\n').first().toUInt();
    key = std::to_string(target.processId()) + ":" + std::to_string(window);
    h.engine->actions = {ActionItem("act:focus_window", "Switch to Window", "", "", "doc", key, false, false),
                         ActionItem("act:minimize_window", "Minimize / Restore Window", "", "", "doc", key, false, false)};
  }
  void TearDown() override {
    X11Launcher::TearDown();
    xdotoolOutput({"set_desktop", "0"});
    target.kill();
    target.waitForFinished(5000);
  }
  bool hidden() {
    auto w = h.fp.platform.windowServer->readWindow(window);
    return w && (w->states & platform::window_state::hidden);
  }
  // The panel over the window, listing it, with its action panel open on
  // "Minimize / Restore Window".
  void chooseMinimise() {
    xdotoolOutput({"windowactivate", "--sync", QString::number(window)});
    show();
    listTarget();
    c->handleKeyAction(SearchTextView::KeyAction::of(Kind::toggleActionPanel));
    ASSERT_TRUE(c->actionPanel().isVisible());
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QApplication::sendEvent(c->actionPanel().view()->filterField, &down);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(c->actionPanel().view()->filterField, &enter);
  }
  // The engine's answer, through its callback's hop to the main thread.
  void listTarget() {
    h.callback->onResults(SearchResultBatch(c->query().queryId(), c->query().scope(),
                                            {hit(HitKind::openWindow, "kv-minimise-target", "Xmessage", key)}, 1, 850,
                                            true));
    ASSERT_TRUE(waitUntil([&] { return c->query().hits().size() == 1; }));
  }
  std::string toast() {
    auto* hud = dynamic_cast<FloatingHudToast*>(&h.delegate->toast());
    return hud && hud->isOnScreen() ? hud->text() : std::string();
  }

  QProcess target;
  std::uint32_t window = 0;
  std::string key;
};

}  // namespace

TEST_F(X11Minimise, TheActionPanelsMinimiseLeavesTheWindowMinimised) {
  chooseMinimise();
  EXPECT_FALSE(c->isPanelVisible());
  ASSERT_TRUE(waitUntil([&] { return hidden(); }));
  // Handing the keyboard back would bring it straight back.
  EXPECT_FALSE(waitUntil([&] { return !hidden(); }, 1500));
  EXPECT_EQ(toast(), "");
}

TEST_F(X11Minimise, AWindowOnAnotherDesktopIsSaidToStayAsItIs) {
  xdotoolOutput({"set_desktop_for_window", QString::number(window), "1"});
  ASSERT_TRUE(waitUntil([&] { return h.fp.platform.windowServer->readWindow(window)->desktop == 1; }));
  show();
  listTarget();
  c->handleKeyAction(SearchTextView::KeyAction::of(Kind::minimizeSelectedWindow));
  ASSERT_TRUE(waitUntil([&] {
    return c->views().footerLabel()->text().toStdString() ==
           "Window not minimized: the window manager refused, it is on another desktop";
  }));
  EXPECT_TRUE(c->isPanelVisible());
  EXPECT_FALSE(hidden());
}
