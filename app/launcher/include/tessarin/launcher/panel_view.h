#pragma once
// The launcher panel's window and the views inside it: builds them, styles
// them after a theme change and lays them out for a size and state; the
// controller fills them with what its query state holds. The previews, the
// action panel and the window dock put their own views into content().
#include <QPushButton>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/launcher/panel_layout.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/glass.h"
#include "tessarin/views/header_views.h"
#include "tessarin/views/result_rows.h"
#include "tessarin/views/search_text_view.h"

namespace tessarin {

class L10n;
class ThemeManager;

class LauncherPanelView {
 public:
  // What the views report; each set before build().
  struct Events {
    std::function<void(const std::string& text)> queryChanged;
    std::function<void(const SearchTextView::KeyAction&)> keyAction;
    // The keyboard layout in use, where the desktop tells it.
    std::function<std::optional<std::string>()> keyboardLayout;
    std::function<void()> splitToggleClicked;
    std::function<void()> folderAccessAction;
    std::function<void()> themeChanged;
    std::function<std::optional<std::string>(int row)> fileForRow;
    std::function<void(int row)> rowSelected;
    std::function<void(int row)> rowActivated;
    std::function<void()> dragBegan;
    std::function<void(bool accepted)> dragEnded;
    // The parts build their views into the content at their place in the
    // stacking order: under the list (the window dock), over it (the split
    // preview) and over everything (the action panel).
    std::function<void(QWidget* content)> buildUnderList;
    std::function<void(QWidget* content)> buildOverList;
    std::function<void(QWidget* content)> buildOnTop;
  };

  LauncherPanelView(ThemeManager& theme, const L10n& l10n);
  ~LauncherPanelView();
  LauncherPanelView(const LauncherPanelView&) = delete;
  LauncherPanelView& operator=(const LauncherPanelView&) = delete;

  void build(Events events);
  bool isBuilt() const { return window_ != nullptr; }
  bool isVisible() const { return window_ && window_->isVisible(); }

  // After a theme change.
  void restyle();
  // The texts the views were built with, in the language now in force;
  // false when they are in it already.
  bool followLanguage();
  // The panel's own views for state `s` at w x h; the frames of the parts'
  // views come back for them to take.
  launcher::PanelLayout layout(const launcher::PanelState& s, double w, double h);
  // The footer's label takes what its hints leave.
  void layoutFooter(bool diagnostics);
  void setFooter(const std::string& left, std::vector<KeyHint> hints, bool diagnostics);
  void setFooterText(const std::string& text, bool diagnostics);

  // The list: its rows, and the row shown selected (-1: none).
  void setRows(std::vector<ResultRowItem> rows);
  void selectRow(int row, bool scroll);
  void markSelectedRow(int row);

  // ---- the views, for the parts that build beside them and for tests
  LauncherPanel* window() const { return window_.get(); }
  GlassContentView* content() const { return content_; }
  SearchTextView* searchField() const { return search_; }
  ResultTableView* table() const { return table_; }
  DraggableLabel* footerLabel() const { return footerLabel_; }
  KeycapFooterBar* footerHints() const { return footerHints_; }
  DotView* footerStatusDot() const { return footerDot_; }
  SearchEmptyStateView* emptyState() const { return emptyState_; }
  ScopeChipView* scopeChip() const { return scopeChip_; }
  DraggableLabel* diagnosticsLabel() const { return diagLabel_; }
  ScoreBreakdownCardView* scoreCard() const { return scoreCard_; }
  FolderAccessBannerView* folderAccessBanner() const { return folderAccessBanner_; }
  QPushButton* splitToggle() const { return splitToggle_; }
  TypePillView* matchCount() const { return matchCount_; }

 private:
  void layoutHeader(const launcher::PanelState& s, double w);

  ThemeManager& theme_;
  const L10n& l10n_;
  Events events_;
  std::unique_ptr<LauncherPanel> window_;
  GlassContentView* content_ = nullptr;
  QWidget* header_ = nullptr;
  DraggableImageView* searchIcon_ = nullptr;
  ScopeChipView* scopeChip_ = nullptr;
  SearchTextView* search_ = nullptr;
  TypePillView* matchCount_ = nullptr;
  QPushButton* splitToggle_ = nullptr;
  SeparatorView* divider_ = nullptr;
  SearchEmptyStateView* emptyState_ = nullptr;
  ResultTableView* table_ = nullptr;
  FolderAccessBannerView* folderAccessBanner_ = nullptr;
  SeparatorView* footerDivider_ = nullptr;
  DotView* footerDot_ = nullptr;
  DraggableLabel* footerLabel_ = nullptr;
  KeycapFooterBar* footerHints_ = nullptr;
  DotView* diagDot_ = nullptr;
  DraggableLabel* diagLabel_ = nullptr;
  ScoreBreakdownCardView* scoreCard_ = nullptr;
  int lastSelectedRow_ = -1;
  bool english_ = true;  // the language of the texts set at build
};

}  // namespace tessarin
