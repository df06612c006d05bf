#pragma once
// Clipboard history capture: every new text or image the user copies (the
// CLIPBOARD selection only, never the primary selection) is handed to the
// capture handlers. Items that other programs mark as secret or transient,
// our own writes and copies made in excluded applications are left out;
// images are saved as PNG files (0600 in a 0700 folder) by a worker.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/clipboard.h"
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/foreground_apps.h"
#include "tessarin/platform/logging.h"
#include "tessarin/services/clipboard_monitor.h"

namespace tessarin::services {

// The marker types whose presence keeps a whole change out of the history.
const std::set<std::string>& skippedClipboardTypes();
struct PngSize {
  std::uint32_t width = 0, height = 0;
  friend bool operator==(const PngSize&, const PngSize&) = default;
};
// The size in a PNG's header: the signature, then an IHDR chunk of 13 bytes
// whose CRC holds and whose fields are ones PNG allows. None for anything
// else: such bytes are no picture, whatever type they were offered as.
std::optional<PngSize> decodePngHeader(std::string_view png);
// "W×H" from a PNG's header; "PNG" when the header does not decode.
std::string pngImageMeta(std::string_view png);
// "clip_" + the first 8 bytes of the SHA-256 of the bytes in hex + ".png".
std::string clipboardImageFileName(std::string_view png);
// Removes the temporary files that earlier versions' picture writes, cut
// short by a kill, left in the pictures folder (the monitor does so when it
// starts). Today's writes leave the front end's one pattern, which the
// start-up clean-up (removeInterruptedWrites) removes.
void removeLeftoverImageWrites(const std::string& imagesDir);

// The most of a text that history keeps; a longer one is read only this far.
inline constexpr std::size_t kMaxClipboardText = 65536;
inline constexpr std::size_t kMaxClipboardPng = 10u * 1024 * 1024;
inline constexpr std::size_t kMaxClipboardOtherImage = 20u * 1024 * 1024;

class DesktopClipboardMonitor final : public ClipboardMonitor {
 public:
  // `english` tells the language of the "Unknown App" name. The contents
  // are read on the monitor's worker through `reader` (the clipboard's own
  // when none), never on the main thread.
  DesktopClipboardMonitor(platform::Clipboard& clipboard, platform::ForegroundApps& apps,
                          platform::MainDispatcher& main, platform::Logger logger, std::string imagesDir,
                          std::function<bool()> english, std::unique_ptr<platform::SelectionReader> reader = {});
  ~DesktopClipboardMonitor() override;

  void setCaptureHandlers(TextCaptured text, ImageCaptured image) override;
  // clipboardEnabled and clipboardExcludedApps, through configure().
  void applyPreferences(const UserPreferences& prefs) override;
  // Starts (or keeps) polling when enabled, stops when not; the exclusions
  // (desktop-file ids) are compared without regard to case.
  void configure(bool enabled, const std::vector<std::string>& excludedAppIds);
  // The change count after one of our own writes: that change is not captured.
  void markOwnWrite(std::uint64_t changeCount) override;
  // One look at the clipboard (the timer's work; tests call it): a change
  // is read on the worker; while that read is under way (at most the
  // reader's bound) newer changes wait for the next look.
  void poll();
  bool isPolling() const { return timer_ && timer_->isActive(); }
  // True from a change's look until its read came back to the main thread.
  bool isReading() const { return reading_; }
  std::uint64_t lastChangeCount() const { return lastChangeCount_; }
  // Blocks until every queued read and image is done (tests).
  void waitIdle() { queue_.waitForDone(); }

 private:
  using Report = std::function<void(std::string path, std::string meta, std::string source)>;
  struct Outcome;
  Outcome readChange(const std::string& source, const Report& report);
  void storeImage(std::string png, std::string source, const Report& report);
  void convertAndStore(std::string bytes, std::string source, const Report& report);
  Report reporter();
  std::string sourceName(const std::optional<platform::AppIdentity>& app) const;

  platform::Clipboard& clipboard_;
  platform::ForegroundApps& apps_;
  platform::MainDispatcher& main_;
  platform::Logger logger_;
  const std::string imagesDir_;
  std::function<bool()> english_;
  TextCaptured onText_;
  ImageCaptured onImage_;
  std::set<std::string> excluded_;
  bool enabled_ = true;
  std::uint64_t lastChangeCount_ = 0;
  bool reading_ = false;
  std::unique_ptr<platform::SelectionReader> reader_;  // used on the worker only
  std::unique_ptr<platform::Timer> timer_;
  platform::WorkQueue queue_{"com.tessarin.clipboard-image-io"};
  platform::Lifetime lifetime_;
};

}  // namespace tessarin::services
