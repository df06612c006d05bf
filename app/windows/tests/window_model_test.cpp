// The pure rules of the window model: the recently used order, display forms,
// records, switcher order, listing against the live desktop, and building
// the cache from one reading of the window manager.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>

#include "tessarin/windows/window_cache.h"
#include "tessarin/windows/window_model.h"

using namespace tessarin::windows;
namespace pf = tessarin::platform;

namespace {

ManagedWindow win(std::int32_t pid, std::uint32_t id, std::string app, bool minimized = false,
                  std::uint32_t desktop = 0) {
  ManagedWindow w;
  w.pid = pid;
  w.windowId = id;
  w.appName = std::move(app);
  w.title = w.appName + " window";
  w.isMinimized = minimized;
  w.desktop = desktop;
  w.isOnCurrentSpace = !minimized && desktop == 0;
  return w;
}

std::vector<std::uint32_t> ids(const std::vector<ManagedWindow>& ws) {
  std::vector<std::uint32_t> out;
  for (const auto& w : ws) out.push_back(w.windowId);
  return out;
}

}  // namespace

// ---- recently used order ------------------------------------------------------

TEST(MruOrder, TouchingMovesToTheFrontOnceAndKeepsTheNewest128) {
  std::vector<WindowKey> order;
  std::optional<WindowKey> current;
  touchMruOrder(order, current, {1, 10});
  touchMruOrder(order, current, {2, 20});
  touchMruOrder(order, current, {1, 10});
  EXPECT_EQ(order, (std::vector<WindowKey>{{1, 10}, {2, 20}}));

  order.clear();
  for (std::uint32_t i = 1; i <= 129; ++i) touchMruOrder(order, current, {7, i});
  ASSERT_EQ(order.size(), 128u);
  EXPECT_EQ(order.front(), (WindowKey{7, 129}));
  EXPECT_EQ(order.back(), (WindowKey{7, 2}));
}

TEST(MruOrder, AnApplicationTouchKeepsItsKnownWindowCurrent) {
  std::vector<WindowKey> order;
  std::optional<WindowKey> current;
  touchMruOrder(order, current, {42, 7});
  touchMruOrder(order, current, {42, 0});
  EXPECT_EQ(current, (WindowKey{42, 7}));
  EXPECT_EQ(order.front(), (WindowKey{42, 0}));
  touchMruOrder(order, current, {43, 0});
  EXPECT_EQ(current, (WindowKey{43, 0}));
}

// ---- display forms and records -----------------------------------------------

TEST(DisplayForms, TitlesLoseTheApplicationNameAndDanglingSeparators) {
  struct Case {
    const char* title;
    const char* app;
    const char* expected;
  };
  const Case cases[] = {
      {"Inbox — Mail", "Mail", "Inbox"},
      {"Report - Google Chrome", "Google Chrome", "Report"},
      {"Report - Chrome", "Google Chrome", "Report"},
      {"Report - chrome", "google chrome", "Report"},
      {"   ", "Mail", "Mail"},
      {"Summary -", "Notes", "Summary"},
      {"Summary - —", "Notes", "Summary"},
      {"- Mail", "Mail", "- Mail"},
      {"main.cpp · VS Code", "Visual Studio Code", "main.cpp"},
      {"Tab | Microsoft Edge", "Microsoft Edge", "Tab"},
      {"Tab - Edge", "Microsoft Edge", "Tab"},
      {"x - Mail", "", "x - Mail"},
      {"  ~/src — bash  ", "XTerm", "~/src — bash"},
      {"文档 — 记事本", "记事本", "文档"},
      {"—", "Notes", "—"},
  };
  for (const auto& c : cases) {
    ManagedWindow w;
    w.title = c.title;
    w.appName = c.app;
    EXPECT_EQ(displayTitle(w), c.expected) << c.title << " / " << c.app;
  }
}

TEST(DisplayForms, KnownApplicationNamesAreShortened) {
  const std::pair<const char*, const char*> cases[] = {
      {"Microsoft Edge", "Edge"}, {" Google Chrome\n", "Chrome"}, {"Visual Studio Code", "VS Code"},
      {"夸克网盘播放器", "夸克网盘"}, {"XTerm", "XTerm"},           {"google chrome", "google chrome"}};
  for (const auto& [name, expected] : cases) {
    ManagedWindow w;
    w.appName = name;
    EXPECT_EQ(displayAppName(w), expected) << name;
  }
}

TEST(DisplayForms, RecordsCarryTrimmedTitlesOrTheApplicationName) {
  ManagedWindow a = win(5, 50, "Notes");
  a.title = "  ";
  a.appBundleId = "org.example.Notes";
  a.appPath = "/usr/share/applications/org.example.Notes.desktop";
  a.isFullscreen = true;
  a.mruRank = 3;
  ManagedWindow b = win(6, 60, "XTerm", true);
  b.title = "\t~/src\n";
  const auto records = managedWindowsToRecords({a, b});
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], tessarin::WindowRecord(50, 5, "Notes", "org.example.Notes",
                                               "/usr/share/applications/org.example.Notes.desktop", "Notes", false,
                                               false, true, 3));
  EXPECT_EQ(records[1].title, "~/src");
  EXPECT_TRUE(records[1].isMinimized);
}

// ---- switcher order ------------------------------------------------------------

TEST(SwitcherOrder, NeverUsedWindowsOfDifferentApplicationsSortByName) {
  std::vector<ManagedWindow> ws{win(2, 20, "Mail", false, 1), win(1, 10, "Chrome", false, 1)};
  sortInSwitcherOrder(ws, {}, {}, {});
  EXPECT_EQ(ids(ws), (std::vector<std::uint32_t>{10, 20}));
  EXPECT_EQ(ws[0].mruRank, 0u);
  EXPECT_EQ(ws[1].mruRank, 1u);
}

TEST(SwitcherOrder, TiersFocusedThenFrontAppThenRecentThenRecentAppsThenOthersThenMinimised) {
  const ZOrder z{{11, 0}, {12, 1}, {20, 2}, {30, 3}, {31, 4}, {40, 5}, {50, 6}};
  std::vector<ManagedWindow> ws{
      win(5, 50, "Aardvark"),        // never used, front-most of nothing
      win(4, 40, "Beta", true),      // minimised, used most recently
      win(3, 31, "Gamma"),           // application used, this window not
      win(3, 30, "Gamma"),           // used
      win(2, 20, "Delta"),           // used, most recent after the focus
      win(1, 12, "Epsilon"),         // focus application, not used
      win(1, 11, "Epsilon"),         // the focused window, never touched
  };
  const std::vector<WindowKey> order{{4, 40}, {2, 20}, {3, 30}};
  sortInSwitcherOrder(ws, {1, 11}, z, order);
  EXPECT_EQ(ids(ws), (std::vector<std::uint32_t>{11, 12, 20, 30, 31, 50, 40}));
  for (std::size_t i = 0; i < ws.size(); ++i) EXPECT_EQ(ws[i].mruRank, i);
}

TEST(SwitcherOrder, SortKeysFollowTheTable) {
  const ZOrder z{{11, 0}, {12, 3}};
  std::unordered_map<WindowKey, int, WindowKeyHash> mru{{{1, 12}, 4}, {{2, 20}, 1}};
  std::unordered_map<std::int32_t, int> pids{{2, 1}, {1, 4}};
  struct Case {
    ManagedWindow w;
    FocusKey focus;
    MruSortKey expected;
  };
  const Case cases[] = {
      {win(1, 11, "A"), {1, 11}, {0, -2, 0}},
      {win(1, 11, "A"), {1, 0}, {0, -2, 0}},    // no focused number: the front-most window of the app
      {win(1, 12, "A"), {1, 0}, {0, 4, 3}},     // in the order
      {win(1, 13, "A"), {1, 11}, {0, -1, 0}},   // not in the order, not on screen
      {win(2, 20, "B"), {1, 11}, {0, 1, 99999}},
      {win(2, 21, "B", true), {1, 11}, {1, 501, 99999}},
      {win(9, 90, "C"), {1, 11}, {0, 10000, 99999}},
      {win(1, 11, "A", true), {1, 11}, {1, 504, 0}},  // minimised: behind, by its application's place
      {win(0, 70, "xmessage"), {0, 70}, {0, -2, 0}},  // no process: the window is its own application
      {win(0, 71, "xmessage"), {0, 70}, {0, 10000, 99999}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mruSortKey(c.w, c.focus, z, mru, pids), c.expected) << c.w.windowId << " focus " << c.focus.windowId;
}

// ---- listing against the live desktop ---------------------------------------------

namespace {
pf::DesktopState live(std::vector<pf::WindowId> stacking, std::uint32_t current = 0, pf::WindowId active = 0) {
  pf::DesktopState d;
  d.ok = true;
  d.stacking = std::move(stacking);
  d.currentDesktop = current;
  d.desktopCount = 4;
  d.activeWindow = active;
  return d;
}
auto runningOnly(std::set<std::int32_t> pids) {
  return [pids](std::int32_t pid) { return pids.count(pid) > 0; };
}
}  // namespace

TEST(Listing, OtherDesktopsAreDroppedOnlyWhenAskedMinimisedStay) {
  const std::vector<ManagedWindow> cache{win(1, 10, "A"), win(2, 20, "B", false, 2), win(3, 30, "C", true, 2),
                                         win(4, 40, "D", false, pf::kAllDesktops)};
  const auto d = live({40, 30, 20, 10});
  auto all = filteredWindows(cache, d, {std::nullopt, true, false}, runningOnly({}));
  ASSERT_EQ(ids(all.windows), (std::vector<std::uint32_t>{10, 20, 30, 40}));
  EXPECT_TRUE(all.windows[0].isOnCurrentSpace);
  EXPECT_FALSE(all.windows[1].isOnCurrentSpace);
  EXPECT_FALSE(all.windows[2].isOnCurrentSpace);
  EXPECT_TRUE(all.windows[3].isOnCurrentSpace);
  EXPECT_EQ(all.zOrder.at(40), 0);
  EXPECT_EQ(all.zOrder.at(10), 3);

  auto here = filteredWindows(cache, d, {std::nullopt, true, true}, runningOnly({}));
  EXPECT_EQ(ids(here.windows), (std::vector<std::uint32_t>{10, 30, 40}));
  auto noMin = filteredWindows(cache, d, {std::nullopt, false, false}, runningOnly({}));
  EXPECT_EQ(ids(noMin.windows), (std::vector<std::uint32_t>{10, 20, 40}));
  auto onePid = filteredWindows(cache, d, {2, true, false}, runningOnly({}));
  EXPECT_EQ(ids(onePid.windows), (std::vector<std::uint32_t>{20}));
  // After a desktop switch the same cache reads the other way round.
  auto switched = filteredWindows(cache, live({40, 30, 20, 10}, 2), {std::nullopt, true, true}, runningOnly({}));
  EXPECT_EQ(ids(switched.windows), (std::vector<std::uint32_t>{20, 30, 40}));
}

TEST(Listing, AVanishedWindowLeavesAWindowlessEntryUnlessItsAppHasAnotherWindow) {
  ManagedWindow gone = win(1, 10, "Editor");
  gone.appBundleId = "org.example.Editor";
  ManagedWindow goneToo = win(2, 20, "Viewer");
  goneToo.appBundleId = "org.example.Viewer";
  ManagedWindow stays = win(2, 21, "Viewer");
  ManagedWindow goneNoEntry = win(3, 30, "Tool");  // no desktop entry: no stand-in
  const auto f = filteredWindows({gone, goneToo, stays, goneNoEntry}, live({21}), {std::nullopt, true, false},
                                 runningOnly({1, 2, 3}));
  EXPECT_TRUE(f.sawVanished);
  ASSERT_EQ(f.windows.size(), 2u);
  EXPECT_EQ(f.windows[0].windowId, 21u);
  EXPECT_EQ(f.windows[1].windowId, 0u);
  EXPECT_EQ(f.windows[1].pid, 1);
  EXPECT_EQ(f.windows[1].title, "Editor");

  // Its process has ended too: nothing stands for it.
  const auto ended = filteredWindows({gone}, live({}), {std::nullopt, true, false}, runningOnly({}));
  EXPECT_TRUE(ended.windows.empty());
}

TEST(Listing, WindowlessEntriesNeedARunningProcessAndAnUnreadableDesktopKeepsCachedFlags) {
  const auto entry = windowlessEntry(8, "Daemon", "org.example.Daemon", "", false, true);
  EXPECT_EQ(filteredWindows({entry}, live({}), {}, runningOnly({8})).windows.size(), 1u);
  EXPECT_TRUE(filteredWindows({entry}, live({}), {}, runningOnly({})).windows.empty());

  ManagedWindow other = win(1, 10, "A", false, 3);
  pf::DesktopState unknown;  // no window manager answered
  const auto f = filteredWindows({other}, unknown, {std::nullopt, true, false}, runningOnly({}));
  ASSERT_EQ(f.windows.size(), 1u);
  EXPECT_FALSE(f.windows[0].isOnCurrentSpace);
  EXPECT_FALSE(f.sawVanished);
}

TEST(Listing, FrontmostFocusKey) {
  const std::vector<ManagedWindow> listed{win(1, 10, "A"), win(1, 11, "A"), win(2, 20, "B"), win(99, 90, "Us")};
  const ZOrder z{{11, 0}, {10, 1}, {20, 2}};
  struct Case {
    const char* name;
    std::uint32_t active;
    std::int32_t activePid;
    std::optional<std::uint32_t> ownKey;
    std::optional<WindowKey> current;
    FocusKey expected;
  };
  const Case cases[] = {
      {"nothing active", 0, 0, {}, {}, {0, 0}},
      {"active and listed", 10, 1, {}, {}, {1, 10}},
      {"unknown active window", 77, 0, {}, {}, {0, 0}},
      {"unlisted window of a known app: its current key", 15, 2, {}, WindowKey{2, 20}, {2, 20}},
      {"unlisted window of a known app: front-most visible", 15, 1, {}, WindowKey{2, 20}, {1, 11}},
      {"our panel, a normal window of ours is key", 500, 99, 90u, {}, {99, 90}},
      {"our panel, current key ours and listed", 500, 99, {}, WindowKey{99, 90}, {99, 90}},
      {"our panel, nothing of ours", 500, 99, {}, WindowKey{1, 10}, {99, 0}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frontmostFocusKey(listed, z, c.active, c.activePid, 99, c.ownKey, c.current), c.expected) << c.name;
}

// ---- building the cache ------------------------------------------------------------

namespace {
pf::ClientWindow client(pf::WindowId id, std::int32_t pid, std::string klass, std::string title = "t") {
  pf::ClientWindow c;
  c.id = id;
  c.pid = pid;
  c.wmInstance = klass;
  c.wmClass = std::move(klass);
  c.title = std::move(title);
  c.desktop = 0;
  c.hasGeometry = true;
  c.client = {0, 0, 300, 200};
  return c;
}
pf::ClientWindows reading(std::vector<pf::ClientWindow> windows, std::uint32_t current = 0) {
  pf::ClientWindows r;
  r.desktop.ok = true;
  r.desktop.currentDesktop = current;
  for (const auto& w : windows) r.desktop.stacking.push_back(w.id);
  r.windows = std::move(windows);
  return r;
}
AppIdentity byClass(const pf::ClientWindow& c) {
  if (c.wmClass == "XTerm") return {"XTerm", "debian-xterm", "/usr/share/applications/debian-xterm.desktop"};
  return {};
}
ProcessStartTime processes(std::map<std::int32_t, std::uint64_t> table) {
  return [table](std::int32_t pid) -> std::optional<std::uint64_t> {
    auto it = table.find(pid);
    if (it == table.end()) return std::nullopt;
    return it->second;
  };
}
}  // namespace

TEST(CacheBuild, OnlyNormalWindowsAndDialogsOfUsableSizeAreSwitchable) {
  using T = pf::WindowType;
  struct Case {
    const char* name;
    T type;
    std::uint32_t states;
    pf::WindowRect client;
    pf::FrameExtents extents;
    bool switchable;
  };
  const Case cases[] = {
      {"normal", T::normal, 0, {0, 0, 300, 200}, {}, true},
      {"dialog", T::dialog, 0, {0, 0, 300, 200}, {}, true},
      {"dock", T::dock, 0, {0, 0, 300, 200}, {}, false},
      {"desktop", T::desktop, 0, {0, 0, 300, 200}, {}, false},
      {"toolbar", T::toolbar, 0, {0, 0, 300, 200}, {}, false},
      {"menu", T::menu, 0, {0, 0, 300, 200}, {}, false},
      {"utility", T::utility, 0, {0, 0, 300, 200}, {}, false},
      {"splash", T::splash, 0, {0, 0, 300, 200}, {}, false},
      {"notification", T::notification, 0, {0, 0, 300, 200}, {}, false},
      {"tooltip and the like", T::other, 0, {0, 0, 300, 200}, {}, false},
      {"off the task bar", T::normal, pf::window_state::skipTaskbar, {0, 0, 300, 200}, {}, false},
      {"minimised", T::normal, pf::window_state::hidden, {0, 0, 300, 200}, {}, true},
      {"full screen", T::normal, pf::window_state::fullscreen, {0, 0, 300, 200}, {}, true},
      {"40 high", T::normal, 0, {0, 0, 300, 40}, {}, false},
      {"49 wide", T::normal, 0, {0, 0, 49, 300}, {}, false},
      {"45 square in a frame of 55", T::normal, 0, {0, 0, 45, 45}, {5, 5, 5, 5}, true},
      {"50 square", T::normal, 0, {0, 0, 50, 50}, {}, true},
  };
  for (const auto& c : cases) {
    auto w = client(1, 1, "X");
    w.type = c.type;
    w.states = c.states;
    w.client = c.client;
    w.extents = c.extents;
    EXPECT_EQ(isSwitchableWindow(w), c.switchable) << c.name;
  }
  auto unreadable = client(1, 1, "X");
  unreadable.hasGeometry = false;
  unreadable.client = {};
  EXPECT_TRUE(isSwitchableWindow(unreadable));
}

TEST(CacheBuild, WindowsAreNamedByTheirEntryAndFlaggedByState) {
  auto term = client(10, 100, "XTerm", "~/src");
  term.desktop = 2;
  auto minimized = client(11, 100, "XTerm", "logs");
  minimized.states = pf::window_state::hidden | pf::window_state::fullscreen;
  auto sticky = client(12, 0, "Xmessage", "hello");  // no process known
  sticky.wmInstance = "xmessage";
  sticky.desktop = pf::kAllDesktops;
  auto nameless = client(13, 0, "", "");
  nameless.wmInstance = "";
  auto ours = client(14, 55, "Tessarin");
  const auto b = buildWindowCache(reading({term, minimized, sticky, nameless, ours}, 0), 55, byClass,
                                  "Application", {}, {}, processes({{100, 7}}));
  ASSERT_EQ(b.windows.size(), 4u);
  EXPECT_EQ(b.windows[0].appBundleId, "debian-xterm");
  EXPECT_EQ(b.windows[0].appPath, "/usr/share/applications/debian-xterm.desktop");
  EXPECT_FALSE(b.windows[0].isOnCurrentSpace);
  EXPECT_EQ(b.windows[0].desktop, 2u);
  EXPECT_TRUE(b.windows[1].isMinimized);
  EXPECT_TRUE(b.windows[1].isFullscreen);
  EXPECT_FALSE(b.windows[1].isOnCurrentSpace);
  EXPECT_EQ(b.windows[2].appName, "Xmessage");
  EXPECT_EQ(b.windows[2].pid, 0);
  EXPECT_TRUE(b.windows[2].isOnCurrentSpace);
  EXPECT_EQ(b.windows[3].appName, "Application");
  EXPECT_EQ(b.allIds.size(), 5u);  // ours is managed but not switchable
  ASSERT_EQ(b.apps.size(), 1u);    // only processes with a desktop entry
  EXPECT_EQ(b.apps.at(100).startTime, 7u);
  EXPECT_EQ(b.memory.size(), 4u);
}

TEST(CacheBuild, AnEmptyTitleKeepsTheRememberedOne) {
  RememberedMap remembered{{{100, 10}, {"before", false, 1}}};
  auto w = client(10, 100, "XTerm", "");
  const auto b = buildWindowCache(reading({w}), 1, byClass, "Application", remembered, {}, processes({}));
  ASSERT_EQ(b.windows.size(), 1u);
  EXPECT_EQ(b.windows[0].title, "before");
  ASSERT_EQ(b.memory.size(), 1u);
  EXPECT_EQ(b.memory[0].title, "");  // merging keeps the remembered title
}

TEST(CacheBuild, AnApplicationOutlivingItsWindowsStandsAsAWindowlessEntry) {
  const KnownApps known{{100, {{"XTerm", "debian-xterm", "/x.desktop"}, 7}}, {200, {{"Gone", "gone", ""}, 9}},
                        {300, {{"Reused", "reused", ""}, 11}}};
  // 100 still runs with no window; 200 ended; 300's pid now belongs to
  // another process; 400 has only a window too small to use.
  auto tiny = client(40, 400, "XTerm");
  tiny.client.height = 40;
  KnownApps withTiny = known;
  withTiny[400] = {{"XTerm", "debian-xterm", "/x.desktop"}, 5};
  const auto b = buildWindowCache(reading({tiny}), 1, byClass, "Application", {}, withTiny,
                                  processes({{100, 7}, {300, 12}, {400, 5}}));
  ASSERT_EQ(b.windows.size(), 2u);
  EXPECT_EQ(b.windows[0], windowlessEntry(100, "XTerm", "debian-xterm", "/x.desktop", false, true));
  EXPECT_EQ(b.windows[1].pid, 400);
  EXPECT_EQ(b.windows[1].windowId, 0u);
  EXPECT_EQ(b.windows[1].title, "XTerm");
  EXPECT_EQ(b.apps.size(), 2u);
  EXPECT_FALSE(b.apps.count(200));
  EXPECT_FALSE(b.apps.count(300));
}

TEST(CacheBuild, ProcessStartTimeComesFromProc) {
  const auto self = procStartTime(static_cast<std::int32_t>(::getpid()));
  ASSERT_TRUE(self.has_value());
  EXPECT_EQ(procStartTime(static_cast<std::int32_t>(::getpid())), self);
  EXPECT_FALSE(procStartTime(0).has_value());
  EXPECT_FALSE(procStartTime(-5).has_value());
}
