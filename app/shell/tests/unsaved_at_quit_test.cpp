// Quitting while another program holds the database: what the engine could
// not save reaches the log file as the program closes and the user at the
// next start. The real engine, the real log file.
#include <sqlite3.h>

#include <fstream>
#include <sstream>

#include "tessarin/base/app_info.h"
#include "tessarin/base/data_folders.h"
#include "test_support.h"

using namespace tessarin;
using namespace tessarin::testing;

namespace {

// The program's own log file for the life of the object.
struct LogFile {
  explicit LogFile(const std::string& stateHome) : path(installLogFile(stateHome)) {}
  ~LogFile() { platform::setDefaultLogSink(nullptr); }
  std::string text() const {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::string path;
};

// Another program's connection, holding the database's write lock.
struct HeldDatabase {
  explicit HeldDatabase(const std::string& file) {
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO user_aliases VALUES ('held', 'x', 1);", nullptr,
                           nullptr, nullptr),
              SQLITE_OK);
  }
  ~HeldDatabase() {
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  sqlite3* db = nullptr;
};

}  // namespace

// The release runs after the event loop and the delegate have ended, so the
// engine's word can only go to the log file straight from its own thread.
TEST(Quit, WhatALockKeptFromBeingSavedIsLoggedAtQuitAndToldAtTheNextStart) {
  Harness h;
  h.realEngine = true;
  const kv::test_support::ScopedEnv home("HOME", h.data.path().c_str());  // the index scans a small folder
  LogFile log(h.data.path() + "/state");
  {
    auto d = h.make();
    d->startUp();
    HeldDatabase other(appDataDirectoryURL(h.data.path()) + "/state.db");
    for (const char* copy : {"first", "second", "third"}) h.clipboard->onText(copy, "org.gnome.Terminal");
    d.reset();
  }
  const std::string atQuit = log.text();
  EXPECT_NE(atQuit.find(" error com.tessarin.app/engine: database writer: 3 clipboard change(s) not saved before "
                        "closing: another program is using the database (database is locked)\n"),
            std::string::npos)
      << atQuit;
  for (const char* copy : {"first", "second", "third"}) EXPECT_EQ(atQuit.find(copy), std::string::npos) << copy;

  auto d = h.make();
  d->startUp();
  const std::string said = "3 clipboard changes could not be saved when Tessarin last closed: another program was "
                           "using the database.";
  ASSERT_EQ(h.toast->shown.size(), 1u);
  EXPECT_EQ(h.toast->shown[0].first, said);
  EXPECT_EQ(d->startupNotes(), std::vector<std::string>{said});
  EXPECT_NE(log.text().find(" error com.tessarin.app/ui: " + said + "\n"), std::string::npos);
  d.reset();

  // Said once.
  auto again = h.make();
  again->startUp();
  EXPECT_TRUE(again->startupNotes().empty());
}
