// logind and the session's screen saver as a private message bus offers
// them: a bus daemon of the test's own, with stand-in services answering
// from a table.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <map>
#include <optional>

#include "tessarin/platform/workspace.h"

using namespace tessarin::platform;

namespace {

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "kv_app_platform_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a =
      QCoreApplication::instance() ? QCoreApplication::instance() : new QCoreApplication(argc, argv);
  return *a;
}

// A service object that records each call as "Member(arg,...)" and answers
// from `replies` (member -> first return value; "!error" for an error;
// members without an entry answer with no value).
class StandIn final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    QStringList args;
    for (const auto& a : m.arguments()) args << a.toString();
    calls.push_back((m.member() + "(" + args.join(",") + ")").toStdString());
    const auto it = replies.find(m.member().toStdString());
    if (it != replies.end() && it->second == "!error") {
      c.send(m.createErrorReply("org.freedesktop.DBus.Error.AccessDenied", "refused"));
    } else if (it != replies.end()) {
      c.send(m.createReply(QVariant(QString::fromStdString(it->second))));
    } else {
      c.send(m.createReply());
    }
    return true;
  }
  std::map<std::string, std::string> replies;
  std::vector<std::string> calls;
};

// A bus daemon of our own, stopped with the fixture.
struct PrivateBus {
  PrivateBus() {
    app();
    daemon.setProgram("dbus-daemon");
    daemon.setArguments({"--session", "--nofork", "--nopidfile", "--print-address=1"});
    daemon.start();
    if (!daemon.waitForStarted(5000)) return;
    QElapsedTimer t;
    t.start();
    while (!daemon.canReadLine() && t.elapsed() < 10'000) daemon.waitForReadyRead(100);
    address = QString::fromUtf8(daemon.readLine()).trimmed().toStdString();
    services = QDBusConnection::connectToBus(QString::fromStdString(address), "kv-test-services");
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus("kv-test-services");
    daemon.kill();
    daemon.waitForFinished(5000);
  }
  void offerLogind() {
    ASSERT_TRUE(services.registerService("org.freedesktop.login1"));
    ASSERT_TRUE(services.registerVirtualObject("/org/freedesktop/login1", &logind));
  }
  void offerScreenSaver() {
    ASSERT_TRUE(services.registerService("org.freedesktop.ScreenSaver"));
    ASSERT_TRUE(services.registerVirtualObject("/org/freedesktop/ScreenSaver", &screenSaver));
  }
  // Runs a command and waits for its answer.
  std::optional<SessionOutcome> run(SessionCommands& commands, SessionCommand c) {
    std::optional<SessionOutcome> answer;
    commands.run(c, [&](SessionOutcome o) { answer = o; });
    QElapsedTimer t;
    t.start();
    while (!answer && t.elapsed() < 10'000) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return answer;
  }

  QProcess daemon;
  std::string address;
  QDBusConnection services{QString()};
  StandIn logind, screenSaver;
};

constexpr auto kAccepted = SessionOutcome::accepted;
constexpr auto kRefused = SessionOutcome::refused;

}  // namespace

TEST(SessionCommands, PowerActionsFollowLogindsAnswers) {
  unsetenv("DISPLAY");
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  bus.offerLogind();
  bus.logind.replies = {{"CanSuspend", "yes"}, {"CanReboot", "challenge"}, {"CanPowerOff", "no"}};
  auto commands = makeDesktopSessionCommands(bus.address, bus.address);
  EXPECT_TRUE(commands->isAvailable(SessionCommand::Sleep));
  EXPECT_EQ(bus.run(*commands, SessionCommand::Sleep), kAccepted);
  EXPECT_EQ(bus.run(*commands, SessionCommand::Restart), kAccepted);
  // Not allowed here: refused, and never asked for.
  EXPECT_EQ(bus.run(*commands, SessionCommand::ShutDown), kRefused);
  EXPECT_EQ(bus.logind.calls, (std::vector<std::string>{"CanSuspend()", "Suspend(true)", "CanReboot()",
                                                        "Reboot(true)", "CanPowerOff()"}));
  // The system refusing the action itself is a refusal too.
  bus.logind.calls.clear();
  bus.logind.replies = {{"CanSuspend", "yes"}, {"Suspend", "!error"}};
  EXPECT_EQ(bus.run(*commands, SessionCommand::Sleep), kRefused);
  // No display with power management: display sleep is not offered.
  EXPECT_FALSE(commands->isAvailable(SessionCommand::DisplaySleep));
  EXPECT_EQ(bus.run(*commands, SessionCommand::DisplaySleep), kRefused);
  EXPECT_FALSE(commands->isAvailable(SessionCommand::LogOut));
}

TEST(SessionCommands, LockGoesToTheScreenSaverElseLogindAndNeverFallsBackToDarkness) {
  unsetenv("DISPLAY");
  setenv("XDG_SESSION_ID", "c7", 1);
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  bus.offerLogind();
  bool screenTaken = true;  // a locker holds the keyboard
  auto commands = makeDesktopSessionCommands(bus.address, bus.address, LockCheck{[&] { return screenTaken; }, 0});
  EXPECT_EQ(bus.run(*commands, SessionCommand::LockScreen), kAccepted);
  EXPECT_EQ(bus.logind.calls, std::vector<std::string>{"LockSession(c7)"});
  // logind accepts, but nothing takes the screen: that is said, not taken for a lock.
  screenTaken = false;
  EXPECT_EQ(bus.run(*commands, SessionCommand::LockScreen), SessionOutcome::noLocker);
  screenTaken = true;
  bus.logind.calls.clear();

  // With the session's screen saver running it locks; a screen saver that
  // refuses hands over to logind.
  bus.offerScreenSaver();
  bus.logind.calls.clear();
  EXPECT_EQ(bus.run(*commands, SessionCommand::LockScreen), kAccepted);
  EXPECT_EQ(bus.screenSaver.calls, std::vector<std::string>{"Lock()"});
  EXPECT_TRUE(bus.logind.calls.empty());
  bus.screenSaver.replies = {{"Lock", "!error"}};
  EXPECT_EQ(bus.run(*commands, SessionCommand::LockScreen), kAccepted);
  EXPECT_EQ(bus.logind.calls, std::vector<std::string>{"LockSession(c7)"});

  // Nobody can lock: the answer is no, and nothing else happens.
  bus.logind.replies = {{"LockSession", "!error"}};
  EXPECT_EQ(bus.run(*commands, SessionCommand::LockScreen), kRefused);
  unsetenv("XDG_SESSION_ID");
  bus.logind.calls.clear();
  bus.logind.replies.clear();
  EXPECT_EQ(bus.run(*commands, SessionCommand::LockScreen), kAccepted);
  EXPECT_EQ(bus.logind.calls, std::vector<std::string>{"LockSession(auto)"});
}

TEST(SessionCommands, WithoutLogindNothingIsOfferedAndNoAnswerOutlivesTheBackend) {
  unsetenv("DISPLAY");
  PrivateBus bus;
  ASSERT_FALSE(bus.address.empty()) << "dbus-daemon did not start";
  {
    auto commands = makeDesktopSessionCommands(bus.address, bus.address);
    // Asked without waiting: until the buses have answered, nothing is ruled out.
    EXPECT_TRUE(commands->isAvailable(SessionCommand::Restart));
    EXPECT_EQ(bus.run(*commands, SessionCommand::Restart), kRefused);
    EXPECT_EQ(bus.run(*commands, SessionCommand::LockScreen), kRefused);
    // Answers on each connection come in order: the buses' answers are in.
    for (auto c : {SessionCommand::LockScreen, SessionCommand::Sleep, SessionCommand::Restart,
                   SessionCommand::ShutDown})
      EXPECT_FALSE(commands->isAvailable(c));
  }
  bus.offerLogind();
  bool answered = false;
  {
    auto commands = makeDesktopSessionCommands(bus.address, bus.address);
    commands->run(SessionCommand::Sleep, [&](SessionOutcome) { answered = true; });
  }
  // Replies come in order on the connection: once a later request has its
  // answer, the earlier one's reply has been seen and dropped.
  auto later = makeDesktopSessionCommands(bus.address, bus.address);
  bus.logind.replies = {{"CanSuspend", "yes"}};
  EXPECT_EQ(bus.run(*later, SessionCommand::Sleep), kAccepted);
  EXPECT_FALSE(answered);
}
