#pragma once
// The window dock: in the window scope the launcher can show its hits as a
// horizontal strip of large tiles (an icon, a green running dot, Ctrl+1 …
// Ctrl+9 on the first nine) above an information line about the selected hit
// (its highlighted title, a state badge, the application text and the hint
// "↵ Switch"). The dock takes no keyboard focus: the controller pushes the
// selection in, and the dock reports clicks through two callbacks. Geometry
// is computed by pure functions in points, origin bottom-left.
#include <QImage>
#include <QScrollArea>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "tessarin/platform/dispatch.h"
#include "tessarin/values.h"
#include "tessarin/views/style.h"

namespace tessarin {

class SeparatorView;
class TextLabel;

// What the dock needs of the icon pipeline: a cached icon at once (with a
// stand-in while the real one is not cached) and a cancellable load that
// completes on the main thread.
class DockIconSource {
 public:
  struct Cached {
    QImage image;
    bool needsLoad = false;
  };
  // Cancels a load; a cancelled load never completes.
  using Cancel = std::function<void()>;
  virtual ~DockIconSource() = default;
  virtual Cached cachedIcon(const IconKey& key) = 0;
  virtual Cancel loadIcon(const IconKey& key, std::function<void(const QImage&)> completion) = 0;
};

namespace dock {

inline constexpr double kTileWidth = 68;
inline constexpr double kTileHeight = 72;
inline constexpr double kTileSpacing = 8;
inline constexpr double kInfoLineHeight = 45;

int clampSelection(int requested, int count);

struct StripLayout {
  double contentWidth = 0;
  std::vector<Frame> tiles;
};
// n tiles in a scroll view of width V and height h: centred when they fit,
// else starting 20 points in.
StripLayout layoutTileStrip(int n, double V, double h);
// The part of the strip that must be visible for a selected tile.
Frame visibleTarget(const Frame& tile);

struct TileGeometry {
  Frame icon, halo, shortcut;
};
TileGeometry tileGeometry(double W, double H, bool selected);
// "Ctrl+1" … "Ctrl+9" for the first nine tiles, empty after.
QString tileShortcut(int index);

struct InfoParts {
  std::optional<QString> badge;
  QStringList appParts;
  friend bool operator==(const InfoParts&, const InfoParts&) = default;
};
// Splits a window hit's subtitle at " · " into the state badge and the
// application parts; the switch hint and the title itself are left out.
InfoParts splitSubtitle(const QString& title, const QString& subtitle, bool english);

struct InfoLineLayout {
  Frame hint;
  Frame title;
  bool badgeShown = false;
  Frame badgeBox, badgeLabel;
  bool appShown = false;
  Frame app;
};
// Widths are the fitting widths of the hint, the badge label, the
// application label and the title.
InfoLineLayout layoutInfoLine(double W, double hintWidth, double badgeWidth, double appWidth, double titleWidth);

}  // namespace dock

class LauncherDockTileView : public QWidget {
 public:
  explicit LauncherDockTileView(QWidget* parent = nullptr);
  std::function<void(bool isDoubleClick)> onClick;
  bool isSelectedState = false;
  bool isHoveredState = false;
  bool isPressedState = false;
  bool showsHalo = false;
  QImage icon;
  TextLabel* shortcutLabel;
  void setIcon(const QImage& image);
  void applyAppearance();
  QColor backgroundColor() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void mouseDoubleClickEvent(QMouseEvent*) override;

 private:
  int clickCount_ = 1;
  dock::TileGeometry geometry_;
};

class LauncherWindowDockView : public QWidget {
 public:
  // `english` gives the language at each update; the hint keeps the language
  // of creation.
  explicit LauncherWindowDockView(std::function<bool()> english, QWidget* parent = nullptr);
  ~LauncherWindowDockView() override;

  std::function<void(int)> onSelectIndex;
  std::function<void(int)> onCommitIndex;

  using QWidget::update;

  // New hits: rebuilds every tile; the icon source is held weakly.
  void update(const std::vector<SearchHit>& hits, int selectedIndex, std::weak_ptr<DockIconSource> icons);
  // Moves the selection (clamped) without rebuilding.
  void setSelectedIndex(int index);
  void rebuildTiles();
  void layoutTileStrip();
  void scrollSelectedTileVisible();
  void updateInfoLine();
  void applyAppearance();

  const std::vector<SearchHit>& hits() const { return hits_; }
  int selectedIndex() const { return selectedIndex_; }
  const std::vector<LauncherDockTileView*>& tiles() const { return tiles_; }
  std::size_t pendingIconLoads() const { return iconOps_.size(); }

  QScrollArea* scrollView;
  QWidget* contentView;
  SeparatorView* divider;
  TextLabel* titleLabel;
  QWidget* badgeBox;
  TextLabel* badgeLabel;
  TextLabel* appLabel;
  TextLabel* actionHintLabel;

 protected:
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void cancelIconLoads();
  bool isEnglish() const { return !english_ || english_(); }

  std::function<bool()> english_;
  std::vector<SearchHit> hits_;
  std::vector<LauncherDockTileView*> tiles_;
  int selectedIndex_ = 0;
  std::map<int, DockIconSource::Cancel> iconOps_;
  std::weak_ptr<DockIconSource> icons_;
  platform::Lifetime lifetime_;
};

}  // namespace tessarin
