#include "tessarin/platform/keys.h"

#include <X11/keysym.h>

#include <Qt>

#include <array>
#include <utility>

namespace tessarin::platform {
namespace {

struct KeyEntry {
  std::uint32_t code;
  std::uint32_t keysym;
};

// ANSI positions; the keypad, function and navigation keys by their names.
constexpr std::array<KeyEntry, 107> kKeys{{
    {0, XK_a},          {1, XK_s},          {2, XK_d},          {3, XK_f},          {4, XK_h},
    {5, XK_g},          {6, XK_z},          {7, XK_x},          {8, XK_c},          {9, XK_v},
    {11, XK_b},         {12, XK_q},         {13, XK_w},         {14, XK_e},         {15, XK_r},
    {16, XK_y},         {17, XK_t},         {18, XK_1},         {19, XK_2},         {20, XK_3},
    {21, XK_4},         {22, XK_6},         {23, XK_5},         {24, XK_equal},     {25, XK_9},
    {26, XK_7},         {27, XK_minus},     {28, XK_8},         {29, XK_0},         {30, XK_bracketright},
    {31, XK_o},         {32, XK_u},         {33, XK_bracketleft}, {34, XK_i},       {35, XK_p},
    {36, XK_Return},    {37, XK_l},         {38, XK_j},         {39, XK_apostrophe}, {40, XK_k},
    {41, XK_semicolon}, {42, XK_backslash}, {43, XK_comma},     {44, XK_slash},     {45, XK_n},
    {46, XK_m},         {47, XK_period},    {48, XK_Tab},       {49, XK_space},     {50, XK_grave},
    {51, XK_BackSpace}, {53, XK_Escape},    {65, XK_KP_Decimal}, {67, XK_KP_Multiply}, {69, XK_KP_Add},
    {71, XK_Num_Lock},  {75, XK_KP_Divide}, {76, XK_KP_Enter},  {78, XK_KP_Subtract}, {81, XK_KP_Equal},
    {82, XK_KP_0},      {83, XK_KP_1},      {84, XK_KP_2},      {85, XK_KP_3},      {86, XK_KP_4},
    {87, XK_KP_5},      {88, XK_KP_6},      {89, XK_KP_7},      {91, XK_KP_8},      {92, XK_KP_9},
    {96, XK_F5},        {97, XK_F6},        {98, XK_F7},        {99, XK_F3},        {100, XK_F8},
    {101, XK_F9},       {103, XK_F11},      {105, XK_F13},      {106, XK_F16},      {107, XK_F14},
    {109, XK_F10},      {111, XK_F12},      {113, XK_F15},      {114, XK_Insert},   {115, XK_Home},
    {116, XK_Prior},    {117, XK_Delete},   {118, XK_F4},       {119, XK_End},      {120, XK_F2},
    {121, XK_Next},     {122, XK_F1},       {123, XK_Left},     {124, XK_Right},    {125, XK_Down},
    {126, XK_Up},       {64, XK_F17},       {79, XK_F18},       {80, XK_F19},       {90, XK_F20},
    {10, XK_section},   {93, XK_yen},       {94, XK_underscore}, {95, XK_KP_Separator}, {102, XK_Eisu_toggle},
    {104, XK_Kanji},    {110, XK_Menu},
}};

}  // namespace

std::optional<std::uint32_t> keysymForKeyCode(std::uint32_t keyCode) {
  for (const auto& k : kKeys)
    if (k.code == keyCode) return k.keysym;
  return std::nullopt;
}

std::optional<std::uint32_t> keyCodeForKeysym(std::uint32_t keysym) {
  if (keysym >= XK_A && keysym <= XK_Z) keysym += XK_a - XK_A;
  for (const auto& k : kKeys)
    if (k.keysym == keysym) return k.code;
  return std::nullopt;
}

namespace {

// The unshifted key of a shifted symbol on the US layout.
std::uint32_t unshiftedUs(std::uint32_t keysym) {
  static constexpr std::pair<char, char> kShifted[] = {
      {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
      {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
      {'|', '\\'}, {':', ';'}, {'"', '\''}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'},
  };
  for (const auto& [from, to] : kShifted)
    if (keysym == std::uint32_t(from)) return std::uint32_t(to);
  if (keysym == XK_ISO_Left_Tab) return XK_Tab;
  return keysym;
}

std::optional<std::uint32_t> keysymForQtKey(int key, bool keypad) {
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return XK_KP_0 + std::uint32_t(key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Asterisk: return XK_KP_Multiply;
      case Qt::Key_Plus: return XK_KP_Add;
      case Qt::Key_Minus: return XK_KP_Subtract;
      case Qt::Key_Slash: return XK_KP_Divide;
      case Qt::Key_Period: return XK_KP_Decimal;
      case Qt::Key_Comma: return XK_KP_Separator;
      case Qt::Key_Equal: return XK_KP_Equal;
      default: break;
    }
  }
  // Latin-1 keys share their values with the X key symbols.
  if (key >= 0x20 && key <= 0xff) return std::uint32_t(key);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F20) return XK_F1 + std::uint32_t(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: return XK_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_PageUp: return XK_Prior;
    case Qt::Key_PageDown: return XK_Next;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_Menu: return XK_Menu;
    case Qt::Key_NumLock: return XK_Num_Lock;
    default: return std::nullopt;
  }
}

}  // namespace

std::optional<std::uint32_t> keyCodeForKeyEvent(std::uint32_t nativeKeysym, int qtKey, bool keypad, bool shifted) {
  std::optional<std::uint32_t> sym;
  if (nativeKeysym != 0) sym = nativeKeysym;
  else sym = keysymForQtKey(qtKey, keypad);
  if (!sym) return std::nullopt;
  if (shifted) sym = unshiftedUs(*sym);
  return keyCodeForKeysym(*sym);
}

std::uint16_t x11ModifiersForCarbon(std::uint32_t m, const X11ModifierLayout& l) {
  std::uint16_t x = 0;
  if (m & carbon::kShift) x |= kX11Shift;
  if (m & carbon::kControl) x |= kX11Control;
  if (m & carbon::kOption) x |= l.alt;
  if (m & carbon::kCommand) x |= l.super;
  return x;
}

std::uint32_t carbonModifiersForX11(std::uint16_t state, const X11ModifierLayout& l) {
  std::uint32_t m = 0;
  if (state & kX11Shift) m |= carbon::kShift;
  if (state & kX11Control) m |= carbon::kControl;
  if (state & l.alt) m |= carbon::kOption;
  if (state & l.super) m |= carbon::kCommand;
  return m;
}

}  // namespace tessarin::platform
