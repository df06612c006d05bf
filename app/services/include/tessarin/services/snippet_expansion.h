#pragma once
// Snippet expansion in any application: a semicolon, a snippet's keyword and
// Space (or Tab) is replaced by the snippet's text. Typing is watched, never
// intercepted; the only key ever taken from an application is a Tab pressed
// while the typed text ends in a keyword. The replacement is typed with
// synthetic Backspace presses and a paste; the user's clipboard is put back
// afterwards while we still own the clipboard.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/clipboard.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/foreground_apps.h"
#include "tessarin/platform/input.h"
#include "tessarin/platform/keyboard_observer.h"
#include "tessarin/platform/logging.h"
#include "tessarin/platform/secure_input.h"
#include "tessarin/services/snippet_expander.h"
#include "tessarin/values.h"

namespace tessarin::services {

using SnippetKeywordMap = std::map<std::string, SnippetRecord>;

// Trimmed of white space and line breaks, of ";" at both ends, lower-cased.
std::string normalizeSnippetKeyword(std::string_view keyword);
// Snippets by normalised keyword (at least 2 characters, content not empty;
// the later of two with one keyword wins).
SnippetKeywordMap snippetKeywordMap(const std::vector<SnippetRecord>& snippets);

struct TriggerMatch {
  SnippetRecord snippet;
  std::size_t deleteCount;  // keyword + ";" (+ the typed Space)
};
// The keyword after the buffer's last ";" when it names a snippet and the
// ";" does not follow a letter, digit or "_".
std::optional<TriggerMatch> matchSnippetTrigger(std::string_view buffer, const SnippetKeywordMap& snippets,
                                                bool triggerIsTab);

// The typed-text buffer: the last 40 ASCII characters typed, restarted after
// 4 s without typing; what each key does to it. Times in seconds.
class SnippetKeyTracker {
 public:
  // A trigger key (Space, or a grabbed Tab) matched: the buffer is emptied.
  std::optional<TriggerMatch> onKey(const platform::ObservedKey& key, double now, const SnippetKeywordMap& snippets);
  // Whether a Tab pressed at `now` would expand.
  bool tabWouldExpand(double now, const SnippetKeywordMap& snippets) const;
  void clear() { buffer_.clear(); }
  const std::string& buffer() const { return buffer_; }
  double lastKeystrokeAt() const { return lastKeystrokeAt_; }

 private:
  std::string buffer_;
  double lastKeystrokeAt_ = 0;
};

// This process's id.
std::int64_t currentProcessId();

class DesktopSnippetExpander final : public SnippetAutoExpander {
 public:
  DesktopSnippetExpander(platform::KeyboardObserver& keyboard, platform::SyntheticInput& input,
                         platform::Clipboard& clipboard, platform::SecureInputMonitor& secure,
                         platform::ForegroundApps& apps, platform::MainDispatcher& main, platform::Logger logger,
                         std::function<bool()> english, std::unique_ptr<platform::SelectionReader> reader = {});
  ~DesktopSnippetExpander() override;

  // The process whose windows never expand: ours (0: none).
  void setOwnProcessId(std::int64_t pid) { ownPid_ = pid; }

  // `expand` fills the snippet's placeholders; `ownWrite` runs after each of
  // our clipboard writes; `toast` shows the confirmation. Main thread.
  void setHandlers(ExpandTemplate expand, std::function<void()> ownWrite,
                   std::function<void(const std::string&)> toast) override;
  void configure(bool enabled, const std::vector<SnippetRecord>& snippets,
                 const std::vector<std::string>& excludedAppIds) override {
    configureExpansion(enabled, snippets, excludedAppIds);
  }
  // False only when expansion is wanted but typing cannot be watched or
  // typed into here.
  bool configureExpansion(bool enabled, const std::vector<SnippetRecord>& snippets,
                          const std::vector<std::string>& excludedAppIds);
  void stop() override;
  bool isActive() const override { return keyboard_.isRunning(); }

  struct Stats {
    int triggers = 0;        // keywords matched
    int expansions = 0;      // pasted
    int skippedSecure = 0;   // dropped because typing was private
  };
  const Stats& stats() const { return stats_; }
  bool isSynthesizing() const { return synthesizing_; }

 private:
  struct Expansion;
  void onKey(const platform::ObservedKey& key);
  void refreshFrontmost();
  void updateTabGrab();
  void begin(TriggerMatch match, bool tab);
  void readClipboard(Expansion& x);
  void write(const std::shared_ptr<Expansion>& x);
  void finish(const std::shared_ptr<Expansion>& x);
  void restore(const std::shared_ptr<Expansion>& x);
  void after(platform::Millis ms, std::function<void()> fn);
  double nowSeconds() const;
  bool english() const { return !english_ || english_(); }

  platform::KeyboardObserver& keyboard_;
  platform::SyntheticInput& input_;
  platform::Clipboard& clipboard_;
  platform::SecureInputMonitor& secure_;
  platform::ForegroundApps& apps_;
  platform::MainDispatcher& main_;
  platform::Logger logger_;
  std::function<bool()> english_;
  ExpandTemplate expand_;
  std::function<void()> ownWrite_;
  std::function<void(const std::string&)> toast_;

  bool enabled_ = false;
  SnippetKeywordMap snippets_;
  std::set<std::string> excluded_;
  bool frontmostExcluded_ = false;
  std::int64_t ownPid_ = currentProcessId();
  bool synthesizing_ = false;
  bool asciiInput_ = true;
  SnippetKeyTracker tracker_;
  Stats stats_;
  std::unique_ptr<platform::Timer> tabGrabTimer_;
  std::vector<std::unique_ptr<platform::Timer>> timers_;
  // What is on the clipboard before an expansion is read here: the owner
  // may never answer, so a reader that can wait runs on the worker.
  std::unique_ptr<platform::SelectionReader> reader_;
  platform::WorkQueue reads_{"com.tessarin.snippet-clipboard-read"};
  platform::Lifetime lifetime_;
};

}  // namespace tessarin::services
