// The settings record kept in config.toml, its defaults, its two readers
// (TOML file, JSON object of a backup), its writers and its normalisation.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kelvane_input_rules.h"
#include "kv/fs.h"
#include "kv/records.h"

#include <toml++/impl/forward_declarations.h>

namespace kv::storage {

using kv::fs::write_file_atomic;

std::vector<std::string> default_clipboard_excluded_apps();
// $HOME alone (when set and valid UTF-8).
std::vector<std::string> default_root_set();
std::string default_panel_density();
std::string default_window_switcher_style();
std::string default_mouse_smooth_preset();
std::string default_theme_preset();
std::string default_appearance_mode();
std::string default_app_language();

// "zh-Hans" for exactly "zh-Hans", "zh_CN" or "zh"; "en" for "en"; else "system".
std::string normalize_app_language(std::string_view language);

// A settings document that could not be read; the text names the key or
// field, what was expected, and where.
struct ConfigReadError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The 41 settings in file order (equal to UserPreferences except that
// window_layouts comes last). Default construction gives every default.
struct UserConfigFile {
  std::uint32_t hotkey_key_code = 49;
  std::uint32_t hotkey_modifiers = 2048;
  bool esc_clears_first = false;
  bool auto_switch_abc_ime = false;
  bool auto_check_updates = true;
  bool clipboard_enabled = true;
  std::uint32_t clipboard_max_items = 300;
  std::vector<std::string> clipboard_excluded_apps = default_clipboard_excluded_apps();
  std::vector<std::string> root_set = default_root_set();
  std::uint32_t panel_width = 680;
  std::uint32_t panel_max_rows = 9;
  std::string panel_density = default_panel_density();
  bool window_switcher_enabled = true;
  bool window_switcher_use_cmd_tab = false;
  std::string window_switcher_style = default_window_switcher_style();
  bool window_switcher_show_minimized = true;
  bool window_switcher_current_space_only = false;
  bool window_switcher_quick_switch = true;
  bool mouse_reverse_scroll_enabled = false;
  bool mouse_reverse_horizontal_enabled = false;
  bool mouse_smooth_scroll_enabled = false;
  std::string mouse_smooth_preset = default_mouse_smooth_preset();
  std::vector<std::string> mouse_scroll_excluded_apps;
  bool window_tiling_hotkeys_enabled = true;
  bool window_tiling_drag_snap_enabled = true;
  bool window_tiling_cycle_sizes = true;
  std::uint32_t window_tiling_gap_px = 0;
  bool snippet_auto_expand_enabled = false;
  std::string theme_preset = default_theme_preset();
  std::string appearance_mode = default_appearance_mode();
  std::uint32_t glass_opacity = 72;
  bool show_scope_bar = true;
  bool show_calc_hero_card = true;
  bool show_keycap_footer = true;
  std::string app_language = default_app_language();
  std::uint32_t onboarding_version = 0;
  std::uint32_t onboarding_step = 0;
  bool auto_paste_enabled = true;
  std::vector<HotkeyBindingRecord> scope_hotkeys;
  std::vector<HotkeyBindingRecord> tiling_hotkey_overrides;
  std::vector<WindowLayoutPresetRecord> window_layouts;

  bool operator==(const UserConfigFile&) const = default;

  // Reads the root table of a parsed config.toml. Missing keys take their
  // defaults, unknown keys are skipped; a wrong type, an out-of-range number,
  // a missing required nested field or a repeated key throws ConfigReadError.
  static UserConfigFile visit_toml_map(const toml::table& root);
  // Reads the settings record from JSON text (an object, or an array of the
  // values in key order) with the same rules. Throws ConfigReadError.
  static UserConfigFile visit_json_map(std::string_view json);

  // The TOML form of config.toml (fixed key order and layout). Throws
  // std::invalid_argument when a text is not valid UTF-8 (TOML cannot hold it).
  std::string to_toml() const;
  // The JSON form used inside a backup, pretty-printed at `indent` levels of
  // two spaces (invalid UTF-8 replaced).
  std::string to_json(int indent = 0) const;
};

// The largest settings file that is parsed; a larger one counts as damaged.
inline constexpr std::size_t kMaxConfigBytes = 1u << 20;
// The smallest width or height ratio of a layout slot.
inline constexpr double kMinLayoutSizeRatio = 0.08;

// The load-time corrections: switcher style "list" or "cards",
// app_language normalised, window_tiling_gap_px at most 32, and a layout
// ratio that is not a finite number clamped to its range (position 0..1,
// size 0.08..1; infinity to 1, minus infinity and NaN to the low end).
// The clipboard exclusions and the root list that earlier installations
// stored as their defaults become today's defaults.
void normalize_loaded_config(UserConfigFile& cfg);

// A text naming the first layout ratio that is not a finite number, if any.
std::optional<std::string> non_finite_layout_ratio(const UserConfigFile& cfg, bool english = true);

// Parses config.toml text (a leading byte-order mark skipped). The text must
// be valid UTF-8, at most kMaxConfigBytes long and nest no deeper than the
// readers allow. Throws ConfigReadError carrying the reason.
UserConfigFile parse_config_toml(std::string_view text);

// Field-by-field conversions to and from the interface record.
UserPreferences to_user_preferences(const UserConfigFile& cfg);
UserConfigFile from_user_preferences(const UserPreferences& prefs);
// `onto` with each setting that `changed` holds otherwise than `base`
// taken from `changed`: a change made to a copy, applied to the file as it
// stands now (edited by hand since the copy was taken, say).
UserConfigFile merge_settings_change(const UserConfigFile& base, const UserConfigFile& changed,
                                     const UserConfigFile& onto);

// Why a file of the data folder was not used at start, as the interface's
// StartupRecovery names it.
inline constexpr const char* kSetAsideDamaged = "damaged";
inline constexpr const char* kSetAsideTooLarge = "too_large";
inline constexpr const char* kSetAsideFolder = "folder";
inline constexpr const char* kSetAsideNotRegularFile = "not_regular_file";
inline constexpr const char* kSetAsideDanglingLink = "dangling_link";
// A file there whose text could not be read (no permission, an I/O error).
inline constexpr const char* kSetAsideUnreadable = "unreadable";

// Reads <dir>/config.toml: defaults when missing or unreadable (a missing
// file beside a config.toml.set-aside.<n> is reported as set aside there:
// a save was cut short between moving the old file and writing the new); a damaged
// file is reported on stderr, copied to config.toml.bak (an earlier copy of
// another damage is kept time-stamped) and replaced by the defaults. Always
// normalised; what could not be used and the roots the root rule refuses
// are said in the log. Never fails.
UserConfigFile load_config_from_dir(const std::string& dir);
// An index root the root rule refused, as written, and the rule's verdict.
struct RefusedRoot {
  std::string root;
  kelvane_rules::RootVerdict verdict = kelvane_rules::RootVerdict::not_text;
  bool operator==(const RefusedRoot&) const = default;
};
// What a load found: whether the file was there but could not be used (the
// defaults apply) and where its bytes were kept (empty when there were none
// to keep, as for a FIFO in its place).
struct ConfigLoadReport {
  bool set_aside = false;
  std::string copy_path;
  // Why, as the start-up notes name it: one of the kSetAside texts.
  std::string cause;
  // The log line that says why (empty when there is nothing to say).
  std::string said;
  // The roots left out of root_set, in the file's order.
  std::vector<RefusedRoot> refused_roots;
  // Tells one content of the file from another: its text when read, else
  // what stands there (kind, identity, times); 0 when nothing does.
  std::size_t fingerprint = 0;
  // Whether something stood there whose text was not read: a save moves it
  // aside rather than replace it. A damaged file was read (and copied).
  bool unread() const;
};
// The same, with what could not be used and what the root rule left out in
// the report and not in the log: the caller says them (log_config_load) as
// often as it should.
UserConfigFile load_config_from_dir(const std::string& dir, ConfigLoadReport& report);
// Leaves out the index roots that kelvane_rules::check_index_root refuses
// ("~" under `home`) and returns them; a root not there yet stays. Loading
// applies it.
std::vector<RefusedRoot> drop_refused_roots(UserConfigFile& cfg, std::string_view home);
// One log line for each refused root: why it was left out of the index.
void log_refused_roots(const std::vector<RefusedRoot>& refused);
// The report's line, then its refused roots.
void log_config_load(const ConfigLoadReport& report);

// What a save found in place of config.toml and moved aside first.
struct ConfigSaveReport {
  std::string set_aside_path;  // empty when nothing was moved
  std::string cause;           // why, as ConfigLoadReport::cause
};
// Writes <dir>/config.toml atomically. Through a link the link's last target
// is replaced, in its own folder (keeping its mode; rewritten in place when
// that folder refuses new files), and the link stays. What stands there and
// cannot be read now (a folder, a FIFO, a link that leads nowhere or cannot
// be reached, a file without read permission), or anything there at all
// when `unread` (the caller's settings came from a load that could not read
// it), is never replaced: it is moved to config.toml.set-aside.<n>, said in
// the log and in the result. The new file is written and flushed before
// anything moves, and what moved goes back when it cannot be put in place.
// Throws EngineError: invalid input for a layout ratio that is not a finite
// number, storage otherwise (config.toml as it was then).
ConfigSaveReport save_config_to_dir(const std::string& dir, const UserConfigFile& cfg, bool unread = false);

}  // namespace kv::storage
