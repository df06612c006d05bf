#include "tessarin/preferences/general_logic.h"

#include <gtest/gtest.h>

using namespace tessarin;

namespace {

using List = std::vector<HotkeyBindingRecord>;
HotkeyBindingRecord b(const char* id, std::uint32_t key, std::uint32_t mods, bool enabled = true) {
  return HotkeyBindingRecord(id, key, mods, enabled);
}

}  // namespace

TEST(GeneralLogic, LanguageMenu) {
  const std::pair<const char*, int> stored[] = {{"system", 0}, {"zh-Hans", 1}, {"en", 2}, {"zh", 0},
                                                {"EN", 0},     {"", 0},        {"fr", 0}};
  for (const auto& [language, item] : stored) EXPECT_EQ(languageMenuIndex(language), item) << language;
  const std::pair<int, const char*> chosen[] = {{0, "system"}, {1, "zh-Hans"}, {2, "en"}, {-1, "system"}, {3, "system"}};
  for (const auto& [item, language] : chosen) EXPECT_EQ(languageForMenuIndex(item), language) << item;
}

TEST(GeneralLogic, SettingAScopeKeyReplacesEveryEntryOfItsIdAndKeepsTheOthersInOrder) {
  const List list{b("clipboard", 1, 0x100), b("file", 3, 0x100), b("clipboard", 2, 0x200, false), b("window", 13, 0x900)};
  EXPECT_EQ(withScopeBinding(list, "clipboard", 9, 0x300),
            (List{b("file", 3, 0x100), b("window", 13, 0x900), b("clipboard", 9, 0x300)}));
  EXPECT_EQ(withScopeBinding({}, "snippet", 1, 0x1000), (List{b("snippet", 1, 0x1000)}));
  EXPECT_EQ(withoutScopeBinding(list, "clipboard"), (List{b("file", 3, 0x100), b("window", 13, 0x900)}));
  EXPECT_EQ(withoutScopeBinding(list, "workspace"), list) << "clearing a row without an entry changes nothing";
}

TEST(GeneralLogic, ScopeButtonShowsTheBindingTheManagerRegisters) {
  struct Case {
    List list;
    std::optional<std::string> title;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{b("clipboard", 9, 0x300)}, "Shift+Super+V"},
      {{b("clipboard", 9, 0x300, false)}, std::nullopt},  // disabled
      {{b("clipboard", 9, 0)}, std::nullopt},             // no modifier
      {{b("file", 3, 0x100)}, std::nullopt},              // another row's
      {{b("clipboard", 9, 0x300), b("clipboard", 49, 0x1800)}, "Ctrl+Alt+Space"},  // the last one wins
      {{b("clipboard", 9, 0x300), b("clipboard", 49, 0)}, "Shift+Super+V"},
  };
  for (const auto& c : cases) EXPECT_EQ(scopeButtonTitle(c.list, "clipboard"), c.title) << c.list.size();
}

// The Summon Hotkey card names the saved key as unavailable while another
// program holds it, and the key that works instead, in either language.
TEST(GeneralLogic, ASummonKeyThatIsNotRegisteredIsSaidUnavailable) {
  using Key = std::pair<std::uint32_t, std::uint32_t>;
  const Key altSpace{49, 0x800}, ctrlAltK{40, 0x1800};
  struct Case {
    Key saved;
    std::optional<Key> registered;
    bool english;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {altSpace, altSpace, true, std::nullopt},
      {ctrlAltK, ctrlAltK, false, std::nullopt},
      {ctrlAltK, altSpace, true, "Ctrl+Alt+K is unavailable: another program holds it. Alt+Space opens the panel instead."},
      {ctrlAltK, altSpace, false, "快捷键 Ctrl+Alt+K 不可用：已被其他程序占用。目前请用 Alt+Space 打开面板。"},
      {altSpace, std::nullopt, true,
       "Alt+Space is unavailable: another program holds it. Run tessarin again to open the panel, or record another "
       "shortcut."},
      {ctrlAltK, std::nullopt, true,
       "Ctrl+Alt+K and Alt+Space are unavailable: other programs hold them. Run tessarin again to open the panel, or "
       "record another shortcut."},
      {ctrlAltK, std::nullopt, false,
       "快捷键 Ctrl+Alt+K 与 Alt+Space 均不可用：已被其他程序占用。请再次运行 tessarin 打开面板，或录制其他快捷键。"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(summonKeyUnavailableText(c.saved, c.registered, c.english), c.text)
        << c.saved.first << " " << c.registered.has_value() << " " << c.english;
}
