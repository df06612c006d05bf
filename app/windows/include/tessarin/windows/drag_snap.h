#pragma once
// Edge snapping as a pure state machine: from a press of the primary button,
// through finding out whether the drag moves a window (its frame moves while
// its size stays), to the screen-edge zone under the mouse and the snap on
// release. The caller reads the windows it asks for and feeds the answers
// back as events; positions are in bottom-left points (tiling_geometry.h).
//
// A window manager behind a busy server may move the window only after the
// pointer has reached the edge, or even after the release: a drag is only
// written off early when it began in the window's content, and one released
// in a zone while still undecided is judged by where the window ends up.
#include <optional>
#include <string>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/windows/tiling_geometry.h"

namespace tessarin::windows {

inline constexpr double kDragStartTravel = 8;      // the mouse moves this far before a window is looked for
inline constexpr platform::Millis kProbeIntervalMs = 45;
inline constexpr double kWindowMoveThreshold = 4;  // the window moved: a window drag
inline constexpr double kResizeThreshold = 4;      // its size changed: a resize, never snapped
inline constexpr double kContentDragTravel = 42;   // pressed in the content, moved this far, the window did not
// The first movement seen further than this from the press: the press was
// read late (a busy server), its position is not where the button went down.
inline constexpr double kLatePressTravel = 16;
inline constexpr platform::Millis kReleaseSettleMs = 1000;  // a window still unmoved this long after release was not dragged

// The window a drag may be moving, with its frame when read.
struct SnapWindow {
  WindowKey key;
  Frame frame;
  double titleHeight = 0;  // the decoration above the content; 0: none known
  friend bool operator==(const SnapWindow&, const SnapWindow&) = default;
};

struct DragState {
  bool mouseDown = false;
  Point start;
  bool pressRead = false;             // the active window was read as the button went down
  bool dragRead = false;              // ... and again once the mouse had moved
  std::optional<SnapWindow> tracked;  // the frame as tracking began
  bool pressInContent = false;        // the press was inside the tracked window's content
  bool confirmed = false;             // the drag moves the tracked window
  bool rejected = false;              // not a window drag: ignored until the next press
  platform::Millis lastProbe = 0;
  std::optional<std::string> activeCmd;      // the zone the preview shows
  std::optional<std::size_t> activeDisplay;  // the display it is on
  // Released in a zone before the window was seen to move: the window is
  // read again until it has or kReleaseSettleMs have passed.
  bool released = false;
  platform::Millis releasedAt = 0;
  Point end;
  std::string dropCmd;
  std::size_t dropDisplay = 0;
  friend bool operator==(const DragState&, const DragState&) = default;
};

struct DragEvent {
  enum class Kind : std::uint8_t {
    buttonDown,
    drag,         // the mouse moved with the button held
    targetRead,   // answer to readTarget: the active window, or none
    windowRead,   // answer to readWindow or readWindowAfter: the tracked window now, or none
    buttonUp,
    reset,        // screens changed, snapping switched off
  };
  Kind kind = Kind::drag;
  Point mouse;
  platform::Millis now = 0;
  std::optional<SnapWindow> window;  // targetRead, windowRead
};

struct SnapPreviewRequest {
  Frame target;  // where the window would go
  std::string cmdId;
  std::string title;
  std::size_t display = 0;
  friend bool operator==(const SnapPreviewRequest&, const SnapPreviewRequest&) = default;
};

struct SnapRequest {
  WindowKey key;
  std::string cmdId;
  std::size_t display = 0;
  Frame preDragFrame;
  friend bool operator==(const SnapRequest&, const SnapRequest&) = default;
};

// What the caller does after a step; a read is answered with the matching
// event (same mouse and time) before the next pointer event.
struct DragEffects {
  bool readTarget = false;
  bool readWindow = false;
  std::optional<platform::Millis> readWindowAfter;  // read the tracked window once this much later
  std::optional<SnapPreviewRequest> showPreview;  // show, or move, the preview
  bool hidePreview = false;
  std::optional<SnapRequest> snap;  // apply 20 ms later
  friend bool operator==(const DragEffects&, const DragEffects&) = default;
};

struct DragContext {
  std::vector<TilingDisplay> displays;
  double gap = 0;
  bool english = true;
};

DragEffects dragStep(DragState& state, const DragEvent& event, const DragContext& context);

}  // namespace tessarin::windows
