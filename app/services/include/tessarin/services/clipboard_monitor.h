#pragma once
// Clipboard capture: reports what other programs copy, leaving out what is
// marked secret and what we wrote ourselves. The shell records the reports
// with the engine.
#include <cstdint>
#include <functional>
#include <string>

#include "tessarin/values.h"

namespace tessarin {

class ClipboardMonitor {
 public:
  // (text, the name of the application it came from)
  using TextCaptured = std::function<void(const std::string& text, const std::string& sourceName)>;
  // (image path, image meta text, the name of the application it came from)
  using ImageCaptured =
      std::function<void(const std::string& path, const std::string& meta, const std::string& sourceName)>;
  virtual ~ClipboardMonitor() = default;

  // Where captures go; both run on the main thread.
  virtual void setCaptureHandlers(TextCaptured onText, ImageCaptured onImage) = 0;
  // clipboardEnabled and clipboardExcludedApps.
  virtual void applyPreferences(const UserPreferences& prefs) = 0;
  // Our own write left the clipboard at this change count: it never enters
  // the history.
  virtual void markOwnWrite(std::uint64_t changeCount) = 0;
};

class NullClipboardMonitor final : public ClipboardMonitor {
 public:
  void setCaptureHandlers(TextCaptured, ImageCaptured) override {}
  void applyPreferences(const UserPreferences&) override {}
  void markOwnWrite(std::uint64_t) override {}
};

}  // namespace tessarin
