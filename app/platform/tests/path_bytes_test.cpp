// Paths whose names are not UTF-8 reach the opener and the file manager with
// their own bytes: the file that opens is the one so named.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "kv/testing/temp_dir.h"
#include "tessarin/platform/outside_text.h"
#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/workspace.h"

using namespace tessarin::platform;

// A stand-in for xdg-open that copies what it was asked to open, so the
// test reads which file that was.
TEST(PathBytes, TheOpenerOpensTheFileNamedByTheBytes) {
  static int argc = 1;
  static char name[] = "kv_platform_tests";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);

  kv::test_support::TempDir tmp("kv-path-bytes");
  const std::string bin = tmp.path() + "/bin";
  std::filesystem::create_directories(bin);
  const std::string got = tmp.path() + "/opened";
  {
    std::ofstream script(bin + "/xdg-open");
    script << "#!/bin/sh\ncat \"$1\" > '" << got << "' || exit 2\nexit 0\n";
  }
  std::filesystem::permissions(bin + "/xdg-open", std::filesystem::perms::owner_all);
  // The file, and one named as the path is shown, which must not be the one opened.
  const std::string bytes = tmp.path() + "/caf\xE9 menu.txt";
  std::ofstream(bytes) << "the real file";
  std::ofstream(validUtf8(bytes)) << "the shown name";

  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
  auto ws = makeFreedesktopWorkspace(DesktopPaths{});
  std::optional<OpenOutcome> outcome;
  ASSERT_TRUE(ws->openPath(bytes, [&](OpenOutcome o) { outcome = o; }));
  ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }));
  setenv("PATH", savedPath.c_str(), 1);
  EXPECT_EQ(*outcome, OpenOutcome::opened);
  std::stringstream text;
  text << std::ifstream(got).rdbuf();
  EXPECT_EQ(text.str(), "the real file");
}

// Qt's trash takes text: the file named by the shown form must not go in
// place of the one asked for.
TEST(PathBytes, TheTrashNeverTakesTheFileTheShownNameNames) {
  kv::test_support::TempDir tmp("kv-path-bytes-trash");
  const std::string bytes = tmp.path() + "/caf\xE9.txt";
  const std::string shown = validUtf8(bytes);
  std::ofstream(bytes) << "asked for";
  std::ofstream(shown) << "another file";
  // A trash of its own, should anything reach one.
  const char* oldHome = std::getenv("HOME");
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string savedHome = oldHome ? oldHome : "", savedData = oldData ? oldData : "";
  setenv("HOME", tmp.path().c_str(), 1);
  setenv("XDG_DATA_HOME", (tmp.path() + "/data").c_str(), 1);
  auto ws = makeFreedesktopWorkspace(DesktopPaths{}, {[](auto&&...) { return true; }, [](auto&&...) { return true; }});
  EXPECT_FALSE(ws->moveToTrash(bytes));
  setenv("HOME", savedHome.c_str(), 1);
  if (oldData) setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  else unsetenv("XDG_DATA_HOME");
  EXPECT_TRUE(std::filesystem::exists(bytes));
  EXPECT_TRUE(std::filesystem::exists(shown));
}

TEST(PathBytes, AFilesLinkKeepsEveryByte) {
  struct Case {
    std::string path;
    std::string url;
  };
  const Case cases[] = {
      {"/home/u/caf\xE9 menu.txt", "file:///home/u/caf%E9%20menu.txt"},
      {"/home/u/caf\xC3\xA9.txt", "file:///home/u/caf%C3%A9.txt"},
      {"/tmp/100%#?.txt", "file:///tmp/100%25%23%3F.txt"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileUrlOfPath(c.path), c.url) << c.path;
    // What a receiver makes of the link is the path, byte for byte.
    const QUrl url = QUrl::fromEncoded(QByteArray::fromStdString(c.url), QUrl::StrictMode);
    EXPECT_EQ(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString(), c.path);
  }
}
