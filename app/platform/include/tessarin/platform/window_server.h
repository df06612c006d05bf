#pragma once
// The desktop's windows as the window manager keeps them (EWMH/ICCCM): the
// managed windows with their properties, their stacking order and desktops,
// change events, and the requests a pager may send (activate, close,
// iconify, switch desktop, move and resize, change state).
//
// Coordinates are X's: origin at the top-left of the root window, y down.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::platform {

using WindowId = std::uint32_t;

// _NET_WM_DESKTOP of a window shown on every desktop.
inline constexpr std::uint32_t kAllDesktops = 0xFFFFFFFFu;
// A window without _NET_WM_DESKTOP.
inline constexpr std::uint32_t kUnknownDesktop = 0xFFFFFFFEu;

// _NET_WM_WINDOW_TYPE, the first type the window names that we know; a window
// naming none is normal. `other` covers menus, tooltips, combo and drag icons.
enum class WindowType : std::uint8_t { normal, dialog, dock, desktop, toolbar, menu, utility, splash, notification, other };

// _NET_WM_STATE as bits.
namespace window_state {
inline constexpr std::uint32_t hidden = 1u << 0;  // iconified (minimised)
inline constexpr std::uint32_t fullscreen = 1u << 1;
inline constexpr std::uint32_t skipTaskbar = 1u << 2;
inline constexpr std::uint32_t skipPager = 1u << 3;
inline constexpr std::uint32_t maximizedVert = 1u << 4;
inline constexpr std::uint32_t maximizedHorz = 1u << 5;
inline constexpr std::uint32_t above = 1u << 6;
inline constexpr std::uint32_t below = 1u << 7;
inline constexpr std::uint32_t sticky = 1u << 8;
inline constexpr std::uint32_t shaded = 1u << 9;
inline constexpr std::uint32_t modal = 1u << 10;
inline constexpr std::uint32_t demandsAttention = 1u << 11;
}  // namespace window_state

struct WindowRect {
  std::int32_t x = 0, y = 0;
  std::int32_t width = 0, height = 0;
  bool operator==(const WindowRect&) const = default;
};

// The decoration the window manager draws around a client (_NET_FRAME_EXTENTS).
struct FrameExtents {
  std::int32_t left = 0, right = 0, top = 0, bottom = 0;
  bool operator==(const FrameExtents&) const = default;
};

struct ClientWindow {
  WindowId id = 0;
  // Owning process: _NET_WM_PID, else the X-Resource client pid; 0 when
  // unknown or when WM_CLIENT_MACHINE names another machine.
  std::int32_t pid = 0;
  std::string wmInstance, wmClass;  // WM_CLASS
  std::string title;                // _NET_WM_NAME, else WM_NAME; UTF-8
  WindowType type = WindowType::normal;
  std::uint32_t states = 0;  // window_state bits
  std::uint32_t desktop = kUnknownDesktop;
  bool hasGeometry = false;
  WindowRect client;     // the client area in root coordinates
  FrameExtents extents;  // zero when the manager sets none
  // The outer frame: client area plus decoration.
  WindowRect frame() const {
    return {client.x - extents.left, client.y - extents.top, client.width + extents.left + extents.right,
            client.height + extents.top + extents.bottom};
  }
  bool operator==(const ClientWindow&) const = default;
};

struct DesktopState {
  bool ok = false;                 // false: no window manager answered
  std::vector<WindowId> stacking;  // the managed windows, front-most first
  std::uint32_t currentDesktop = 0;
  std::uint32_t desktopCount = 1;
  WindowId activeWindow = 0;  // 0: none
};

struct ClientWindows {
  DesktopState desktop;
  // The managed windows in stacking order, front-most first; a window that
  // vanished while it was read is left out.
  std::vector<ClientWindow> windows;
};

struct WindowServerEvent {
  enum class Kind : std::uint8_t {
    clientAdded,            // window joined the managed windows (pid set)
    clientRemoved,          // window left them or was destroyed
    activeWindowChanged,    // window (0: none), pid set
    currentDesktopChanged,  // desktop
    titleChanged,           // window, title
    stateChanged,           // window, states
    desktopChanged,         // window, desktop
  };
  Kind kind = Kind::clientAdded;
  WindowId window = 0;
  std::int32_t pid = 0;
  std::uint32_t states = 0;
  std::uint32_t desktop = 0;
  std::string title{};
  bool operator==(const WindowServerEvent&) const = default;
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  virtual bool isAvailable() const = 0;

  // Reading; any thread.
  // Every managed window with its properties, all requests sent before the
  // first reply is read.
  virtual ClientWindows readClientWindows() = 0;
  // One window; none when it is gone.
  virtual std::optional<ClientWindow> readWindow(WindowId window) = 0;
  // Stacking order, desktops and the active window in one round trip.
  virtual DesktopState readDesktopState() = 0;

  // Requests to the window manager, sent as a pager sends them (source 2);
  // `time` is the server time of the user's action behind the request (0:
  // none known). False when nothing could be sent. Any thread.
  // Raises and focuses the window; iconified windows are restored.
  virtual bool activate(WindowId window, std::uint32_t time) = 0;
  virtual bool switchToDesktop(std::uint32_t desktop, std::uint32_t time) = 0;
  virtual bool moveToDesktop(WindowId window, std::uint32_t desktop) = 0;
  // Asks the window to close (the application may ask the user first).
  virtual bool close(WindowId window, std::uint32_t time) = 0;
  // Iconifies (minimises) the window (ICCCM WM_CHANGE_STATE).
  virtual bool iconify(WindowId window) = 0;
  // Adds or removes up to two window_state bits.
  virtual bool changeStates(WindowId window, bool add, std::uint32_t states) = 0;
  // Moves the frame's outer top-left corner to (x, y) (NorthWest gravity) and
  // gives the client area the size width × height.
  virtual bool moveResize(WindowId window, std::int32_t x, std::int32_t y, std::int32_t width,
                          std::int32_t height) = 0;

  // Events, on the main thread; observing starts with the first observer.
  // Returns an id for removeObserver; 0 when observing is unavailable.
  virtual int observe(std::function<void(const WindowServerEvent&)> fn) = 0;
  virtual void removeObserver(int id) = 0;
};

struct X11WindowServerOptions {
  const char* displayName = nullptr;  // nullptr: $DISPLAY
  // Send each window's requests and read their replies before the next
  // window's: one round trip per window. Only for comparing the two.
  bool perWindowRoundTrips = false;
};

// Over two connections of its own: one for reading and requests (any
// thread), one for events watched on the main thread (needs a
// QCoreApplication). Unavailable without a display.
std::unique_ptr<WindowServer> makeX11WindowServer(const X11WindowServerOptions& options = {});
std::unique_ptr<WindowServer> makeUnavailableWindowServer();

// A name in X's compound text as UTF-8: Latin-1 apart from the UTF-8
// segments (ESC % G ... ESC % @) that terminals write; other character set
// designations are dropped and their bytes read as Latin-1.
std::string compoundTextToUtf8(std::string_view text);

}  // namespace tessarin::platform
