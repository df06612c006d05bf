// A process that exits while one of its threads goes on searching, as an
// indexer or a search left running past the release's bound does: the thread
// keeps using the core's process-wide tables (pinyin, case folding, ignore
// names, the clock, the calculator's host) after exit() has run the static
// destructors. Exits 0 when every later round gives the first round's
// answers. A table destroyed under the thread makes the sanitizers abort it;
// without them, freed memory is overwritten, so the thread's answers change
// or it crashes.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../../src/content_search.h"
#include "kv/file_index/clock.h"
#include "kv/file_index/ignore.h"
#include "kv/matcher/matcher.h"
#include "kv/providers/app_provider.h"
#include "kv/providers/calculator.h"

namespace {

std::atomic<std::uint64_t> g_rounds{0};
std::atomic<bool> g_differed{false};

// Every table's answers, in detail; `reached` gets what shows that each
// table was reached at all, whatever the hits' order or number.
std::string one_round(std::string* reached = nullptr) {
  using namespace kv;
  std::string out = matcher::PinyinIndex::build("北京 文件夹").full;
  std::string facts = out;

  providers::AppProvider apps;  // folds accents and reads the empty ranking
  apps.update_apps({AppRecord{"org.sample.Cafe", "/usr/share/applications/cafe.desktop", "Café Élan 咖啡", "", false}});
  providers::CalculatorProvider calc;
  for (const char* q : {"elan", "kafei", "2+3"}) {
    QueryContext ctx;
    ctx.query = q;
    ctx.now_unix_secs = 1'700'000'000;
    std::vector<ScoredHit> hits;
    apps.search(ctx, hits);
    calc.search(ctx, hits);
    out += "|" + std::to_string(hits.size());
    bool app = false, sum = false;
    for (const ScoredHit& h : hits) {
      out += ":" + h.hit.title;
      app |= h.hit.title == "Café Élan 咖啡";
      sum |= h.hit.title.find('5') != std::string::npos;
    }
    facts += std::string("|") + q + (app ? ":app" : "") + (sum ? ":5" : "");
  }

  const file_index::IgnoreRules rules = file_index::IgnoreRules::from_text("", "/nonexistent-home");
  out += rules.should_prune_dir("/t/node_modules", "node_modules") ? "|pruned" : "|kept";
  out += rules.should_skip_file("/t/Thumbs.db", "Thumbs.db") ? "|skipped" : "|listed";
  out += file_index::has_full_disk_access() ? "|fda" : "|no-fda";
  out += file_index::system_clock()->now().count() > 0 ? "|clock" : "|no-clock";
  const std::size_t candidates = providers::content::ContentSearchEnv::standard().rg_candidates.size();
  out += "|" + std::to_string(candidates);
  if (reached != nullptr) *reached = facts + out.substr(out.find("|pruned"), out.rfind('|') - out.find("|pruned")) +
                                     (candidates > 0 ? "|rg" : "|no-rg");
  return out;
}

// Registered before any table of the core exists, so it runs after their
// destructors: the thread's rounds from here on use whatever exit left.
void after_static_destructors() {
  const std::uint64_t from = g_rounds.load();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (g_rounds.load() < from + 3) {
    if (std::chrono::steady_clock::now() > limit) ::_exit(3);  // the thread stopped: it hangs or died
    std::this_thread::yield();
  }
  if (g_differed.load()) ::_exit(1);
}

}  // namespace

int main() {
  // Memory freed from here on is overwritten: a table destroyed by exit
  // gives other answers in a build without the sanitizers too.
  ::mallopt(M_PERTURB, 0x5A);
  if (std::atexit(after_static_destructors) != 0) return 4;
  std::thread([] {
    std::string reached;
    const std::string first = one_round(&reached);
    // The first round is the truth; a helper that no longer reaches the
    // tables it is meant to says so.
    if (reached != "bei jing wen jian jia|elan:app|kafei:app|2+3:5|pruned|skipped|fda|clock|rg") {
      (void)!::write(2, reached.data(), reached.size());
      ::_exit(2);
    }
    for (;;) {
      g_rounds.fetch_add(1);
      if (one_round() != first) g_differed.store(true);
    }
  }).detach();
  while (g_rounds.load() == 0) std::this_thread::yield();
  std::exit(0);
}
