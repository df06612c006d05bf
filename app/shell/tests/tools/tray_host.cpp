// A tiny system-tray host for trying the status item under Xvfb: it owns the
// tray selection of screen 0, shows a bar at the top right of the screen and
// embeds every icon that asks to dock. Runs until it is killed.
//   kv_tray_host [--width N]
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

constexpr int kIcon = 24;
constexpr int kPad = 4;

}  // namespace

int main(int argc, char** argv) {
  int width = 200;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--width") width = std::atoi(argv[i + 1]);
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "kv_tray_host: no X display\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;

  // The bar: override-redirect so that no window manager moves or decorates it.
  const xcb_window_t bar = xcb_generate_id(c);
  const int height = kIcon + 2 * kPad;
  uint32_t values[] = {0x303338, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, bar, screen->root, screen->width_in_pixels - width, 0, width, height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  const char* title = "kv-tray-host";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, bar, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, std::strlen(title), title);
  const uint32_t horizontal = 0;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, bar, atom(c, "_NET_SYSTEM_TRAY_ORIENTATION"), XCB_ATOM_CARDINAL, 32,
                      1, &horizontal);
  xcb_map_window(c, bar);

  const xcb_atom_t selection = atom(c, ("_NET_SYSTEM_TRAY_S" + std::to_string(screenNumber)).c_str());
  const xcb_atom_t opcode = atom(c, "_NET_SYSTEM_TRAY_OPCODE");
  const xcb_atom_t xembed = atom(c, "_XEMBED");
  xcb_set_selection_owner(c, bar, selection, XCB_CURRENT_TIME);
  xcb_client_message_event_t manager{};
  manager.response_type = XCB_CLIENT_MESSAGE;
  manager.format = 32;
  manager.window = screen->root;
  manager.type = atom(c, "MANAGER");
  manager.data.data32[0] = XCB_CURRENT_TIME;
  manager.data.data32[1] = selection;
  manager.data.data32[2] = bar;
  xcb_send_event(c, 0, screen->root, XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&manager));
  xcb_flush(c);
  std::printf("kv_tray_host: ready\n");
  std::fflush(stdout);

  std::vector<xcb_window_t> icons;
  auto layout = [&] {
    int x = width - kPad;
    for (xcb_window_t w : icons) {
      x -= kIcon;
      const uint32_t geo[] = {uint32_t(x), uint32_t(kPad), uint32_t(kIcon), uint32_t(kIcon)};
      xcb_configure_window(c, w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH |
                                     XCB_CONFIG_WINDOW_HEIGHT, geo);
      x -= kPad;
    }
    xcb_flush(c);
  };

  for (;;) {
    xcb_generic_event_t* e = xcb_wait_for_event(c);
    if (!e) break;
    const uint8_t type = e->response_type & 0x7f;
    if (type == XCB_CLIENT_MESSAGE) {
      auto* cm = reinterpret_cast<xcb_client_message_event_t*>(e);
      if (cm->type == opcode && cm->data.data32[1] == 0) {
        const xcb_window_t icon = cm->data.data32[2];
        const uint32_t mask[] = {XCB_EVENT_MASK_STRUCTURE_NOTIFY};
        xcb_change_window_attributes(c, icon, XCB_CW_EVENT_MASK, mask);
        xcb_reparent_window(c, icon, bar, 0, 0);
        icons.push_back(icon);
        layout();
        xcb_map_window(c, icon);
        xcb_client_message_event_t notify{};
        notify.response_type = XCB_CLIENT_MESSAGE;
        notify.format = 32;
        notify.window = icon;
        notify.type = xembed;
        notify.data.data32[0] = XCB_CURRENT_TIME;
        notify.data.data32[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
        notify.data.data32[3] = bar;
        notify.data.data32[4] = 0;  // version
        xcb_send_event(c, 0, icon, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&notify));
        xcb_flush(c);
        std::printf("kv_tray_host: docked 0x%x\n", icon);
        std::fflush(stdout);
      }
    } else if (type == XCB_DESTROY_NOTIFY) {
      auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
      std::erase(icons, d->window);
      layout();
    } else if (type == XCB_SELECTION_CLEAR) {
      std::free(e);
      break;
    }
    std::free(e);
  }
  xcb_disconnect(c);
  return 0;
}
