#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <atomic>
#include <map>
#include <future>
#include <thread>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/platform.h"
#include "tessarin/platform/testing/fakes.h"

using namespace tessarin::platform;
namespace fs = std::filesystem;

namespace {

using kv::test_support::TempDir;

EnvLookup envOf(std::map<std::string, std::string> m) {
  return [m](const char* n) -> std::optional<std::string> {
    auto it = m.find(n);
    if (it == m.end()) return std::nullopt;
    return it->second;
  };
}

QCoreApplication& app() {
  static int argc = 1;
  static char name[] = "kv_app_platform_tests";
  static char* argv[] = {name, nullptr};
  static QCoreApplication* a = QCoreApplication::instance() ? QCoreApplication::instance()
                                                            : new QCoreApplication(argc, argv);
  return *a;
}

}  // namespace

// ---- dispatch ------------------------------------------------------------

TEST(FakeDispatcher, TimersFireInTimeOrderAndRepeatUntilStopped) {
  FakeDispatcher d;
  std::vector<std::string> log;
  auto a = d.createTimer();
  auto b = d.createTimer();
  a->start(100, true, [&] { log.push_back("a@" + std::to_string(d.clock().nowMs())); });
  b->start(250, false, [&] {
    log.push_back("b@" + std::to_string(d.clock().nowMs()));
    d.post([&] { log.push_back("posted"); });
  });
  d.advance(300);
  EXPECT_EQ(log, (std::vector<std::string>{"a@100", "a@200", "b@250", "posted", "a@300"}));
  EXPECT_FALSE(b->isActive());
  a->stop();
  d.advance(1000);
  EXPECT_EQ(log.size(), 5u);
  EXPECT_EQ(d.clock().nowMs(), 1300);
}

TEST(FakeDispatcher, DestroyedTimerNeverFires) {
  FakeDispatcher d;
  int fired = 0;
  {
    auto t = d.createTimer();
    t->start(10, false, [&] { ++fired; });
  }
  d.advance(100);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(d.activeTimerCount(), 0u);
}

TEST(FakeDispatcher, PostFromOtherThreadRunsOnPump) {
  FakeDispatcher d;
  int ran = 0;
  std::thread t([&] { d.post([&] { ++ran; }); });
  t.join();
  EXPECT_EQ(ran, 0);
  EXPECT_EQ(d.runPending(), 1);
  EXPECT_EQ(ran, 1);
}

// ---- the lifetime idiom and owned workers ----------------------------------

TEST(Lifetime, GuardedCallbacksStopWhenTheOwnerEnds) {
  std::vector<int> seen;
  auto lifetime = std::make_unique<Lifetime>();
  auto guarded = lifetime->guard([&](int v) { seen.push_back(v); });
  guarded(1);
  lifetime.reset();
  guarded(2);
  EXPECT_EQ(seen, std::vector<int>{1});
}

TEST(Lifetime, WorkerResultsHopToTheMainThreadAndAreDroppedOnceTheOwnerIsGone) {
  FakeDispatcher d;
  std::vector<std::string> seen;
  std::thread::id ranOn;
  auto lifetime = std::make_unique<Lifetime>();
  auto report = lifetime->onMain(d, [&](std::string s) {
    ranOn = std::this_thread::get_id();
    seen.push_back(std::move(s));
  });
  std::thread([&] { report(std::string("first")); }).join();
  EXPECT_TRUE(seen.empty());  // nothing runs on the worker
  d.runPending();
  EXPECT_EQ(seen, std::vector<std::string>{"first"});
  EXPECT_EQ(ranOn, std::this_thread::get_id());
  // Posted while alive, owner gone before the main thread ran it.
  std::thread([&] { report(std::string("late")); }).join();
  lifetime.reset();
  d.runPending();
  EXPECT_EQ(seen, std::vector<std::string>{"first"});
}

TEST(WorkQueue, DestructionWaitsForQueuedJobs) {
  std::atomic<int> done{0};
  {
    WorkQueue q("kv-test-queue", 2);
    for (int i = 0; i < 8; ++i)
      q.run([&] {
        std::this_thread::yield();
        ++done;
      });
  }
  EXPECT_EQ(done.load(), 8);
}

// ---- hot-key ids per owner ---------------------------------------------------

TEST(GlobalHotkeys, AnOwnerCannotReplaceOrRemoveAnotherOwnersKey) {
  FakeGlobalHotkeys keys;
  int tiling = 0;
  ASSERT_TRUE(keys.registerHotkey(HotkeyOwner::tiling, 101, 123, 0x1800, [&] { ++tiling; }).ok);
  // The launcher asking for a tiling id is refused and changes nothing.
  const auto refused = keys.registerHotkey(HotkeyOwner::launcher, 101, 49, 2048, [] {});
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.rc, kHotkeyIdOutOfRange);
  keys.unregisterHotkey(HotkeyOwner::snippets, 101);
  EXPECT_TRUE(keys.press(123, 0x1800));
  EXPECT_EQ(tiling, 1);
  // Within its own range the owner replaces its own key.
  ASSERT_TRUE(keys.registerHotkey(HotkeyOwner::tiling, 101, 124, 0x1800, [] {}).ok);
  EXPECT_FALSE(keys.press(123, 0x1800));
  struct Case {
    HotkeyOwner owner;
    std::uint32_t first, last;
  };
  for (auto c : {Case{HotkeyOwner::launcher, 1, 99}, Case{HotkeyOwner::tiling, 101, 199},
                 Case{HotkeyOwner::switcher, 201, 299}, Case{HotkeyOwner::snippets, 301, 399}}) {
    EXPECT_TRUE(hotkeyIdRange(c.owner).contains(c.first));
    EXPECT_TRUE(hotkeyIdRange(c.owner).contains(c.last));
    EXPECT_FALSE(hotkeyIdRange(c.owner).contains(c.first - 1));
    EXPECT_FALSE(hotkeyIdRange(c.owner).contains(c.last + 1));
  }
}

// ---- paths ---------------------------------------------------------------

TEST(DesktopPaths, XdgRulesTable) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string data, config, state, runtime;
  };
  const std::vector<Case> cases = {
      {{{"HOME", "/home/u"}}, "/home/u/.local/share", "/home/u/.config", "/home/u/.local/state", ""},
      {{{"HOME", "/home/u/"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CONFIG_HOME", "/c"}, {"XDG_STATE_HOME", "/s"},
        {"XDG_RUNTIME_DIR", "/run/user/1"}},
       "/d", "/c", "/s", "/run/user/1"},
      // Relative values are ignored.
      {{{"HOME", "/h"}, {"XDG_DATA_HOME", "rel"}, {"XDG_STATE_HOME", ""}, {"XDG_RUNTIME_DIR", "run"}},
       "/h/.local/share", "/h/.config", "/h/.local/state", ""},
      // No HOME: the password database's answer.
      {{}, "/pw/.local/share", "/pw/.config", "/pw/.local/state", ""},
  };
  for (const auto& c : cases) {
    auto p = resolveDesktopPaths(envOf(c.env), "/pw");
    EXPECT_EQ(p.dataHome, c.data);
    EXPECT_EQ(p.configHome, c.config);
    EXPECT_EQ(p.stateHome, c.state);
    EXPECT_EQ(p.runtimeDir, c.runtime);
  }
  auto p = resolveDesktopPaths(envOf({{"HOME", "/h"}, {"XDG_DATA_DIRS", "/a:rel::/b"}}), "/pw");
  EXPECT_EQ(p.dataDirs, (std::vector<std::string>{"/a", "/b"}));
}

TEST(DesktopPaths, HomeShownAsTildeOnlyAtAComponentBoundary) {
  struct Case {
    std::string path, home, shown;
  };
  const Case cases[] = {
      {"/home/ann/code/app", "/home/ann", "~/code/app"},
      {"/home/ann", "/home/ann", "~"},
      {"/home/annabel/x", "/home/ann", "/home/annabel/x"},
      {"/opt/app", "/home/ann", "/opt/app"},
      {"/home/ann/code", "", "/home/ann/code"},
      {"/home/ann/code", "/home/ann/", "~/code"},
      {"/home/ann/code", "/home/ann//", "~/code"},
      {"/srv/x", "/", "/srv/x"},
  };
  for (const auto& c : cases) EXPECT_EQ(tildePath(c.path, c.home), c.shown) << c.path << " " << c.home;
}

TEST(DesktopPaths, PrivateDirectoryIsMadeSafeOrRefused) {
  TempDir t;
  std::string dir = t.path() + "/a/b";
  ASSERT_TRUE(ensurePrivateDirectory(dir));
  struct stat st{};
  ASSERT_EQ(::stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string loose = t.path() + "/loose";
  ::mkdir(loose.c_str(), 0755);
  ASSERT_TRUE(ensurePrivateDirectory(loose));
  ::stat(loose.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  std::string link = t.path() + "/link";
  ASSERT_EQ(::symlink(dir.c_str(), link.c_str()), 0);
  EXPECT_FALSE(ensurePrivateDirectory(link));
  std::ofstream(t.path() + "/file") << "x";
  EXPECT_FALSE(ensurePrivateDirectory(t.path() + "/file"));
  EXPECT_FALSE(ensurePrivateDirectory("relative/dir"));
}

TEST(DesktopPaths, RuntimeDirUsesSessionFolderWhenPrivate) {
  TempDir t;
  DesktopPaths p;
  p.runtimeDir = t.path();
  ::chmod(t.path().c_str(), 0700);
  EXPECT_EQ(privateRuntimeDir(p), t.path() + "/tessarin");
  ::chmod(t.path().c_str(), 0755);  // a shared runtime folder is not used
  EXPECT_EQ(privateRuntimeDir(p), "/tmp/tessarin-" + std::to_string(::getuid()));
}

// ---- settings store ------------------------------------------------------

TEST(DefaultsFile, PersistsAcrossOpenings) {
  TempDir t;
  QString path = defaultsFilePath(QString::fromStdString(t.path()), "com.tessarin.app");
  EXPECT_EQ(openExistingDefaultsFile(path), nullptr);
  {
    auto s = openDefaultsFile(path);
    s->setValue("com.tessarin.windowTabUseDock", false);
    s->setValue("k2", 5);
    s->remove("k2");
    EXPECT_TRUE(s->sync());
  }
  auto again = openExistingDefaultsFile(path);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(again->contains("com.tessarin.windowTabUseDock"));
  EXPECT_FALSE(again->value("com.tessarin.windowTabUseDock").toBool());
  EXPECT_FALSE(again->contains("k2"));
}

// A defaults file of gigabytes once kept the first window away for minutes
// while QSettings read it on the main thread. Its size is known without
// reading it: over the bound it is left alone and said, for our own file
// and for the older installation's.
TEST(DefaultsFile, AFileOverTheBoundIsNeverReadAndIsSaid) {
  auto sink = std::make_shared<MemoryLogSink>();
  setDefaultLogSink(sink);
  for (const bool older : {false, true}) {
    SCOPED_TRACE(older ? "the older installation's" : "our own");
    TempDir t;
    const QString path = defaultsFilePath(QString::fromStdString(t.path()), older ? "com.kelvane.app" : "com.tessarin.app");
    const std::string file = path.toStdString();
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    {
      std::ofstream out(file);
      out << "[General]\nkept=1\n";
    }
    const auto size = static_cast<std::uintmax_t>(kMaxDefaultsFileBytes) + 1;
    std::filesystem::resize_file(file, size);  // sparse: nothing to read but its length
    if (older) {
      EXPECT_EQ(openExistingDefaultsFile(path), nullptr);
    } else {
      auto store = openDefaultsFile(path);
      ASSERT_NE(store, nullptr);
      ASSERT_TRUE(store->setAside().has_value());
      EXPECT_EQ(store->setAside()->path, file);
      EXPECT_EQ(store->setAside()->err, EFBIG);
      EXPECT_FALSE(store->contains("kept"));
      store->setValue("k", 1);
      EXPECT_TRUE(store->sync());
    }
    EXPECT_EQ(std::filesystem::file_size(file), size);  // left as it was
    int said = 0;
    for (const LogRecord& r : sink->all())
      if (r.message == "Set aside " + file + ": it is over " + std::to_string(kMaxDefaultsFileBytes) + " bytes") ++said;
    EXPECT_EQ(said, 1);
  }
  setDefaultLogSink(nullptr);
}

// ---- single instance -----------------------------------------------------

TEST(InstanceMessages, EncodeDecodeTable) {
  struct Case { std::string line; std::optional<InstanceMessage> expected; };
  using K = InstanceMessage::Kind;
  const std::vector<Case> cases = {
      {"reopen\n", InstanceMessage{K::Reopen, {}}},
      {"urls\ttessarin://search?q=x\n", InstanceMessage{K::OpenUrls, {"tessarin://search?q=x"}}},
      {"urls\tTESSARIN:settings\ttessarin:about\n", InstanceMessage{K::OpenUrls, {"TESSARIN:settings", "tessarin:about"}}},
      {"urls\thttps://example.org\n", std::nullopt},
      {"urls\ttessarin:about\tfile:///etc/passwd\n", std::nullopt},
      {std::string("urls\ttessarin:a\x01") + "b\n", std::nullopt},
      {"urls\ttessarin:" + std::string(5000, 'x') + "\n", std::nullopt},
      {"urls\n", std::nullopt},
      {"urls\t\n", std::nullopt},
      {"REOPEN\n", std::nullopt},
      {"", std::nullopt},
      {"quit\n", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decodeInstanceMessage(c.line), c.expected) << c.line;
    if (c.expected) {
      EXPECT_EQ(decodeInstanceMessage(encodeInstanceMessage(*c.expected)), c.expected);
    }
  }
}

TEST(SingleInstance, SecondClaimIsNotPrimaryAndFirstReceivesHandOver) {
  app();
  TempDir t;
  std::string err;
  auto first = SingleInstance::claim(t.path(), &err);
  ASSERT_NE(first, nullptr) << err;
  EXPECT_TRUE(first->isPrimary());
  auto second = SingleInstance::claim(t.path(), &err);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(second->isPrimary());
  ASSERT_TRUE(first->listen());

  std::vector<InstanceMessage> got;
  QEventLoop loop;
  first->setMessageHandler([&](const InstanceMessage& m) {
    got.push_back(m);
    if (got.size() == 2) loop.quit();
  });
  bool handed = false;
  std::thread client([&] {
    handed = SingleInstance::handOver(
        t.path(), {{InstanceMessage::Kind::Reopen, {}}, {InstanceMessage::Kind::OpenUrls, {"tessarin:about"}}}, 5000);
  });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // guard against a hang only
  loop.exec();
  client.join();
  EXPECT_TRUE(handed);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].kind, InstanceMessage::Kind::Reopen);
  EXPECT_EQ(got[1].urls, std::vector<std::string>{"tessarin:about"});
}

TEST(SingleInstance, ManyLinksArriveInOneMessageAnsweredBeforeTheyAreCarriedOut) {
  app();
  TempDir t;
  auto first = SingleInstance::claim(t.path(), nullptr);
  ASSERT_TRUE(first && first->isPrimary());
  ASSERT_TRUE(first->listen());
  std::vector<std::string> urls;
  for (int i = 0; i < 20; ++i)
    urls.push_back("tessarin://settings?page=" + std::string(i % 2 ? "about" : "mouse") + "&n=" + std::to_string(i));
  std::promise<bool> answer;
  std::shared_future<bool> answered = answer.get_future().share();
  std::vector<InstanceMessage> got;
  bool answeredFirst = false;
  QEventLoop loop;
  first->setMessageHandler([&](const InstanceMessage& m) {
    // Carrying out a link can take long (the settings window opens): the
    // sender has its answer before, so it never gives up waiting.
    answeredFirst = answered.get();
    got.push_back(m);
    loop.quit();
  });
  std::thread client([&] { answer.set_value(SingleInstance::handOver(t.path(), {{InstanceMessage::Kind::OpenUrls, urls}}, 3000)); });
  QTimer::singleShot(10000, &loop, &QEventLoop::quit);  // guard against a hang only
  loop.exec();
  client.join();
  EXPECT_TRUE(answeredFirst);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, InstanceMessage::Kind::OpenUrls);
  EXPECT_EQ(got[0].urls, urls);
}

TEST(SingleInstance, MessagesBeforeHandlerAreKeptAndLockFreedOnExit) {
  app();
  TempDir t;
  {
    auto first = SingleInstance::claim(t.path(), nullptr);
    ASSERT_TRUE(first && first->isPrimary());
    ASSERT_TRUE(first->listen());
    bool handed = false;
    QEventLoop loop;
    std::thread client([&] {
      handed = SingleInstance::handOver(t.path(), {{InstanceMessage::Kind::Reopen, {}}}, 5000);
      QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    loop.exec();
    client.join();
    ASSERT_TRUE(handed);
    int delivered = 0;
    first->setMessageHandler([&](const InstanceMessage&) { ++delivered; });
    EXPECT_EQ(delivered, 1);
  }
  EXPECT_FALSE(fs::exists(t.path() + "/tessarin.sock"));
  auto next = SingleInstance::claim(t.path(), nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_TRUE(next->isPrimary());
}

TEST(SingleInstance, HandOverWithoutRunningCopyFails) {
  TempDir t;
  EXPECT_FALSE(SingleInstance::handOver(t.path(), {{InstanceMessage::Kind::Reopen, {}}}, 50));
}

// ---- logging -------------------------------------------------------------

TEST(Logging, FileSinkWritesPrivateFileOneLinePerRecordAndRotates) {
  TempDir t;
  std::string path = t.path() + "/state/com.tessarin.app/tessarin.log";
  auto sink = std::make_shared<FileLogSink>(path, 200, 3);
  Logger log("com.tessarin.app", "ui", sink);
  log.info("first\nsecond");
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ::stat(fs::path(path).parent_path().c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    EXPECT_NE(line.find(" info com.tessarin.app/ui: first\\nsecond"), std::string::npos) << line;
    EXPECT_FALSE(std::getline(in, line));
  }
  for (int i = 0; i < 10; ++i) log.error("message number " + std::to_string(i));
  EXPECT_TRUE(fs::exists(path + ".1"));
  EXPECT_LE(fs::file_size(path), 200u);
  auto recent = sink->recent(10);
  ASSERT_EQ(recent.size(), 3u);
  EXPECT_EQ(recent.back().message, "message number 9");
  EXPECT_EQ(recent.back().level, LogLevel::Error);
}

TEST(Logging, UnwritableFileIsIgnored) {
  auto sink = std::make_shared<FileLogSink>("/proc/nonexistent/dir/log");
  Logger("s", "c", sink).info("x");
  EXPECT_EQ(sink->recent(5).size(), 1u);
}

// ---- menus and fakes -----------------------------------------------------

TEST(MenuModel, FindsNestedItemsById) {
  MenuModel m;
  m.items.push_back(MenuItem::header("Section"));
  m.items.push_back(MenuItem::submenu("sub", "Sub", {MenuItem::action("inner", "Inner"), MenuItem::separator()}));
  m.items.push_back(MenuItem::action("quit", "Quit"));
  ASSERT_NE(m.find("inner"), nullptr);
  EXPECT_EQ(m.find("inner")->title, "Inner");
  EXPECT_EQ(m.find("missing"), nullptr);
  EXPECT_EQ(m.find(""), nullptr);  // headers and separators have no id
}

TEST(UnavailableBackends, RefuseEveryRequest) {
  auto hk = makeUnavailableGlobalHotkeys();
  EXPECT_FALSE(hk->isAvailable());
  EXPECT_FALSE(hk->registerHotkey(HotkeyOwner::launcher, 1, 49, 2048, [] {}).ok);
  auto in = makeUnavailableSyntheticInput();
  EXPECT_FALSE(in->postKeystroke(9, 256));
  auto cb = makeUnavailableClipboard();
  EXPECT_FALSE(cb->isAvailable());
  EXPECT_FALSE(cb->text().has_value());
  auto ws = makeUnavailableWorkspace();
  EXPECT_EQ(ws->observeLaunchesAndTerminations([] {}), 0);
  EXPECT_FALSE(ws->openUrl("https://example.org"));
  auto ss = makeUnavailableSessionCommands();
  std::optional<bool> accepted;
  ss->run(SessionCommand::LockScreen, [&](SessionOutcome o) { accepted = o == SessionOutcome::accepted; });
  EXPECT_EQ(accepted, false);
}

TEST(Clipboard, MarkerTypesAndOwnWrites) {
  FakeClipboard c;
  c.externalCopy("secret", {"text/plain", clipboard_types::kPasswordManagerHint});
  auto before = c.changeCount();
  EXPECT_EQ(c.setText("mine"), before + 1);
  auto types = c.types();
  EXPECT_EQ(std::find(types.begin(), types.end(), clipboard_types::kPasswordManagerHint), types.end());
  EXPECT_NE(std::find(types.begin(), types.end(), clipboard_types::kOwnWrite), types.end());
}

TEST(Screens, FlipBetweenOriginsAndFallBackToPrimary) {
  QRectF tl(100, 50, 300, 200);
  QRectF bl = toBottomLeft(tl, 1080);
  EXPECT_EQ(bl, QRectF(100, 830, 300, 200));
  EXPECT_EQ(toTopLeft(bl, 1080), tl);
  FakeScreens s;
  EXPECT_FALSE(s.screenAt({0, 0}).has_value());
  s.list = {{1, "a", {0, 0, 1920, 1080}, {0, 0, 1920, 1050}, 1.0, false},
            {2, "b", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, 1.0, true}};
  EXPECT_EQ(s.screenAt({10, 10})->displayId, 1u);
  EXPECT_EQ(s.screenAt({5000, 10})->displayId, 2u);
}
