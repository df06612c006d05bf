#pragma once
// A desktop whose key grabs the test drives by hand.
#include <string>
#include <vector>

#include "tessarin/platform/key_grabs.h"

namespace tessarin::platform {

class FakeKeyGrabs final : public KeyGrabs {
 public:
  bool isAvailable() const override { return available; }
  void setHandler(std::function<void(const GrabbedKeyEvent&)> h) override { handler = std::move(h); }
  bool grabCombos(const Combos& combos) override;
  void ungrabCombos() override;
  bool combosGrabbed() const override { return !grabbed.empty(); }
  bool grabKeyboard(std::uint32_t time) override;
  void releaseKeyboard() override;
  bool keyboardGrabbed() const override { return keyboardHeld; }
  std::optional<std::uint32_t> heldModifiers() override { return held; }

  // Delivers an event as the desktop would: a key-down reaches the handler
  // only when its combination is grabbed or the keyboard is held; key-ups
  // and modifier changes only while the keyboard is held. False when it
  // went elsewhere.
  bool send(const GrabbedKeyEvent& e);

  bool available = true;
  Combos taken;                // held by another client
  bool keyboardTaken = false;  // the keyboard is held by another client
  std::optional<std::uint32_t> held = 0;
  Combos grabbed;
  bool keyboardHeld = false;
  std::vector<std::string> log;  // "grab", "ungrab", "grabKeyboard", "releaseKeyboard"
  std::function<void(const GrabbedKeyEvent&)> handler;
};

}  // namespace tessarin::platform
