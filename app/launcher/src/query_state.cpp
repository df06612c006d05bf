#include "tessarin/launcher/query_state.h"

namespace tessarin::launcher {

std::uint64_t QueryState::nextQuery() {
  confirming_.reset();
  return ++queryId_;
}

bool QueryState::accept(const SearchResultBatch& batch) {
  if (batch.queryId != queryId_) return false;
  hits_ = batch.hits;
  elapsedUs_ = batch.elapsedUs;
  totalMatched_ = batch.totalMatched;
  selected_ = 0;
  return true;
}

const SearchHit* QueryState::hit(int index) const {
  if (index < 0 || index >= int(hits_.size())) return nullptr;
  return &hits_[static_cast<std::size_t>(index)];
}

bool QueryState::move(int step) {
  if (hits_.empty()) return false;
  confirming_.reset();
  const int n = int(hits_.size());
  selected_ = ((selected_ + step) % n + n) % n;
  return true;
}

bool QueryState::select(int index) {
  if (!hit(index)) return false;
  selected_ = index;
  confirming_.reset();
  return true;
}

bool QueryState::selectRow(int row) {
  const auto index = hitOfRow(row);
  return index && select(*index);
}

void QueryState::rebuildRows(bool searchTextEmpty, bool english, bool showSectionHeaders) {
  rebuildDisplayRows(hits_, scope_, searchTextEmpty, english, showSectionHeaders, rows_, hitToRow_);
}

std::optional<int> QueryState::rowOfHit(int index) const {
  const auto it = hitToRow_.find(index);
  if (it == hitToRow_.end() || it->second >= int(rows_.size())) return std::nullopt;
  return it->second;
}

std::optional<int> QueryState::hitOfRow(int row) const {
  if (row < 0 || row >= int(rows_.size())) return std::nullopt;
  const DisplayRow& r = rows_[static_cast<std::size_t>(row)];
  if (r.kind != DisplayRow::Kind::hit || !hit(r.hitIndex)) return std::nullopt;
  return r.hitIndex;
}

}  // namespace tessarin::launcher
