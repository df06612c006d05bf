// Checking for updates: a feed served on 127.0.0.1 in each of its shapes,
// the addresses a feed may come from, the version order, and when the
// automatic check speaks.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <thread>

#include <QAbstractButton>
#include <QMessageBox>

#include "test_support.h"
#include "tessarin/platform/defaults_file.h"
#include "tessarin/shell/update_service.h"
#include "tessarin/views/floating_toast.h"

namespace tessarin::testing {
namespace {

// A small HTTP server on 127.0.0.1 that answers by path.
class FeedServer {
 public:
  FeedServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      ADD_FAILURE() << "no server";
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FeedServer() {
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    thread_.join();
    ::close(fd_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  std::atomic<int> requests{0};

 private:
  void serve() {
    while (!stop_) {
      const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      ++requests;
      std::string request;
      char buf[4096];
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof(buf), 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const std::size_t sp = request.find(' ');
      const std::string path = request.substr(sp + 1, request.find(' ', sp + 1) - sp - 1);
      answer(c, path);
      ::close(c);
    }
  }
  static void send(int c, const std::string& s) {
    std::size_t off = 0;
    while (off < s.size()) {
      const ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += static_cast<std::size_t>(n);
    }
  }
  static void reply(int c, const std::string& status, const std::string& body, const std::string& extra = {}) {
    send(c, "HTTP/1.1 " + status + "\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\nConnection: close\r\n" + extra + "\r\n" + body);
  }
  void answer(int c, const std::string& path) {
    if (path == "/newer") {
      reply(c, "200 OK", R"({"version": "1.4.0", "build": "140", "page": "https://tessarin.example/releases/1.4"})");
    } else if (path == "/newer-plain-page") {
      reply(c, "200 OK", R"({"version": "2.0", "page": "http://tessarin.example/releases/2.0"})");
    } else if (path == "/same") {
      reply(c, "200 OK", R"({"version": "1.3", "build": "130"})");
    } else if (path == "/malformed") {
      reply(c, "200 OK", R"({"version": "one point four")");
    } else if (path == "/page") {
      reply(c, "200 OK", "<html><body>Releases</body></html>");
    } else if (path == "/list") {
      reply(c, "200 OK", R"(["1.4"])");
    } else if (path == "/no-version") {
      reply(c, "200 OK", R"({"version": "1.4-beta"})");
    } else if (path == "/bad-build") {
      reply(c, "200 OK", R"({"version": "1.4", "build": "140a"})");
    } else if (path == "/bad-page") {
      reply(c, "200 OK", R"({"version": "1.4", "page": 3})");
    } else if (path == "/huge") {
      // 10 MB announced and sent until the reader hangs up.
      const std::size_t total = 10u << 20;
      send(c, "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\nConnection: close\r\n\r\n");
      const std::string chunk(64 * 1024, ' ');
      for (std::size_t sent = 0; sent < total; sent += chunk.size())
        if (::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
    } else if (path == "/huge-unannounced") {
      send(c, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n{\"version\": \"1.4\", \"page\": \"");
      const std::string chunk(64 * 1024, 'a');
      for (int i = 0; i < 160; ++i)
        if (::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) break;
    } else if (path == "/to-http") {
      reply(c, "302 Found", "", "Location: " + url("/newer") + "\r\n");
    } else {
      reply(c, "404 Not Found", "");
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

struct Updates {
  Updates() : l10n([] { return std::vector<std::string>{"en-US"}; }) {
    qtApp();
    l10n.apply("en");
  }
  std::unique_ptr<UpdateService> make(std::unique_ptr<UpdateFeedFetcher> fetcher) {
    return makeFeedUpdateService(
        UpdateServiceDeps{.dispatcher = *fp.dispatcher,
                          .feedUrl = [this] { return feedUrl; },
                          .fetcher = std::move(fetcher),
                          .l10n = l10n,
                          .toast = toast,
                          .workspace = fp.workspace,
                          .logger = platform::Logger("com.tessarin.app", "updates", logs),
                          .version = "1.3",
                          .build = "130",
                          .showDialog = messageBoxes ? std::function<void(const UpdateDialog&)>()
                                                     : [this](const UpdateDialog& d) { dialogs.push_back(d); },
                          .defaultsFile = "/xdg/config/com.tessarin.app/defaults.conf"});
  }
  void settle() {
    ASSERT_TRUE(fp.dispatcher->waitForPosted(std::chrono::seconds(40)));
    fp.dispatcher->runPending();
  }
  // After advancing the clock: the answer may already have been run by the
  // advance itself (it runs what was posted meanwhile), so wait for its effect.
  bool settleUntil(const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    for (;;) {
      fp.dispatcher->runPending();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > until) return false;
      fp.dispatcher->waitForPosted(std::chrono::milliseconds(50));
    }
  }
  bool loggedError(const std::string& part) const {
    for (const auto& r : logs->all())
      if (r.level == platform::LogLevel::Error && r.message.find(part) != std::string::npos) return true;
    return false;
  }

  platform::FakePlatform fp;
  L10n l10n;
  RecToast toast;
  std::shared_ptr<platform::MemoryLogSink> logs = std::make_shared<platform::MemoryLogSink>();
  std::string feedUrl;
  bool messageBoxes = false;  // the real message box instead of the record
  std::vector<UpdateDialog> dialogs;
};

using K = UpdateCheckOutcome::Kind;

struct FeedCase {
  const char* path;
  K kind;
  std::string page;  // of the dialog's button; empty: none
  std::string textHas;
};

TEST(UpdateCheck, ManualCheckAnswersEveryFeedWithTheRightDialog) {
  FeedServer server;
  const FeedCase cases[] = {
      {"/newer", K::newer, "https://tessarin.example/releases/1.4", "1.4.0 (140) is available"},
      {"/newer-plain-page", K::newer, "", "2.0 is available"},  // no button to a page off https
      {"/same", K::upToDate, "", "1.3 (130) is the newest"},
      {"/malformed", K::failed, "", "not valid"},
      {"/huge", K::failed, "", "larger than 64 KiB"},
      {"/huge-unannounced", K::failed, "", "larger than 64 KiB"},
      {"/to-http", K::failed, "", "redirected away from https"},
      {"/gone", K::failed, "", "status 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Updates u;
    u.feedUrl = server.url(c.path);
    auto service = u.make(makeCurlFeedFetcher());
    const int before = server.requests;
    service->checkForUpdatesInteractively();
    u.settle();
    ASSERT_EQ(u.dialogs.size(), 1u);
    EXPECT_EQ(u.dialogs[0].kind, c.kind);
    EXPECT_EQ(u.dialogs[0].pageUrl, c.page);
    EXPECT_NE(u.dialogs[0].text.find(c.textHas), std::string::npos) << u.dialogs[0].text;
    // The refused redirect is never followed.
    EXPECT_EQ(server.requests - before, 1);
  }
}

// A feed address where nothing listens: the box names the cause in the
// user's language, never in libcurl's English.
TEST(UpdateCheck, AnUnreachableServerIsNamedByItsCauseInTheUsersLanguage) {
  int port = 0;
  {
    // A port that was free a moment ago and is closed now.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(a);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), len), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    port = ntohs(a.sin_port);
    ::close(fd);
  }
  const struct {
    const char* language;
    std::string text;
  } cases[] = {{"en", "Could not reach the update server: the connection was refused"},
               {"zh-Hans", "无法连接更新服务器：连接被拒绝"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    Updates u;
    u.l10n.apply(c.language);
    u.feedUrl = "http://127.0.0.1:" + std::to_string(port) + "/feed.json";
    auto service = u.make(makeCurlFeedFetcher());
    service->checkForUpdatesInteractively();
    u.settle();
    ASSERT_EQ(u.dialogs.size(), 1u);
    EXPECT_EQ(u.dialogs[0].kind, K::failed);
    EXPECT_EQ(u.dialogs[0].text, c.text);
  }
}

// A feed that is not one: the dialog says why, all of it in its language.
TEST(UpdateCheck, AFeedThatIsNotOneIsSaidWhyInTheDialogsLanguage) {
  FeedServer server;
  const struct {
    const char* path;
    const char* english;
    const char* chinese;
  } cases[] = {
      {"/page", "The update feed is not valid (not JSON)", "更新源内容无效（不是 JSON）"},
      {"/list", "The update feed is not valid (not a JSON object)", "更新源内容无效（不是 JSON 对象）"},
      {"/no-version", "The update feed is not valid (no version of dotted numbers)",
       "更新源内容无效（缺少由点分隔的数字版本号）"},
      {"/bad-build", "The update feed is not valid (a build that is not a number)", "更新源内容无效（构建号不是数字）"},
      {"/bad-page", "The update feed is not valid (a page that is not text)", "更新源内容无效（发布页面不是文本）"},
  };
  for (const auto& c : cases)
    for (const auto& [language, text] : {std::pair{"en", c.english}, std::pair{"zh-Hans", c.chinese}}) {
      SCOPED_TRACE(std::string(c.path) + " " + language);
      Updates u;
      u.l10n.apply(language);
      u.feedUrl = server.url(c.path);
      auto service = u.make(makeCurlFeedFetcher());
      service->checkForUpdatesInteractively();
      u.settle();
      ASSERT_EQ(u.dialogs.size(), 1u);
      EXPECT_EQ(u.dialogs[0].kind, K::failed);
      EXPECT_EQ(u.dialogs[0].title, language == std::string("en") ? "Could not check for updates" : "无法检查更新");
      EXPECT_EQ(u.dialogs[0].text, text);
    }
}

TEST(UpdateFeedRules, NetworkFailuresNameTheirCause) {
  const struct {
    int code;
    int systemError;
    const char* english;
    const char* chinese;
  } cases[] = {
      {CURLE_COULDNT_CONNECT, ECONNREFUSED, "the connection was refused", "连接被拒绝"},
      {CURLE_COULDNT_CONNECT, ENETUNREACH, "the network cannot reach it", "网络无法到达服务器"},
      {CURLE_OPERATION_TIMEDOUT, 0, "it did not answer in time", "服务器未及时响应"},
      {CURLE_COULDNT_RESOLVE_HOST, 0, "its name was not found", "找不到服务器的域名"},
      {CURLE_PEER_FAILED_VERIFICATION, 0, "its certificate could not be verified", "无法验证服务器的证书"},
      {CURLE_SSL_CONNECT_ERROR, 0, "the secure connection failed", "安全连接失败"},
      {CURLE_RECV_ERROR, ECONNRESET, "the connection was lost", "连接中断"},
      {CURLE_WEIRD_SERVER_REPLY, 0, "network error 8", "网络错误 8"},
  };
  const std::string detail = "Failed to connect to 127.0.0.1 port 18765 after 0 ms: Couldn't connect to server";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.english);
    UpdateCheckOutcome failed;
    failed.error = FeedError::network;
    failed.detail = detail;
    failed.transportCode = c.code;
    failed.systemError = c.systemError;
    EXPECT_EQ(feedErrorText(failed, true), std::string("Could not reach the update server: ") + c.english);
    EXPECT_EQ(feedErrorText(failed, false), std::string("无法连接更新服务器：") + c.chinese);
  }
}

TEST(UpdateCheck, WithoutAFeedTheManualCheckSaysSoAndFetchesNothing) {
  Updates u;
  auto service = u.make(makeCurlFeedFetcher());
  service->checkForUpdatesInteractively();
  ASSERT_EQ(u.dialogs.size(), 1u);
  EXPECT_EQ(u.dialogs[0].kind, K::notConfigured);
  EXPECT_NE(u.dialogs[0].text.find(kUpdateFeedUrlKey), std::string::npos);
  // The file where the setting really goes.
  EXPECT_NE(u.dialogs[0].text.find("in /xdg/config/com.tessarin.app/defaults.conf to"), std::string::npos)
      << u.dialogs[0].text;
  EXPECT_EQ(u.fp.dispatcher->pendingCount(), 0u);
}

// The box's own button speaks the user's language: Qt's standard button
// texts are not translated here.
TEST(UpdateCheck, TheDialogsButtonIsInTheUsersLanguage) {
  for (const auto& [language, ok] : {std::pair{"en", "OK"}, std::pair{"zh-Hans", "好"}}) {
    SCOPED_TRACE(language);
    Updates u;
    u.l10n.apply(language);
    u.messageBoxes = true;
    auto service = u.make(makeCurlFeedFetcher());
    service->checkForUpdatesInteractively();  // no feed: answered at once
    QMessageBox* box = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible()) box = b;
    ASSERT_NE(box, nullptr);
    QStringList buttons;
    for (QAbstractButton* b : box->buttons()) buttons << b->text();
    EXPECT_EQ(buttons, QStringList{QString::fromUtf8(ok)});
    delete box;
  }
}

TEST(UpdateCheck, TheDefaultsFileIsNamedWhereXdgConfigHomePutsIt) {
  EXPECT_EQ(userDefaultsFileForDisplay("/home/ann/.config", "/home/ann"), "~/.config/com.tessarin.app/defaults.conf");
  EXPECT_EQ(userDefaultsFileForDisplay("/srv/cfg", "/home/ann"), "/srv/cfg/com.tessarin.app/defaults.conf");
  EXPECT_EQ(userDefaultsFileForDisplay("/home/ann/cfg", "/home/ann"), "~/cfg/com.tessarin.app/defaults.conf");
  EXPECT_EQ(userDefaultsFileForDisplay("/home/annex/cfg", "/home/ann"), "/home/annex/cfg/com.tessarin.app/defaults.conf");
}

TEST(UpdateCheck, TheFeedAddressIsReadFromTheDefaultsFileAtEachCheck) {
  TempDir dir;
  const std::string path = dir.path() + "/defaults.conf";
  auto defaults = platform::openDefaultsFile(QString::fromStdString(path));
  Updates u;
  auto service = makeFeedUpdateService(
      UpdateServiceDeps{.dispatcher = *u.fp.dispatcher,
                        .feedUrl = feedUrlFromDefaults(defaults.get()),
                        .fetcher = makeCurlFeedFetcher(),
                        .l10n = u.l10n,
                        .toast = u.toast,
                        .workspace = u.fp.workspace,
                        .logger = platform::Logger("com.tessarin.app", "updates", u.logs),
                        .version = "1.3",
                        .build = "130",
                        .showDialog = [&u](const UpdateDialog& d) { u.dialogs.push_back(d); },
                        .defaultsFile = path});
  service->checkForUpdatesInteractively();
  ASSERT_EQ(u.dialogs.size(), 1u);
  EXPECT_EQ(u.dialogs[0].kind, K::notConfigured);

  // The user writes the address into the file while the program runs.
  FeedServer server;
  {
    std::ofstream out(path, std::ios::trunc);
    out << "[General]\n" << kUpdateFeedUrlKey << "=" << server.url("/same") << "\n";
  }
  service->checkForUpdatesInteractively();
  if (u.dialogs.size() == 1) u.settle();  // the answer comes from the feed
  ASSERT_EQ(u.dialogs.size(), 2u);
  EXPECT_EQ(u.dialogs[1].kind, K::upToDate) << u.dialogs[1].text;
}

// Answers from a list, counting the reads.
struct ScriptedFetcher final : UpdateFeedFetcher {
  explicit ScriptedFetcher(std::vector<FeedFetch>* answers) : answers(answers) {}
  FeedFetch fetch(const std::string&, const std::atomic<bool>&) override {
    FeedFetch f = answers->empty() ? FeedFetch{FeedError::network, {}, "down"} : answers->front();
    if (!answers->empty()) answers->erase(answers->begin());
    return f;
  }
  std::vector<FeedFetch>* answers;
};

TEST(UpdateCheck, AutomaticChecksToastOnlyANewerVersionAndLogErrors) {
  Updates u;
  u.feedUrl = "https://tessarin.example/feed.json";
  std::vector<FeedFetch> answers = {
      {FeedError::none, R"({"version": "1.3", "build": "130"})", {}},
      {FeedError::network, {}, "Could not resolve host"},
      {FeedError::none, R"({"version": "1.3.1"})", {}},
  };
  auto service = u.make(std::make_unique<ScriptedFetcher>(&answers));
  UserPreferences prefs = defaultTestPreferences();
  prefs.autoCheckUpdates = true;
  service->applyPreferences(prefs);  // at start: up to date
  u.settle();
  service->applyPreferences(prefs);  // another settings change starts no second check
  EXPECT_EQ(u.fp.dispatcher->pendingCount(), 0u);
  EXPECT_TRUE(u.toast.shown.empty());
  u.fp.dispatcher->advance(kAutomaticUpdateCheckIntervalMs);  // a day later: the network fails
  EXPECT_TRUE(u.settleUntil([&] { return u.loggedError("Could not resolve host"); }));
  EXPECT_TRUE(u.toast.shown.empty());
  u.fp.dispatcher->advance(kAutomaticUpdateCheckIntervalMs);  // then a newer version
  EXPECT_TRUE(u.settleUntil([&] { return !u.toast.shown.empty(); }));
  ASSERT_EQ(u.toast.shown.size(), 1u);
  EXPECT_NE(u.toast.shown[0].first.find("1.3.1"), std::string::npos);
  EXPECT_TRUE(u.dialogs.empty());  // automatic checks never open a dialog

  prefs.autoCheckUpdates = false;
  service->applyPreferences(prefs);
  EXPECT_EQ(u.fp.dispatcher->activeTimerCount(), 0u);
}

// The release page's button starts the opener and the box goes; how the
// opener ended reaches the toast in the user's language.
TEST(UpdateCheck, TheReleasePageButtonTellsHowTheOpenerEnded) {
  struct Case {
    const char* language;
    int exitCode;  // of xdg-open
    std::vector<std::string> told;
  };
  const std::vector<Case> cases{
      {"en", 0, {}},
      {"en", 3, {"No application is set up to open this link"}},
      {"en", 4, {"Could not open it"}},
      {"en", 2, {"It no longer exists"}},
      {"zh-Hans", 3, {"没有设置可打开此链接的应用"}},
      {"zh-Hans", 4, {"无法打开"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " exit " + std::to_string(c.exitCode));
    Updates u;
    u.l10n.apply(c.language);
    u.feedUrl = "https://tessarin.example/feed.json";
    std::vector<FeedFetch> answers = {
        {FeedError::none, R"({"version": "1.4", "page": "https://tessarin.example/releases/1.4"})", {}}};
    auto service = u.make(std::make_unique<ScriptedFetcher>(&answers));
    service->checkForUpdatesInteractively();
    u.settle();
    ASSERT_EQ(u.dialogs.size(), 1u);
    ASSERT_TRUE(u.dialogs[0].openPage);
    u.dialogs[0].openPage();
    EXPECT_EQ(u.fp.workspace->opened, std::vector<std::string>{"https://tessarin.example/releases/1.4"});
    EXPECT_TRUE(u.toast.shown.empty()) << "told before the opener ended";
    u.fp.workspace->endOpeners(platform::xdgOpenOutcome(c.exitCode));
    std::vector<std::string> told;
    for (const auto& [text, symbol] : u.toast.shown) told.push_back(text);
    EXPECT_EQ(told, c.told);
  }
}

TEST(UpdateFeedRules, AddressesAFeedMayComeFrom) {
  struct {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://tessarin.example/feed.json", true},   {"http://127.0.0.1:8080/feed", true},
      {"http://localhost/feed", true},                {"http://[::1]:9/feed", true},
      {"http://tessarin.example/feed.json", false},   {"http://127.0.0.1.evil.example/feed", false},
      {"http://10.0.0.1/feed", false},                {"ftp://tessarin.example/feed", false},
      {"file:///etc/passwd", false},                  {"", false},
      {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isAllowedFeedUrl(c.url), c.allowed) << c.url;
}

TEST(UpdateFeedRules, VersionOrder) {
  struct {
    const char* a;
    const char* b;
    std::optional<int> order;
  } cases[] = {
      {"1.4", "1.3.9", 1}, {"1.3", "1.3.0", 0}, {"1.10", "1.9", 1}, {"2", "10", -1},
      {"1.3-beta", "1.3", std::nullopt}, {"", "1", std::nullopt}, {"1..2", "1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
  EXPECT_TRUE(isNewerRelease({"1.3", "131", ""}, "1.3", "130"));
  EXPECT_FALSE(isNewerRelease({"1.3", "", ""}, "1.3", "130"));
  EXPECT_FALSE(isNewerRelease({"1.2.9", "999", ""}, "1.3", "130"));
}

TEST(UpdateFeedRules, FeedShapes) {
  EXPECT_EQ(std::get<UpdateFeed>(parseUpdateFeed(R"({"version": "1.4", "build": 140})")),
            (UpdateFeed{"1.4", "140", ""}));
  for (const char* bad : {R"([])", R"({"build": "1"})", R"({"version": 14})", R"({"version": "1.4", "build": "x"})",
                          R"({"version": "1.4", "page": 3})", "{"})
    EXPECT_TRUE(std::holds_alternative<FeedProblem>(parseUpdateFeed(bad))) << bad;
}

}  // namespace
}  // namespace tessarin::testing
