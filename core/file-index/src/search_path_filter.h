// The scan's path filter, and the same words answered per folder from the
// folder ranges. Kept in a header: both are asked once per matching entry,
// from the scans of ordinary and Chinese needles alike.
#pragma once

#include "search_internal.h"

namespace kv::file_index::search_internal {

// The path filter of the scan. A chunk meets the entries of one folder one
// after another, so the folder's lower-cased path is kept together with the
// terms it already holds; an entry then only searches the join of the end of
// that path with its own name. Lower-casing works per component here because
// "/" separates case contexts.
class PathFilter {
 public:
  PathFilter(const Columns& cols, const Prepared& p) : cols_(cols), p_(p) {
    for (const std::string& t : p.terms_lower) {
      terms_.push_back(t);
      longest_ = std::max(longest_, terms_.back().size());
    }
    for (const std::string& x : p.q.excluded_terms) longest_ = std::max(longest_, x.size());
    // Per-folder flags are bits; a query with more words than that takes the plain path.
    plain_ = terms_.size() > 64 || p.q.excluded_terms.size() > 64;
  }

  bool pass(std::uint32_t e, std::string_view name) {
    const std::uint32_t parent = parent_of(e);
    if (parent == kNoEntry) return match_candidate(name, p_.other_terms, p_.q.excluded_terms);
    if (plain_) return match_candidate(reconstruct_path(*cols_.ix, e), p_.other_terms, p_.q.excluded_terms);
    Folder& f = folder(parent);
    if (f.chain + 1 > kMaxPathNames)
      return match_candidate(reconstruct_path(*cols_.ix, e), p_.other_terms, p_.q.excluded_terms);

    // A word without "/" is either in the parent's path or in the name; one
    // with "/" may also run from the end of the parent's path into the name.
    // A word without accents reads both with theirs stripped.
    const bool name_ascii = is_ascii(name);
    bool lowered = false, stripped = false, joined = false, joined_blind = false;
    auto in_name = [&](const std::string& word, bool blind) {
      if (word.find('/') != std::string::npos) {
        const bool strip = blind && !(f.blind_same && name_ascii);
        std::string& text = strip ? joined_blind_ : joined_;
        if (!(strip ? joined_blind : joined)) {
          const std::string& path = strip && !f.blind_same ? f.blind : f.lower;
          text.assign(path, path.size() - std::min(path.size(), longest_ - 1), std::string::npos);
          if (f.need_sep) text += '/';
          if (strip)
            text += name_ascii ? kv::text::to_lower(name) : accent_blind_lower(name);
          else
            append_lower(text, name, name_ascii);
          (strip ? joined_blind : joined) = true;
        }
        return text.find(word) != std::string::npos;
      }
      if (name_ascii) return contains_ascii_folded(name, word);
      if (blind) {
        if (!stripped) {
          name_blind_ = accent_blind_lower(name);
          stripped = true;
        }
        return name_blind_.find(word) != std::string::npos;
      }
      if (!lowered) {
        name_lower_ = kv::text::to_lower(name);
        lowered = true;
      }
      return name_lower_.find(word) != std::string::npos;
    };
    for (std::size_t i = 0; i < p_.q.excluded_terms.size(); ++i)
      if (((f.has_excluded >> i) & 1) || in_name(p_.q.excluded_terms[i], p_.excluded_blind[i] != 0)) return false;
    bool name_pinyin_done = false;
    for (std::size_t i = 0; i < terms_.size(); ++i) {
      if (((f.has_term >> i) & 1) || in_name(terms_[i], p_.term_blind[i] != 0)) continue;
      if (!is_ascii(terms_[i]) || (f.ascii && name_ascii)) return false;
      // Only the pinyin of the Chinese components can still hold it: the
      // spellings of the parent's components and the name's, read from the
      // index's pinyin records. Terms hold no spaces and every spelling ends
      // with one, so a term never spans two of them.
      if (!name_pinyin_done) {
        name_pinyin_ = (cols_.flag(e) & kFlagPinyin) ? pinyin_text_of_record(cols_.ix->pinyin_record_of(e)) : std::string();
        name_pinyin_done = true;
      }
      if (folder_pinyin(depth_ - 1).find(terms_[i]) == std::string::npos &&
          name_pinyin_.find(terms_[i]) == std::string::npos)
        return false;
    }
    return true;
  }

 private:
  struct Folder {
    std::uint32_t index = kNoEntry;
    std::size_t chain = 0;  // names in the path
    std::string path;
    std::string lower;
    std::string blind;        // lower-cased with accents stripped, unless blind_same
    bool blind_same = true;   // no accents in the path: `lower` serves for both
    bool ascii = true;
    bool need_sep = true;
    std::uint64_t has_term = 0;
    std::uint64_t has_excluded = 0;
    std::optional<std::string> pinyin;
  };

  static void append_lower(std::string& out, std::string_view text, bool ascii) {
    if (ascii)
      for (const char c : text) out += ascii_fold(c);
    else
      out += kv::text::to_lower(text);
  }

  std::uint32_t parent_of(std::uint32_t e) const {
    const std::uint32_t p = Columns::at<std::uint32_t>(cols_.parents, e);
    return p < cols_.n ? p : kNoEntry;
  }

  // The spellings of the Chinese components of the path of the folder at
  // `level` of the stack, built once per folder: its parent's and its own.
  const std::string& folder_pinyin(std::size_t level) {
    Folder& f = stack_[level];
    if (!f.pinyin) {
      std::string text;
      if (level == 0) {
        // A root is named with its whole path.
        text = cols_.facts != nullptr ? std::string(cols_.facts->root_pinyin(f.index)) : pinyin_text_of(f.path);
      } else {
        text = folder_pinyin(level - 1);
        if (cols_.flag(f.index) & kFlagPinyin) text += pinyin_text_of_record(cols_.ix->pinyin_record_of(f.index));
      }
      stack_[level].pinyin = std::move(text);
    }
    return *stack_[level].pinyin;
  }

  // The folder's entry on the stack of folders from a root down to it. The
  // scan visits entries in ascending (pre-order) order, so the stack changes
  // only at its top and each folder's path is built once per chunk.
  Folder& folder(std::uint32_t d) {
    if (depth_ > 0 && stack_[depth_ - 1].index == d) return stack_[depth_ - 1];
    // Walk up from d to the nearest folder already on the stack.
    chain_.clear();
    std::size_t keep = 0;
    for (std::uint32_t cur = d; cur != kNoEntry; cur = parent_of(cur)) {
      if (chain_.size() > kMaxPathNames) break;  // too deep, or a damaged parent chain
      std::size_t k = depth_;
      while (k > 0 && stack_[k - 1].index > cur) --k;
      if (k > 0 && stack_[k - 1].index == cur) {
        keep = k;
        break;
      }
      chain_.push_back(cur);
    }
    if (chain_.size() > kMaxPathNames) {
      Folder& f = spare_;
      f.index = kNoEntry;
      f.chain = kMaxPathNames + 1;  // every child falls back to the plain path
      return f;
    }
    depth_ = keep;
    for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) push(*it);
    return stack_[depth_ - 1];
  }

  void push(std::uint32_t d) {
    if (stack_.size() <= depth_) stack_.emplace_back();
    Folder& f = stack_[depth_];
    const std::string_view name = cols_.composed_name(d, cols_.name(d), name_buf_);
    const bool name_ascii = is_ascii(name);
    const bool name_accents = !name_ascii && has_accents(name);
    if (depth_ == 0) {
      f.chain = 1;
      f.path.assign(name);
      f.lower.clear();
      f.blind.clear();
      f.blind_same = true;
      f.ascii = name_ascii;
    } else {
      const Folder& above = stack_[depth_ - 1];
      f.chain = above.chain + 1;
      f.path.assign(above.path);
      f.lower.assign(above.lower);
      f.blind_same = above.blind_same;
      if (!f.blind_same) f.blind.assign(above.blind);
      f.ascii = above.ascii && name_ascii;
      if (above.need_sep) {
        f.path += '/';
        f.lower += '/';
        if (!f.blind_same) f.blind += '/';
      }
      f.path += name;
    }
    if (name_accents && f.blind_same) {
      f.blind.assign(f.lower);  // the path above, which has no accents
      f.blind_same = false;
    }
    append_lower(f.lower, name, name_ascii);
    if (!f.blind_same) f.blind += name_accents ? accent_blind_lower(name) : kv::text::to_lower(name);
    f.index = d;
    f.need_sep = f.path.empty() || f.path.back() != '/';
    f.pinyin.reset();
    f.has_term = f.has_excluded = 0;
    const std::string& blind = f.blind_same ? f.lower : f.blind;
    for (std::size_t i = 0; i < terms_.size(); ++i)
      if ((p_.term_blind[i] ? blind : f.lower).find(terms_[i]) != std::string::npos) f.has_term |= std::uint64_t{1} << i;
    for (std::size_t i = 0; i < p_.q.excluded_terms.size(); ++i)
      if ((p_.excluded_blind[i] ? blind : f.lower).find(p_.q.excluded_terms[i]) != std::string::npos)
        f.has_excluded |= std::uint64_t{1} << i;
    ++depth_;
  }

  const Columns& cols_;
  const Prepared& p_;
  std::vector<std::string> terms_;  // lower-cased other terms
  std::size_t longest_ = 1;
  bool plain_ = false;
  std::vector<Folder> stack_;  // [0, depth_) in use; buffers are kept for reuse
  std::size_t depth_ = 0;
  std::vector<std::uint32_t> chain_;
  Folder spare_;
  std::string name_pinyin_;
  std::string name_lower_, name_blind_;
  std::string joined_, joined_blind_;
  std::string name_buf_;
};

// Moves `cursor` to the first of the (merged, ascending) ranges ending after
// e. A few steps are taken one by one; a longer way (a chunk's first entry,
// far past where the cursor starts) is searched, so that a chunk costs no
// walk over all the ranges before it.
static inline void skip_ranges_before(const Ranges& ranges, std::size_t& cursor, std::uint64_t e) {
  for (int step = 0; step < 8; ++step) {
    if (cursor >= ranges.size() || ranges[cursor].second > e) return;
    ++cursor;
  }
  cursor = static_cast<std::size_t>(
      std::upper_bound(ranges.begin() + static_cast<std::ptrdiff_t>(cursor), ranges.end(), e,
                       [](std::uint64_t v, const std::pair<std::uint32_t, std::uint32_t>& r) { return v < r.second; }) -
      ranges.begin());
}

static inline bool in_ranges(const Ranges& ranges, std::size_t& cursor, std::uint32_t e) {
  skip_ranges_before(ranges, cursor, e);
  return cursor < ranges.size() && ranges[cursor].first <= e;
}

// The path filter's words answered from the folder ranges: an entry's path
// holds a word when a folder above it (or the entry itself) is in the word's
// ranges, or its own name holds it. Entries are asked in ascending order.
class RangedWords {
 public:
  RangedWords(const Columns& cols, const Prepared& p, const FolderWords& w)
      : cols_(cols), p_(p), w_(w), term_cur_(w.terms.size()), excluded_cur_(w.excluded.size()) {
    if (cols.facts != nullptr && cols.facts->roots_known()) roots_ = &cols.facts->root_entries();
  }

  // Nothing when the path filter must decide: a root, or a path too deep.
  std::optional<bool> pass(std::uint32_t e, std::string_view name) {
    if (is_root(e) || in_ranges(w_.deep, deep_cur_, e)) return std::nullopt;
    const bool name_ascii = is_ascii(name);
    bool lowered = false, stripped = false;
    // A word without accents reads the name with its accents stripped.
    auto name_holds = [&](const std::string& word, bool blind) {
      if (name_ascii) return contains_ascii_folded(name, word);
      if (blind) {
        if (!stripped) {
          blind_ = accent_blind_lower(name);
          stripped = true;
        }
        return blind_.find(word) != std::string::npos;
      }
      if (!lowered) {
        lower_ = kv::text::to_lower(name);
        lowered = true;
      }
      return lower_.find(word) != std::string::npos;
    };
    for (std::size_t i = 0; i < w_.excluded.size(); ++i)
      if (in_ranges(w_.excluded[i], excluded_cur_[i], e) || name_holds(p_.q.excluded_terms[i], p_.excluded_blind[i] != 0))
        return false;
    bool pinyin_done = false;
    for (std::size_t i = 0; i < w_.terms.size(); ++i) {
      const std::string& t = p_.terms_lower[i];
      if (in_ranges(w_.terms[i], term_cur_[i], e) || name_holds(t, p_.term_blind[i] != 0)) continue;
      // Only the name's own spellings are left (a Chinese name's).
      if (!is_ascii(t) || !(cols_.flag(e) & kFlagPinyin)) return false;
      if (!pinyin_done) {
        record_ = cols_.ix->pinyin_record_of(e);
        pinyin_done = true;
      }
      if (!record_spells(record_, t)) return false;
    }
    return true;
  }

 private:
  const Columns& cols_;
  const Prepared& p_;
  // From the list of roots when known: the parent column is not read per entry.
  bool is_root(std::uint32_t e) {
    if (roots_ == nullptr) return cols_.parent(e) == kNoEntry;
    const std::vector<std::uint32_t>& r = *roots_;
    if (root_cur_ < r.size() && r[root_cur_] < e)
      root_cur_ = static_cast<std::size_t>(std::lower_bound(r.begin() + static_cast<std::ptrdiff_t>(root_cur_), r.end(), e) - r.begin());
    return root_cur_ < r.size() && r[root_cur_] == e;
  }

  const FolderWords& w_;
  const std::vector<std::uint32_t>* roots_ = nullptr;
  std::size_t root_cur_ = 0;
  std::vector<std::size_t> term_cur_, excluded_cur_;
  std::size_t deep_cur_ = 0;
  std::string lower_, blind_;
  std::string_view record_;
};

}  // namespace kv::file_index::search_internal
