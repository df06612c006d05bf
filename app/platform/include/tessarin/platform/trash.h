#pragma once
// Emptying the user's freedesktop trash: the home trash and the per-volume
// trash folders of this user. Blocking file work for a worker thread.
#include <cstddef>
#include <string>
#include <vector>

#include "tessarin/platform/paths.h"

namespace tessarin::platform {

// The trash folders of this user that exist: $XDG_DATA_HOME/Trash, then on
// every mounted local volume $top/.Trash/$uid (where .Trash is a real,
// sticky folder) and $top/.Trash-$uid. Folders that are symbolic links or
// belong to someone else are left out.
std::vector<std::string> userTrashFolders(const DesktopPaths& paths);

struct TrashEmptyResult {
  std::size_t removed = 0;  // top-level items removed from files/
  std::size_t failed = 0;   // items (at any depth) that could not be removed
};

// Deletes everything in each folder's files/ and info/ and its
// directorysizes cache. Nothing is followed out of the trash: a symbolic
// link is removed as a link, so whatever it points to stays; each folder is
// opened relative to its parent without following links.
TrashEmptyResult emptyTrashFolders(const std::vector<std::string>& trashFolders);

}  // namespace tessarin::platform
