#include "tessarin/platform/key_names.h"

#include <array>

#include "tessarin/platform/keys.h"

namespace tessarin {

namespace {
using platform::carbon::kCommand;
using platform::carbon::kControl;
using platform::carbon::kOption;
using platform::carbon::kShift;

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

}  // namespace tessarin
