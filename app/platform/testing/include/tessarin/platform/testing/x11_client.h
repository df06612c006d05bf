#pragma once
// What X11 tests do as another program on the display: run xdotool and
// friends, and find the key that types a symbol.
#include <xcb/xcb.h>

#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdlib>

namespace tessarin::platform {

// Runs a program to its end (at most 5 s); its standard output, trimmed.
inline QString runProgram(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(5000);
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// xdotool's output; `ok`, when given, says whether it succeeded.
inline QString xdotool(const QStringList& args, bool* ok = nullptr) {
  QProcess p;
  p.start("xdotool", args);
  const bool done = p.waitForFinished(5000);
  if (ok) *ok = done && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The key of the first mapping entry that carries `sym`; 0 when none.
inline xcb_keycode_t keycodeOf(xcb_connection_t* c, xcb_keysym_t sym) {
  const xcb_setup_t* s = xcb_get_setup(c);
  auto* r = xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, s->min_keycode, static_cast<std::uint8_t>(s->max_keycode - s->min_keycode + 1)),
      nullptr);
  if (!r) return 0;
  xcb_keycode_t found = 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
  for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(r); ++i)
    if (syms[i] == sym) {
      found = static_cast<xcb_keycode_t>(s->min_keycode + i / r->keysyms_per_keycode);
      break;
    }
  std::free(r);
  return found;
}

}  // namespace tessarin::platform
