#include "kv/storage/config.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <toml++/toml.h>

#include "config_internal.h"
#include "kv/error.h"
#include "kv/log.h"
#include "kv/text.h"
#include "kelvane_input_rules.h"

namespace kv::storage {

using doc::Field;
using doc::Node;

namespace {

// What installations before the Linux ids stored as the default list.
const std::vector<std::string>& earlier_clipboard_excluded_apps() {
  static const std::vector<std::string> list = {
      "com.1password.1password",
      "com.agilebits.onepassword7",
      "com.bitwarden.desktop",
      "com.apple.Passwords",
      "com.apple.keychainaccess",
      "org.keepassxc.keepassxc",
      "com.dashlane.Dashlane",
      "com.lastpass.LastPass",
      "me.proton.pass.electron",
      "in.sinew.Enpass-Desktop",
      "com.nordpass.macos.NordPass",
      "com.markmcguill.strongbox.mac.pro",
      "com.hicknhacksoftware.MacPass",
      "com.outercorner.secrets",
  };
  return list;
}

}  // namespace

std::vector<std::string> default_clipboard_excluded_apps() {
  std::vector<std::string> ids = earlier_clipboard_excluded_apps();
  // Desktop ids (compared without case) of password managers and secret
  // stores: what their Debian, Flatpak or vendor packages install.
  for (const char* id : {
           "keepassxc",                        // KeePassXC before 2.3
           "keepass2",                         // Debian keepass2
           "org.gnome.World.Secrets",          // Debian secrets, Flatpak
           "org.gnome.seahorse.Application",   // Debian seahorse
           "org.kde.kwalletmanager5",          // Debian kwalletmanager
           "kwalletmanager5-kwalletd",         // Debian kwalletmanager
           "qtpass",                           // Debian qtpass
           "1password",                        // vendor package
           "bitwarden",                        // vendor package
           "proton-pass",                      // vendor package
           "me.proton.Pass",                   // Flatpak
           "enpass",                           // vendor package
           "nordpass",                         // vendor package
       })
    ids.emplace_back(id);
  return ids;
}

std::vector<std::string> default_root_set() {
  std::vector<std::string> roots;
  // Only $HOME, as set: the default follows the environment of the moment.
  // Applications are found through their desktop entries, not the file index.
  if (const char* home = std::getenv("HOME"); home && text::is_valid_utf8(home)) roots.emplace_back(home);
  return roots;
}

std::string default_panel_density() { return "normal"; }
std::string default_window_switcher_style() { return "cards"; }
std::string default_mouse_smooth_preset() { return "balanced"; }
std::string default_theme_preset() { return "liquid_glass"; }
std::string default_appearance_mode() { return "system"; }
std::string default_app_language() { return "system"; }

std::string normalize_app_language(std::string_view language) { return kelvane_rules::app_language_setting(language); }

namespace {

// Only a ratio that is not a finite number is replaced: it could be neither
// written as TOML nor carried in a backup. Finite ratios stay as stored.
double finite_layout_ratio(double v, double low) {
  if (std::isfinite(v)) return v;
  return v > 0 ? 1.0 : low;
}

}  // namespace

namespace {

// The root list that installations before stored as their default: the home
// folder (when there was one) and two application folders that Linux lacks.
bool is_earlier_default_root_set(const std::vector<std::string>& roots) {
  if (roots.size() < 2 || roots.size() > 3) return false;
  return roots[roots.size() - 2] == "/Applications" && roots.back() == "/System/Applications";
}

}  // namespace

void normalize_loaded_config(UserConfigFile& cfg) {
  // Stored lists that the user never changed follow the new defaults; a list
  // the user edited stays as it is.
  if (cfg.clipboard_excluded_apps == earlier_clipboard_excluded_apps())
    cfg.clipboard_excluded_apps = default_clipboard_excluded_apps();
  if (is_earlier_default_root_set(cfg.root_set)) {
    cfg.root_set.resize(cfg.root_set.size() - 2);
    if (cfg.root_set.empty()) cfg.root_set = default_root_set();
  }
  if (cfg.window_switcher_style != "list") cfg.window_switcher_style = "cards";
  cfg.app_language = normalize_app_language(cfg.app_language);
  if (cfg.window_tiling_gap_px > 32) cfg.window_tiling_gap_px = 32;
  for (auto& layout : cfg.window_layouts) {
    for (auto& slot : layout.slots) {
      slot.x_ratio = finite_layout_ratio(slot.x_ratio, 0.0);
      slot.y_ratio = finite_layout_ratio(slot.y_ratio, 0.0);
      slot.w_ratio = finite_layout_ratio(slot.w_ratio, kMinLayoutSizeRatio);
      slot.h_ratio = finite_layout_ratio(slot.h_ratio, kMinLayoutSizeRatio);
    }
  }
}

std::optional<std::string> non_finite_layout_ratio(const UserConfigFile& cfg, bool english) {
  for (const auto& layout : cfg.window_layouts) {
    for (std::size_t i = 0; i < layout.slots.size(); ++i) {
      const auto& s = layout.slots[i];
      const std::pair<const char*, double> ratios[] = {
          {"x_ratio", s.x_ratio}, {"y_ratio", s.y_ratio}, {"w_ratio", s.w_ratio}, {"h_ratio", s.h_ratio}};
      for (const auto& [name, v] : ratios) {
        if (std::isfinite(v)) continue;
        std::string what = std::isnan(v) ? "NaN" : (v > 0 ? "inf" : "-inf");
        if (!english)
          return "窗口布局“" + text::sanitize_utf8(layout.name) + "”第 " + std::to_string(i + 1) + " 格：" + name +
                 " 为 " + what + "，不是有限数";
        return "window layout \"" + text::sanitize_utf8(layout.name) + "\" slot " + std::to_string(i + 1) + ": " +
               name + " is " + what + ", not a finite number";
      }
    }
  }
  return std::nullopt;
}

// ---- reading ----------------------------------------------------------------

namespace {

HotkeyBindingRecord read_hotkey(const Node& n) {
  static const Field<HotkeyBindingRecord> fields[] = {
      {"id", true, [](const Node& v, HotkeyBindingRecord& r) { r.id = doc::read_string(v); }},
      {"key_code", true, [](const Node& v, HotkeyBindingRecord& r) { r.key_code = doc::read_u32(v); }},
      {"modifiers", true, [](const Node& v, HotkeyBindingRecord& r) { r.modifiers = doc::read_u32(v); }},
      {"enabled", true, [](const Node& v, HotkeyBindingRecord& r) { r.enabled = doc::read_bool(v); }},
  };
  HotkeyBindingRecord r{};
  doc::read_struct(n, "struct HotkeyBindingRecord", fields, r);
  return r;
}

// Older backups wrote a ratio that was not a number as null; it reads as
// NaN, which loading clamps like any other ratio out of range.
double read_ratio(const Node& n) {
  if (n.type == Node::Type::Null) return std::numeric_limits<double>::quiet_NaN();
  return doc::read_f64(n);
}

WindowLayoutSlotRecord read_slot(const Node& n) {
  static const Field<WindowLayoutSlotRecord> fields[] = {
      {"bundle_id", true, [](const Node& v, WindowLayoutSlotRecord& r) { r.bundle_id = doc::read_string(v); }},
      {"app_name", true, [](const Node& v, WindowLayoutSlotRecord& r) { r.app_name = doc::read_string(v); }},
      {"x_ratio", true, [](const Node& v, WindowLayoutSlotRecord& r) { r.x_ratio = read_ratio(v); }},
      {"y_ratio", true, [](const Node& v, WindowLayoutSlotRecord& r) { r.y_ratio = read_ratio(v); }},
      {"w_ratio", true, [](const Node& v, WindowLayoutSlotRecord& r) { r.w_ratio = read_ratio(v); }},
      {"h_ratio", true, [](const Node& v, WindowLayoutSlotRecord& r) { r.h_ratio = read_ratio(v); }},
      {"display_index", false,
       [](const Node& v, WindowLayoutSlotRecord& r) { r.display_index = doc::read_u32(v); }},
  };
  WindowLayoutSlotRecord r{};
  doc::read_struct(n, "struct WindowLayoutSlotRecord", fields, r);
  return r;
}

WindowLayoutPresetRecord read_layout(const Node& n) {
  static const Field<WindowLayoutPresetRecord> fields[] = {
      {"id", true, [](const Node& v, WindowLayoutPresetRecord& r) { r.id = doc::read_string(v); }},
      {"name", true, [](const Node& v, WindowLayoutPresetRecord& r) { r.name = doc::read_string(v); }},
      {"slots", false,
       [](const Node& v, WindowLayoutPresetRecord& r) {
         r.slots = doc::read_list<WindowLayoutSlotRecord>(v, read_slot);
       }},
  };
  WindowLayoutPresetRecord r{};
  doc::read_struct(n, "struct WindowLayoutPresetRecord", fields, r);
  return r;
}

#define KV_U32(f) {#f, false, [](const Node& v, UserConfigFile& c) { c.f = doc::read_u32(v); }}
#define KV_BOOL(f) {#f, false, [](const Node& v, UserConfigFile& c) { c.f = doc::read_bool(v); }}
#define KV_STR(f) {#f, false, [](const Node& v, UserConfigFile& c) { c.f = doc::read_string(v); }}
#define KV_STRS(f) {#f, false, [](const Node& v, UserConfigFile& c) { c.f = doc::read_strings(v); }}
#define KV_HOTKEYS(f) \
  {#f, false, [](const Node& v, UserConfigFile& c) { c.f = doc::read_list<HotkeyBindingRecord>(v, read_hotkey); }}

const Field<UserConfigFile> kConfigFields[] = {
    KV_U32(hotkey_key_code),
    KV_U32(hotkey_modifiers),
    KV_BOOL(esc_clears_first),
    KV_BOOL(auto_switch_abc_ime),
    KV_BOOL(auto_check_updates),
    KV_BOOL(clipboard_enabled),
    KV_U32(clipboard_max_items),
    KV_STRS(clipboard_excluded_apps),
    KV_STRS(root_set),
    KV_U32(panel_width),
    KV_U32(panel_max_rows),
    KV_STR(panel_density),
    KV_BOOL(window_switcher_enabled),
    KV_BOOL(window_switcher_use_cmd_tab),
    KV_STR(window_switcher_style),
    KV_BOOL(window_switcher_show_minimized),
    KV_BOOL(window_switcher_current_space_only),
    KV_BOOL(window_switcher_quick_switch),
    KV_BOOL(mouse_reverse_scroll_enabled),
    KV_BOOL(mouse_reverse_horizontal_enabled),
    KV_BOOL(mouse_smooth_scroll_enabled),
    KV_STR(mouse_smooth_preset),
    KV_STRS(mouse_scroll_excluded_apps),
    KV_BOOL(window_tiling_hotkeys_enabled),
    KV_BOOL(window_tiling_drag_snap_enabled),
    KV_BOOL(window_tiling_cycle_sizes),
    KV_U32(window_tiling_gap_px),
    KV_BOOL(snippet_auto_expand_enabled),
    KV_STR(theme_preset),
    KV_STR(appearance_mode),
    KV_U32(glass_opacity),
    KV_BOOL(show_scope_bar),
    KV_BOOL(show_calc_hero_card),
    KV_BOOL(show_keycap_footer),
    KV_STR(app_language),
    KV_U32(onboarding_version),
    KV_U32(onboarding_step),
    KV_BOOL(auto_paste_enabled),
    KV_HOTKEYS(scope_hotkeys),
    KV_HOTKEYS(tiling_hotkey_overrides),
    {"window_layouts", false,
     [](const Node& v, UserConfigFile& c) {
       c.window_layouts = doc::read_list<WindowLayoutPresetRecord>(v, read_layout);
     }},
};
static_assert(std::size(kConfigFields) == 41);

#undef KV_U32
#undef KV_BOOL
#undef KV_STR
#undef KV_STRS
#undef KV_HOTKEYS

}  // namespace

namespace detail {
// Shared by the backup reader, which meets the settings record inside a
// larger document.
UserConfigFile read_config_node(const Node& n) {
  UserConfigFile cfg;
  doc::read_struct(n, "struct UserConfigFile", kConfigFields, cfg);
  return cfg;
}
}  // namespace detail

UserConfigFile UserConfigFile::visit_toml_map(const toml::table& root) {
  try {
    Node n = doc::from_toml(root);
    return detail::read_config_node(n);
  } catch (const doc::DocError& e) {
    throw ConfigReadError(e.toml_text());
  }
}

UserConfigFile UserConfigFile::visit_json_map(std::string_view json) {
  try {
    Node n = doc::parse_json(json);
    return detail::read_config_node(n);
  } catch (const doc::DocError& e) {
    throw ConfigReadError(e.json_text());
  }
}

UserConfigFile parse_config_toml(std::string_view text) {
  // What the parser is given is bounded first: its own recursion has no limit.
  if (text.size() > kMaxConfigBytes)
    throw ConfigReadError("the file holds " + std::to_string(text.size()) + " bytes, more than the " +
                          std::to_string(kMaxConfigBytes) + " a settings file may hold");
  if (const auto bad = text::first_invalid_utf8(text))
    throw ConfigReadError("invalid UTF-8 at byte " + std::to_string(*bad));
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  if (doc::toml_nesting_bound(text) > doc::kMaxNesting)
    throw ConfigReadError("tables, keys or arrays nest deeper than " + std::to_string(doc::kMaxNesting) + " levels");
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error& e) {
    std::string msg(e.description());
    const auto& at = e.source().begin;
    msg += " at line " + std::to_string(at.line) + ", column " + std::to_string(at.column);
    throw ConfigReadError(msg);
  }
  return UserConfigFile::visit_toml_map(table);
}

// ---- writing ------------------------------------------------------------------

namespace {

void require_utf8(std::string_view s, std::string_view key) {
  if (!text::is_valid_utf8(s))
    throw std::invalid_argument("text of `" + std::string(key) + "` is not valid UTF-8");
}

std::string toml_string(std::string_view s, std::string_view key) {
  require_utf8(s, key);
  bool literal = true;
  for (unsigned char c : s)
    if ((c < 0x20 && c != '\t') || c == 0x7F || c == '\'') literal = false;
  std::string out;
  if (literal) {
    out.reserve(s.size() + 2);
    out += '\'';
    out += s;
    out += '\'';
    return out;
  }
  static const char* hex = "0123456789ABCDEF";
  out += '"';
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 15];
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

std::string toml_float(double v) {
  if (!std::isfinite(v)) throw std::invalid_argument("a layout ratio is not a finite number");
  return doc::format_double(v);
}

std::string toml_strings(const std::vector<std::string>& list, std::string_view key) {
  if (list.empty()) return "[]";
  if (list.size() == 1) return "[" + toml_string(list[0], key) + "]";
  std::string out = "[\n";
  for (const auto& s : list) out += "    " + toml_string(s, key) + ",\n";
  out += "]";
  return out;
}

void toml_hotkeys(std::string& out, std::string_view key, const std::vector<HotkeyBindingRecord>& list) {
  for (const auto& h : list) {
    out += "\n[[";
    out += key;
    out += "]]\n";
    out += "id = " + toml_string(h.id, key) + "\n";
    out += "key_code = " + std::to_string(h.key_code) + "\n";
    out += "modifiers = " + std::to_string(h.modifiers) + "\n";
    out += std::string("enabled = ") + (h.enabled ? "true" : "false") + "\n";
  }
}

Node json_strings(const std::vector<std::string>& list) {
  Node a = Node::array();
  for (const auto& s : list) a.push(Node::string(s));
  return a;
}

Node json_hotkeys(const std::vector<HotkeyBindingRecord>& list) {
  Node a = Node::array();
  for (const auto& h : list) {
    Node& o = a.push(Node::table());
    o.add("id", Node::string(h.id));
    o.add("key_code", Node::unsigned_integer(h.key_code));
    o.add("modifiers", Node::unsigned_integer(h.modifiers));
    o.add("enabled", Node::boolean(h.enabled));
  }
  return a;
}

}  // namespace

std::string UserConfigFile::to_toml() const {
  std::string out;
  auto line = [&](std::string_view key, const std::string& value) {
    out += key;
    out += " = ";
    out += value;
    out += '\n';
  };
  auto u32 = [&](std::string_view key, std::uint32_t v) { line(key, std::to_string(v)); };
  auto boolean = [&](std::string_view key, bool v) { line(key, v ? "true" : "false"); };
  auto str = [&](std::string_view key, const std::string& v) { line(key, toml_string(v, key)); };
  auto strs = [&](std::string_view key, const std::vector<std::string>& v) { line(key, toml_strings(v, key)); };

  u32("hotkey_key_code", hotkey_key_code);
  u32("hotkey_modifiers", hotkey_modifiers);
  boolean("esc_clears_first", esc_clears_first);
  boolean("auto_switch_abc_ime", auto_switch_abc_ime);
  boolean("auto_check_updates", auto_check_updates);
  boolean("clipboard_enabled", clipboard_enabled);
  u32("clipboard_max_items", clipboard_max_items);
  strs("clipboard_excluded_apps", clipboard_excluded_apps);
  strs("root_set", root_set);
  u32("panel_width", panel_width);
  u32("panel_max_rows", panel_max_rows);
  str("panel_density", panel_density);
  boolean("window_switcher_enabled", window_switcher_enabled);
  boolean("window_switcher_use_cmd_tab", window_switcher_use_cmd_tab);
  str("window_switcher_style", window_switcher_style);
  boolean("window_switcher_show_minimized", window_switcher_show_minimized);
  boolean("window_switcher_current_space_only", window_switcher_current_space_only);
  boolean("window_switcher_quick_switch", window_switcher_quick_switch);
  boolean("mouse_reverse_scroll_enabled", mouse_reverse_scroll_enabled);
  boolean("mouse_reverse_horizontal_enabled", mouse_reverse_horizontal_enabled);
  boolean("mouse_smooth_scroll_enabled", mouse_smooth_scroll_enabled);
  str("mouse_smooth_preset", mouse_smooth_preset);
  strs("mouse_scroll_excluded_apps", mouse_scroll_excluded_apps);
  boolean("window_tiling_hotkeys_enabled", window_tiling_hotkeys_enabled);
  boolean("window_tiling_drag_snap_enabled", window_tiling_drag_snap_enabled);
  boolean("window_tiling_cycle_sizes", window_tiling_cycle_sizes);
  u32("window_tiling_gap_px", window_tiling_gap_px);
  boolean("snippet_auto_expand_enabled", snippet_auto_expand_enabled);
  str("theme_preset", theme_preset);
  str("appearance_mode", appearance_mode);
  u32("glass_opacity", glass_opacity);
  boolean("show_scope_bar", show_scope_bar);
  boolean("show_calc_hero_card", show_calc_hero_card);
  boolean("show_keycap_footer", show_keycap_footer);
  str("app_language", app_language);
  u32("onboarding_version", onboarding_version);
  u32("onboarding_step", onboarding_step);
  boolean("auto_paste_enabled", auto_paste_enabled);

  toml_hotkeys(out, "scope_hotkeys", scope_hotkeys);
  toml_hotkeys(out, "tiling_hotkey_overrides", tiling_hotkey_overrides);
  for (const auto& layout : window_layouts) {
    out += "\n[[window_layouts]]\n";
    out += "id = " + toml_string(layout.id, "window_layouts") + "\n";
    out += "name = " + toml_string(layout.name, "window_layouts") + "\n";
    if (layout.slots.empty()) out += "slots = []\n";
    for (const auto& slot : layout.slots) {
      out += "\n[[window_layouts.slots]]\n";
      out += "bundle_id = " + toml_string(slot.bundle_id, "window_layouts") + "\n";
      out += "app_name = " + toml_string(slot.app_name, "window_layouts") + "\n";
      out += "x_ratio = " + toml_float(slot.x_ratio) + "\n";
      out += "y_ratio = " + toml_float(slot.y_ratio) + "\n";
      out += "w_ratio = " + toml_float(slot.w_ratio) + "\n";
      out += "h_ratio = " + toml_float(slot.h_ratio) + "\n";
      out += "display_index = " + std::to_string(slot.display_index) + "\n";
    }
  }
  return out;
}

namespace detail {
Node config_json_node(const UserConfigFile& c) {
  Node o = Node::table();
  auto u32 = [&](const char* k, std::uint32_t v) { o.add(k, Node::unsigned_integer(v)); };
  auto boolean = [&](const char* k, bool v) { o.add(k, Node::boolean(v)); };
  auto str = [&](const char* k, const std::string& v) { o.add(k, Node::string(v)); };
  u32("hotkey_key_code", c.hotkey_key_code);
  u32("hotkey_modifiers", c.hotkey_modifiers);
  boolean("esc_clears_first", c.esc_clears_first);
  boolean("auto_switch_abc_ime", c.auto_switch_abc_ime);
  boolean("auto_check_updates", c.auto_check_updates);
  boolean("clipboard_enabled", c.clipboard_enabled);
  u32("clipboard_max_items", c.clipboard_max_items);
  o.add("clipboard_excluded_apps", json_strings(c.clipboard_excluded_apps));
  o.add("root_set", json_strings(c.root_set));
  u32("panel_width", c.panel_width);
  u32("panel_max_rows", c.panel_max_rows);
  str("panel_density", c.panel_density);
  boolean("window_switcher_enabled", c.window_switcher_enabled);
  boolean("window_switcher_use_cmd_tab", c.window_switcher_use_cmd_tab);
  str("window_switcher_style", c.window_switcher_style);
  boolean("window_switcher_show_minimized", c.window_switcher_show_minimized);
  boolean("window_switcher_current_space_only", c.window_switcher_current_space_only);
  boolean("window_switcher_quick_switch", c.window_switcher_quick_switch);
  boolean("mouse_reverse_scroll_enabled", c.mouse_reverse_scroll_enabled);
  boolean("mouse_reverse_horizontal_enabled", c.mouse_reverse_horizontal_enabled);
  boolean("mouse_smooth_scroll_enabled", c.mouse_smooth_scroll_enabled);
  str("mouse_smooth_preset", c.mouse_smooth_preset);
  o.add("mouse_scroll_excluded_apps", json_strings(c.mouse_scroll_excluded_apps));
  boolean("window_tiling_hotkeys_enabled", c.window_tiling_hotkeys_enabled);
  boolean("window_tiling_drag_snap_enabled", c.window_tiling_drag_snap_enabled);
  boolean("window_tiling_cycle_sizes", c.window_tiling_cycle_sizes);
  u32("window_tiling_gap_px", c.window_tiling_gap_px);
  boolean("snippet_auto_expand_enabled", c.snippet_auto_expand_enabled);
  str("theme_preset", c.theme_preset);
  str("appearance_mode", c.appearance_mode);
  u32("glass_opacity", c.glass_opacity);
  boolean("show_scope_bar", c.show_scope_bar);
  boolean("show_calc_hero_card", c.show_calc_hero_card);
  boolean("show_keycap_footer", c.show_keycap_footer);
  str("app_language", c.app_language);
  u32("onboarding_version", c.onboarding_version);
  u32("onboarding_step", c.onboarding_step);
  boolean("auto_paste_enabled", c.auto_paste_enabled);
  if (!c.scope_hotkeys.empty()) o.add("scope_hotkeys", json_hotkeys(c.scope_hotkeys));
  if (!c.tiling_hotkey_overrides.empty()) o.add("tiling_hotkey_overrides", json_hotkeys(c.tiling_hotkey_overrides));
  if (!c.window_layouts.empty()) {
    Node layouts = Node::array();
    for (const auto& l : c.window_layouts) {
      Node& lo = layouts.push(Node::table());
      lo.add("id", Node::string(l.id));
      lo.add("name", Node::string(l.name));
      Node slots = Node::array();
      for (const auto& s : l.slots) {
        Node& so = slots.push(Node::table());
        so.add("bundle_id", Node::string(s.bundle_id));
        so.add("app_name", Node::string(s.app_name));
        so.add("x_ratio", Node::floating(s.x_ratio));
        so.add("y_ratio", Node::floating(s.y_ratio));
        so.add("w_ratio", Node::floating(s.w_ratio));
        so.add("h_ratio", Node::floating(s.h_ratio));
        so.add("display_index", Node::unsigned_integer(s.display_index));
      }
      lo.add("slots", std::move(slots));
    }
    o.add("window_layouts", std::move(layouts));
  }
  return o;
}
}  // namespace detail

std::string UserConfigFile::to_json(int indent) const { return doc::to_json(detail::config_json_node(*this), indent); }

// ---- conversions ----------------------------------------------------------------

#define KV_CONFIG_FIELDS(X)                                                                               \
  X(hotkey_key_code) X(hotkey_modifiers) X(esc_clears_first) X(auto_switch_abc_ime) X(auto_check_updates) \
  X(clipboard_enabled) X(clipboard_max_items) X(clipboard_excluded_apps) X(root_set) X(panel_width)        \
  X(panel_max_rows) X(panel_density) X(window_switcher_enabled) X(window_switcher_use_cmd_tab)             \
  X(window_switcher_style) X(window_switcher_show_minimized) X(window_switcher_current_space_only)         \
  X(window_switcher_quick_switch) X(mouse_reverse_scroll_enabled) X(mouse_reverse_horizontal_enabled)     \
  X(mouse_smooth_scroll_enabled) X(mouse_smooth_preset) X(mouse_scroll_excluded_apps)                     \
  X(window_tiling_hotkeys_enabled) X(window_tiling_drag_snap_enabled) X(window_tiling_cycle_sizes)        \
  X(window_tiling_gap_px) X(snippet_auto_expand_enabled) X(theme_preset) X(appearance_mode)               \
  X(glass_opacity) X(show_scope_bar) X(show_calc_hero_card) X(show_keycap_footer) X(app_language)         \
  X(onboarding_version) X(onboarding_step) X(auto_paste_enabled) X(scope_hotkeys)                         \
  X(tiling_hotkey_overrides) X(window_layouts)

UserPreferences to_user_preferences(const UserConfigFile& cfg) {
  UserPreferences p;
#define KV_COPY(f) p.f = cfg.f;
  KV_CONFIG_FIELDS(KV_COPY)
#undef KV_COPY
  return p;
}

UserConfigFile merge_settings_change(const UserConfigFile& base, const UserConfigFile& changed,
                                     const UserConfigFile& onto) {
  UserConfigFile out = onto;
#define KV_TAKE(f) \
  if (!(changed.f == base.f)) out.f = changed.f;
  KV_CONFIG_FIELDS(KV_TAKE)
#undef KV_TAKE
  return out;
}

UserConfigFile from_user_preferences(const UserPreferences& prefs) {
  UserConfigFile c;
#define KV_COPY(f) c.f = prefs.f;
  KV_CONFIG_FIELDS(KV_COPY)
#undef KV_COPY
  return c;
}

// ---- the file ---------------------------------------------------------------------

namespace {

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// An earlier config.toml.bak holding other bytes is another damage the
// user may still need: it moves to config.toml.bak.<Unix seconds>, never
// overwritten. False when it is there and cannot be moved.
bool move_earlier_copy_aside(const std::string& bak) {
  if (!exists(bak)) return true;
  std::int64_t t = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::time(nullptr)));
  std::string aside;
  do {
    aside = bak + "." + std::to_string(t++);
  } while (exists(aside));
  return ::rename(bak.c_str(), aside.c_str()) == 0;
}

// Keeps a damaged settings text in config.toml.bak.
bool keep_damaged_copy(const std::string& dir, std::string_view text) {
  const std::string bak = fs::join(dir, "config.toml.bak");
  // A copy of the same bytes is kept already (a larger file cannot be one).
  if (exists(bak) && fs::read_file(bak, kMaxConfigBytes) == std::optional<std::string>(text)) return true;
  if (!move_earlier_copy_aside(bak)) return false;  // never overwrite what cannot be moved
  write_file_atomic(bak, text);
  return true;
}

// A settings file too large to read is moved to config.toml.bak whole,
// never read nor copied.
bool keep_damaged_file(const std::string& dir, const std::string& path) {
  const std::string bak = fs::join(dir, "config.toml.bak");
  return move_earlier_copy_aside(bak) && ::rename(path.c_str(), bak.c_str()) == 0;
}

}  // namespace

std::vector<RefusedRoot> drop_refused_roots(UserConfigFile& cfg, std::string_view home) {
  std::vector<RefusedRoot> refused;
  std::erase_if(cfg.root_set, [home, &refused](const std::string& root) {
    const kelvane_rules::RootCheck c = kelvane_rules::check_index_root(root, home);
    if (c.kept()) return false;
    refused.push_back({root, c.verdict});
    return true;
  });
  return refused;
}

void log_refused_roots(const std::vector<RefusedRoot>& refused) {
  for (const RefusedRoot& r : refused)
    log::line("config.toml: index folder left out: " +
              text::sanitize_utf8(kelvane_rules::root_refusal_text({r.verdict, {}}, r.root, true)));
}

void log_config_load(const ConfigLoadReport& report) {
  if (!report.said.empty()) log::line(report.said);
  log_refused_roots(report.refused_roots);
}

bool ConfigLoadReport::unread() const {
  return cause == kSetAsideUnreadable || cause == kSetAsideFolder || cause == kSetAsideNotRegularFile ||
         cause == kSetAsideDanglingLink;
}

// Why what stands at `path`, whose read failed with `err`, was not read:
// the cause and the words for the log ("is a folder"); nullopt when nothing
// stands there. A file over the bound is left to the caller.
std::optional<std::pair<const char*, std::string>> why_not_read(const std::string& path, int err) {
  struct stat st {};
  struct stat lst {};
  const bool there = ::lstat(path.c_str(), &lst) == 0;
  const bool reached = ::stat(path.c_str(), &st) == 0;
  const int reach_error = errno;
  // A FIFO or device in its place: never waited on.
  if (reached && S_ISDIR(st.st_mode)) return std::pair{kSetAsideFolder, std::string("is a folder")};
  if (reached && !S_ISREG(st.st_mode)) return std::pair{kSetAsideNotRegularFile, std::string("is not a regular file")};
  // A link into a folder closed to the user leads somewhere all the same.
  if (there && S_ISLNK(lst.st_mode) && !reached && (reach_error == EACCES || reach_error == EPERM))
    return std::pair{kSetAsideUnreadable, "is a link to a place that cannot be reached (" +
                                              std::string(std::strerror(reach_error)) + ", os error " +
                                              std::to_string(reach_error) + ")"};
  // Settings kept elsewhere and linked in, the elsewhere gone (or a loop):
  // not the same as no settings file at all.
  if (there && S_ISLNK(lst.st_mode) && !reached)
    return std::pair{kSetAsideDanglingLink, std::string("is a link that leads nowhere")};
  if (!there && err == ENOENT) return std::nullopt;
  return std::pair{kSetAsideUnreadable,
                   "could not be read (" + std::string(std::strerror(err)) + ", os error " + std::to_string(err) + ")"};
}

// What stands at `path` when its text was not read: a change of it (a
// chmod, a new file) tells a new fingerprint.
std::size_t fingerprint_of_unread(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  std::string id;
  for (long long v : {static_cast<long long>(st.st_dev), static_cast<long long>(st.st_ino),
                      static_cast<long long>(st.st_mode), static_cast<long long>(st.st_size),
                      static_cast<long long>(st.st_mtim.tv_sec), static_cast<long long>(st.st_mtim.tv_nsec),
                      static_cast<long long>(st.st_ctim.tv_sec), static_cast<long long>(st.st_ctim.tv_nsec)})
    id += std::to_string(v) + ' ';
  return std::hash<std::string>{}(id) | 1;
}

namespace {
std::int64_t unix_now() { return std::max<std::int64_t>(0, static_cast<std::int64_t>(std::time(nullptr))); }
}  // namespace

std::optional<std::string> latest_settings_set_aside(const std::string& dir) {
  std::optional<std::string> best;
  unsigned long long best_n = 0;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    constexpr std::string_view prefix = "config.toml.set-aside.";
    if (!name.starts_with(prefix) || name.size() == prefix.size() || name.size() > prefix.size() + 19) continue;
    const std::string_view digits = std::string_view(name).substr(prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const unsigned long long n = std::stoull(std::string(digits));
    if (!best || n > best_n) {
      best = fs::join(dir, name);
      best_n = n;
    }
  }
  return best;
}

UserConfigFile load_config_from_dir(const std::string& dir) {
  ConfigLoadReport report;
  UserConfigFile cfg = load_config_from_dir(dir, report);
  log_config_load(report);
  return cfg;
}

UserConfigFile load_config_from_dir(const std::string& dir, ConfigLoadReport& report) {
  UserConfigFile cfg;
  const std::string path = fs::join(dir, "config.toml");
  auto text = fs::read_file(path, kMaxConfigBytes);
  const int read_error = errno;
  struct stat st {};
  if (!text && read_error == EFBIG && ::stat(path.c_str(), &st) == 0) {
    // Its size is known before a byte is read: the defaults apply and the
    // file itself is kept aside rather than copied.
    report.said = "config.toml holds " + std::to_string(st.st_size) + " bytes, more than the " +
                  std::to_string(kMaxConfigBytes) + " a settings file may hold; starting on defaults";
    report.set_aside = true;
    report.cause = kSetAsideTooLarge;
    report.fingerprint = fingerprint_of_unread(path);
    if (keep_damaged_file(dir, path)) report.copy_path = fs::join(dir, "config.toml.bak");
  } else if (!text) {
    if (const auto why = why_not_read(path, read_error)) {
      // Kept as it is: the next save moves it aside before writing anew.
      report.said = "config.toml " + why->second + "; starting on defaults";
      report.set_aside = true;
      report.cause = why->first;
      report.fingerprint = fingerprint_of_unread(path);
    } else if (const auto aside = latest_settings_set_aside(dir)) {
      // No file, but one moved aside by a save that never finished: the
      // user's settings are there, not a first start.
      const auto was = why_not_read(*aside, EACCES);
      report.said = "config.toml is missing; the settings file moved aside as " + text::sanitize_utf8(*aside) +
                    " was not replaced (a save was cut short); starting on defaults";
      report.set_aside = true;
      report.cause = was ? was->first : kSetAsideUnreadable;
      report.copy_path = *aside;
    }
  }
  if (text) {
    report.fingerprint = std::hash<std::string>{}(*text) | 1;  // never 0, the mark of nothing there
    try {
      cfg = parse_config_toml(*text);
    } catch (const ConfigReadError& e) {
      report.said = std::string("Failed to parse config.toml (") + text::sanitize_utf8(e.what()) +
                    "); preserving backup at config.toml.bak";
      report.set_aside = true;
      report.cause = kSetAsideDamaged;
      try {
        if (keep_damaged_copy(dir, *text)) report.copy_path = fs::join(dir, "config.toml.bak");
      } catch (const EngineError&) {
        // The copy is a courtesy; the defaults apply either way.
      }
      cfg = UserConfigFile{};
    }
  }
  normalize_loaded_config(cfg);
  report.refused_roots = drop_refused_roots(cfg, fs::home_folder().value_or(""));
  return cfg;
}

UserFileWrite plan_user_file_write(const std::string& dir, std::string_view name, std::size_t max_bytes, bool unread,
                                   bool needs_utf8, std::string_view saved_what) {
  UserFileWrite plan;
  plan.name = std::string(name);
  plan.path = fs::join(dir, name);
  plan.target = plan.path;
  // Whatever stands there is read first: what cannot be, and what the
  // caller's copy did not come from, is the user's and is kept.
  const std::optional<std::string> now = fs::read_file(plan.path, max_bytes);
  const int read_error = errno;
  if (!now && read_error == EFBIG)
    plan.why = std::pair{kSetAsideTooLarge, std::string("is larger than the program reads")};
  else if (!now)
    plan.why = why_not_read(plan.path, read_error);
  else if (needs_utf8 && !text::is_valid_utf8(*now))
    plan.why = std::pair{kSetAsideDamaged, std::string("is not UTF-8 text")};
  else if (unread)
    plan.why = std::pair{kSetAsideUnreadable, "could not be read when the " + std::string(saved_what) + " were loaded"};
  // Kept elsewhere and linked in: the linked file takes the change (in its
  // own folder), the link stays.
  if (!plan.why && now) plan.target = fs::link_destination(plan.path).value_or(plan.path);
  return plan;
}

void move_aside_planned(const UserFileWrite& plan, std::string_view saved_what, ConfigSaveReport& report) {
  if (!plan.why) return;
  report.set_aside_path = fs::set_aside(plan.path, unix_now());
  report.cause = plan.why->first;
  log::line(plan.name + " " + plan.why->second + "; moved aside to " + text::sanitize_utf8(report.set_aside_path) +
            " before the " + std::string(saved_what) + " were saved");
}

bool move_back(const UserFileWrite& plan, const ConfigSaveReport& report) noexcept {
  if (report.set_aside_path.empty()) return false;
  // Only into a free place: what stands there now is not ours to replace.
  if (::renameat2(AT_FDCWD, report.set_aside_path.c_str(), AT_FDCWD, plan.path.c_str(), RENAME_NOREPLACE) != 0)
    return false;
  log::line(plan.name + " was moved back from " + text::sanitize_utf8(report.set_aside_path) +
            ": the new file could not be written");
  return true;
}

ConfigSaveReport write_user_file(const std::string& dir, std::string_view name, std::size_t max_bytes,
                                 std::string_view bytes, bool unread, bool needs_utf8, std::string_view saved_what) {
  const UserFileWrite plan = plan_user_file_write(dir, name, max_bytes, unread, needs_utf8, saved_what);
  // The new file is written and flushed first: a full disk or a refused
  // folder leaves what stands there in its place.
  fs::StagedFile staged =
      plan.target != plan.path ? fs::StagedFile::stage_replacing(plan.target, bytes) : fs::StagedFile::stage(plan.target, bytes);
  ConfigSaveReport report;
  move_aside_planned(plan, saved_what, report);
  try {
    staged.commit();
  } catch (const EngineError&) {
    if (!staged.renamed() && move_back(plan, report)) report = {};
    throw;
  }
  return report;
}

ConfigSaveReport save_config_to_dir(const std::string& dir, const UserConfigFile& cfg, bool unread) {
  if (const auto bad = non_finite_layout_ratio(cfg)) throw EngineError::invalid_input(*bad, *non_finite_layout_ratio(cfg, false));
  std::string text;
  try {
    text = cfg.to_toml();
  } catch (const std::exception& e) {
    throw EngineError::storage(std::string("serialize config: ") + e.what());
  }
  return write_user_file(dir, "config.toml", kMaxConfigBytes, text, unread, false, "settings");
}

}  // namespace kv::storage
