#include "tessarin/services/hotkey_manager.h"

#include <array>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/input.h"
#include "tessarin/platform/keys.h"

namespace tessarin {

namespace {
constexpr std::array<GlobalHotkeySlot, 6> kSlots{GlobalHotkeySlot::mainLauncher, GlobalHotkeySlot::clipboard,
                                                 GlobalHotkeySlot::fileSearch,   GlobalHotkeySlot::windowSearch,
                                                 GlobalHotkeySlot::snippets,     GlobalHotkeySlot::workspaces};
using platform::carbon::kCommand;
using platform::carbon::kControl;
using platform::carbon::kOption;
using platform::carbon::kShift;
}  // namespace

const char* globalHotkeySlotName(GlobalHotkeySlot slot) {
  switch (slot) {
    case GlobalHotkeySlot::mainLauncher: return "mainLauncher";
    case GlobalHotkeySlot::clipboard: return "clipboard";
    case GlobalHotkeySlot::fileSearch: return "fileSearch";
    case GlobalHotkeySlot::windowSearch: return "windowSearch";
    case GlobalHotkeySlot::snippets: return "snippets";
    case GlobalHotkeySlot::workspaces: return "workspaces";
  }
  return "unknown";
}

SearchScope scopeForSlot(GlobalHotkeySlot slot) {
  switch (slot) {
    case GlobalHotkeySlot::mainLauncher: return SearchScope::default_;
    case GlobalHotkeySlot::clipboard: return SearchScope::clipboard;
    case GlobalHotkeySlot::fileSearch: return SearchScope::file;
    case GlobalHotkeySlot::windowSearch: return SearchScope::window;
    case GlobalHotkeySlot::snippets: return SearchScope::snippet;
    case GlobalHotkeySlot::workspaces: return SearchScope::workspace;
  }
  return SearchScope::default_;
}

std::uint32_t hotKeyIdOf(GlobalHotkeySlot slot) { return static_cast<std::uint32_t>(slot) + 1; }

std::optional<GlobalHotkeySlot> globalHotkeySlotFromHotKeyId(std::uint32_t id) {
  if (id < 1 || id > kSlots.size()) return std::nullopt;
  return kSlots[id - 1];
}

const char* globalHotkeySlotLogName(GlobalHotkeySlot slot) {
  switch (slot) {
    case GlobalHotkeySlot::mainLauncher: return "main";
    case GlobalHotkeySlot::clipboard: return "clipboard";
    case GlobalHotkeySlot::fileSearch: return "file";
    case GlobalHotkeySlot::windowSearch: return "window";
    case GlobalHotkeySlot::snippets: return "snippet";
    case GlobalHotkeySlot::workspaces: return "workspace";
  }
  return "unknown";
}

std::optional<GlobalHotkeySlot> scopeSlotForBindingId(std::string_view id) {
  for (auto slot : kSlots)
    if (slot != GlobalHotkeySlot::mainLauncher && id == globalHotkeySlotLogName(slot)) return slot;
  return std::nullopt;
}

// ---- key functions -----------------------------------------------------------

namespace {

struct Named {
  std::uint32_t code;
  const char* name;       // as the stored form's glyph table shows it
  const char* linuxName;  // as Linux desktops spell it
};

constexpr std::array<Named, 86> kNames{{
    {0, "A", "A"},      {1, "S", "S"},      {2, "D", "D"},      {3, "F", "F"},      {4, "H", "H"},
    {5, "G", "G"},      {6, "Z", "Z"},      {7, "X", "X"},      {8, "C", "C"},      {9, "V", "V"},
    {11, "B", "B"},     {12, "Q", "Q"},     {13, "W", "W"},     {14, "E", "E"},     {15, "R", "R"},
    {16, "Y", "Y"},     {17, "T", "T"},     {31, "O", "O"},     {32, "U", "U"},     {34, "I", "I"},
    {35, "P", "P"},     {37, "L", "L"},     {38, "J", "J"},     {40, "K", "K"},     {45, "N", "N"},
    {46, "M", "M"},     {18, "1", "1"},     {19, "2", "2"},     {20, "3", "3"},     {21, "4", "4"},
    {22, "6", "6"},     {23, "5", "5"},     {25, "9", "9"},     {26, "7", "7"},     {28, "8", "8"},
    {29, "0", "0"},     {24, "=", "="},     {27, "-", "-"},     {30, "]", "]"},     {33, "[", "["},
    {39, "'", "'"},     {41, ";", ";"},     {42, "\\", "\\"},   {43, ",", ","},     {44, "/", "/"},
    {47, ".", "."},     {50, "`", "`"},     {36, "\u21A9", "Return"}, {76, "\u21A9", "Enter"},
    {48, "\u21E5", "Tab"}, {49, "Space", "Space"}, {51, "\u232B", "Backspace"}, {53, "\u238B", "Esc"},
    {117, "\u2326", "Delete"}, {115, "\u2196", "Home"}, {119, "\u2198", "End"}, {116, "\u21DE", "Page Up"},
    {121, "\u21DF", "Page Down"}, {123, "\u2190", "Left"}, {124, "\u2192", "Right"}, {125, "\u2193", "Down"},
    {126, "\u2191", "Up"}, {122, "F1", "F1"}, {120, "F2", "F2"}, {99, "F3", "F3"},   {118, "F4", "F4"},
    {96, "F5", "F5"},   {97, "F6", "F6"},   {98, "F7", "F7"},   {100, "F8", "F8"},  {101, "F9", "F9"},
    {109, "F10", "F10"}, {103, "F11", "F11"}, {111, "F12", "F12"},
    // Linux spelling only; the glyph table names these by code.
    {105, nullptr, "F13"}, {107, nullptr, "F14"}, {113, nullptr, "F15"}, {106, nullptr, "F16"},
    {64, nullptr, "F17"}, {79, nullptr, "F18"}, {80, nullptr, "F19"}, {90, nullptr, "F20"},
    {114, nullptr, "Insert"}, {110, nullptr, "Menu"}, {71, nullptr, "Num Lock"},
}};

const Named* findName(std::uint32_t code) {
  for (const auto& n : kNames)
    if (n.code == code) return &n;
  return nullptr;
}

}  // namespace

std::string keyName(std::uint32_t keyCode) {
  const Named* n = findName(keyCode);
  if (n && n->name) return n->name;
  return "Key(" + std::to_string(keyCode) + ")";
}

std::string hotkeyDisplayString(std::uint32_t keyCode, std::uint32_t m) {
  std::string s;
  if (m & kControl) s += "\u2303";
  if (m & kOption) s += "\u2325";
  if (m & kShift) s += "\u21E7";
  if (m & kCommand) s += "\u2318";
  return s + keyName(keyCode);
}

std::string linuxHotkeyDisplayString(std::uint32_t keyCode, std::uint32_t m) {
  std::string s;
  if (m & kControl) s += "Ctrl+";
  if (m & kOption) s += "Alt+";
  if (m & kShift) s += "Shift+";
  if (m & kCommand) s += "Super+";
  const Named* n = findName(keyCode);
  return s + (n ? std::string(n->linuxName) : "Key(" + std::to_string(keyCode) + ")");
}

std::optional<MenuKeyEquivalent> menuKeyEquivalent(std::uint32_t keyCode, std::uint32_t m) {
  // Index = key code 0..53; empty: no key equivalent.
  static const std::array<const char*, 54> kTable{
      "a", "s", "d", "f", "h", "g", "z", "x", "c", "v", "",   "b", "q", "w", "e", "r", "y", "t",
      "1", "2", "3", "4", "6", "5", "",  "9", "7", "",  "8", "0", "",   "o", "u", "",  "i", "p",
      "\r", "l", "j", "",  "k", "",  "",  ",", "/", "n", "m", ".", "\t", " ", "`", "",  "",  "\x1b"};
  if (keyCode >= kTable.size() || kTable[keyCode][0] == '\0') return std::nullopt;
  std::uint64_t mask = 0;
  if (m & kControl) mask |= event_flags::kControl;
  if (m & kOption) mask |= event_flags::kOption;
  if (m & kShift) mask |= event_flags::kShift;
  if (m & kCommand) mask |= event_flags::kCommand;
  return MenuKeyEquivalent{kTable[keyCode], mask};
}

std::uint32_t carbonModifiers(std::uint64_t flags) {
  std::uint32_t m = 0;
  if (flags & event_flags::kCommand) m |= kCommand;
  if (flags & event_flags::kOption) m |= kOption;
  if (flags & event_flags::kControl) m |= kControl;
  if (flags & event_flags::kShift) m |= kShift;
  return m;
}

// ---- the manager ----------------------------------------------------------------

DesktopHotkeyManager::DesktopHotkeyManager(platform::GlobalHotkeys& keys, std::function<void()> onTrigger,
                                           platform::Logger logger, platform::MainDispatcher* dispatcher)
    : keys_(keys), onTrigger_(std::move(onTrigger)), logger_(std::move(logger)), dispatcher_(dispatcher) {}

DesktopHotkeyManager::~DesktopHotkeyManager() {
  lifetime_.end();
  unregisterAll();
}

void DesktopHotkeyManager::unregister(GlobalHotkeySlot slot) {
  const std::uint32_t id = hotKeyIdOf(slot);
  keys_.unregisterHotkey(platform::HotkeyOwner::launcher, id);
  registeredBindings_.erase(id);
  slotConflicts_[slot] = false;
}

bool DesktopHotkeyManager::registerSlot(GlobalHotkeySlot slot, std::uint32_t keyCode, std::uint32_t mods) {
  const std::uint32_t id = hotKeyIdOf(slot);
  unregister(slot);
  if (!keys_.isAvailable()) {
    // Not a conflict with another program: there is nothing to register with.
    if (!reportedUnavailable_) logger_.error("Global hot keys are not available on this desktop");
    reportedUnavailable_ = true;
    return false;
  }
  auto r = keys_.registerHotkey(platform::HotkeyOwner::launcher, id, keyCode, mods, lifetime_.guard([this, id] {
    const HotKeyIdentity identity{kLauncherHotkeySignature, id};
    handleHotKeyEvent(&identity);
  }));
  if (!r.ok) {
    slotConflicts_[slot] = true;
    logger_.error(std::string("Global hotkey conflict for slot ") + globalHotkeySlotLogName(slot) +
                  " (rc=" + std::to_string(r.rc) + ")");
    return false;
  }
  registeredBindings_[id] = {keyCode, mods};
  slotConflicts_[slot] = false;
  return true;
}

std::map<std::string, bool> DesktopHotkeyManager::applyScopeBindings(const std::vector<HotkeyBindingRecord>& bindings) {
  for (auto slot : kSlots)
    if (slot != GlobalHotkeySlot::mainLauncher) unregister(slot);
  std::map<std::string, bool> result;
  for (const auto& b : bindings) {
    // A scope key without a modifier would swallow plain typing everywhere.
    if (!b.enabled || b.modifiers == 0) continue;
    auto slot = scopeSlotForBindingId(b.id);
    if (!slot) continue;
    result[b.id] = registerSlot(*slot, b.keyCode, b.modifiers);
  }
  return result;
}

void DesktopHotkeyManager::unregisterAll() {
  for (const auto& [id, binding] : registeredBindings_) keys_.unregisterHotkey(platform::HotkeyOwner::launcher, id);
  registeredBindings_.clear();
  slotConflicts_.clear();
}

std::uint32_t DesktopHotkeyManager::lastTriggerTime() const { return keys_.lastTriggerTime(); }

bool DesktopHotkeyManager::triggerBinding(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
  for (const auto& [id, binding] : registeredBindings_)
    if (binding == std::pair{keyCode, carbonModifiers}) {
      const HotKeyIdentity identity{kLauncherHotkeySignature, id};
      return handleHotKeyEvent(&identity) == 0;
    }
  return false;
}

int DesktopHotkeyManager::handleHotKeyEvent(const HotKeyIdentity* identity) {
  if (!identity || identity->signature != kLauncherHotkeySignature) return kEventNotHandledErr;
  auto slot = globalHotkeySlotFromHotKeyId(identity->id);
  if (!slot) return kEventNotHandledErr;
  auto fire = lifetime_.guard([this, s = *slot] {
    if (s == GlobalHotkeySlot::mainLauncher) {
      if (onTrigger_) onTrigger_();
    } else if (onSlotTriggered_) {
      onSlotTriggered_(s);
    }
  });
  if (dispatcher_) dispatcher_->post(std::move(fire));
  else fire();
  return 0;
}

std::unique_ptr<HotkeyManager> makeHotkeyManager(platform::GlobalHotkeys& keys, std::function<void()> onTrigger,
                                                 platform::Logger logger, platform::MainDispatcher* dispatcher) {
  return std::make_unique<DesktopHotkeyManager>(keys, std::move(onTrigger), std::move(logger), dispatcher);
}

std::optional<std::pair<std::uint32_t, std::uint32_t>> registeredSlotKeys(const HotkeyManager& manager,
                                                                          GlobalHotkeySlot slot) {
  const auto bindings = manager.registeredBindings();
  const auto it = bindings.find(hotKeyIdOf(slot));
  if (it == bindings.end()) return std::nullopt;
  return it->second;
}

MainHotkeyOutcome registerMainHotkey(HotkeyManager& keys, std::uint32_t keyCode, std::uint32_t carbonModifiers) {
  using Key = std::pair<std::uint32_t, std::uint32_t>;
  const Key configured{keyCode, carbonModifiers};
  const std::optional<Key> before = registeredSlotKeys(keys, GlobalHotkeySlot::mainLauncher);
  MainHotkeyOutcome out;
  auto take = [&](const Key& k) {
    if (!keys.registerSlot(GlobalHotkeySlot::mainLauncher, k.first, k.second)) return false;
    keys.setCurrentHotkey(k.first, k.second);
    out.registered = true;
    out.keyCode = k.first;
    out.modifiers = k.second;
    return true;
  };
  if (take(configured)) {
    out.configuredInForce = true;
    return out;
  }
  if (before && *before != configured && take(*before)) return out;
  if (configured != kMainHotkeyFallback && before != kMainHotkeyFallback) take(kMainHotkeyFallback);
  return out;
}

}  // namespace tessarin
