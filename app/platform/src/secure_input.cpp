// Password fields are seen on the accessibility bus: toolkits publish focus
// changes there (while accessibility is on), and the focused object's role
// tells a password field. We only listen; accessibility is never switched on
// for the user.
#include "tessarin/platform/secure_input.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>

#include "tessarin/platform/keyboard_observer.h"

namespace tessarin::platform {
namespace {

constexpr unsigned kRolePasswordText = 40;

bool screenLocked() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  for (const auto& [service, path] : {std::pair{"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
                                      std::pair{"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"}}) {
    QDBusMessage m = QDBusMessage::createMethodCall(service, path, service, "GetActive");
    m.setAutoStartService(false);
    const QDBusReply<bool> active = bus.call(m, QDBus::Block, 200);
    if (active.isValid()) return active.value();
  }
  return false;
}

class AccessibleFocusWatcher final : public QObject {
  Q_OBJECT
 public:
  AccessibleFocusWatcher() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) return;
    QDBusMessage get = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
    get.setAutoStartService(false);
    const QDBusReply<QString> address = session.call(get, QDBus::Block, 500);
    if (!address.isValid() || address.value().isEmpty()) return;
    bus_ = std::make_unique<QDBusConnection>(
        QDBusConnection::connectToBus(address.value(), QStringLiteral("tessarin-accessibility")));
    if (!bus_->isConnected()) return;
    // Ask toolkits to send focus changes, then listen to them.
    QDBusMessage reg = QDBusMessage::createMethodCall("org.a11y.atspi.Registry", "/org/a11y/atspi/registry",
                                                      "org.a11y.atspi.Registry", "RegisterEvent");
    reg << QStringLiteral("object:state-changed:focused");
    bus_->call(reg, QDBus::NoBlock);
    bus_->connect(QString(), QString(), "org.a11y.atspi.Event.Object", "StateChanged", this,
                  SLOT(stateChanged(QDBusMessage)));
  }
  ~AccessibleFocusWatcher() override {
    if (bus_) QDBusConnection::disconnectFromBus(QStringLiteral("tessarin-accessibility"));
  }
  bool passwordFocused() const { return passwordFocused_; }

 private Q_SLOTS:
  void stateChanged(const QDBusMessage& m) {
    const auto args = m.arguments();
    if (args.size() < 2 || args[0].toString() != QLatin1String("focused")) return;
    const QString object = m.service() + m.path();
    if (args[1].toInt() == 0) {
      if (object == focused_) passwordFocused_ = false;
      return;
    }
    focused_ = object;
    passwordFocused_ = false;
    QDBusMessage role = QDBusMessage::createMethodCall(m.service(), m.path(), "org.a11y.atspi.Accessible", "GetRole");
    auto* watcher = new QDBusPendingCallWatcher(bus_->asyncCall(role, 500), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, object] {
      const QDBusReply<unsigned> reply = *watcher;
      if (reply.isValid() && object == focused_) passwordFocused_ = reply.value() == kRolePasswordText;
      watcher->deleteLater();
    });
  }

 private:
  std::unique_ptr<QDBusConnection> bus_;
  QString focused_;
  bool passwordFocused_ = false;
};

class DesktopSecureInputMonitor final : public SecureInputMonitor {
 public:
  explicit DesktopSecureInputMonitor(KeyboardObserver* keyboard) : keyboard_(keyboard) {
    if (QCoreApplication::instance()) focus_ = std::make_unique<AccessibleFocusWatcher>();
  }
  bool passwordFieldFocused() override { return focus_ && focus_->passwordFocused(); }
  bool isSecureInputActive() override {
    if (passwordFieldFocused()) return true;
    if (keyboard_ && keyboard_->keyboardHeldByAnotherClient()) return true;
    return QCoreApplication::instance() && screenLocked();
  }

 private:
  KeyboardObserver* keyboard_;
  std::unique_ptr<AccessibleFocusWatcher> focus_;
};

}  // namespace

std::unique_ptr<SecureInputMonitor> makeDesktopSecureInputMonitor(KeyboardObserver* keyboard) {
  return std::make_unique<DesktopSecureInputMonitor>(keyboard);
}

}  // namespace tessarin::platform

#include "secure_input.moc"
