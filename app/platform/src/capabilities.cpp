#include "tessarin/platform/capabilities.h"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <string>

#include "x11_connection.h"
#include "x11_xinput.h"

namespace tessarin::platform {
namespace {

bool hasSelectionOwner(xcb_connection_t* c, const std::string& name) {
  auto cookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(name.size()), name.c_str());
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, cookie, nullptr);
  if (!atom) return false;
  xcb_atom_t a = atom->atom;
  std::free(atom);
  if (a == XCB_ATOM_NONE) return false;
  xcb_get_selection_owner_reply_t* owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, a), nullptr);
  if (!owner) return false;
  bool has = owner->owner != XCB_WINDOW_NONE;
  std::free(owner);
  return has;
}

class X11Capabilities final : public Capabilities {
 public:
  explicit X11Capabilities(const char* displayName) : displayName_(displayName ? displayName : "") {}

  CapabilityReport report() const override {
    CapabilityReport r;
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return r;
    const auto d = x11::requestDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
    xcb_connection_t* c = d->c;
    if (!c || xcb_connection_has_error(c)) return r;
    r.x11Session = true;
    const xcb_query_extension_reply_t* xt = xcb_get_extension_data(c, &xcb_test_id);
    r.xtest = xt && xt->present;
    r.xinput2 = x11::xinput2Opcode(c).has_value();
    r.trayHost = hasSelectionOwner(c, "_NET_SYSTEM_TRAY_S" + std::to_string(d->screen));
    return r;
  }

 private:
  std::string displayName_;  // empty: $DISPLAY
};

}  // namespace

std::unique_ptr<Capabilities> makeX11Capabilities(const char* displayName) {
  return std::make_unique<X11Capabilities>(displayName);
}

}  // namespace tessarin::platform
