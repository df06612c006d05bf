// Locking, suspending, restarting and powering off through logind on the
// system bus, and putting the display to sleep through the X server's power
// management (DPMS). Every D-Bus call is asynchronous, so an authorisation
// prompt never holds the main thread; answers arrive on the main thread.
#include <xcb/dpms.h>
#include <xcb/xcb.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QTimer>
#include <cstdlib>
#include <memory>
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
  DesktopSessionCommands(QDBusConnection system, QDBusConnection session)
      : system_(std::move(system)), session_(std::move(session)) {
    displayTimer_.setSingleShot(true);
    QObject::connect(&displayTimer_, &QTimer::timeout, &context_, [this] { stepDisplaySleep(); });
  }

  bool isAvailable(SessionCommand c) const override {
    switch (c) {
      case SessionCommand::LockScreen: return hasScreenSaver() || hasLogind();
      case SessionCommand::Sleep:
      case SessionCommand::Restart:
      case SessionCommand::ShutDown: return hasLogind();
      case SessionCommand::DisplaySleep: return power_.capable();
      case SessionCommand::LogOut: return false;  // ending the session here would not save anyone's work
    }
    return false;
  }

  void run(SessionCommand c, std::function<void(bool)> done) override {
    auto answer = [this, done = std::move(done)](bool ok) {
      if (done) done(ok);
    };
    switch (c) {
      case SessionCommand::LockScreen: return lock(std::move(answer));
      case SessionCommand::Sleep: return powerAction("CanSuspend", "Suspend", std::move(answer));
      case SessionCommand::Restart: return powerAction("CanReboot", "Reboot", std::move(answer));
      case SessionCommand::ShutDown: return powerAction("CanPowerOff", "PowerOff", std::move(answer));
      case SessionCommand::DisplaySleep: return displaySleep(std::move(answer));
      case SessionCommand::LogOut: break;
    }
    later([answer] { answer(false); });
  }

 private:
  using Answer = std::function<void(bool)>;

  static bool registered(const QDBusConnection& bus, const char* service) {
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(service).value();
  }
  bool hasLogind() const {
    // logind is started by the system on demand; its being registered or
    // activatable both count.
    if (!system_.isConnected() || !system_.interface()) return false;
    return registered(system_, kLogin) ||
           system_.interface()->activatableServiceNames().value().contains(QString::fromLatin1(kLogin));
  }
  bool hasScreenSaver() const { return registered(session_, kScreenSaver); }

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

  // The screen saver of the session locks directly where one runs; else
  // logind asks the session's locker. Never the display's power instead.
  void lock(Answer answer) {
    if (hasScreenSaver()) {
      auto m = QDBusMessage::createMethodCall(kScreenSaver, "/org/freedesktop/ScreenSaver", kScreenSaver, "Lock");
      call(session_, m, [this, answer](const QDBusMessage& r) {
        if (r.type() == QDBusMessage::ReplyMessage) return answer(true);
        lockThroughLogind(answer);
      });
      return;
    }
    lockThroughLogind(std::move(answer));
  }
  void lockThroughLogind(Answer answer) {
    if (!hasLogind()) return later([answer] { answer(false); });
    // Our own session, or logind's choice for a caller outside one.
    const char* id = std::getenv("XDG_SESSION_ID");
    QDBusMessage m = manager("LockSession");
    m << QString::fromUtf8(id && *id ? id : "auto");
    call(system_, m, [answer](const QDBusMessage& r) { answer(r.type() == QDBusMessage::ReplyMessage); });
  }

  // Asks logind whether the action is allowed ("yes", or "challenge": the
  // user is asked to authorise), then for the action itself.
  void powerAction(const char* can, const char* action, Answer answer) {
    if (!hasLogind()) return later([answer] { answer(false); });
    call(system_, manager(can), [this, action, answer](const QDBusMessage& r) {
      const QString verdict =
          r.type() == QDBusMessage::ReplyMessage && !r.arguments().isEmpty() ? r.arguments().first().toString() : "";
      if (verdict != "yes" && verdict != "challenge") return answer(false);
      QDBusMessage m = manager(action);
      m << true;  // interactive: an authorisation agent may ask the user
      call(system_, m, [answer](const QDBusMessage& done) { answer(done.type() == QDBusMessage::ReplyMessage); });
    });
  }

  // Waits (up to 3 s) until no key is held, so that the release of the key
  // that chose the command does not wake the display straight away.
  void displaySleep(Answer answer) {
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
    Answer answer = std::move(displayAnswer_);
    displayAnswer_ = nullptr;
    answer(power_.switchOff());
  }

  QDBusConnection system_, session_;
  mutable DisplayPower power_;
  Answer displayAnswer_;
  int displayTriesLeft_ = 0;
  QObject context_;  // pending answers end with it
  QTimer displayTimer_;
};

}  // namespace

std::unique_ptr<SessionCommands> makeDesktopSessionCommands() {
  return std::make_unique<DesktopSessionCommands>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
}

std::unique_ptr<SessionCommands> makeDesktopSessionCommands(const std::string& systemBusAddress,
                                                            const std::string& sessionBusAddress) {
  // One connection per bus address and role, shared by every instance.
  auto connectTo = [](const std::string& address, const char* role) {
    const QString a = QString::fromStdString(address);
    return QDBusConnection::connectToBus(a, QString::fromLatin1(role) + a);
  };
  return std::make_unique<DesktopSessionCommands>(connectTo(systemBusAddress, "kv-session-system:"),
                                                  connectTo(sessionBusAddress, "kv-session-session:"));
}

}  // namespace tessarin::platform
