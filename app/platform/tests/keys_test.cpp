#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <Qt>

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
