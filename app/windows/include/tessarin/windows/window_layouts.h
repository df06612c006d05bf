#pragma once
// Window layouts: where each application's windows sat, as fractions of the
// visible frame of their display, captured from the desktop and applied
// later by moving the matching windows back. Pure functions first, then the
// capture and apply operations over the tiling desktop.
#include <QRect>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/desktop_geometry.h"
#include "tessarin/values.h"
#include "tessarin/windows/window_tiler.h"

namespace tessarin::windows {

inline constexpr std::size_t kMaxLayoutSlots = 12;
inline constexpr int kMinCapturedWidth = 160;
inline constexpr int kMinCapturedHeight = 120;

// The order windows are captured and matched in: by process, then by window
// (creation) order, so that an application's windows keep their order
// whatever the focus did in between.
void sortForLayouts(std::vector<LayoutWindow>& windows);

// The slots of the standard windows that are neither minimised nor full
// screen, have a desktop-file id and are at least 160 × 120; at most 12.
std::vector<WindowLayoutSlotRecord> captureLayoutSlots(const std::vector<LayoutWindow>& windows,
                                                       const std::vector<platform::Monitor>& monitors);

// A slot's frame within a visible frame: at least 120 × 100, inside it.
Frame slotFrame(const WindowLayoutSlotRecord& slot, const Frame& visibleFrame);

struct LayoutPlacement {
  WindowKey key;
  QRect frame;  // outer frame, X coordinates
  bool restore = false;  // minimised: restore it first
  friend bool operator==(const LayoutPlacement&, const LayoutPlacement&) = default;
};

// Which window each slot moves, and where: the slot's application by
// desktop-file id in any letter case, its standard windows and dialogs (not
// full screen, minimised ones too) taken one after another by slots of the
// same application; a slot without a window left is skipped. A display index
// beyond the monitors means the last one.
std::vector<LayoutPlacement> planLayoutApply(const std::vector<WindowLayoutSlotRecord>& slots,
                                             const std::vector<LayoutWindow>& windows,
                                             const std::vector<platform::Monitor>& monitors);

// "Layout N" for the N-th layout.
std::string defaultLayoutName(std::size_t storedCount, bool english);
// Trimmed; empty becomes "Workspace Layout".
std::string layoutName(const std::string& name, bool english);
// Eight lower-case hexadecimal digits from `uuid` (its first eight
// characters), drawn again while a stored layout has that id.
std::string newLayoutId(const std::vector<WindowLayoutPresetRecord>& stored, const std::function<std::string()>& uuid);

// ---- capture and apply ----------------------------------------------------------

// What the layout operations need besides the desktop.
struct WindowLayoutsDeps {
  TilingDesktop& desktop;
  std::function<bool()> english;
  std::function<std::vector<WindowLayoutPresetRecord>()> storedLayouts{};
  // Appends the layout to the settings and saves them; the error text of a
  // failed save (the layout stays in the running settings).
  std::function<std::optional<std::string>(const WindowLayoutPresetRecord&)> addLayout{};
  std::function<void(const std::string& text)> toast{};
  std::function<std::string()> uuid{};  // empty: QUuid
};

class WindowLayouts {
 public:
  explicit WindowLayouts(WindowLayoutsDeps deps);
  // Captures the windows on screen as a new layout, saves it and says so.
  std::optional<WindowLayoutPresetRecord> captureWindowLayout(const std::optional<std::string>& name);
  // Applies a saved layout by id and says what it did.
  void applyWindowLayout(const std::string& id);
  // The pure capture (no saving, no toast).
  std::optional<WindowLayoutPresetRecord> snapshotWindowLayout(const std::string& name);
  // Places the windows by the slots; the outcome's message names `name`.
  WindowCommandOutcome applyWindowLayoutPreset(const std::string& name,
                                               const std::vector<WindowLayoutSlotRecord>& slots);

 private:
  bool english() const { return deps_.english ? deps_.english() : true; }
  void toast(const std::string& text) {
    if (deps_.toast) deps_.toast(text);
  }
  WindowLayoutsDeps deps_;
};

}  // namespace tessarin::windows
