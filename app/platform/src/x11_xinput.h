#pragma once
// Whether the display speaks XInput 2: its major opcode, for telling its
// events apart. Internal to the X11 backends.
#include <xcb/xinput.h>

#include <cstdint>
#include <cstdlib>
#include <optional>

namespace tessarin::platform::x11 {

// The extension's opcode when the server offers at least version 2.`minor`.
inline std::optional<std::uint8_t> xinput2Opcode(xcb_connection_t* c, int minor = 0) {
  const xcb_query_extension_reply_t* xi = xcb_get_extension_data(c, &xcb_input_id);
  if (!xi || !xi->present) return std::nullopt;
  auto* v = xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr);
  const bool ok = v && (v->major_version > 2 || (v->major_version == 2 && v->minor_version >= minor));
  std::free(v);
  if (!ok) return std::nullopt;
  return xi->major_opcode;
}

}  // namespace tessarin::platform::x11
