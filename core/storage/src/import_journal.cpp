#include "import_journal.h"

#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "kv/error.h"
#include "kv/log.h"

namespace kv::storage {
namespace {

// Version 2 writes every name in hexadecimal (a linked file's name may hold
// white space, and so may the temporary names made from it); version 1,
// from before, wrote them as they are.
constexpr std::string_view kHeader = "tessarin-import 2";
constexpr std::string_view kHeaderPlainNames = "tessarin-import 1";
// The largest file an import copies before replacing it (the settings and
// ignore files the engine reads are far smaller).
constexpr std::size_t kMaxKeptCopyBytes = std::size_t{64} << 20;

std::string journal_path(const std::string& dir) { return fs::join(dir, std::string(kImportJournalName)); }

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Bytes in a journal line (a folder, the token), written as hexadecimal digits.
std::string to_hex(std::string_view s) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EngineError::storage("no random bytes for the import token");
    }
    got += static_cast<std::size_t>(n);
  }
  return to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

// A name within one folder.
bool plain_name(std::string_view s) {
  return !s.empty() && s != "." && s != ".." && s.find('/') == std::string_view::npos &&
         s.find('\0') == std::string_view::npos;
}

bool from_hex(std::string_view s, std::string& out) {
  if (s.empty() || s.size() % 2 != 0) return false;
  auto digit = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  out.clear();
  for (std::size_t i = 0; i < s.size(); i += 2) {
    const int hi = digit(s[i]), lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out.find('\0') == std::string::npos;
}

struct Parsed {
  std::string token;
  struct Line {
    std::string name, new_temp, old_temp;  // old_temp "-" when there was no file
    std::string link_dir, link_target;     // for a file written through the link `name`
  };
  std::vector<Line> lines;
};

std::optional<Parsed> parse(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || (line != kHeader && line != kHeaderPlainNames)) return std::nullopt;
  const bool hex_names = line == kHeader;
  // A name as the journal's version writes it.
  const auto name = [hex_names](const std::string& field, std::string& out) {
    if (!hex_names) {
      out = field;
      for (char c : out)
        if (static_cast<unsigned char>(c) <= ' ') return false;
    } else if (!from_hex(field, out)) {
      return false;
    }
    return plain_name(out);
  };
  Parsed p;
  if (!std::getline(in, line) || !line.starts_with("token ")) return std::nullopt;
  p.token = line.substr(6);
  if (p.token.empty()) return std::nullopt;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, f_name, f_new, f_old;
    Parsed::Line l;
    if (!(fields >> kind >> f_name) || !name(f_name, l.name)) return std::nullopt;
    if (kind == "through") {
      std::string hex_dir, f_target;
      if (!(fields >> hex_dir >> f_target) || !from_hex(hex_dir, l.link_dir) || !l.link_dir.starts_with('/') ||
          !name(f_target, l.link_target))
        return std::nullopt;
    } else if (kind != "file") {
      return std::nullopt;
    }
    if (!(fields >> f_new >> f_old) || !name(f_new, l.new_temp)) return std::nullopt;
    if (f_old == "-")
      l.old_temp = "-";
    else if (!name(f_old, l.old_temp))
      return std::nullopt;
    if (!fs::temp_file_writer(l.new_temp) || (l.old_temp != "-" && !fs::temp_file_writer(l.old_temp)))
      return std::nullopt;
    p.lines.push_back(std::move(l));
  }
  return p;
}

void remove_quietly(const std::string& path) { ::unlink(path.c_str()); }

void sync_quietly(const std::string& dir) noexcept {
  try {
    fs::sync_folder(dir);
  } catch (const EngineError&) {
  }
}

}  // namespace

ImportJournal ImportJournal::prepare(const std::string& dir, const std::vector<Replacement>& files) {
  ImportJournal j;
  j.dir_ = dir;
  j.token_ = random_token();
  // Until the journal exists a failure has changed nothing; the temporary
  // files made so far are removed.
  auto forget = [&]() noexcept {
    for (const Entry& e : j.entries_) {
      if (!e.new_temp.empty()) remove_quietly(fs::join(e.folder(dir), e.new_temp));
      if (e.old_temp) remove_quietly(fs::join(e.folder(dir), *e.old_temp));
    }
  };
  try {
    for (const Replacement& r : files) {
      Entry& e = j.entries_.emplace_back();
      e.name = r.name;
      if (!r.through_link_to.empty()) {
        const std::size_t slash = r.through_link_to.rfind('/');
        e.link_dir = slash == 0 ? "/" : r.through_link_to.substr(0, slash);
        e.link_target = r.through_link_to.substr(slash + 1);
      }
      const std::string target = e.target(dir);
      if (exists(target)) {
        const std::optional<std::string> old = fs::read_file(target, kMaxKeptCopyBytes);
        if (!old)
          throw EngineError::storage("read " + target + " to keep a copy: " +
                                     (errno == EFBIG ? "larger than " + std::to_string(kMaxKeptCopyBytes) + " bytes"
                                                     : std::string("not a readable file")));
        e.old_temp = fs::StagedFile::stage(target, *old).keep();
      }
      e.new_temp = fs::StagedFile::stage(target, r.bytes).keep();
    }
    std::string text = std::string(kHeader) + "\ntoken " + j.token_ + "\n";
    for (const Entry& e : j.entries_)
      text += (e.link_dir.empty() ? "file " + to_hex(e.name)
                                  : "through " + to_hex(e.name) + " " + to_hex(e.link_dir) + " " + to_hex(e.link_target)) +
              " " + to_hex(e.new_temp) + " " + (e.old_temp ? to_hex(*e.old_temp) : std::string("-")) + "\n";
    fs::write_file_atomic(journal_path(dir), text);
  } catch (...) {
    forget();
    remove_quietly(journal_path(dir));  // in place but not flushed, or not there at all
    throw;
  }
  j.open_ = true;
  return j;
}

ImportJournal::ImportJournal(ImportJournal&& o) noexcept
    : dir_(std::move(o.dir_)), token_(std::move(o.token_)), entries_(std::move(o.entries_)), open_(o.open_) {
  o.open_ = false;
}

ImportJournal::~ImportJournal() { undo(); }

void ImportJournal::install() {
  for (const Entry& e : entries_) {
    if (::rename(fs::join(e.folder(dir_), e.new_temp).c_str(), e.target(dir_).c_str()) != 0) {
      const int err = errno;
      throw EngineError::storage("rename onto " + e.target(dir_) + ": " + std::strerror(err) + " (os error " +
                                 std::to_string(err) + ")");
    }
  }
  for (const Entry& e : entries_)
    if (!e.link_dir.empty()) fs::sync_folder(e.link_dir);
  fs::sync_folder(dir_);
}

void ImportJournal::finish() noexcept {
  if (!open_) return;
  open_ = false;
  for (const Entry& e : entries_) {
    remove_quietly(fs::join(e.folder(dir_), e.new_temp));  // gone already, unless install failed half-way
    if (e.old_temp) remove_quietly(fs::join(e.folder(dir_), *e.old_temp));
    if (!e.link_dir.empty()) sync_quietly(e.link_dir);
  }
  sync_quietly(dir_);
  remove_quietly(journal_path(dir_));
  sync_quietly(dir_);
}

void ImportJournal::undo() noexcept {
  if (!open_) return;
  open_ = false;
  for (const Entry& e : entries_) {
    const std::string target = e.target(dir_);
    remove_quietly(fs::join(e.folder(dir_), e.new_temp));
    if (e.old_temp) {
      ::rename(fs::join(e.folder(dir_), *e.old_temp).c_str(), target.c_str());
    } else {
      remove_quietly(target);
    }
    if (!e.link_dir.empty()) sync_quietly(e.link_dir);
  }
  sync_quietly(dir_);
  remove_quietly(journal_path(dir_));
  sync_quietly(dir_);
}

bool recover_interrupted_import(const std::string& dir,
                                const std::function<std::optional<std::string>()>& committed_token) {
  const std::string path = journal_path(dir);
  // A journal names a few files: anything larger is not one of ours.
  const std::optional<std::string> text = fs::read_file(path, std::size_t{1} << 20);
  if (!text && errno != EFBIG) return false;
  const std::optional<Parsed> parsed = text ? parse(*text) : std::nullopt;
  if (!parsed) {
    // Not ours or damaged: nothing can be decided from it. Temporary files
    // it may name are removed as any other left by a dead writer.
    log::line("Ignoring an unreadable backup import journal.");
    remove_quietly(path);
    return true;
  }
  std::optional<std::string> token;
  try {
    token = committed_token();
  } catch (...) {
  }
  ImportJournal j;
  j.dir_ = dir;
  j.token_ = parsed->token;
  for (const auto& l : parsed->lines) {
    ImportJournal::Entry e;
    e.name = l.name;
    e.new_temp = l.new_temp;
    if (l.old_temp != "-") e.old_temp = l.old_temp;
    e.link_dir = l.link_dir;
    e.link_target = l.link_target;
    // A file elsewhere is touched only where the data folder's link still
    // leads: a journal never names a folder of its own choosing.
    if (!e.link_dir.empty() && fs::link_destination(fs::join(dir, e.name)) != e.target(dir)) {
      log::line("Leaving " + e.target(dir) + " of an interrupted backup import as it is: " + e.name +
                " no longer leads there.");
      continue;
    }
    j.entries_.push_back(std::move(e));
  }
  j.open_ = true;
  if (token == parsed->token) {
    // Committed: the new files are in place (renamed before the commit).
    log::line("Finishing a backup import that was interrupted after it was saved.");
    j.finish();
  } else {
    log::line("Undoing a backup import that was interrupted before it was saved.");
    // A copy already put back earlier is simply missing now; undo() then
    // leaves that target as it is.
    for (ImportJournal::Entry& e : j.entries_)
      if (e.old_temp && !exists(fs::join(e.folder(dir), *e.old_temp))) {
        e.old_temp.reset();
        e.name.clear();
      }
    for (const ImportJournal::Entry& e : j.entries_) {
      if (e.name.empty()) remove_quietly(fs::join(e.folder(dir), e.new_temp));
    }
    std::erase_if(j.entries_, [](const ImportJournal::Entry& e) { return e.name.empty(); });
    j.undo();
  }
  return true;
}

}  // namespace kv::storage
