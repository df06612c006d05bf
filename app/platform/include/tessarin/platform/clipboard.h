#pragma once
// The clipboard with a change count and marker types. Password managers and
// similar programs mark what must not be kept; our own writes carry a private
// type so that the clipboard history can leave them out.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tessarin/platform/dispatch.h"

namespace tessarin::platform {

namespace clipboard_types {
inline constexpr const char* kOwnWrite = "application/x-tessarin-own-write";
inline constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";
inline constexpr const char* kConcealed = "org.nspasteboard.ConcealedType";
inline constexpr const char* kTransient = "org.nspasteboard.TransientType";
}  // namespace clipboard_types

// Types with their bytes, as taken from the clipboard to be put back later.
struct ClipboardSnapshot {
  std::vector<std::pair<std::string, std::string>> items;
};

// One look at a selection's contents (CLIPBOARD, or PRIMARY for terminals),
// made on a worker thread: every answer another program owes is waited for
// only until the look's deadline, so a program that never answers costs one
// bounded wait and never the main thread.
class SelectionRead {
 public:
  virtual ~SelectionRead() = default;
  // The types the owner offers (X target names); none when there is no owner
  // or it did not answer in time.
  virtual std::optional<std::vector<std::string>> types() = 0;
  enum class Status { Ok, Missing, TooLarge, TimedOut };
  struct Data {
    Status status = Status::Missing;
    std::string bytes;
    bool cut = false;  // only the first `limit` bytes were read
  };
  // The bytes of one type, read no further than `limit`: a longer value is
  // cut there when `cutAtLimit`, else it is TooLarge and nothing is kept.
  virtual Data data(const std::string& type, std::size_t limit, bool cutAtLimit) = 0;
  // The text (UTF-8), from the best text type offered; cut like data().
  virtual Data text(std::size_t limit) = 0;
  // The contents for putting back later (see Clipboard::snapshot); empty
  // when the owner did not answer in time.
  virtual ClipboardSnapshot snapshot(std::size_t maxBytes) = 0;
};

// Makes selection reads; one reader serves one worker thread at a time.
class SelectionReader {
 public:
  virtual ~SelectionReader() = default;
  // Starts a look at CLIPBOARD (or PRIMARY) whose waits all end by one
  // deadline. Call on the worker that will use the read.
  virtual std::unique_ptr<SelectionRead> begin(bool primary) = 0;
  // False when reads never wait on another program (contents held in this
  // process): such reads may run where they are needed.
  virtual bool mayWait() const { return true; }
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual bool isAvailable() const = 0;
  // Grows by one with every change of the clipboard's contents, ours included.
  virtual std::uint64_t changeCount() const = 0;
  virtual std::optional<std::string> text() const = 0;
  virtual std::vector<std::string> types() const = 0;
  // Writes text tagged as our own write; returns the change count after it.
  virtual std::uint64_t setText(const std::string& text) = 0;
  // Writes a picture file's bytes as image/png (and the decoded picture for
  // programs that want another format), tagged as our own write.
  virtual std::uint64_t setImage(const std::string& pngBytes) {
    (void)pngBytes;
    return changeCount();
  }

  // The bytes of one type of the contents; none when it is not offered.
  virtual std::optional<std::string> data(const std::string& mimeType) const {
    (void)mimeType;
    return std::nullopt;
  }
  // True while this process owns the clipboard (its last write stands).
  virtual bool ownsClipboard() const { return false; }
  // Writes text tagged as our own write and as transient, so that clipboard
  // tools (ours included) keep it out of their histories.
  virtual std::uint64_t setTransientText(const std::string& text) { return setText(text); }
  // Every type of the contents with its bytes, for putting them back later;
  // types are taken in order while their bytes fit in `maxBytes` together.
  using Snapshot = ClipboardSnapshot;
  virtual Snapshot snapshot(std::size_t maxBytes) const {
    (void)maxBytes;
    return {};
  }
  // Writes a snapshot back, tagged as our own write.
  virtual std::uint64_t restore(const Snapshot& s) {
    (void)s;
    return changeCount();
  }

  // The mouse selection (PRIMARY): what terminals paste with Shift+Insert.
  // Never read for the clipboard history.
  virtual std::optional<std::string> selectionText() const { return std::nullopt; }
  // Sets the selection to text, or gives it up (none); false when there is
  // no selection to write.
  virtual bool setSelectionText(const std::optional<std::string>& text) {
    (void)text;
    return false;
  }
  // True while this process owns the selection (its last write stands).
  virtual bool ownsSelection() const { return false; }

  // A reader for worker threads. This default reads through the calls above
  // (for clipboards that never wait on another program).
  virtual std::unique_ptr<SelectionReader> makeReader();
};

// Reads a selection's text for the main thread: the read runs on a worker
// of its own through a SelectionReader, so an owner that never answers
// costs at most the reader's bound and never the main thread, and the
// outcome comes back on the main thread while the fetcher lives. Text this
// process owns, and reads that never wait, are answered at once.
class SelectionTextFetcher {
 public:
  using Done = std::function<void(SelectionRead::Data)>;
  // Reads through `reader`, else the clipboard's own.
  SelectionTextFetcher(Clipboard& clipboard, MainDispatcher& main, std::unique_ptr<SelectionReader> reader = {});
  ~SelectionTextFetcher();  // waits for a read under way (at most its bound)
  SelectionTextFetcher(const SelectionTextFetcher&) = delete;
  SelectionTextFetcher& operator=(const SelectionTextFetcher&) = delete;

  // The text of CLIPBOARD (or PRIMARY), cut at `limit` bytes. `done` runs on
  // the main thread: later, or before this returns when no wait is needed.
  void fetch(bool primary, std::size_t limit, Done done);
  // Reads sent to the worker whose outcome has not come back yet.
  int pending() const { return pending_; }

 private:
  Clipboard& clipboard_;
  MainDispatcher& main_;
  std::unique_ptr<SelectionReader> reader_;  // used on the worker only
  int pending_ = 0;
  WorkQueue queue_{"com.tessarin.selection-read"};
  Lifetime lifetime_;
};

// How long one selection read may wait on the owner in all.
inline constexpr std::int64_t kSelectionReadBoundMs = 1000;

std::unique_ptr<Clipboard> makeUnavailableClipboard();
// A reader whose every read finds no owner.
std::unique_ptr<SelectionReader> makeUnavailableSelectionReader();
// The desktop's clipboard through QClipboard (needs a QGuiApplication); the
// change count grows with every change Qt reports. Its reader opens
// `displayName` ($DISPLAY when null) with a connection of its own.
// `nowMs` and `boundMs` set the reader's clock and bound (tests).
std::unique_ptr<Clipboard> makeQtClipboard(const char* displayName = nullptr,
                                           std::function<std::int64_t()> nowMs = {},
                                           std::int64_t boundMs = kSelectionReadBoundMs);
// Reads selections over an own connection to `displayName`; every read ends
// `boundMs` after it began on `nowMs` (monotonic milliseconds, any thread).
std::unique_ptr<SelectionReader> makeX11SelectionReader(const char* displayName,
                                                        std::function<std::int64_t()> nowMs = {},
                                                        std::int64_t boundMs = kSelectionReadBoundMs);


}  // namespace tessarin::platform
