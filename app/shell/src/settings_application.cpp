// Applying settings to the companions that act on them: window tiling and
// mouse scrolling, snippet expansion and the expander's handlers.
#include "tessarin/platform/dispatch.h"
#include "tessarin/services/mouse_scroll.h"
#include "tessarin/services/snippet_expander.h"
#include "tessarin/shell/app_info.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/windows/tiling.h"

namespace tessarin {
namespace {

class DesktopSettings final : public SettingsPart {
 public:
  explicit DesktopSettings(SettingsDeps deps) : d_(std::move(deps)) {}

  void setupSnippetAutoExpander() override {
    // The expansion may run on the expander's own thread: it only reads the
    // engine accessor, which is safe there.
    auto expand = [engine = d_.engine](const std::string& content, const std::string& clipboard) {
      if (auto e = engine.get()) return e->expandSnippetWithCursor(content, clipboard);
      return ExpandedSnippet(content, 0);
    };
    d_.snippets.setHandlers(std::move(expand), lifetime_.guard([this] {
                              if (d_.markOwnPasteboardWrite) d_.markOwnPasteboardWrite();
                            }),
                            lifetime_.guard([this](const std::string& text) {
                              if (d_.toast) d_.toast(text);
                            }));
  }

  void applyMouseScrollSettings(const UserPreferences& prefs) override {
    d_.tiling().applyPreferences(prefs);
    d_.mouse.applyPreferences(prefs);
    d_.parts.statusMenu->refreshMouseMenu();
  }

  void applySnippetAutoExpandSettings(const UserPreferences& prefs) override {
    std::vector<SnippetRecord> snippets;
    if (auto e = d_.engine.get()) snippets = e->listSnippets();
    // Applications kept out of clipboard capture never expand keywords either.
    d_.snippets.configure(prefs.snippetAutoExpandEnabled, snippets, prefs.clipboardExcludedApps);
  }

 private:
  SettingsDeps d_;
  platform::Lifetime lifetime_;
};

}  // namespace

std::unique_ptr<SettingsPart> makeDesktopSettings(SettingsDeps deps) {
  return std::make_unique<DesktopSettings>(std::move(deps));
}

}  // namespace tessarin
