// The status item and its menu.
#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/status_item.h"
#include "tessarin/shell/app_info.h"
#include "tessarin/shell/controller_parts.h"
#include "tessarin/shell/l10n.h"
#include "tessarin/shell/launcher_part.h"

namespace tessarin {
namespace {

// The status item with the two entries every build has.
class BasicStatusMenu final : public StatusMenuPart {
 public:
  BasicStatusMenu(platform::StatusItem* item, const L10n& l10n, const ShellParts& parts, std::function<void()> quit)
      : item_(item), l10n_(l10n), parts_(parts), quit_(std::move(quit)) {}
  void setupStatusMenu() override {
    if (!item_) return;
    item_->setIcon(AppInfo::shared().appIcon());
    item_->setToolTip("Tessarin");
    if (!item_->isHostAvailable())
      uiLogger().info("No status area on this desktop; Tessarin keeps running and opens by hot key");
    rebuild();
    item_->show();
  }
  void refreshStatusItem() override { rebuild(); }
  void refreshClipboardMenuItem() override {}
  void refreshSwitcherMenu() override {}
  void refreshMouseMenu() override {}
  void refreshIndexMenu() override {}
  void refreshDiagnosticsMenuItems() override {}

 private:
  void rebuild() {
    if (!item_) return;
    platform::MenuModel m;
    m.items.push_back(platform::MenuItem::action("menu.summon", l10n_.text("menu.summon"),
                                                 lifetime_.guard([this] { parts_.launcher->showPanel(false); })));
    m.items.push_back(platform::MenuItem::separator());
    auto quit = platform::MenuItem::action("menu.quit", l10n_.text("menu.quit"), lifetime_.guard([this] {
                                             if (quit_) quit_();
                                           }));
    quit.shortcut = "Ctrl+Q";
    m.items.push_back(std::move(quit));
    item_->setMenu(std::move(m));
  }
  platform::StatusItem* item_;
  const L10n& l10n_;
  const ShellParts& parts_;
  std::function<void()> quit_;
  platform::Lifetime lifetime_;
};

}  // namespace

std::unique_ptr<StatusMenuPart> makeBasicStatusMenu(platform::StatusItem* item, const L10n& l10n,
                                                    const ShellParts& parts, std::function<void()> quit) {
  return std::make_unique<BasicStatusMenu>(item, l10n, parts, std::move(quit));
}

}  // namespace tessarin
