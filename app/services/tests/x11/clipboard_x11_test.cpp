// Clipboard capture on a real X display: another program copies text, text
// marked for password managers and an oversized picture; only the text is
// recorded, with that program as its source. Our own writes never are.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QLineEdit>
#include <atomic>
#include <filesystem>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/testing/selection_owner.h"
#include "tessarin/platform/testing/x11_client.h"
#include "tessarin/services/clipboard_capture.h"
#include "x11_support.h"

using namespace tessarin;
using namespace tessarin::services;
using namespace tessarin::services::testing;

namespace {

class Child {
 public:
  explicit Child(const QStringList& env) {
    proc_.setEnvironment(env);
    proc_.start(KV_CLIP_CHILD, {});
    proc_.waitForStarted(5000);
  }
  ~Child() {
    proc_.closeWriteChannel();
    if (!proc_.waitForFinished(5000)) proc_.kill();
    proc_.waitForFinished(5000);
  }
  bool copy(const std::string& command) {
    proc_.write((command + "\n").c_str());
    return waitUntil([&] { return proc_.canReadLine(); }) && proc_.readLine().trimmed() == "ok";
  }

 private:
  QProcess proc_;
};

}  // namespace

TEST(ClipboardX11, OnlyPlainTextFromAnotherProgramIsRecorded) {
  x11App();
  kv::test_support::TempDir tmp("kv-clip-x11");
  const std::string images = tmp / "clipboard_images";
  platform::DesktopPaths paths;
  paths.dataHome = tmp / "share";
  kv::test_support::write_file(tmp / "share/applications/kv_clip_child.desktop",
                               "[Desktop Entry]\nType=Application\nName=Clip Child\nExec=kv_clip_child\n");
  auto clipboard = platform::makeQtClipboard();
  auto apps = platform::makeX11ForegroundApps(paths);
  auto main = platform::makeQtDispatcher();
  ASSERT_TRUE(apps->isAvailable());
  DesktopClipboardMonitor monitor(*clipboard, *apps, *main, platform::Logger("com.tessarin.app", "ui"), images,
                                  [] { return true; });
  std::vector<std::pair<std::string, std::string>> texts;
  int pictures = 0;
  monitor.setCaptureHandlers([&](const std::string& t, const std::string& s) { texts.push_back({t, s}); },
                             [&](const std::string&, const std::string&, const std::string&) { ++pictures; });
  monitor.configure(true, {});
  // Waits until the monitor has looked at the change the copy made.
  auto handled = [&](std::uint64_t before) {
    return waitUntil([&] {
      return clipboard->changeCount() > before && monitor.lastChangeCount() == clipboard->changeCount() &&
             !monitor.isReading();
    });
  };

  Child child(QProcess::systemEnvironment());
  std::uint64_t before = clipboard->changeCount();
  ASSERT_TRUE(child.copy("text hello from the child"));
  ASSERT_TRUE(handled(before));
  before = clipboard->changeCount();
  ASSERT_TRUE(child.copy("hinted hunter2"));
  ASSERT_TRUE(handled(before));
  before = clipboard->changeCount();
  ASSERT_TRUE(child.copy("png " + std::to_string(kMaxClipboardPng + 1)));
  ASSERT_TRUE(handled(before));
  // An excluded program's copy.
  monitor.configure(true, {"KV_CLIP_CHILD"});
  before = clipboard->changeCount();
  ASSERT_TRUE(child.copy("text from an excluded program"));
  ASSERT_TRUE(handled(before));
  // Our own write, told by its count. (Last: the child copies with the time
  // of its last event, which the server refuses once a newer owner took the
  // selection.)
  before = clipboard->changeCount();
  monitor.markOwnWrite(clipboard->setText("ours"));
  EXPECT_GT(clipboard->changeCount(), before) << "the write counts at once";
  EXPECT_TRUE(clipboard->ownsClipboard());
  monitor.poll();
  monitor.waitIdle();
  QCoreApplication::processEvents();

  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].first, "hello from the child");
  EXPECT_EQ(texts[0].second, "Clip Child");
  EXPECT_EQ(pictures, 0);
  EXPECT_TRUE(!std::filesystem::exists(images) || std::filesystem::is_empty(images));
}

// A password manager whose entry names no window class (Seahorse's) is
// known by the program its Exec line runs: its copies carry the entry's
// name, and none is recorded once the entry is excluded.
TEST(ClipboardX11, AnExcludedProgramKnownByItsExecLineIsLeftOut) {
  x11App();
  kv::test_support::TempDir tmp("kv-clip-x11");
  platform::DesktopPaths paths;
  paths.dataHome = tmp / "share";
  kv::test_support::write_file(tmp / "share/applications/org.example.Vault.desktop",
                               "[Desktop Entry]\nType=Application\nName=Vault\nExec=" KV_CLIP_CHILD " %U\n");
  auto clipboard = platform::makeQtClipboard();
  auto apps = platform::makeX11ForegroundApps(paths);
  auto main = platform::makeQtDispatcher();
  DesktopClipboardMonitor monitor(*clipboard, *apps, *main, platform::Logger("com.tessarin.app", "ui"),
                                  tmp / "images", [] { return true; });
  std::vector<std::pair<std::string, std::string>> texts;
  monitor.setCaptureHandlers([&](const std::string& t, const std::string& s) { texts.push_back({t, s}); }, {});
  auto handled = [&](std::uint64_t before) {
    return waitUntil([&] {
      return clipboard->changeCount() > before && monitor.lastChangeCount() == clipboard->changeCount() &&
             !monitor.isReading();
    });
  };

  Child child(QProcess::systemEnvironment());
  monitor.configure(true, {});
  std::uint64_t before = clipboard->changeCount();
  ASSERT_TRUE(child.copy("text a note"));
  ASSERT_TRUE(handled(before));
  monitor.configure(true, {"org.example.Vault"});
  before = clipboard->changeCount();
  ASSERT_TRUE(child.copy("text hunter2"));
  ASSERT_TRUE(handled(before));

  EXPECT_EQ(texts, (std::vector<std::pair<std::string, std::string>>{{"a note", "Vault"}}));
}

TEST(ClipboardX11, APictureFromAnotherProgramIsStored) {
  x11App();
  kv::test_support::TempDir tmp("kv-clip-x11");
  auto clipboard = platform::makeQtClipboard();
  auto apps = platform::makeX11ForegroundApps({});
  auto main = platform::makeQtDispatcher();
  DesktopClipboardMonitor monitor(*clipboard, *apps, *main, platform::Logger("com.tessarin.app", "ui"),
                                  tmp / "images", [] { return true; });
  std::vector<std::string> paths;
  monitor.setCaptureHandlers({}, [&](const std::string& p, const std::string&, const std::string&) {
    paths.push_back(p);
  });
  monitor.configure(true, {});
  Child child(QProcess::systemEnvironment());
  ASSERT_TRUE(child.copy("png 5000"));
  ASSERT_TRUE(waitUntil([&] { return !paths.empty(); }));
  EXPECT_EQ(kv::test_support::read_file(paths[0]).size(), 5000u);
}

// Another program owns the clipboard and never answers: the look at its
// change waits on the monitor's worker, while the main thread shows a
// window and takes typed keys; when the bound passes (on an injected
// clock) the change is dropped.
TEST(ClipboardX11, AnOwnerThatNeverAnswersNeverHoldsTheMainThread) {
  x11App();
  kv::test_support::TempDir tmp("kv-clip-x11");
  auto clipboard = platform::makeQtClipboard();
  auto apps = platform::makeX11ForegroundApps({});
  auto main = platform::makeQtDispatcher();
  auto log = std::make_shared<platform::MemoryLogSink>();
  std::atomic<std::int64_t> now{0};
  DesktopClipboardMonitor monitor(*clipboard, *apps, *main, platform::Logger("com.tessarin.app", "ui", log),
                                  tmp / "images", [] { return true; },
                                  platform::makeX11SelectionReader(nullptr, [&] { return now.load(); }));
  int captured = 0;
  monitor.setCaptureHandlers([&](const std::string&, const std::string&) { ++captured; }, {});
  monitor.configure(true, {});

  const std::uint64_t before = clipboard->changeCount();
  platform::TestSelectionOwner owner(platform::TestSelectionOwner::Mode::Silent);
  ASSERT_TRUE(owner.owns());
  ASSERT_TRUE(waitUntil([&] { return clipboard->changeCount() > before; }));
  ASSERT_TRUE(waitUntil([&] { return monitor.isReading(); }));
  owner.waitForRequest();

  QLineEdit field;
  field.setWindowTitle("kv-clip-typing");
  field.show();
  field.activateWindow();
  ASSERT_TRUE(waitUntil([&] { return field.isActiveWindow(); }));
  bool typed = false;
  platform::xdotool({"type", "--delay", "0", "abc"}, &typed);
  ASSERT_TRUE(typed);
  ASSERT_TRUE(waitUntil([&] { return field.text() == "abc"; }));
  EXPECT_TRUE(monitor.isReading()) << "the keys arrived while the read was still waiting";

  now = platform::kSelectionReadBoundMs;
  ASSERT_TRUE(waitUntil([&] { return !monitor.isReading(); }));
  EXPECT_EQ(captured, 0);
  bool dropped = false;
  for (const auto& r : log->all()) dropped = dropped || r.message.find("did not answer in time") != std::string::npos;
  EXPECT_TRUE(dropped);
}
