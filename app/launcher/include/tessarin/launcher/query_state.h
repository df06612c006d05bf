#pragma once
// What the panel asked and what came back: the scope, the number of the
// newest query, the hits of its answer with their timing and count, the
// selected hit, the rows the list shows, and a destructive command waiting
// for its confirming Enter. A plain value: the controller keeps one and
// applies it to the views. Main thread.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/launcher/presentation.h"
#include "tessarin/values.h"

namespace tessarin::launcher {

class QueryState {
 public:
  SearchScope scope() const { return scope_; }
  void setScope(SearchScope scope) { scope_ = scope; }

  // ---- the query road: every query is numbered; only the newest one's answer counts.
  std::uint64_t queryId() const { return queryId_; }
  // Numbers a new query. A confirmation waiting for Enter goes with the old list.
  std::uint64_t nextQuery();
  // Takes an answer to the newest query: its hits, timing and count, the
  // selection on the first hit. False, and nothing changes, for an older one.
  bool accept(const SearchResultBatch& batch);

  const std::vector<SearchHit>& hits() const { return hits_; }
  bool empty() const { return hits_.empty(); }
  const SearchHit* hit(int index) const;
  std::uint32_t elapsedUs() const { return elapsedUs_; }
  std::uint32_t totalMatched() const { return totalMatched_; }

  // ---- selection
  int selected() const { return selected_; }
  const SearchHit* selectedHit() const { return hit(selected_); }
  // Moves the selection by `step`, wrapping around; false with no hits.
  bool move(int step);
  // Selects hit `index`; false when there is no such hit.
  bool select(int index);
  // Selects the hit a list row shows; false for a header or a row beyond the list.
  bool selectRow(int row);

  // ---- the rows the list shows: the hits under their section headers
  void rebuildRows(bool searchTextEmpty, bool english, bool showSectionHeaders);
  const std::vector<DisplayRow>& rows() const { return rows_; }
  std::optional<int> rowOfHit(int index) const;
  // The hit a row shows; none for a header or a row beyond the list.
  std::optional<int> hitOfRow(int row) const;

  // ---- Enter twice: a destructive command runs on the second Enter on the
  // same hit; any change of list or selection drops the first.
  bool awaitsConfirmation() const { return confirming_.has_value(); }
  bool awaitsConfirmationOf(const std::string& hitId) const { return confirming_ == hitId; }
  void awaitConfirmation(std::string hitId) { confirming_ = std::move(hitId); }
  void dropConfirmation() { confirming_.reset(); }

 private:
  SearchScope scope_ = SearchScope::default_;
  std::uint64_t queryId_ = 0;
  std::vector<SearchHit> hits_;
  std::uint32_t elapsedUs_ = 0;
  std::uint32_t totalMatched_ = 0;
  int selected_ = 0;
  std::vector<DisplayRow> rows_;
  std::map<int, int> hitToRow_;
  std::optional<std::string> confirming_;
};

}  // namespace tessarin::launcher
