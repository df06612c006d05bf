#include "tessarin/services/snippet_expansion.h"

#include <unistd.h>

#include <QString>
#include <algorithm>

#include "scan_util.h"
#include "tessarin/platform/keys.h"
#include "tessarin/platform/outside_text.h"

namespace tessarin::services {
namespace {

constexpr std::size_t kBufferLimit = 40;
constexpr double kIdleLimitSeconds = 4.0;
constexpr std::uint32_t kMaxCaretSteps = 128;
constexpr std::size_t kSnapshotLimit = 16u << 20;

constexpr std::uint32_t kKeyTab = 48, kKeySpace = 49, kKeyDelete = 51, kKeyV = 9, kKeyLeft = 123,
                        kKeyInsert = 114;

bool isNavigationOrLineKey(std::uint32_t code) {
  switch (code) {
    case 115: case 116: case 117: case 119: case 121:  // Home, Page Up, Forward Delete, End, Page Down
    case 123: case 124: case 125: case 126:            // arrows
    case 36: case 53: case 76:                         // Return, Escape, keypad Enter
      return true;
    default:
      return false;
  }
}

bool isWordCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

// ---- pure parts ----------------------------------------------------------------------

std::int64_t currentProcessId() { return static_cast<std::int64_t>(::getpid()); }

std::string normalizeSnippetKeyword(std::string_view keyword) {
  QString k = QString::fromUtf8(keyword.data(), static_cast<qsizetype>(keyword.size())).trimmed();
  while (k.startsWith(u';')) k.remove(0, 1);
  while (k.endsWith(u';')) k.chop(1);
  return k.toLower().toStdString();
}

SnippetKeywordMap snippetKeywordMap(const std::vector<SnippetRecord>& snippets) {
  SnippetKeywordMap map;
  for (const auto& s : snippets) {
    const std::string key = normalizeSnippetKeyword(s.keyword);
    const auto characters = std::count_if(key.begin(), key.end(), [](char c) { return (c & 0xC0) != 0x80; });
    if (characters < 2 || s.content.empty()) continue;
    map.insert_or_assign(key, s);
  }
  return map;
}

std::optional<TriggerMatch> matchSnippetTrigger(std::string_view buffer, const SnippetKeywordMap& snippets,
                                                bool triggerIsTab) {
  const auto semi = buffer.rfind(';');
  if (semi == std::string_view::npos) return std::nullopt;
  if (semi > 0 && isWordCharacter(buffer[semi - 1])) return std::nullopt;
  const std::string_view keyword = buffer.substr(semi + 1);
  if (keyword.size() < 2) return std::nullopt;
  const auto it = snippets.find(lowerAscii(keyword));
  if (it == snippets.end()) return std::nullopt;
  return TriggerMatch{it->second, keyword.size() + 1 + (triggerIsTab ? 0 : 1)};
}

std::optional<TriggerMatch> SnippetKeyTracker::onKey(const platform::ObservedKey& key, double now,
                                                     const SnippetKeywordMap& snippets) {
  if (key.modifiers & (platform::carbon::kControl | platform::carbon::kOption | platform::carbon::kCommand)) {
    buffer_.clear();
    return std::nullopt;
  }
  if (isNavigationOrLineKey(key.keyCode)) {
    buffer_.clear();
    return std::nullopt;
  }
  if (key.keyCode == kKeySpace || key.keyCode == kKeyTab) {
    const bool tab = key.keyCode == kKeyTab;
    std::optional<TriggerMatch> match;
    // A Tab can only trigger when it was taken from the application.
    if ((!tab || key.viaTabGrab) && now - lastKeystrokeAt_ <= kIdleLimitSeconds)
      match = matchSnippetTrigger(buffer_, snippets, tab);
    buffer_.clear();
    lastKeystrokeAt_ = now;
    return match;
  }
  if (key.keyCode == kKeyDelete) {
    if (!buffer_.empty()) buffer_.pop_back();
    lastKeystrokeAt_ = now;
    return std::nullopt;
  }
  if (key.text.size() != 1 || (key.text[0] >= 0xD800 && key.text[0] <= 0xDFFF)) return std::nullopt;
  const char16_t c = key.text[0];
  const bool lineBreak = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
  if (c > 0x7E || c < 0x21 || lineBreak) {
    // Non-ASCII, white space and line breaks end the word.
    buffer_.clear();
    return std::nullopt;
  }
  if (now - lastKeystrokeAt_ > kIdleLimitSeconds) buffer_.clear();
  buffer_ += static_cast<char>(c);
  if (buffer_.size() > kBufferLimit) buffer_.erase(0, buffer_.size() - kBufferLimit);
  lastKeystrokeAt_ = now;
  return std::nullopt;
}

bool SnippetKeyTracker::tabWouldExpand(double now, const SnippetKeywordMap& snippets) const {
  return now - lastKeystrokeAt_ <= kIdleLimitSeconds && matchSnippetTrigger(buffer_, snippets, true).has_value();
}

// ---- the expander ----------------------------------------------------------------------

struct DesktopSnippetExpander::Expansion {
  explicit Expansion(TriggerMatch m) : match(std::move(m)) {}
  TriggerMatch match;
  bool terminal = false;
  bool viaSelection = false;                  // pasted from the mouse selection
  std::optional<std::string> selectionBefore;  // put back afterwards
  platform::Clipboard::Snapshot snapshot;
  std::string clipText;  // for the snippet's clipboard placeholder
  bool read = false;     // the clipboard was read (or given up on)
  bool due = false;      // the write's moment has come
  std::uint64_t countAfterWrite = 0;
  std::uint32_t caretSteps = 0;
};

DesktopSnippetExpander::DesktopSnippetExpander(platform::KeyboardObserver& keyboard, platform::SyntheticInput& input,
                                               platform::Clipboard& clipboard, platform::SecureInputMonitor& secure,
                                               platform::ForegroundApps& apps, platform::MainDispatcher& main,
                                               platform::Logger logger, std::function<bool()> english,
                                               std::unique_ptr<platform::SelectionReader> reader)
    : keyboard_(keyboard),
      input_(input),
      clipboard_(clipboard),
      secure_(secure),
      apps_(apps),
      main_(main),
      logger_(std::move(logger)),
      english_(std::move(english)),
      reader_(reader ? std::move(reader) : clipboard.makeReader()) {}

DesktopSnippetExpander::~DesktopSnippetExpander() {
  lifetime_.end();
  timers_.clear();
  tabGrabTimer_.reset();
  stop();
}

void DesktopSnippetExpander::setHandlers(ExpandTemplate expand, std::function<void()> ownWrite,
                                         std::function<void(const std::string&)> toast) {
  expand_ = std::move(expand);
  ownWrite_ = std::move(ownWrite);
  toast_ = std::move(toast);
}

bool DesktopSnippetExpander::configureExpansion(bool enabled, const std::vector<SnippetRecord>& snippets,
                                       const std::vector<std::string>& excludedAppIds) {
  snippets_ = snippetKeywordMap(snippets);
  excluded_.clear();
  for (const auto& id : excludedAppIds) {
    const std::string e = QString::fromStdString(id).trimmed().toLower().toStdString();
    if (!e.empty()) excluded_.insert(e);
  }
  // Never in our own windows.
  excluded_.insert("com.tessarin.app");
  excluded_.insert("com.kelvane.app");
  enabled_ = enabled;
  refreshFrontmost();
  tracker_.clear();
  if (!enabled_ || snippets_.empty()) {
    stop();
    return true;
  }
  if (!input_.isAvailable()) {
    stop();
    return false;
  }
  if (keyboard_.isRunning()) {
    updateTabGrab();
    return true;
  }
  const bool started = keyboard_.start({[this](const platform::ObservedKey& k) { onKey(k); },
                                        [this] {
                                          tracker_.clear();
                                          updateTabGrab();
                                        },
                                        [this] {
                                          refreshFrontmost();
                                          tracker_.clear();
                                          updateTabGrab();
                                        },
                                        [this] {
                                          asciiInput_ = keyboard_.asciiInputActive();
                                          if (!asciiInput_) tracker_.clear();
                                          updateTabGrab();
                                        }});
  if (!started) {
    logger_.error("SnippetAutoExpander failed to observe the keyboard (XInput2 and XTest required)");
    stop();
    return false;
  }
  asciiInput_ = keyboard_.asciiInputActive();
  logger_.info("SnippetAutoExpander installed cleanly");
  return true;
}

void DesktopSnippetExpander::stop() {
  tabGrabTimer_.reset();
  if (keyboard_.isRunning()) keyboard_.stop();
  tracker_.clear();
}

void DesktopSnippetExpander::refreshFrontmost() {
  const auto app = apps_.activeApplication();
  const std::string id = app ? QString::fromStdString(app->appId).toLower().toStdString() : std::string();
  // Our own windows by process: run from a build, or with the entry's
  // window class unknown, they name no desktop entry.
  const bool ours = app && ownPid_ > 0 && app->pid == ownPid_;
  frontmostExcluded_ = ours || (!id.empty() && excluded_.count(id) > 0);
}

double DesktopSnippetExpander::nowSeconds() const { return static_cast<double>(main_.clock().nowMs()) / 1000.0; }

void DesktopSnippetExpander::onKey(const platform::ObservedKey& key) {
  const auto giveTabBack = [&] {
    // A Tab the grab took but that expands nothing goes on to the application.
    if (key.viaTabGrab) input_.postKeystroke(kKeyTab, key.modifiers & platform::carbon::kShift);
  };
  if (secure_.passwordFieldFocused()) {
    tracker_.clear();
    giveTabBack();
    updateTabGrab();
    return;
  }
  if (!enabled_ || frontmostExcluded_ || synthesizing_ || snippets_.empty()) {
    giveTabBack();
    return;
  }
  if (!asciiInput_) {
    tracker_.clear();
    giveTabBack();
    updateTabGrab();
    return;
  }
  auto match = tracker_.onKey(key, nowSeconds(), snippets_);
  if (match) {
    begin(std::move(*match), key.keyCode == kKeyTab);
  } else {
    giveTabBack();
  }
  updateTabGrab();
}

void DesktopSnippetExpander::updateTabGrab() {
  const bool want = keyboard_.isRunning() && enabled_ && !frontmostExcluded_ && !synthesizing_ && asciiInput_ &&
                    tracker_.tabWouldExpand(nowSeconds(), snippets_);
  if (!want) {
    tabGrabTimer_.reset();
    keyboard_.disarmTabGrab();
    return;
  }
  if (!keyboard_.armTabGrab()) return;
  // Dropped when typing pauses past the limit.
  const auto left = static_cast<platform::Millis>((tracker_.lastKeystrokeAt() + kIdleLimitSeconds - nowSeconds()) *
                                                  1000.0) + 1;
  tabGrabTimer_ = main_.createTimer();
  tabGrabTimer_->start(std::max<platform::Millis>(left, 0), false, [this] { keyboard_.disarmTabGrab(); });
}

void DesktopSnippetExpander::after(platform::Millis ms, std::function<void()> fn) {
  std::erase_if(timers_, [](const std::unique_ptr<platform::Timer>& t) { return !t->isActive(); });
  timers_.push_back(main_.createTimer());
  timers_.back()->start(ms, false, std::move(fn));
}

void DesktopSnippetExpander::begin(TriggerMatch match, bool tab) {
  (void)tab;
  ++stats_.triggers;
  synthesizing_ = true;
  auto x = std::make_shared<Expansion>(std::move(match));
  const auto app = apps_.activeApplication();
  x->terminal = app && app->isTerminal();
  // Written once both the moment has come and the clipboard was read.
  const auto writeWhenReady = [this](const std::shared_ptr<Expansion>& e) {
    if (e->due && e->read) write(e);
  };
  if (!reader_->mayWait()) {
    readClipboard(*x);
  } else {
    auto done = lifetime_.onMain(main_, [x, writeWhenReady] {
      x->read = true;
      writeWhenReady(x);
    });
    reads_.run([this, x, done] {
      readClipboard(*x);
      done();
    });
  }
  after(16, [x, writeWhenReady] {
    x->due = true;
    writeWhenReady(x);
  });
}

void DesktopSnippetExpander::readClipboard(Expansion& x) {
  // Each look waits at most the reader's bound; an owner that does not
  // answer leaves the placeholder empty and nothing to put back.
  std::unique_ptr<platform::SelectionRead> read = reader_->begin(false);
  platform::SelectionRead::Data text = read->text(kSnapshotLimit);
  if (text.status == platform::SelectionRead::Status::Ok && !text.cut) x.clipText = platform::validUtf8(text.bytes);
  if (text.status != platform::SelectionRead::Status::TimedOut) x.snapshot = read->snapshot(kSnapshotLimit);
  if (x.terminal) {
    platform::SelectionRead::Data selected = reader_->begin(true)->text(kSnapshotLimit);
    if (selected.status == platform::SelectionRead::Status::Ok && !selected.cut)
      x.selectionBefore = std::move(selected.bytes);
  }
  if (!reader_->mayWait()) x.read = true;
}

void DesktopSnippetExpander::write(const std::shared_ptr<Expansion>& x) {
  // Private typing (a locked screen, a password prompt, another program
  // holding the keyboard) or an input method that took over: nothing is typed.
  if (secure_.isSecureInputActive() || !keyboard_.asciiInputActive()) {
    ++stats_.skippedSecure;
    synthesizing_ = false;
    updateTabGrab();
    return;
  }
  ExpandedSnippet expanded(x->match.snippet.content, 0);
  try {
    if (expand_) expanded = expand_(x->match.snippet.content, x->clipText);
  } catch (const FfiEngineError& refused) {
    // Too large to expand: the typed keyword stays as it is, and we say why.
    synthesizing_ = false;
    updateTabGrab();
    if (toast_) toast_(refused.msg());
    return;
  } catch (const std::exception&) {
    synthesizing_ = false;
    updateTabGrab();
    return;
  }
  for (std::size_t i = 0; i < x->match.deleteCount; ++i) input_.postKeystroke(kKeyDelete, 0);
  x->countAfterWrite = clipboard_.setTransientText(expanded.text);
  x->caretSteps = std::min(expanded.cursorBackSteps, kMaxCaretSteps);
  if (ownWrite_) ownWrite_();
  if (x->terminal) {
    // Terminals differ in what pastes the clipboard (xterm has no key for
    // it), but all of them paste the mouse selection with Shift+Insert.
    // (The selection before was read with the clipboard.)
    x->viaSelection = clipboard_.setSelectionText(expanded.text);
  }
  after(24, [this, x] { finish(x); });
  after(140, [this] {
    synthesizing_ = false;
    updateTabGrab();
  });
}

void DesktopSnippetExpander::finish(const std::shared_ptr<Expansion>& x) {
  // Typing became private after the write: the expansion stays on the
  // clipboard and nothing more happens.
  if (secure_.isSecureInputActive()) {
    ++stats_.skippedSecure;
    return;
  }
  if (x->viaSelection)
    input_.postKeystroke(kKeyInsert, platform::carbon::kShift);
  else  // in a terminal Ctrl+V means something else
    input_.postKeystroke(kKeyV, platform::carbon::kControl | (x->terminal ? platform::carbon::kShift : 0));
  ++stats_.expansions;
  if (x->caretSteps > 0)
    after(36, [this, x] {
      if (secure_.isSecureInputActive()) return;
      for (std::uint32_t i = 0; i < x->caretSteps; ++i) input_.postKeystroke(kKeyLeft, 0);
    });
  after(200, [this, x] { restore(x); });
  if (toast_)
    toast_((english() ? "Expanded ;" : "已展开片段 ;") + x->match.snippet.keyword);
}

void DesktopSnippetExpander::restore(const std::shared_ptr<Expansion>& x) {
  // Only while our writes still stand: a newer copy or selection by anyone
  // is kept.
  if (x->viaSelection && clipboard_.ownsSelection()) clipboard_.setSelectionText(x->selectionBefore);
  if (x->snapshot.items.empty() || clipboard_.changeCount() != x->countAfterWrite || !clipboard_.ownsClipboard())
    return;
  clipboard_.restore(x->snapshot);
  if (ownWrite_) ownWrite_();
}

}  // namespace tessarin::services
