// Locking, suspending, restarting and powering off through logind on the
// system bus, and putting the display to sleep through the X server's power
// management (DPMS). Every D-Bus call is asynchronous, so an authorisation
// prompt or a slow bus never holds the main thread; answers arrive on the
// main thread.
#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/workspace.h"

namespace tessarin::platform {
namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";

// The display's power management on a connection of its own, opened on
// first use.
class DisplayPower {
 public:
  ~DisplayPower() {
    if (c_) xcb_disconnect(c_);
  }
  bool capable() {
    if (!connect()) return false;
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c_, &xcb_dpms_id);
    if (!ext || !ext->present) return false;
    auto* r = xcb_dpms_capable_reply(c_, xcb_dpms_capable(c_), nullptr);
    const bool ok = r && r->capable;
    std::free(r);
    return ok;
  }
  // True while any key is down: a display switched off then would wake at
  // the key's release.
  bool anyKeyDown() {
    if (!connect()) return false;
    auto* r = xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr);
    bool down = false;
    if (r)
      for (auto byte : r->keys) down = down || byte != 0;
    std::free(r);
    return down;
  }
  // True while another client holds the keyboard (a screen locker does);
  // our own grab, when it succeeds, is let go at once.
  bool keyboardTaken() {
    if (!connect()) return false;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    auto* r = xcb_grab_keyboard_reply(
        c_, xcb_grab_keyboard(c_, 0, root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr);
    const bool ours = r && r->status == XCB_GRAB_STATUS_SUCCESS;
    const bool taken = r && (r->status == XCB_GRAB_STATUS_ALREADY_GRABBED || r->status == XCB_GRAB_STATUS_FROZEN);
    std::free(r);
    if (ours) {
      xcb_ungrab_keyboard(c_, XCB_CURRENT_TIME);
      xcb_flush(c_);
    }
    return taken;
  }
  bool switchOff() {
    if (!capable()) return false;
    // Forcing a level needs power management enabled, as `xset dpms force
    // off` does it; the user's timeouts stay as they are.
    xcb_dpms_enable(c_);
    auto cookie = xcb_dpms_force_level_checked(c_, XCB_DPMS_DPMS_MODE_OFF);
    xcb_generic_error_t* e = xcb_request_check(c_, cookie);
    const bool ok = e == nullptr;
    std::free(e);
    return ok;
  }

 private:
  bool connect() {
    if (c_ && !xcb_connection_has_error(c_)) return true;
    if (tried_) return false;
    tried_ = true;
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    c_ = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c_)) {
      xcb_disconnect(c_);
      c_ = nullptr;
      return false;
    }
    return true;
  }
  xcb_connection_t* c_ = nullptr;
  bool tried_ = false;
};

class DesktopSessionCommands final : public SessionCommands {
 public:
  DesktopSessionCommands(QDBusConnection system, QDBusConnection session, LockCheck check)
      : system_(std::move(system)), session_(std::move(session)), check_(std::move(check)) {
    if (!check_.screenTaken) check_.screenTaken = [this] { return power_.keyboardTaken(); };
    displayTimer_.setSingleShot(true);
    QObject::connect(&displayTimer_, &QTimer::timeout, &context_, [this] { stepDisplaySleep(); });
    lockTimer_.setSingleShot(true);
    QObject::connect(&lockTimer_, &QTimer::timeout, &context_, [this] { stepLockCheck(); });
    probeServices();
  }

  // From the last answers of the buses, asked again in the background; a
  // service not known yet counts as there, and run() then finds out.
  bool isAvailable(SessionCommand c) const override {
    const_cast<DesktopSessionCommands*>(this)->probeServices();
    const bool logind = logind_.value_or(true);
    switch (c) {
      case SessionCommand::LockScreen: return screenSaver_.value_or(true) || logind;
      case SessionCommand::Sleep:
      case SessionCommand::Restart:
      case SessionCommand::ShutDown: return logind;
      case SessionCommand::DisplaySleep: return power_.capable();
      case SessionCommand::LogOut: return false;  // ending the session here would not save anyone's work
    }
    return false;
  }

  void run(SessionCommand c, std::function<void(SessionOutcome)> done) override {
    auto answer = [done = std::move(done)](SessionOutcome o) {
      if (done) done(o);
    };
    switch (c) {
      case SessionCommand::LockScreen: return lock(std::move(answer));
      case SessionCommand::Sleep: return powerAction("CanSuspend", "Suspend", std::move(answer));
      case SessionCommand::Restart: return powerAction("CanReboot", "Reboot", std::move(answer));
      case SessionCommand::ShutDown: return powerAction("CanPowerOff", "PowerOff", std::move(answer));
      case SessionCommand::DisplaySleep:
        return displaySleep([answer](bool ok) { answer(ok ? SessionOutcome::accepted : SessionOutcome::refused); });
      case SessionCommand::LogOut: break;
    }
    later([answer] { answer(SessionOutcome::refused); });
  }

 private:
  using Answer = std::function<void(SessionOutcome)>;

  static QDBusMessage busCall(const char* method) {
    return QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                          method);
  }
  static bool truthful(const QDBusMessage& r) {
    return r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() && r.arguments().first().toBool();
  }
  // Whether logind (registered, or started by the system on demand) and the
  // session's screen saver are there, asked without waiting: the answers
  // land in the cache on the main thread.
  void probeServices() {
    if (probing_ > 0) return;
    if (system_.isConnected()) {
      probing_ += 2;
      auto owned = std::make_shared<std::optional<bool>>();
      QDBusMessage has = busCall("NameHasOwner");
      has << QString::fromLatin1(kLogin);
      call(system_, has, [this, owned](const QDBusMessage& r) {
        --probing_;
        if (truthful(r)) logind_ = true;
        *owned = truthful(r);
      });
      call(system_, busCall("ListActivatableNames"), [this, owned](const QDBusMessage& r) {
        --probing_;
        const bool activatable = r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() &&
                                 r.arguments().first().toStringList().contains(QString::fromLatin1(kLogin));
        // Replies come in order on one connection: the owner's answer is in.
        logind_ = owned->value_or(false) || activatable;
      });
    } else {
      logind_ = false;
    }
    if (session_.isConnected()) {
      ++probing_;
      QDBusMessage has = busCall("NameHasOwner");
      has << QString::fromLatin1(kScreenSaver);
      call(session_, has, [this](const QDBusMessage& r) {
        --probing_;
        screenSaver_ = truthful(r);
      });
    } else {
      screenSaver_ = false;
    }
  }

  // Runs fn on the main thread a turn later, while this object lives.
  void later(std::function<void()> fn) { QTimer::singleShot(0, &context_, std::move(fn)); }

  // Calls `m` on `bus`; `reply` gets the answer on the main thread.
  void call(QDBusConnection& bus, const QDBusMessage& m, std::function<void(const QDBusMessage&)> reply) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 25'000), &context_);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_,
                     [reply = std::move(reply)](QDBusPendingCallWatcher* w) {
                       w->deleteLater();
                       reply(w->reply());
                     });
  }
  static QDBusMessage manager(const char* method) {
    return QDBusMessage::createMethodCall(kLogin, kLoginPath, kLoginManager, method);
  }

  // The screen saver of the session locks directly where one runs (or the
  // bus starts one); else logind asks the session's locker. Never the
  // display's power instead.
  void lock(Answer answer) {
    if (session_.isConnected()) {
      auto m = QDBusMessage::createMethodCall(kScreenSaver, "/org/freedesktop/ScreenSaver", kScreenSaver, "Lock");
      call(session_, m, [this, answer](const QDBusMessage& r) {
        if (r.type() == QDBusMessage::ReplyMessage) return answer(SessionOutcome::accepted);
        lockThroughLogind(answer);
      });
      return;
    }
    lockThroughLogind(std::move(answer));
  }
  // logind only signals the session; whether anything locks is seen on the
  // screen: a locker takes the keyboard. None within the bound is said.
  void lockThroughLogind(Answer answer) {
    if (!system_.isConnected()) return later([answer] { answer(SessionOutcome::refused); });
    // Our own session, or logind's choice for a caller outside one.
    const char* id = std::getenv("XDG_SESSION_ID");
    QDBusMessage m = manager("LockSession");
    m << QString::fromUtf8(id && *id ? id : "auto");
    call(system_, m, [this, answer](const QDBusMessage& r) {
      if (r.type() != QDBusMessage::ReplyMessage) return answer(SessionOutcome::refused);
      if (lockAnswer_) lockAnswer_(SessionOutcome::accepted);  // an earlier lock gives way
      lockAnswer_ = answer;
      lockDeadline_.start();
      lockTimer_.start(0);
    });
  }
  void stepLockCheck() {
    if (!lockAnswer_) return;
    const bool taken = check_.screenTaken();
    if (!taken && lockDeadline_.elapsed() < check_.boundMs) {
      lockTimer_.start(kLockPollMs);
      return;
    }
    Answer answer = std::move(lockAnswer_);
    lockAnswer_ = nullptr;
    answer(taken ? SessionOutcome::accepted : SessionOutcome::noLocker);
  }

  // Asks logind whether the action is allowed ("yes", or "challenge": the
  // user is asked to authorise), then for the action itself.
  void powerAction(const char* can, const char* action, Answer answer) {
    if (!system_.isConnected()) return later([answer] { answer(SessionOutcome::refused); });
    call(system_, manager(can), [this, action, answer](const QDBusMessage& r) {
      const QString verdict =
          r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() ? r.arguments().first().toString() : "";
      if (verdict != "yes" && verdict != "challenge") return answer(SessionOutcome::refused);
      QDBusMessage m = manager(action);
      m << true;  // interactive: an authorisation agent may ask the user
      call(system_, m, [answer](const QDBusMessage& done) {
        answer(done.type() == QDBusMessage::ReplyMessage ? SessionOutcome::accepted : SessionOutcome::refused);
      });
    });
  }

  // Waits (up to 3 s) until no key is held, so that the release of the key
  // that chose the command does not wake the display straight away.
  void displaySleep(std::function<void(bool)> answer) {
    if (!power_.capable()) return later([answer] { answer(false); });
    if (displayAnswer_) displayAnswer_(false);  // an earlier request gives way
    displayAnswer_ = std::move(answer);
    displayTriesLeft_ = 60;
    displayTimer_.start(0);
  }
  void stepDisplaySleep() {
    if (!displayAnswer_) return;
    if (power_.anyKeyDown() && --displayTriesLeft_ > 0) {
      displayTimer_.start(50);
      return;
    }
    auto answer = std::move(displayAnswer_);
    displayAnswer_ = nullptr;
    answer(power_.switchOff());
  }

  static constexpr int kLockPollMs = 100;

  QDBusConnection system_, session_;
  LockCheck check_;
  mutable DisplayPower power_;
  std::optional<bool> logind_, screenSaver_;  // unknown until the buses answer
  int probing_ = 0;
  std::function<void(bool)> displayAnswer_;
  int displayTriesLeft_ = 0;
  Answer lockAnswer_;
  QElapsedTimer lockDeadline_;
  QObject context_;  // pending answers end with it
  QTimer displayTimer_, lockTimer_;
};

}  // namespace

std::unique_ptr<SessionCommands> makeDesktopSessionCommands() {
  return std::make_unique<DesktopSessionCommands>(QDBusConnection::systemBus(), QDBusConnection::sessionBus(),
                                                  LockCheck{});
}

std::unique_ptr<SessionCommands> makeDesktopSessionCommands(const std::string& systemBusAddress,
                                                            const std::string& sessionBusAddress, LockCheck check) {
  // One connection per bus address and role, shared by every instance.
  auto connectTo = [](const std::string& address, const char* role) {
    const QString a = QString::fromStdString(address);
    return QDBusConnection::connectToBus(a, QString::fromLatin1(role) + a);
  };
  return std::make_unique<DesktopSessionCommands>(connectTo(systemBusAddress, "kv-session-system:"),
                                                  connectTo(sessionBusAddress, "kv-session-session:"), std::move(check));
}

}  // namespace tessarin::platform
