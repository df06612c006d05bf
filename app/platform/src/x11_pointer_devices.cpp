// Pointing devices and their scrolling properties through XInput2, on a
// connection of its own; devices coming and going are watched on the main
// thread.
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <cstring>

#include "tessarin/platform/pointer_devices.h"
#include "x11_connection.h"
#include "x11_xinput.h"

namespace tessarin::platform {
namespace {

class X11PointerDevices final : public PointerDevices {
 public:
  explicit X11PointerDevices(const char* displayName) {
    // A connection of its own: the device hierarchy mask is selected and
    // dropped per connection.
    const x11::Display display = x11::openDisplay(displayName);
    c_ = display.c;
    root_ = display.root;
    if (!c_) return;
    const auto xi = x11::xinput2Opcode(c_);
    if (!xi) return;
    xiOpcode_ = *xi;
    natural_ = x11::internAtom(c_, "libinput Natural Scrolling Enabled");
    distance_ = x11::internAtom(c_, "Evdev Scrolling Distance");
    tapping_ = x11::internAtom(c_, "libinput Tapping Enabled");
    synaptics_ = x11::internAtom(c_, "Synaptics Off");
    ok_ = true;
  }

  ~X11PointerDevices() override {
    notifier_.reset();
    if (c_) xcb_disconnect(c_);
  }

  bool isAvailable() const override { return ok_; }

  std::vector<PointerDevice> devices() override {
    std::vector<PointerDevice> out;
    if (!ok_ || xcb_connection_has_error(c_)) return out;
    auto* r = xcb_input_xi_query_device_reply(c_, xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL), nullptr);
    if (!r) return out;
    for (auto it = xcb_input_xi_query_device_infos_iterator(r); it.rem; xcb_input_xi_device_info_next(&it)) {
      const xcb_input_xi_device_info_t* info = it.data;
      if (info->type != XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER || !info->enabled) continue;
      PointerDevice d;
      d.id = info->deviceid;
      d.name.assign(xcb_input_xi_device_info_name(info),
                    static_cast<std::size_t>(xcb_input_xi_device_info_name_length(info)));
      if (d.name.find("XTEST") != std::string::npos) continue;
      readProperties(d);
      out.push_back(std::move(d));
    }
    std::free(r);
    scheduleQueuedDrain();
    return out;
  }

  bool setNaturalScrolling(int id, bool on) override {
    const std::uint8_t value = on ? 1 : 0;
    return change(id, natural_, 8, 1, &value);
  }

  bool setScrollDistance(int id, const ScrollDistance& v) override {
    return change(id, distance_, 32, 3, v.data());
  }

  void setOnDevicesChanged(std::function<void()> fn) override {
    onChanged_ = std::move(fn);
    if (!ok_) return;
    const bool want = static_cast<bool>(onChanged_);
    if (want == watching_) return;
    watching_ = want;
    struct {
      xcb_input_event_mask_t head;
      std::uint32_t mask;
    } m{{XCB_INPUT_DEVICE_ALL, 1}, want ? std::uint32_t(XCB_INPUT_XI_EVENT_MASK_HIERARCHY) : 0u};
    xcb_input_xi_select_events(c_, root_, 1, &m.head);
    xcb_flush(c_);
    if (want && !notifier_) {
      notifier_ = std::make_unique<QSocketNotifier>(xcb_get_file_descriptor(c_), QSocketNotifier::Read);
      QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { drain(false); });
    }
  }

 private:
  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::vector<std::int32_t> values;
  };

  std::optional<Property> read(int id, xcb_atom_t atom) {
    if (atom == XCB_ATOM_NONE) return std::nullopt;
    auto* r = xcb_input_xi_get_property_reply(
        c_, xcb_input_xi_get_property(c_, static_cast<xcb_input_device_id_t>(id), 0, atom, XCB_ATOM_ANY, 0, 16),
        nullptr);
    if (!r) return std::nullopt;
    std::optional<Property> p;
    if (r->type != XCB_ATOM_NONE && r->num_items > 0) {
      p = Property{r->type, r->format, {}};
      const void* items = xcb_input_xi_get_property_items(r);
      for (std::uint32_t i = 0; i < r->num_items; ++i) {
        if (r->format == 8) p->values.push_back(static_cast<const std::int8_t*>(items)[i]);
        else if (r->format == 16) p->values.push_back(static_cast<const std::int16_t*>(items)[i]);
        else p->values.push_back(static_cast<const std::int32_t*>(items)[i]);
      }
    }
    std::free(r);
    return p;
  }

  void readProperties(PointerDevice& d) {
    auto* list = xcb_input_xi_list_properties_reply(
        c_, xcb_input_xi_list_properties(c_, static_cast<xcb_input_device_id_t>(d.id)), nullptr);
    if (!list) return;
    const xcb_atom_t* atoms = xcb_input_xi_list_properties_properties(list);
    const int n = xcb_input_xi_list_properties_properties_length(list);
    bool hasNatural = false, hasDistance = false;
    for (int i = 0; i < n; ++i) {
      if (atoms[i] == XCB_ATOM_NONE) continue;
      if (atoms[i] == natural_) hasNatural = true;
      if (atoms[i] == distance_) hasDistance = true;
      if (atoms[i] == tapping_ || atoms[i] == synaptics_) d.touchpad = true;
    }
    std::free(list);
    if (hasNatural)
      if (auto p = read(d.id, natural_); p && p->format == 8 && !p->values.empty()) d.naturalScrolling = p->values[0] != 0;
    if (hasDistance)
      if (auto p = read(d.id, distance_); p && p->format == 32 && p->values.size() >= 3)
        d.scrollDistance = ScrollDistance{p->values[0], p->values[1], p->values[2]};
  }

  bool change(int id, xcb_atom_t atom, std::uint8_t format, std::uint32_t count, const void* data) {
    if (!ok_ || atom == XCB_ATOM_NONE || xcb_connection_has_error(c_)) return false;
    // Keep the type the driver gave the property.
    const auto existing = read(id, atom);
    if (!existing || existing->format != format || existing->values.size() != count) return false;
    const auto cookie = xcb_input_xi_change_property_checked(c_, static_cast<xcb_input_device_id_t>(id),
                                                             XCB_PROP_MODE_REPLACE, format, atom, existing->type,
                                                             count, data);
    xcb_generic_error_t* e = xcb_request_check(c_, cookie);
    std::free(e);
    scheduleQueuedDrain();
    return e == nullptr;
  }

  void scheduleQueuedDrain() {
    if (notifier_) QTimer::singleShot(0, notifier_.get(), [this] { drain(true); });
  }

  void drain(bool queuedOnly) {
    if (!c_ || xcb_connection_has_error(c_)) {
      if (notifier_) notifier_->setEnabled(false);
      return;
    }
    bool changed = false;
    for (;;) {
      xcb_generic_event_t* e = queuedOnly ? xcb_poll_for_queued_event(c_) : xcb_poll_for_event(c_);
      if (!e) break;
      if ((e->response_type & 0x7f) == XCB_GE_GENERIC) {
        auto* ge = reinterpret_cast<xcb_ge_generic_event_t*>(e);
        if (ge->extension == xiOpcode_ && ge->event_type == XCB_INPUT_HIERARCHY) {
          auto* h = reinterpret_cast<xcb_input_hierarchy_event_t*>(e);
          if (h->flags & (XCB_INPUT_HIERARCHY_MASK_SLAVE_ADDED | XCB_INPUT_HIERARCHY_MASK_SLAVE_REMOVED |
                          XCB_INPUT_HIERARCHY_MASK_DEVICE_ENABLED | XCB_INPUT_HIERARCHY_MASK_DEVICE_DISABLED))
            changed = true;
        }
      }
      std::free(e);
    }
    if (changed && onChanged_) onChanged_();
  }

  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  bool ok_ = false;
  bool watching_ = false;
  std::uint8_t xiOpcode_ = 0;
  xcb_atom_t natural_ = XCB_ATOM_NONE, distance_ = XCB_ATOM_NONE, tapping_ = XCB_ATOM_NONE,
             synaptics_ = XCB_ATOM_NONE;
  std::function<void()> onChanged_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

class UnavailablePointerDevices final : public PointerDevices {
 public:
  bool isAvailable() const override { return false; }
  std::vector<PointerDevice> devices() override { return {}; }
  bool setNaturalScrolling(int, bool) override { return false; }
  bool setScrollDistance(int, const ScrollDistance&) override { return false; }
  void setOnDevicesChanged(std::function<void()>) override {}
};

}  // namespace

std::unique_ptr<PointerDevices> makeX11PointerDevices(const char* displayName) {
  auto d = std::make_unique<X11PointerDevices>(displayName);
  if (!d->isAvailable()) return makeUnavailablePointerDevices();
  return d;
}

std::unique_ptr<PointerDevices> makeUnavailablePointerDevices() { return std::make_unique<UnavailablePointerDevices>(); }

}  // namespace tessarin::platform
