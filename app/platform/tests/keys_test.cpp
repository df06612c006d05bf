#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <Qt>

#include "tessarin/platform/key_names.h"
#include "tessarin/platform/keys.h"

using namespace tessarin::platform;

TEST(StoredKeys, KeyCodesMapToKeysymsAndBack) {
  struct Case {
    std::uint32_t code;
    std::uint32_t keysym;
  };
  for (auto c : std::vector<Case>{{49, XK_space}, {0, XK_a}, {40, XK_k}, {22, XK_6}, {23, XK_5}, {36, XK_Return},
                                   {76, XK_KP_Enter}, {53, XK_Escape}, {122, XK_F1}, {111, XK_F12},
                                   {123, XK_Left}, {126, XK_Up}, {50, XK_grave}, {117, XK_Delete}}) {
    EXPECT_EQ(keysymForKeyCode(c.code), c.keysym) << c.code;
    EXPECT_EQ(keyCodeForKeysym(c.keysym), c.code) << c.code;
  }
  EXPECT_EQ(keyCodeForKeysym(XK_K), 40u);  // shifted letters name the same key
  EXPECT_FALSE(keysymForKeyCode(52));
  EXPECT_FALSE(keysymForKeyCode(200));
}

TEST(StoredKeys, AKeyEventNamesItsKeyBySymbolOrByQtsKey) {
  struct Case {
    std::uint32_t keysym;
    int qtKey;
    bool keypad, shifted;
    std::optional<std::uint32_t> code;
  };
  const Case cases[] = {
      {XK_K, Qt::Key_K, false, true, 40},             // the symbol of Shift+K
      {0, Qt::Key_K, false, true, 40},                // no symbol: Qt's key
      {XK_y, Qt::Key_Z, false, false, 16},            // the symbol wins over Qt's key
      {XK_exclam, Qt::Key_Exclam, false, true, 18},   // Shift+1
      {0, Qt::Key_Underscore, false, true, 27},       // Shift+-
      {XK_underscore, 0, false, false, 94},           // its own key on other layouts
      {XK_ISO_Left_Tab, Qt::Key_Backtab, false, true, 48},
      {0, Qt::Key_Backtab, false, true, 48},
      {0, Qt::Key_Space, false, false, 49},
      {0, Qt::Key_Enter, true, false, 76},
      {0, Qt::Key_5, true, false, 87},
      {0, Qt::Key_F13, false, false, 105},
      {0, Qt::Key_PageDown, false, false, 121},
      {0, Qt::Key_VolumeUp, false, false, std::nullopt},
      {0, Qt::Key_Eacute, false, false, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(keyCodeForKeyEvent(c.keysym, c.qtKey, c.keypad, c.shifted), c.code) << c.keysym << "/" << c.qtKey;
}

TEST(StoredKeys, CarbonModifiersFollowTheServersModifierMap) {
  X11ModifierLayout usual;
  EXPECT_EQ(x11ModifiersForCarbon(carbon::kOption, usual), 1u << 3);
  EXPECT_EQ(x11ModifiersForCarbon(carbon::kCommand | carbon::kShift, usual), (1u << 6) | kX11Shift);
  EXPECT_EQ(x11ModifiersForCarbon(carbon::kControl, usual), kX11Control);
  EXPECT_EQ(x11ModifiersForCarbon(0, usual), 0u);

  // A server with Alt on Mod3 and Super on Mod5.
  X11ModifierLayout odd{1u << 5, 1u << 7, 1u << 4};
  EXPECT_EQ(x11ModifiersForCarbon(carbon::kAll, odd), kX11Shift | kX11Control | (1u << 5) | (1u << 7));
  // Lock, NumLock, other modifiers and pointer buttons are dropped on the way back.
  const std::uint16_t state = kX11Lock | (1u << 4) | (1u << 5) | (1u << 8) | kX11Control;
  EXPECT_EQ(carbonModifiersForX11(state, odd), carbon::kOption | carbon::kControl);
  for (std::uint32_t m : {0u, carbon::kOption, carbon::kAll, carbon::kCommand | carbon::kControl})
    EXPECT_EQ(carbonModifiersForX11(x11ModifiersForCarbon(m, odd), odd), m);
}

TEST(StoredKeys, NamesDisplayStringsAndMenuEquivalents) {
  using namespace tessarin;
  struct Case {
    std::uint32_t code, mods;
    const char* name;
    const char* display;
    const char* linux;
  };
  for (auto c : std::vector<Case>{
           {49, 0x0800, "Space", "\u2325Space", "Alt+Space"},
           {40, 0x0300, "K", "\u21E7\u2318K", "Shift+Super+K"},
           {49, 0x1A00, "Space", "\u2303\u2325\u21E7Space", "Ctrl+Alt+Shift+Space"},
           {52, 0, "Key(52)", "Key(52)", "Key(52)"},
           {10, 0x1000, "Key(10)", "\u2303Key(10)", "Ctrl+Key(10)"},
           {76, 0, "\u21A9", "\u21A9", "Enter"},
           {36, 0, "\u21A9", "\u21A9", "Return"},
           {22, 0, "6", "6", "6"},
           {121, 0x0100, "\u21DF", "\u2318\u21DF", "Super+Page Down"},
           {105, 0, "Key(105)", "Key(105)", "F13"},
       }) {
    EXPECT_EQ(keyName(c.code), c.name) << c.code;
    EXPECT_EQ(hotkeyDisplayString(c.code, c.mods), c.display) << c.code;
    EXPECT_EQ(linuxHotkeyDisplayString(c.code, c.mods), c.linux) << c.code;
  }

  EXPECT_EQ(menuKeyEquivalent(49, 0x0800), (MenuKeyEquivalent{" ", event_flags::kOption}));
  EXPECT_EQ(menuKeyEquivalent(40, 0x1300),
            (MenuKeyEquivalent{"k", event_flags::kControl | event_flags::kShift | event_flags::kCommand}));
  EXPECT_EQ(menuKeyEquivalent(36, 0), (MenuKeyEquivalent{"\r", 0}));
  EXPECT_EQ(menuKeyEquivalent(53, 0), (MenuKeyEquivalent{"\x1b", 0}));
  for (std::uint32_t none : {10u, 24u, 27u, 30u, 33u, 39u, 41u, 42u, 51u, 52u, 54u, 123u})
    EXPECT_FALSE(menuKeyEquivalent(none, 0x0100)) << none;
  int withEquivalent = 0;
  for (std::uint32_t code = 0; code < 54; ++code) withEquivalent += menuKeyEquivalent(code, 0) ? 1 : 0;
  EXPECT_EQ(withEquivalent, 44);

  // Caps lock (0x10000), function (0x800000) and keypad (0x200000) flags drop.
  EXPECT_EQ(carbonModifiers(0x100000 | 0x80000 | 0x40000 | 0x20000 | 0x10000 | 0x800000 | 0x200000), 0x1B00u);
  EXPECT_EQ(carbonModifiers(0x80000), 0x0800u);
}
