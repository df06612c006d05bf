// A backup import changes files beside the database: the settings file and
// the ignore file. The journal makes the three one change under a crash.
//
// Before anything changes, the new files and copies of the old ones are
// written and flushed beside their targets, and a journal naming them and a
// token is written and flushed. The database transaction that replaces the
// tables also stores the token. The new files are renamed in, then the
// transaction commits: the commit alone decides. At the next open a journal
// whose token the database holds is finished (old copies removed); any other
// is undone (old copies renamed back).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kv/fs.h"

namespace kv::storage {

// The journal's name in the data folder.
inline constexpr std::string_view kImportJournalName = "import-journal";
// The schema_meta key under which the committing transaction stores the token.
inline constexpr std::string_view kImportTokenKey = "backup_import";

class ImportJournal {
 public:
  struct Replacement {
    std::string name;   // a file name in the data folder
    std::string bytes;  // its new content
    // The file the new content replaces, when `name` is a link to it: it
    // is replaced in its own folder and the link stays. Empty: `name`.
    std::string through_link_to;
  };

  // Stages every replacement and a copy of every file it replaces, then
  // writes and flushes the journal. Throws EngineError (storage) with
  // nothing changed when a file cannot be read, written or flushed.
  static ImportJournal prepare(const std::string& dir, const std::vector<Replacement>& files);
  ImportJournal(ImportJournal&&) noexcept;
  ImportJournal& operator=(ImportJournal&&) = delete;
  ImportJournal(const ImportJournal&) = delete;
  ~ImportJournal();

  // The token the database transaction must store with its changes.
  const std::string& token() const { return token_; }
  // Renames the new files in place. Throws EngineError (storage).
  void install();
  // After the commit: removes the old copies and the journal.
  void finish() noexcept;
  // Without a commit: puts the old files back and removes the journal. Also
  // what destruction does unless finish() ran.
  void undo() noexcept;

 private:
  struct Entry {
    std::string name;
    std::string new_temp;
    std::optional<std::string> old_temp;  // none: the file did not exist
    // For a file reached through the link `name` of the data folder: the
    // target's folder and name, where the temporary files lie too.
    std::string link_dir;
    std::string link_target;
    std::string folder(const std::string& data_dir) const { return link_dir.empty() ? data_dir : link_dir; }
    std::string target(const std::string& data_dir) const {
      return fs::join(folder(data_dir), link_dir.empty() ? name : link_target);
    }
  };
  ImportJournal() = default;
  std::string dir_;
  std::string token_;
  std::vector<Entry> entries_;
  bool open_ = false;

  friend bool recover_interrupted_import(const std::string&, const std::function<std::optional<std::string>()>&);
};

// Finishes or undoes an import that a crash interrupted, as the journal and
// the database's token say; `committed_token` reads the token the database
// holds. Returns whether a journal was found. Never throws.
bool recover_interrupted_import(const std::string& dir,
                                const std::function<std::optional<std::string>()>& committed_token);

}  // namespace kv::storage
