#include "tessarin/windows/switcher_keys.h"

#include <array>

#include "tessarin/platform/keys.h"

namespace tessarin {

namespace k = switcher_keys;
namespace carbon = platform::carbon;

std::optional<int> digitKeyIndex(std::uint32_t keyCode) {
  static constexpr std::array<std::uint32_t, 9> kDigits{18, 19, 20, 21, 23, 22, 26, 28, 25};
  for (std::size_t i = 0; i < kDigits.size(); ++i)
    if (kDigits[i] == keyCode) return static_cast<int>(i);
  return std::nullopt;
}

bool carbonModifiersMatch(std::uint32_t eventModifiers, std::uint32_t carbonMask) {
  return (eventModifiers & carbon::kAll) == (carbonMask & carbon::kAll);
}

std::uint32_t triggerModifier(bool useCmdTab) { return useCmdTab ? carbon::kCommand : carbon::kOption; }

std::vector<std::pair<std::uint32_t, std::uint32_t>> switcherTriggerCombos(bool useCmdTab) {
  const std::uint32_t m = triggerModifier(useCmdTab);
  return {{k::kTab, m}, {k::kTab, m | carbon::kShift}, {k::kGrave, m}, {k::kGrave, m | carbon::kShift}};
}

namespace {

SwitcherTapDecision swallowed(SwitcherTapDecision::Consumed consumed) {
  SwitcherTapDecision d;
  d.swallow = true;
  d.consumed = consumed;
  return d;
}

SwitcherTapDecision command(SwitcherCommand c, bool endsSession = false) {
  SwitcherTapDecision d = swallowed(SwitcherTapDecision::Consumed::set);
  d.command = c;
  if (endsSession) d.setActive = false;
  return d;
}

SwitcherTapDecision move(SwitcherMoveDirection dir) {
  SwitcherTapDecision d = command(SwitcherCommand::move);
  d.direction = dir;
  return d;
}

bool isOurHotkey(const SwitcherTapSnapshot& s, const SwitcherKeyEvent& e) {
  if (e.keyCode == s.launcherKeyCode && carbonModifiersMatch(e.modifiers, s.launcherModifiers)) return true;
  if (!s.passthroughHotkeys) return false;
  for (const auto& [code, mods] : *s.passthroughHotkeys)
    if (code == e.keyCode && carbonModifiersMatch(e.modifiers, mods)) return true;
  return false;
}

}  // namespace

SwitcherTapDecision decideSwitcherKey(const SwitcherTapSnapshot& s, const SwitcherKeyEvent& e) {
  SwitcherTapDecision pass;  // let through, nothing changes
  if (!s.enabled) return pass;
  const std::uint32_t trigger = triggerModifier(s.useCmdTab);
  const std::uint32_t disqualifying =
      s.useCmdTab ? (carbon::kControl | carbon::kOption) : (carbon::kControl | carbon::kCommand);
  const bool triggerHeld = (e.modifiers & trigger) != 0;
  const bool shift = (e.modifiers & carbon::kShift) != 0;

  switch (e.type) {
    case SwitcherKeyEvent::Type::flagsChanged:
      if (s.switcherActive && !triggerHeld) {
        pass.setActive = false;
        pass.command = SwitcherCommand::commit;
      }
      return pass;
    case SwitcherKeyEvent::Type::keyUp:
      // Every key-up of a session, and the key-up of a key whose key-down was
      // swallowed, stays with us.
      if (s.switcherActive) return swallowed(SwitcherTapDecision::Consumed::keep);
      if (s.lastConsumedKeyCode && *s.lastConsumedKeyCode == e.keyCode)
        return swallowed(SwitcherTapDecision::Consumed::clear);
      return pass;
    case SwitcherKeyEvent::Type::keyDown:
      break;
  }

  const bool tabOrGrave = e.keyCode == k::kTab || e.keyCode == k::kGrave;
  if (!s.switcherActive) {
    if (!tabOrGrave || !triggerHeld || (e.modifiers & disqualifying) != 0) return pass;
    SwitcherTapDecision d = command(SwitcherCommand::trigger);
    d.setActive = true;
    d.sameAppOnly = e.keyCode == k::kGrave;
    d.reverse = shift;
    return d;
  }

  if (tabOrGrave) return move(shift ? SwitcherMoveDirection::prev : SwitcherMoveDirection::next);
  if (isOurHotkey(s, e)) {
    pass.setActive = false;
    pass.command = SwitcherCommand::cancel;
    pass.hotkeyPassThrough = true;
    return pass;
  }
  switch (e.keyCode) {
    case k::kLeft: return move(SwitcherMoveDirection::left);
    case k::kRight: return move(SwitcherMoveDirection::right);
    case k::kUp: return move(SwitcherMoveDirection::up);
    case k::kDown: return move(SwitcherMoveDirection::down);
    case k::kReturn:
    case k::kKeypadEnter: return command(SwitcherCommand::commit, true);
    case k::kEscape: return command(SwitcherCommand::cancel, true);
    case k::kH: return command(SwitcherCommand::hideSelected);
    case k::kQ: return command(SwitcherCommand::quitSelected);
    case k::kW: return command(SwitcherCommand::closeSelected);
    case k::kM: return command(SwitcherCommand::minimizeSelected);
    case k::kL: return command(SwitcherCommand::cycleLayout);
    default: break;
  }
  if (auto index = digitKeyIndex(e.keyCode)) {
    SwitcherTapDecision d = command(SwitcherCommand::quickSelect, true);
    d.index = *index;
    return d;
  }
  return swallowed(SwitcherTapDecision::Consumed::set);  // any other key: held back, no effect
}

}  // namespace tessarin
