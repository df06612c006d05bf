#include "tessarin/platform/testing/fake_key_grabs.h"

#include <algorithm>

namespace tessarin::platform {

bool FakeKeyGrabs::grabCombos(const Combos& combos) {
  log.push_back("grab");
  for (const auto& c : combos)
    if (std::find(taken.begin(), taken.end(), c) != taken.end()) {
      grabbed.clear();
      return false;
    }
  grabbed = combos;
  return true;
}

void FakeKeyGrabs::ungrabCombos() {
  if (!grabbed.empty()) log.push_back("ungrab");
  grabbed.clear();
}

bool FakeKeyGrabs::grabKeyboard(std::uint32_t) {
  log.push_back("grabKeyboard");
  if (keyboardTaken) return false;
  keyboardHeld = true;
  return true;
}

void FakeKeyGrabs::releaseKeyboard() {
  if (keyboardHeld) log.push_back("releaseKeyboard");
  keyboardHeld = false;
}

bool FakeKeyGrabs::send(const GrabbedKeyEvent& e) {
  bool ours = keyboardHeld;
  if (!ours && e.type == GrabbedKeyEvent::Type::keyDown)
    ours = std::find(grabbed.begin(), grabbed.end(), std::make_pair(e.keyCode, e.modifiers)) != grabbed.end();
  if (e.type == GrabbedKeyEvent::Type::modifiersChanged) held = e.modifiers;
  if (ours && handler) handler(e);
  return ours;
}

}  // namespace tessarin::platform
