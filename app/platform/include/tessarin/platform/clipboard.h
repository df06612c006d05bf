#pragma once
// The clipboard with a change count and marker types. Password managers and
// similar programs mark what must not be kept; our own writes carry a private
// type so that the clipboard history can leave them out.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tessarin::platform {

namespace clipboard_types {
inline constexpr const char* kOwnWrite = "application/x-tessarin-own-write";
inline constexpr const char* kPasswordManagerHint = "x-kde-passwordManagerHint";
inline constexpr const char* kConcealed = "org.nspasteboard.ConcealedType";
inline constexpr const char* kTransient = "org.nspasteboard.TransientType";
}  // namespace clipboard_types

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
  // True when the contents carry a type that asks clipboard tools to keep out.
  bool isMarkedSecret() const;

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
  struct Snapshot {
    std::vector<std::pair<std::string, std::string>> items;
  };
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
};

std::unique_ptr<Clipboard> makeUnavailableClipboard();
// The desktop's clipboard through QClipboard (needs a QGuiApplication); the
// change count grows with every change Qt reports.
std::unique_ptr<Clipboard> makeQtClipboard();


}  // namespace tessarin::platform
