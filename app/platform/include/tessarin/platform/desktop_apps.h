#pragma once
// Installed applications by the window classes their windows carry: how a
// window (WM_CLASS) is named by a desktop-file id, the stand-in for a bundle
// identifier.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/dispatch.h"

namespace tessarin::platform {

struct DesktopApp {
  std::string id;    // desktop-file id
  std::string name;  // the entry's Name
  std::string path;  // the .desktop file
  std::vector<std::string> categories;
  bool operator==(const DesktopApp&) const = default;
};

// The application entries of some "applications" folders (user's first: an
// earlier folder's entry wins over a later one of the same id), read as deep
// and in as many folders as the application scan reads them. Safe to
// use from any thread; the folders are read again when one of them changed.
// The main thread never reads them: its look-ups answer from the table at
// hand (empty until the first read, which starts at construction) while a
// worker reads the folders again.
class DesktopAppIndex {
 public:
  struct Table;
  // How the folders are read into a table; none: as the application scan
  // reads them.
  using Reader = std::function<std::shared_ptr<const Table>(const std::vector<std::string>& dirs)>;
  explicit DesktopAppIndex(std::vector<std::string> dirs, Reader reader = {});
  ~DesktopAppIndex();
  DesktopAppIndex(const DesktopAppIndex&) = delete;
  DesktopAppIndex& operator=(const DesktopAppIndex&) = delete;

  // The entry a window of this WM_CLASS belongs to: its StartupWMClass, else
  // its id, else the last dotted part of its id (unless that part is a
  // generic word such as "Application"), equals the class (checked first) or
  // the instance; failing those, the file name of the program its Exec line
  // runs does. That program is found past env, "flatpak run" (its command)
  // and interpreters (their script); a shell or interpreter itself is none.
  // Entries of different applications running one program name none of
  // them. Case ignored. None when no entry matches.
  std::optional<DesktopApp> forWindowClass(const std::string& instance, const std::string& klass);
  // The entry of a program (a process's executable name): its id, the id's
  // last part or its Exec program's file name equals the name, case ignored.
  std::optional<DesktopApp> forProgram(const std::string& program);

  // Reads the folders again at the next look-up.
  void invalidate();

  struct Table {
    std::map<std::string, DesktopApp> byWmClass, byId, byLastPart, byExec;  // lower-cased keys
    const DesktopApp* find(const std::string& instance, const std::string& klass) const;
    const DesktopApp* findProgram(const std::string& program) const;
  };
  // The current table; many look-ups can share one.
  std::shared_ptr<const Table> table();
  // The current table, once the first read has finished (off the main
  // thread; there it is the table at hand, as table() gives it).
  std::shared_ptr<const Table> tableOnceRead();
  // Runs `then` once the first read has finished: at once when it has,
  // else on the worker that read, right after. A view that names installed
  // applications is redrawn from it rather than waiting for the read.
  void whenRead(std::function<void()> then);
  // Waits for the reads started so far.
  void waitForReads();

 private:
  std::vector<std::int64_t> folderStamps() const;
  void refreshInBackground(std::vector<std::int64_t> stamps);
  std::vector<std::string> dirs_;
  Reader reader_;
  std::mutex mutex_;
  std::vector<std::function<void()>> whenRead_;
  std::shared_ptr<const Table> table_;
  std::vector<std::int64_t> stamps_;
  bool reading_ = false;
  std::unique_ptr<WorkQueue> queue_;  // last: joined before the rest goes
};

}  // namespace tessarin::platform
