#include "tessarin/platform/desktop_switches.h"

#include <algorithm>

#include "tessarin/platform/dispatch.h"

namespace tessarin::platform {
namespace {

struct Key {
  const char* schema;
  const char* key;
};
constexpr Key kColorScheme{"org.gnome.desktop.interface", "color-scheme"};
constexpr Key kShowHidden[] = {{"org.gtk.gtk4.Settings.FileChooser", "show-hidden"},
                               {"org.gtk.Settings.FileChooser", "show-hidden"}};

std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
  return s;
}

// The key's value as gsettings prints it ('prefer-dark', true); none when
// the schema or key does not exist.
std::optional<std::string> get(const GsettingsRunner& run, const Key& k) {
  const ProcessResult r = run({"get", k.schema, k.key});
  if (!r.ok()) return std::nullopt;
  return trimmed(r.output);
}

bool setAndCheck(const GsettingsRunner& run, const Key& k, const std::string& value, const std::string& printed) {
  if (!run({"set", k.schema, k.key, value}).ok()) return false;
  return get(run, k) == printed;
}

class GsettingsSwitches final : public DesktopSwitches {
 public:
  GsettingsSwitches(MainDispatcher& main, GsettingsRunner run) : main_(main), run_(std::move(run)) {}
  ~GsettingsSwitches() override {
    lifetime_.end();
    queue_.waitForDone();
  }
  void toggle(DesktopSwitch which, std::function<void(std::optional<bool>)> done) override {
    queue_.run([which, run = run_, done = lifetime_.onMain(main_, [done](std::optional<bool> on) {
                  if (done) done(on);
                })] { done(toggleWithGsettings(which, run)); });
  }

 private:
  MainDispatcher& main_;
  GsettingsRunner run_;
  WorkQueue queue_{"com.tessarin.desktop-switches"};
  Lifetime lifetime_;
};

}  // namespace

std::optional<bool> toggleWithGsettings(DesktopSwitch which, const GsettingsRunner& run) {
  if (which == DesktopSwitch::darkMode) {
    const auto current = get(run, kColorScheme);
    if (!current) return std::nullopt;
    const bool dark = *current == "'prefer-dark'";
    const std::string next = dark ? "default" : "prefer-dark";
    if (!setAndCheck(run, kColorScheme, next, "'" + next + "'")) return std::nullopt;
    return !dark;
  }
  std::vector<Key> present;
  std::optional<bool> shown;
  for (const Key& k : kShowHidden) {
    const auto v = get(run, k);
    if (!v || (*v != "true" && *v != "false")) continue;
    present.push_back(k);
    if (!shown) shown = *v == "true";
  }
  if (!shown) return std::nullopt;
  const std::string next = *shown ? "false" : "true";
  bool any = false;
  for (const Key& k : present) any = setAndCheck(run, k, next, next) || any;
  if (!any) return std::nullopt;
  return !*shown;
}

std::unique_ptr<DesktopSwitches> makeGsettingsDesktopSwitches(MainDispatcher& main, GsettingsRunner run) {
  if (!run) run = [](const std::vector<std::string>& args) { return runProcessToEnd("gsettings", args, 5000); };
  return std::make_unique<GsettingsSwitches>(main, std::move(run));
}

}  // namespace tessarin::platform
