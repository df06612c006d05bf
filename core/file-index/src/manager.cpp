#include "kv/file_index/manager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <system_error>

#include "kv/file_index/mmap_index.h"
#include "kv/error.h"
#include "kv/fs.h"
#include "kv/text.h"

namespace kv::file_index {

namespace {

// The same home folder the engine uses (HOME, else the password database),
// so roots, ignore rules and protected folders agree on it.
std::string resolve_home() {
  std::optional<std::string> h = kv::fs::home_folder();
  if (!h || !kv::text::is_valid_utf8(*h)) return {};
  return *h;
}

}  // namespace

FileIndexManager::FileIndexManager(const std::filesystem::path& data_dir, std::vector<std::string> roots)
    : roots_(std::move(roots)), home_(resolve_home()), shared_(std::make_shared<IndexShared>()) {
  const std::filesystem::path index_dir = data_dir / "index";
  try {
    kv::fs::create_dirs(index_dir.string(), 0700);  // private, as every folder of ours
    struct stat st {};
    if (::stat(index_dir.c_str(), &st) == 0 && (st.st_mode & 077) != 0 && st.st_uid == ::geteuid())
      ::chmod(index_dir.c_str(), 0700);  // made open by an earlier version
  } catch (const kv::EngineError&) {
    // Shows later as a failed write.
  }
  index_path_ = index_dir / "file_index.bin";

  const std::filesystem::path ignore_file = data_dir / "ignore";
  struct stat st {};
  std::optional<std::filesystem::path> source;
  // lstat: a dangling link is passed on, to be reported rather than skipped.
  if (::lstat(ignore_file.c_str(), &st) == 0) source = ignore_file;
  ignore_rules_ = std::make_shared<const IgnoreRules>(IgnoreRules::load(source, home_));
  shared_->has_fda.store(has_full_disk_access(), std::memory_order_release);
}

FileIndexManager::~FileIndexManager() { stop_background(); }

void FileIndexManager::send(IndexCommand c) const {
  if (command_tx_) command_tx_.send(std::move(c));
}

void FileIndexManager::update_config(std::vector<std::string> roots,
                                     const std::optional<std::filesystem::path>& ignore_file) {
  ignore_rules_ = std::make_shared<const IgnoreRules>(IgnoreRules::load(ignore_file, home_));
  roots_ = std::move(roots);
  send(UpdateConfig{ignore_rules_, roots_});
}

void FileIndexManager::trigger_reindex() { send(Reindex{}); }

void FileIndexManager::notify_panel_hidden() { send(PanelHidden{}); }

bool FileIndexManager::verify_integrity() {
  Result<MmapIndex::Ptr> opened = MmapIndex::open_and_verify_header(index_path_);
  if (opened && verify_full_file(*opened.value())) return true;
  send(Reindex{});
  return false;
}

bool FileIndexManager::start_background(StatusSink on_status, IndexerHooks hooks) {
  if (thread_.joinable()) return false;
  auto [tx, rx] = make_index_channel(hooks.clock);
  IndexerContext ctx{std::move(rx),     tx,        index_path_,          roots_,
                     home_,             ignore_rules_, shared_,            std::move(on_status),
                     std::move(hooks)};
  try {
    thread_ = std::thread(indexer_thread_main, std::move(ctx));
  } catch (const std::system_error&) {
    return false;
  }
  command_tx_ = std::move(tx);
  return true;
}

void FileIndexManager::stop_background() {
  if (command_tx_) command_tx_.close();
  command_tx_ = IndexSender{};
  if (thread_.joinable()) thread_.join();
}

}  // namespace kv::file_index
