// The full scan. Folders are listed in parallel on background threads, each
// one handed to the watcher before it is listed, and kept in a compact tree of
// listings. The tree is then written out section by section in the entry
// order of a one-thread depth-first walk, so neither the order nor the bytes
// of the file depend on the threads, and no second copy of the index is held.

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <system_error>
#include <type_traits>
#include <unordered_map>

#include "kv/file_index/scanner.h"
#include "kv/text.h"
#include "kv/threads.h"
#include "posix_util.h"
#include "scan_internal.h"

namespace kv::file_index {

namespace {

using detail::KeptRoot;
using detail::Listing;

constexpr unsigned kMaxScanThreads = 8;
constexpr std::uint8_t kStoredFlags = 0x3F;

// One entry of a listing: what the file stores for it except its name (in
// the folder's name bytes), its parent, its mask and its path hash, which
// are derived again when they are written.
struct Item {
  std::uint32_t mtime = 0;
  std::uint32_t ext = 0;  // scan-wide extension number while scanning, the dictionary id afterwards
  std::uint16_t name_len = 0;
  std::uint8_t flags = 0;
  bool read = false;  // a folder whose contents were listed: it owns the next child node
};
static_assert(sizeof(Item) == 12);

// Memory for the listings of one scan, taken from the system in runs of
// large pages and given back whole when the scan is done, so that nothing
// of the scan stays behind in the allocator between the long-lived blocks of
// others. The threads take it in pieces, so that few large pages are left
// partly used.
class SlabPages {
 public:
  SlabPages() = default;
  SlabPages(const SlabPages&) = delete;
  SlabPages& operator=(const SlabPages&) = delete;
  ~SlabPages() {
    for (const auto& [p, n] : runs_) detail::unmap_pages(p, n);
  }
  // At least n bytes, aligned to 64; *got says how many.
  char* take(std::size_t n, std::size_t* got) {
    const std::size_t want = std::max(kPiece, (n + 63) & ~std::size_t{63});
    std::lock_guard<std::mutex> lock(m_);
    if (static_cast<std::size_t>(end_ - at_) < want) {
      const std::size_t size = detail::mapped_size(std::max(kRun, want));
      void* p = detail::map_pages(size);
      if (p == nullptr) throw std::bad_alloc();
      runs_.emplace_back(p, size);
      at_ = static_cast<char*>(p);
      end_ = at_ + size;
    }
    char* out = at_;
    at_ += want;
    *got = want;
    return out;
  }

 private:
  static constexpr std::size_t kRun = std::size_t{8} << 20;
  static constexpr std::size_t kPiece = std::size_t{128} << 10;
  std::mutex m_;
  std::vector<std::pair<void*, std::size_t>> runs_;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// One thread's share of the scan's memory.
class Slabs {
 public:
  explicit Slabs(SlabPages& pages) : pages_(pages) {}
  Slabs(const Slabs&) = delete;
  Slabs& operator=(const Slabs&) = delete;
  template <class T>
  T* make(std::size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    if (count == 0) return nullptr;
    T* p = static_cast<T*>(take(count * sizeof(T), alignof(T)));
    std::uninitialized_value_construct_n(p, count);
    return p;
  }
  // Room for `count` trivial values that the caller writes at once.
  template <class T>
  T* make_copy(const T* from, std::size_t count) {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
    if (count == 0) return nullptr;
    T* p = static_cast<T*>(take(count * sizeof(T), alignof(T)));
    std::memcpy(static_cast<void*>(p), from, count * sizeof(T));
    return p;
  }

 private:
  void* take(std::size_t n, std::size_t align) {
    std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(at_) + align - 1) & ~(align - 1);
    if (at_ == nullptr || at + n > reinterpret_cast<std::uintptr_t>(end_)) {
      std::size_t got = 0;
      at_ = pages_.take(n, &got);
      end_ = at_ + got;
      at = reinterpret_cast<std::uintptr_t>(at_);
    }
    at_ = reinterpret_cast<char*>(at + n);
    return reinterpret_cast<void*>(at);
  }
  SlabPages& pages_;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// The kept contents of one listed folder; every array lives in the scan's slabs.
struct Node {
  Item* items = nullptr;
  char* names = nullptr;
  struct Node* children = nullptr;  // one per item with `read`, in item order
  std::uint32_t* pinyin_items = nullptr;  // positions of the items with a record, ascending
  std::uint32_t* pinyin_ends = nullptr;   // end of each record in `pinyin_records`
  char* pinyin_records = nullptr;
  // Items whose names are not valid UTF-8: positions, ascending, and the
  // end of each one's on-disk bytes in `raw_bytes`.
  std::uint32_t* raw_items = nullptr;
  std::uint32_t* raw_ends = nullptr;
  char* raw_bytes = nullptr;
  std::uint32_t raw_count = 0;
  std::uint32_t item_count = 0;
  std::uint32_t child_count = 0;
  std::uint32_t pinyin_count = 0;
  std::uint32_t subtree = 0;  // entries below the folder
};

struct RootScan {
  KeptRoot root;
  Item item;
  std::string pinyin;
  Node node;
};

// Extensions numbered in the order the threads meet them; the dictionary
// ids are given afterwards in entry order.
class ExtTable {
 public:
  ExtTable() { names_.emplace_back(); }
  std::uint32_t number(const std::string& ext) {
    std::lock_guard<std::mutex> lock(m_);
    auto [it, inserted] = ids_.try_emplace(ext, static_cast<std::uint32_t>(names_.size()));
    if (inserted) names_.push_back(ext);
    return it->second;
  }
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::mutex m_;
  std::unordered_map<std::string, std::uint32_t> ids_;
  std::vector<std::string> names_;  // by number; 0 is "no extension"
};

struct Task {
  Node* node = nullptr;
  Item* item = nullptr;        // the folder's entry, whose time the listing gives; none for a root
  std::uint32_t item_at = 0;   // its position among its parent's items, until `item` is set
  std::string sys_path;  // what is opened
  std::string path;      // the index path string
  std::string raw_path;  // the same with on-disk names: what the watcher watches
  bool in_build = false;
  int depth = 0;
  int parent_watch = ScanOptions::kRootFolder;  // what on_folder gave the parent
};

class Walk {
 public:
  Walk(const IgnoreRules& rules, bool has_fda, std::string_view home, const ForeignMounts* mounts,
       const ScanOptions& options, ExtTable& exts)
      : rules_(rules), has_fda_(has_fda), home_(home), mounts_(mounts), options_(options), exts_(exts) {}

  // Lists every folder below the tasks' folders. Rethrows the first failure
  // of any thread (out of memory) after all of them stopped.
  void run(std::vector<Task> roots, unsigned threads, SlabPages& pages) {
    queue_ = std::move(roots);
    pages_ = &pages;
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads; ++t) {
      try {
        helpers.emplace_back([this] {
          threads::name_this_thread("kv-fscan-ecore");
          threads::enter_background_priority();
          work();
        });
      } catch (const std::system_error&) {
        break;  // fewer threads; the caller's own still does all the work
      }
    }
    work();
    for (std::thread& h : helpers) h.join();
    if (error_) std::rethrow_exception(error_);
  }

 private:
  struct Local {
    explicit Local(SlabPages& pages) : slabs(pages) {}
    std::vector<char> scratch;
    Listing listing;
    std::string child;
    std::vector<Item> items;
    std::string names;
    std::vector<std::uint32_t> pinyin_items, pinyin_ends;
    std::string pinyin_records;
    std::vector<std::uint32_t> raw_items, raw_ends;
    std::string raw_bytes;
    std::string shown;
    std::vector<Task> found;
    std::unordered_map<std::string, std::uint32_t> ext_numbers;
    // The last extension asked for: a folder's files often share one.
    std::string last_ext;
    std::uint32_t last_ext_number = 0;
    Slabs slabs;
  };

  void work() {
    Local local(*pages_);
    std::unique_lock<std::mutex> lock(m_);
    while (true) {
      cv_.wait(lock, [&] { return failed_ || !queue_.empty() || busy_ == 0; });
      // Heard between folders: the threads finish the folder in hand and go.
      if (!failed_ && stop_requested(options_.stop)) {
        failed_ = true;
        error_ = std::make_exception_ptr(ScanStopped());
      }
      if (failed_ || queue_.empty()) {
        cv_.notify_all();
        return;
      }
      Task task = std::move(queue_.back());
      queue_.pop_back();
      ++busy_;
      lock.unlock();
      try {
        list(task, local);
      } catch (...) {
        lock.lock();
        if (!error_) error_ = std::current_exception();
        failed_ = true;
        --busy_;
        cv_.notify_all();
        return;
      }
      lock.lock();
      for (Task& t : local.found) queue_.push_back(std::move(t));
      --busy_;
      if (queue_.empty() && busy_ == 0) {
        cv_.notify_all();  // all done
      } else {
        // This thread takes one folder itself; wake one other per further folder.
        for (std::size_t i = 1; i < local.found.size(); ++i) cv_.notify_one();
      }
    }
  }

  std::uint32_t ext_number(Local& local, const std::string& ext) {
    if (ext.empty()) return 0;
    if (ext == local.last_ext) return local.last_ext_number;
    std::uint32_t n;
    if (auto it = local.ext_numbers.find(ext); it != local.ext_numbers.end()) {
      n = it->second;
    } else {
      n = exts_.number(ext);
      local.ext_numbers.emplace(ext, n);
    }
    local.last_ext = ext;
    local.last_ext_number = n;
    return n;
  }

  void list(Task& task, Local& local) {
    // Watched first, listed afterwards: what appears in between is either in
    // the listing or reported by the watch.
    const int watch = options_.on_folder ? options_.on_folder(task.raw_path, task.parent_watch) : 0;
    detail::list_dir(task.sys_path, local.scratch, mounts_, local.listing, detail::ListTimes::kNotFolders);
    if (task.item != nullptr && local.listing.have_folder_mtime) task.item->mtime = local.listing.folder_mtime;

    local.items.clear();
    local.names.clear();
    local.pinyin_items.clear();
    local.pinyin_ends.clear();
    local.pinyin_records.clear();
    local.raw_items.clear();
    local.raw_ends.clear();
    local.raw_bytes.clear();
    local.found.clear();
    local.child.assign(task.path);
    if (local.child.empty() || local.child.back() != '/') local.child += '/';
    const std::size_t base = local.child.size();

    auto add = [&](std::string_view name, bool is_dir, bool in_build, std::uint32_t mtime, bool read) {
      // Linux has no dataless files nor package folders, and names are
      // stored as on disk.
      const DerivedEntry d = derive_entry_unmasked(name, is_dir, false, false, in_build);
      Item item;
      item.flags = d.flags;
      item.ext = ext_number(local, d.ext);
      item.mtime = mtime;
      item.read = read;
      item.name_len = static_cast<std::uint16_t>(name.size());
      local.names.append(name);
      if (!d.pinyin.empty()) {
        local.pinyin_items.push_back(static_cast<std::uint32_t>(local.items.size()));
        local.pinyin_records += d.pinyin;
        local.pinyin_ends.push_back(static_cast<std::uint32_t>(local.pinyin_records.size()));
      }
      local.items.push_back(item);
    };

    for (const Listing::Item& e : local.listing.items) {
      const std::string_view raw = local.listing.name(e);
      std::string_view name = raw;
      if (!kv::text::is_valid_utf8(raw)) {
        local.shown = shown_name(raw);
        name = local.shown;
      }
      if (name.size() > UINT16_MAX) continue;  // longer than any file system allows
      if (name.data() != raw.data()) {
        local.raw_items.push_back(static_cast<std::uint32_t>(local.items.size()));
        local.raw_bytes.append(raw);
        local.raw_ends.push_back(static_cast<std::uint32_t>(local.raw_bytes.size()));
      }
      local.child.resize(base);
      local.child.append(name);
      if (!e.is_dir || e.is_symlink) {
        if (rules_.should_skip_file(local.child, name)) {
          drop_raw(local);
          continue;
        }
        add(name, false, task.in_build, e.mtime, false);
        continue;
      }
      if ((!has_fda_ && is_tcc_protected_user_dir(local.child, home_)) || rules_.should_prune_dir(local.child, name)) {
        drop_raw(local);
        continue;
      }
      const bool build = task.in_build || is_build_output_name(name);
      const bool read = !e.is_foreign_mount && task.depth + 1 <= kMaxScanDepth;
      // A folder that is listed gives its own time when it is opened.
      std::uint32_t mtime = e.mtime;
      if (e.mtime_left_out && !read) mtime = detail::mtime_of(join_path(task.sys_path, raw)).value_or(0);
      add(name, true, build, mtime, read);
      if (read) {
        Task t;
        t.item_at = static_cast<std::uint32_t>(local.items.size() - 1);
        t.sys_path = join_path(task.sys_path, raw);
        t.path = local.child;
        t.raw_path = name.data() == raw.data() && task.raw_path == task.path ? local.child : join_path(task.raw_path, raw);
        t.in_build = build;
        t.depth = task.depth + 1;
        t.parent_watch = watch;
        local.found.push_back(std::move(t));
      }
    }

    Node& node = *task.node;
    Slabs& mem = local.slabs;
    node.item_count = static_cast<std::uint32_t>(local.items.size());
    node.items = mem.make_copy(local.items.data(), local.items.size());
    node.names = mem.make_copy(local.names.data(), local.names.size());
    node.child_count = static_cast<std::uint32_t>(local.found.size());
    node.children = mem.make<Node>(local.found.size());
    for (std::size_t i = 0; i < local.found.size(); ++i) {
      local.found[i].node = &node.children[i];
      local.found[i].item = &node.items[local.found[i].item_at];
    }
    node.pinyin_count = static_cast<std::uint32_t>(local.pinyin_items.size());
    if (node.pinyin_count > 0) {
      node.pinyin_items = mem.make_copy(local.pinyin_items.data(), node.pinyin_count);
      node.pinyin_ends = mem.make_copy(local.pinyin_ends.data(), node.pinyin_count);
      node.pinyin_records = mem.make_copy(local.pinyin_records.data(), local.pinyin_records.size());
    }
    node.raw_count = static_cast<std::uint32_t>(local.raw_items.size());
    if (node.raw_count > 0) {
      node.raw_items = mem.make_copy(local.raw_items.data(), node.raw_count);
      node.raw_ends = mem.make_copy(local.raw_ends.data(), node.raw_count);
      node.raw_bytes = mem.make_copy(local.raw_bytes.data(), local.raw_bytes.size());
    }
  }

  // Forgets the on-disk name just recorded for an item that is left out.
  static void drop_raw(Local& local) {
    if (local.raw_items.empty() || local.raw_items.back() != local.items.size()) return;
    local.raw_items.pop_back();
    local.raw_ends.pop_back();
    local.raw_bytes.resize(local.raw_ends.empty() ? 0 : local.raw_ends.back());
  }

  const IgnoreRules& rules_;
  const bool has_fda_;
  const std::string_view home_;
  const ForeignMounts* mounts_;
  const ScanOptions& options_;
  ExtTable& exts_;

  SlabPages* pages_ = nullptr;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Task> queue_;  // taken from the back: the walk stays close to depth first
  std::size_t busy_ = 0;
  bool failed_ = false;
  std::exception_ptr error_;
};

// ---------------------------------------------------------------------------
// Entry order

// Calls v.entry(index, parent, item, name, pinyin record, child node or null)
// for every entry in index order, and v.enter(index, name) / v.leave()
// around the contents of each listed folder.
template <class V>
void visit_node(const Node& node, std::uint32_t folder, std::uint32_t& next, V& v) {
  std::uint32_t name_start = 0, child = 0, pcur = 0;
  for (std::uint32_t i = 0; i < node.item_count; ++i) {
    const Item& it = node.items[i];
    const std::string_view name(node.names + name_start, it.name_len);
    name_start += it.name_len;
    std::string_view pinyin;
    if (pcur < node.pinyin_count && node.pinyin_items[pcur] == i) {
      const std::uint32_t from = pcur == 0 ? 0 : node.pinyin_ends[pcur - 1];
      pinyin = std::string_view(node.pinyin_records + from, node.pinyin_ends[pcur] - from);
      ++pcur;
    }
    const Node* sub = it.read && child < node.child_count ? &node.children[child++] : nullptr;
    const std::uint32_t index = next++;
    v.entry(index, folder, it, name, pinyin, sub);
    if (sub != nullptr) {
      v.enter(index, name);
      visit_node(*sub, index, next, v);
      v.leave();
    }
  }
}

template <class V>
void visit(const std::vector<RootScan>& roots, V& v) {
  std::uint32_t next = 0;
  for (const RootScan& r : roots) {
    const std::uint32_t index = next++;
    v.entry(index, kNoParent, r.item, r.root.display, r.pinyin, &r.node);
    v.enter(index, r.root.display);
    visit_node(r.node, index, next, v);
    v.leave();
  }
}

struct VisitorBase {
  void enter(std::uint32_t, std::string_view) {}
  void leave() {}
};

std::uint32_t count_subtree(Node& node) {
  std::uint32_t n = node.item_count;
  for (std::uint32_t c = 0; c < node.child_count; ++c) n += count_subtree(node.children[c]);
  node.subtree = n;
  return n;
}

// ---------------------------------------------------------------------------
// The scan's result, written out section by section

class ScanTree {
 public:
  ScanTree(std::vector<RootScan> roots, std::unique_ptr<SlabPages> slabs, const ExtTable& exts, bool lowercase,
           const IndexCheckpoints& checkpoints, unsigned threads)
      : slabs_(std::move(slabs)), roots_(std::move(roots)), lowercase_(lowercase), threads_(std::max(threads, 1u)) {
    shape_.header_flags = kHeaderFlagU64Masks | (lowercase ? kHeaderFlagLowercaseHashes : 0);
    shape_.checkpoints = checkpoints;
    const auto os = current_static_os_hash();
    shape_.os_hash_low = os[0];
    shape_.os_hash_high = os[1];
    for (RootScan& r : roots_) count_subtree(r.node);

    // Dictionary ids in entry order, as a one-thread walk gives them; the
    // totals the layout needs.
    std::vector<std::uint32_t> id_of(exts.names().size(), kUnassigned);
    id_of[0] = 0;
    dict_.assign(1, '\0');
    std::uint32_t ext_count = 1;
    struct Totals : VisitorBase {
      ScanTree& t;
      std::vector<std::uint32_t>& id_of;
      const std::vector<std::string>& names;
      std::uint32_t& ext_count;
      std::uint64_t n = 0, m = 0, k = 0, name_bytes = 0, pinyin_bytes = 0;
      void entry(std::uint32_t, std::uint32_t, const Item& it, std::string_view name, std::string_view pinyin,
                 const Node*) {
        ++n;
        if (it.flags & kFlagDir) ++m;
        if (!pinyin.empty()) {
          ++k;
          pinyin_bytes += pinyin.size();
        }
        name_bytes += name.size();
        std::uint32_t& id = id_of[it.ext];
        if (id == kUnassigned) {
          if (ext_count < kMaxExtensions) {
            id = ext_count++;
            t.dict_ += names[it.ext];
            t.dict_ += '\0';
          } else {
            id = 0;
          }
        }
        const_cast<Item&>(it).ext = id;
      }
    } totals{{}, *this, id_of, exts.names(), ext_count};
    visit(roots_, totals);
    n_ = totals.n;
    shape_.entry_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(totals.n, UINT32_MAX));
    shape_.dir_count = static_cast<std::uint32_t>(totals.m);
    shape_.pinyin_count = static_cast<std::uint32_t>(totals.k);
    shape_.ext_count = static_cast<std::uint16_t>(ext_count);
    std::uint32_t first = 0;
    for (const RootScan& r : roots_) {
      raw_records(r.node, first + 1, raw_names_);
      first += 1 + r.node.subtree;
    }
    shape_.lengths = {8 * totals.n, 4 * (totals.n + 1), totals.n, 2 * totals.n, dict_.size(), totals.name_bytes,
                      4 * totals.m, 4 * totals.m, 4 * totals.k, 4 * (totals.k + 1), totals.pinyin_bytes,
                      4 * totals.n, 4 * totals.n, 16 * totals.n, raw_names_.size()};
    fits_ = totals.n < kNoParent && totals.name_bytes <= UINT32_MAX && totals.pinyin_bytes <= UINT32_MAX;
  }

  // Columns that cannot be stored (more entries or name bytes than 32-bit offsets reach).
  bool fits() const { return fits_; }
  const IndexShape& shape() const { return shape_; }

  void write_section(std::size_t section, SectionSink& out) const {
    switch (section) {
      case kSecMasks:
        each_full([&](std::uint32_t, std::uint32_t, const Item&, std::string_view name, std::string_view pinyin,
                      const Node*) { out.put(mask_of(name, pinyin)); });
        break;
      case kSecNameOffsets: {
        std::uint32_t at = 0;
        each([&](std::string_view name) {
          out.put(at);
          at += static_cast<std::uint32_t>(name.size());
        });
        out.put(at);
        break;
      }
      case kSecFlags: each([&](const Item& it) { out.put(static_cast<std::uint8_t>(it.flags & kStoredFlags)); }); break;
      case kSecExtIds: each([&](const Item& it) { out.put(static_cast<std::uint16_t>(it.ext)); }); break;
      case kSecExtDict: out.write(dict_.data(), dict_.size()); break;
      case kSecNames: each([&](std::string_view name) { out.write(name.data(), name.size()); }); break;
      case kSecDirEntries:
        each_full([&](std::uint32_t index, std::uint32_t, const Item& it, std::string_view, std::string_view, const Node*) {
          if (it.flags & kFlagDir) out.put(index);
        });
        break;
      case kSecDirEnds:
        each_full([&](std::uint32_t index, std::uint32_t, const Item& it, std::string_view, std::string_view,
                      const Node* sub) {
          if (it.flags & kFlagDir) out.put(static_cast<std::uint32_t>(index + 1 + (sub ? sub->subtree : 0)));
        });
        break;
      case kSecPinyinEntries:
        each_full([&](std::uint32_t index, std::uint32_t, const Item&, std::string_view, std::string_view pinyin,
                      const Node*) {
          if (!pinyin.empty()) out.put(index);
        });
        break;
      case kSecPinyinOffsets: {
        std::uint32_t at = 0;
        each_full([&](std::uint32_t, std::uint32_t, const Item&, std::string_view, std::string_view pinyin, const Node*) {
          if (pinyin.empty()) return;
          out.put(at);
          at += static_cast<std::uint32_t>(pinyin.size());
        });
        out.put(at);
        break;
      }
      case kSecPinyinRecords:
        each_full([&](std::uint32_t, std::uint32_t, const Item&, std::string_view, std::string_view pinyin, const Node*) {
          out.write(pinyin.data(), pinyin.size());
        });
        break;
      case kSecParents:
        each_full([&](std::uint32_t, std::uint32_t parent, const Item&, std::string_view, std::string_view,
                      const Node*) { out.put(parent); });
        break;
      case kSecMtimes: each([&](const Item& it) { out.put(it.mtime); }); break;
      case kSecPathHashes:
        for (const PathHashRecord& r : path_hashes()) {
          out.put(r.hash);
          out.put(r.entry);
          out.put(std::uint32_t{0});
        }
        break;
      case kSecRawNames: out.write(raw_names_.data(), raw_names_.size()); break;
      default: break;
    }
  }

  // Path hashes sorted as the file stores them. The paths are put together
  // and hashed on several threads, each one a part of the tree; an entry's
  // record lands at its own index, so the result does not depend on them.
  detail::PageArray<PathHashRecord> path_hashes() const {
    detail::PageArray<PathHashRecord> out(static_cast<std::size_t>(n_));
    std::vector<HashJob> jobs;
    std::uint32_t next = 0;
    for (const RootScan& r : roots_) {
      const std::uint32_t index = next++;
      std::string path(r.root.display);
      if (index < out.size()) out[index] = {name_hash(path, lowercase_), index};
      split_hashing(r.node, path, next, 0, out, jobs);
      next += r.node.subtree;
    }
    std::atomic<std::size_t> taken{0};
    auto work = [&] {
      std::string path;
      for (std::size_t j; (j = taken.fetch_add(1, std::memory_order_relaxed)) < jobs.size();) {
        path = jobs[j].folder;
        hash_node(*jobs[j].node, path, jobs[j].first, out);
      }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads_ && t < jobs.size(); ++t) {
      try {
        helpers.emplace_back(work);
      } catch (const std::system_error&) {
        break;  // fewer threads; this one does the rest
      }
    }
    work();
    for (std::thread& h : helpers) h.join();
    sort_hashes(out);
    return out;
  }

 private:
  static constexpr std::uint32_t kUnassigned = 0xFFFFFFFFu;
  // Folders with fewer entries below them are hashed whole by one thread.
  static constexpr std::uint32_t kHashJobEntries = 2048;

  // A listed folder whose entries one thread hashes.
  struct HashJob {
    const Node* node;
    std::string folder;  // the folder's path
    std::uint32_t first;  // the index of its first entry
  };

  static void append_name(std::string& path, std::size_t folder_len, std::string_view name) {
    path.resize(folder_len);
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name);
  }

  // Hashes the entries of `node` itself and hands each folder that was read
  // to `below` with the index of its first entry; `path` holds the folder's
  // path and is given back as it was.
  template <class Below>
  void hash_items(const Node& node, std::string& path, std::uint32_t first, detail::PageArray<PathHashRecord>& out,
                  Below&& below) const {
    const std::size_t folder_len = path.size();
    std::uint32_t name_start = 0, child = 0, index = first;
    for (std::uint32_t i = 0; i < node.item_count; ++i) {
      const Item& it = node.items[i];
      append_name(path, folder_len, std::string_view(node.names + name_start, it.name_len));
      name_start += it.name_len;
      if (index < out.size()) out[index] = {name_hash(path, lowercase_), index};
      const Node* sub = it.read && child < node.child_count ? &node.children[child++] : nullptr;
      if (sub != nullptr) {
        below(*sub, index + 1);
        index += 1 + sub->subtree;
      } else {
        index += 1;
      }
    }
    path.resize(folder_len);
  }

  // The section 14 records of `node` and below, whose first entry is `first`.
  static void raw_records(const Node& node, std::uint32_t first, std::string& out) {
    std::uint32_t index = first, child = 0, r = 0;
    for (std::uint32_t i = 0; i < node.item_count; ++i) {
      if (r < node.raw_count && node.raw_items[r] == i) {
        const std::uint32_t from = r == 0 ? 0 : node.raw_ends[r - 1];
        append_raw_name_record(out, index, std::string_view(node.raw_bytes + from, node.raw_ends[r] - from));
        ++r;
      }
      const Node* sub = node.items[i].read && child < node.child_count ? &node.children[child++] : nullptr;
      if (sub != nullptr) raw_records(*sub, index + 1, out);
      index += 1 + (sub != nullptr ? sub->subtree : 0);
    }
  }

  // Hashes the entries of `node` and below.
  void hash_node(const Node& node, std::string& path, std::uint32_t first, detail::PageArray<PathHashRecord>& out) const {
    hash_items(node, path, first, out,
               [&](const Node& sub, std::uint32_t at) { hash_node(sub, path, at, out); });
  }

  // Hashes the entries of the top of the tree here and leaves each large
  // enough folder below to a job.
  void split_hashing(const Node& node, std::string& path, std::uint32_t first, int depth,
                     detail::PageArray<PathHashRecord>& out, std::vector<HashJob>& jobs) const {
    if (node.subtree < kHashJobEntries || depth >= 3) {
      jobs.push_back({&node, path, first});
      return;
    }
    hash_items(node, path, first, out,
               [&](const Node& sub, std::uint32_t at) { split_hashing(sub, path, at, depth + 1, out, jobs); });
  }

  template <class F>
  void each_full(F&& f) const {
    struct V : VisitorBase {
      F& f;
      void entry(std::uint32_t index, std::uint32_t parent, const Item& it, std::string_view name,
                 std::string_view pinyin, const Node* sub) {
        f(index, parent, it, name, pinyin, sub);
      }
    } v{{}, f};
    visit(roots_, v);
  }
  template <class F>
  void each(F&& f) const {
    each_full([&](std::uint32_t, std::uint32_t, const Item& it, std::string_view name, std::string_view, const Node*) {
      if constexpr (std::is_invocable_v<F, const Item&>)
        f(it);
      else
        f(name);
    });
  }

  // By hash, then entry, in place.
  static void sort_hashes(detail::PageArray<PathHashRecord>& v) { sort_path_hashes(v.data(), v.size()); }

  // The mask derive_entry gave, from the name and its pinyin record.
  static std::uint64_t mask_of(std::string_view name, std::string_view pinyin) {
    const std::uint64_t mask = name_char_mask(name, pinyin);
    // Bit 31 says some byte is 0x80 or above; without one the name is composed as it stands.
    if ((mask & (std::uint64_t{1} << 31)) == 0 || kv::text::is_nfc(name)) return mask;
    return name_char_mask(kv::text::nfc(name), pinyin);
  }

  std::unique_ptr<SlabPages> slabs_;
  std::vector<RootScan> roots_;
  bool lowercase_;
  unsigned threads_;
  IndexShape shape_;
  std::string dict_;
  std::string raw_names_;
  std::uint64_t n_ = 0;
  bool fits_ = true;
};

// Collects one section's bytes.
class BytesSink final : public SectionSink {
 public:
  void write(const void* bytes, std::size_t n) override { out.append(static_cast<const char*>(bytes), n); }
  std::string out;
};

std::string bytes_of(const ScanTree& tree, std::size_t section) {
  BytesSink sink;
  tree.write_section(section, sink);
  return std::move(sink.out);
}

template <class T>
std::vector<T> column_of(const ScanTree& tree, std::size_t section) {
  const std::string bytes = bytes_of(tree, section);
  std::vector<T> v(bytes.size() / sizeof(T));
  if (!v.empty()) std::memcpy(v.data(), bytes.data(), v.size() * sizeof(T));
  return v;
}

unsigned scan_threads(const ScanOptions& options) {
  if (options.threads > 0) return options.threads;
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw == 0 ? 2u : hw, 1u, kMaxScanThreads);
}

std::unique_ptr<ScanTree> scan_tree(const std::vector<std::string>& roots, const IgnoreRules& rules, bool has_fda,
                                    std::string_view home, const ScanOptions& options) {
  std::vector<KeptRoot> kept = detail::resolve_roots(roots);

  std::vector<std::string> scan_paths;
  for (const KeptRoot& k : kept) scan_paths.push_back(k.scan_path);
  const IndexCheckpoints checkpoints =
      options.checkpoints ? *options.checkpoints : capture_dynamic_checkpoints(scan_paths);
  const bool lowercase = kept.empty() || path_is_case_insensitive(kept.front().scan_path);

  ForeignMounts own_mounts;
  const ForeignMounts* mounts = options.foreign_mounts;
  if (mounts == nullptr) {
    own_mounts = ForeignMounts::current();
    mounts = &own_mounts;
  }

  std::vector<RootScan> scans(kept.size());
  std::vector<Task> tasks;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    RootScan& r = scans[i];
    r.root = std::move(kept[i]);
    const DerivedEntry d = derive_entry(r.root.display, true, false, false, false);
    r.item.flags = d.flags;
    r.item.read = true;
    r.pinyin = d.pinyin;
    Task t;
    t.node = &r.node;
    t.sys_path = r.root.system_path;
    t.path = r.root.display;
    t.raw_path = r.root.display;
    tasks.push_back(std::move(t));
  }
  ExtTable exts;
  auto slabs = std::make_unique<SlabPages>();
  Walk walk(rules, has_fda, home, mounts, options, exts);
  walk.run(std::move(tasks), scan_threads(options), *slabs);
  return std::make_unique<ScanTree>(std::move(scans), std::move(slabs), exts, lowercase, checkpoints,
                                    scan_threads(options));
}

}  // namespace

IndexData build_full_index(const std::vector<std::string>& roots, const IgnoreRules& rules, bool has_fda,
                           std::string_view home, const ScanOptions& options) {
  const std::unique_ptr<ScanTree> tree = scan_tree(roots, rules, has_fda, home, options);
  const IndexShape& shape = tree->shape();
  IndexData d;
  d.masks = column_of<std::uint64_t>(*tree, kSecMasks);
  d.name_offsets = column_of<std::uint32_t>(*tree, kSecNameOffsets);
  d.flags = column_of<std::uint8_t>(*tree, kSecFlags);
  d.ext_ids = column_of<std::uint16_t>(*tree, kSecExtIds);
  d.ext_dict = bytes_of(*tree, kSecExtDict);
  d.names = bytes_of(*tree, kSecNames);
  d.dir_entries = column_of<std::uint32_t>(*tree, kSecDirEntries);
  d.dir_ends = column_of<std::uint32_t>(*tree, kSecDirEnds);
  d.pinyin_entries = column_of<std::uint32_t>(*tree, kSecPinyinEntries);
  d.pinyin_offsets = column_of<std::uint32_t>(*tree, kSecPinyinOffsets);
  d.pinyin_records = bytes_of(*tree, kSecPinyinRecords);
  d.parents = column_of<std::uint32_t>(*tree, kSecParents);
  d.mtimes = column_of<std::uint32_t>(*tree, kSecMtimes);
  d.raw_names = bytes_of(*tree, kSecRawNames);
  const detail::PageArray<PathHashRecord> hashes = tree->path_hashes();
  d.path_hashes.assign(hashes.begin(), hashes.end());
  d.checkpoints = shape.checkpoints;
  d.os_hash_low = shape.os_hash_low;
  d.os_hash_high = shape.os_hash_high;
  d.header_flags = shape.header_flags;
  d.ext_count = shape.ext_count;
  return d;
}

Result<IndexHeader> scan_to_index_file(const std::filesystem::path& path, const std::vector<std::string>& roots,
                                       const IgnoreRules& rules, bool has_fda, std::string_view home,
                                       const ScanOptions& options) {
  Result<IndexHeader> written = IoError::invalid_input("index data columns disagree");
  try {
    std::unique_ptr<ScanTree> tree = scan_tree(roots, rules, has_fda, home, options);
    if (tree->fits()) {
      written = write_index_sections(
          path, tree->shape(), [&](std::size_t section, SectionSink& out) { tree->write_section(section, out); },
          options.stop);
    }
  } catch (const ScanStopped&) {
    written = IoError::stopped("index scan");
  }
  // The scan's small blocks are freed; after a write the caller reads the
  // index back into memory that reuses them, and gives back what is left.
  if (!written) ::malloc_trim(0);
  return written;
}

}  // namespace kv::file_index
