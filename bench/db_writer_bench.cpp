// The database writer's throughput on a real state.db, with the publishers
// the engine gives it (ranking snapshot, clipboard provider):
//
//   BM_LearningWrites   selections saved and republished per second, over a
//                       ranking of 3,000 items and 6,000 query bindings
//   BM_ClipboardWrites  small copies saved per second, 300 entries kept
//   BM_CopyWithLargeHistory
//                       one copy saved and republished beside 1,000 text
//                       entries of 60 KB each (goal: under 50 ms)
//
// Each write is sent as the engine sends it and the bench waits until the
// writer has handled it, so one iteration is one command end to end.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>

#include "kv/ffi/db_writer.h"
#include "kv/providers/clipboard.h"
#include "kv/ranking.h"
#include "kv/storage/state_db.h"
#include "kv/testing/temp_dir.h"

namespace {

using namespace kv;
using namespace kv::ffi;

// A stored copy, as the store keeps it (written directly: saving through
// the store would read the growing history back after every row).
void add_text(storage::StateDb& db, const std::string& body, std::int64_t at) {
  auto st = db.connection().prepare(
      "INSERT INTO clipboard_history (content, content_hash, content_type, image_meta, source_app, created_at, pinned)"
      " VALUES (?1, ?2, 'text', '', 'org.term', ?3, 0)");
  st.bind_all(body, storage::clipboard_text_key(body), at);
  st.run();
}

struct Bed {
  kv::test_support::TempDir dir{"kv-db-writer-bench"};
  std::shared_ptr<std::atomic<std::shared_ptr<const RankingState>>> ranking =
      std::make_shared<std::atomic<std::shared_ptr<const RankingState>>>(std::make_shared<const RankingState>());
  std::shared_ptr<providers::ClipboardProvider> clipboard = std::make_shared<providers::ClipboardProvider>();
  std::unique_ptr<DbWriter> writer;

  // `fill` runs on a connection of its own before the writer starts.
  template <class Fill>
  explicit Bed(Fill fill, std::uint32_t clip_limit) {
    {
      storage::StateDb db = storage::StateDb::open_with_locale(dir.path(), true);
      fill(db);
    }
    // Read on the writer's own connection, as the engine does at start.
    storage::StateDb db = storage::StateDb::open_existing(dir.path());
    ranking->store(std::make_shared<const RankingState>(db.load_ranking_state()));
    clipboard->replace_items(db.load_clipboard_history(clip_limit));
    DbPublishers p;
    p.ranking = [cell = ranking](RankingState r) { cell->store(std::make_shared<const RankingState>(std::move(r))); };
    p.clipboard_update = [c = clipboard](const std::vector<std::int64_t>& order,
                                         std::vector<ClipboardHistoryItem> fresh) {
      c->update_items(order, std::move(fresh));
    };
    DbWriter::Options options;
    options.log_sink = [](std::string_view) {};
    writer = std::make_unique<DbWriter>(std::move(db), std::move(p), std::move(options));
  }
};

void BM_LearningWrites(benchmark::State& state) {
  Bed bed(
      [](storage::StateDb& db) {
        auto& c = db.connection();
        c.exec("BEGIN");
        auto item = c.prepare("INSERT INTO frecency_items VALUES (?1, ?2, ?3, ?4)");
        auto bind = c.prepare("INSERT INTO query_bindings VALUES (?1, ?2, ?3, ?4)");
        for (int i = 0; i < 3000; ++i) {
          const std::string id = "app:item" + std::to_string(i);
          item.bind_all(id, 1.5, 2, std::int64_t{1700000000} + i);
          item.run();
          item.reset();
          for (const std::string& q : {"q" + std::to_string(i % 2000), "w" + std::to_string(i)}) {
            bind.bind_all(q, id, 2, std::int64_t{1700000000} + i);
            bind.run();
            bind.reset();
          }
        }
        c.exec("COMMIT");
      },
      300);
  std::int64_t t = 1800000000;
  int i = 0;
  for (auto _ : state) {
    bed.writer->send(db::RecordSelection{"fi", "app:item" + std::to_string(i++ % 3000), t++});
    bed.writer->wait_idle();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LearningWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClipboardWrites(benchmark::State& state) {
  Bed bed(
      [](storage::StateDb& db) {
        for (int i = 0; i < 300; ++i) add_text(db, "entry " + std::to_string(i) + std::string(200, 'x'), 1700000000 + i);
      },
      300);
  std::int64_t t = 1800000000;
  int i = 0;
  for (auto _ : state) {
    bed.writer->send(db::RecordClipboardText{"copied text " + std::to_string(i++), "org.term", t++, 300});
    bed.writer->wait_idle();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClipboardWrites)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CopyWithLargeHistory(benchmark::State& state) {
  Bed bed(
      [](storage::StateDb& db) {
        std::string body(60 * 1024, 'a');
        for (int i = 0; i < 1000; ++i) {
          // Words, so that the provider has something to index.
          for (std::size_t k = 0; k < body.size(); k += 7) body[k] = ' ';
          body.replace(0, 12, "entry " + std::to_string(100000 + i));
          add_text(db, body, 1700000000 + i);
        }
      },
      1000);
  std::int64_t t = 1800000000;
  int i = 0;
  for (auto _ : state) {
    bed.writer->send(db::RecordClipboardText{"new copy " + std::to_string(i++), "org.term", t++, 1000});
    bed.writer->wait_idle();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CopyWithLargeHistory)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
