#pragma once
// The result rows' icons: drawn from the icon pipeline's cache, loaded off
// the main thread when missing (the rows are refreshed once when several
// loads finish together), cancelled with the list they were for, and the
// cache trimmed a minute after the panel hides. Without a dispatcher the
// desktop's icons are asked for on the spot.
#include <QImage>
#include <functional>
#include <memory>
#include <string>

#include "tessarin/launcher/icon_pipeline.h"
#include "tessarin/launcher/presentation.h"
#include "tessarin/platform/dispatch.h"

namespace tessarin {

namespace platform {
class IconProvider;
class Timer;
}  // namespace platform

class RowIcons {
 public:
  struct Deps {
    platform::MainDispatcher* dispatcher;  // none: icons from the desktop, on the spot
    platform::IconProvider* desktopIcons;
    double screenScale;
    std::string ownDesktopEntry;  // our own entry, drawn with `ownIcon`
    QImage ownIcon;
    // Loads finished: the rows should be drawn again.
    std::function<void()> refreshRows;
  };
  explicit RowIcons(Deps deps);
  ~RowIcons();

  const launcher::IconResolver& resolver() const { return resolver_; }
  // Loads started for rows of a list that is being replaced.
  void cancelLoads();
  void panelWillShow();
  void panelDidHide();
  // Null without a dispatcher.
  IconPipeline* pipeline() const { return pipeline_.get(); }

 private:
  void scheduleRefresh();

  Deps d_;
  std::unique_ptr<IconPipeline> pipeline_;
  std::unique_ptr<platform::Timer> idleTrimTimer_;
  std::unique_ptr<platform::Timer> refreshTimer_;
  launcher::IconResolver resolver_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
