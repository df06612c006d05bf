#include "tessarin/launcher/auto_paste.h"

#include <QString>
#include <algorithm>
#include <utility>

#include "tessarin/platform/capabilities.h"
#include "tessarin/platform/clipboard.h"
#include "tessarin/platform/input.h"
#include "tessarin/platform/keys.h"
#include "tessarin/platform/window_focus.h"

namespace tessarin {

namespace {

constexpr std::uint32_t kKeyV = 9;
constexpr std::uint32_t kKeyLeft = 123;
constexpr std::uint32_t kKeyInsert = 114;
// Keys of the shortcut that chose the item which would turn Ctrl+V into
// something else; Ctrl itself is part of the paste.
constexpr std::uint32_t kInterfering = platform::carbon::kShift | platform::carbon::kOption | platform::carbon::kCommand;

}  // namespace

namespace launcher {

bool isTerminalWindowClass(const std::vector<std::string>& wmClass) {
  static const char* const kTerminals[] = {
      "xterm",          "uxterm",         "urxvt",         "rxvt",           "gnome-terminal",
      "gnome-terminal-server",            "org.gnome.console",               "kgx",
      "konsole",        "org.kde.konsole", "xfce4-terminal", "lxterminal",    "qterminal",
      "mate-terminal",  "tilix",          "terminator",    "alacritty",      "kitty",
      "foot",           "footclient",     "wezterm",       "org.wezfurlong.wezterm",
      "st",             "st-256color",    "terminology",   "sakura",         "guake",
      "tilda",          "yakuake",        "cool-retro-term", "eterm",        "termite",
      "deepin-terminal", "io.elementary.terminal",         "com.gexperts.tilix",
      "ptyxis",         "org.gnome.ptyxis", "contour",     "blackbox",       "com.raggesilver.blackbox"};
  for (const auto& name : wmClass) {
    const std::string lower = QString::fromStdString(name).toLower().toStdString();
    for (const char* t : kTerminals)
      if (lower == t) return true;
  }
  return false;
}

bool pastesOnlyTheSelection(const std::vector<std::string>& wmClass) {
  static const char* const kSelectionOnly[] = {"xterm", "uxterm", "rxvt", "urxvt"};
  for (const auto& name : wmClass) {
    const std::string lower = QString::fromStdString(name).toLower().toStdString();
    for (const char* t : kSelectionOnly)
      if (lower == t) return true;
  }
  return false;
}

}  // namespace launcher

AutoPaster::AutoPaster(Deps deps)
    : d_(std::move(deps)), timer_(d_.dispatcher.createTimer()), restoreTimer_(d_.dispatcher.createTimer()) {
  if (d_.clipboard) fetcher_ = std::make_unique<platform::SelectionTextFetcher>(*d_.clipboard, d_.dispatcher);
}

AutoPaster::~AutoPaster() {
  lifetime_.end();
  timer_.reset();
  if (restoreTimer_->isActive()) restoreSelection();
  restoreTimer_.reset();
  fetcher_.reset();
}

bool AutoPaster::secure() const { return d_.secureInput && d_.secureInput(); }

bool AutoPaster::canPaste() {
  if (!d_.capabilities || !d_.capabilities->trustedForInput()) return false;
  if (!d_.input || !d_.input->isAvailable()) return false;
  return !secure();
}

bool AutoPaster::isPending() const { return timer_->isActive() || reading_; }

void AutoPaster::cancel() {
  if (!isPending()) return;
  timer_->stop();
  ++pasteId_;
  reading_ = false;
  giveUp();
}

bool AutoPaster::paste(std::uint32_t target, bool targetIsOurs, platform::Millis delayMs, int caretSteps,
                       std::function<void()> gaveUp) {
  timer_->stop();
  ++pasteId_;  // reads of an earlier paste type nothing
  reading_ = false;
  if (restoreTimer_->isActive()) {
    restoreTimer_->stop();
    restoreSelection();
  }
  if (!canPaste()) return false;
  // A window that has gone sends the paste wherever the keyboard is.
  if (target && !targetIsOurs && d_.focus && d_.focus->isAvailable() && d_.focus->isManaged(target) &&
      d_.focus->activeWindow() != target)
    d_.focus->activate(target, 0);
  caretSteps_ = std::clamp(caretSteps, 0, kMaxCaretSteps);
  gaveUp_ = std::move(gaveUp);
  waitingSince_ = -1;
  timer_->start(std::max(delayMs, kMinDelayMs), false, lifetime_.guard([this] { tryType(); }));
  return true;
}

void AutoPaster::giveUp() {
  waitingSince_ = -1;
  if (auto fn = std::exchange(gaveUp_, nullptr)) fn();
}

void AutoPaster::tryType() {
  if (secure()) return giveUp();
  // Shift, Alt or Super still down from the shortcut would reach the window
  // with the V: wait for them a little, else leave the paste to the user.
  if (d_.input->heldModifiers() & kInterfering) {
    const platform::Millis now = d_.dispatcher.clock().nowMs();
    if (waitingSince_ < 0) waitingSince_ = now;
    if (now - waitingSince_ >= kModifierWaitMs) return giveUp();
    timer_->start(kModifierPollMs, false, lifetime_.guard([this] { tryType(); }));
    return;
  }
  waitingSince_ = -1;
  std::vector<std::string> windowClass;
  if (d_.focus && d_.focus->isAvailable())
    if (const std::uint32_t active = d_.focus->activeWindow()) windowClass = d_.focus->windowClass(active);
  if (launcher::pastesOnlyTheSelection(windowClass)) return typeThroughSelection();
  const bool terminal = launcher::isTerminalWindowClass(windowClass);
  d_.input->postKeystroke(kKeyV, platform::carbon::kControl | (terminal ? platform::carbon::kShift : 0));
  typed();
}

void AutoPaster::typed() {
  gaveUp_ = nullptr;
  if (caretSteps_ <= 0) return;
  timer_->start(kCaretDelayMs, false, lifetime_.guard([this] {
    if (secure()) return;
    for (int i = 0; i < caretSteps_; ++i) d_.input->postKeystroke(kKeyLeft, 0);
  }));
}

void AutoPaster::typeThroughSelection() {
  if (!fetcher_) return giveUp();
  using Status = platform::SelectionRead::Status;
  // The clipboard's text and the user's selection may each wait on another
  // program: both are read off the main thread, and the paste is typed once
  // both are in, unless a newer paste or the panel came meanwhile.
  const int paste = pasteId_;
  reading_ = true;
  fetcher_->fetch(false, kMaxSelectionText, [this, paste](platform::SelectionRead::Data clip) {
    if (paste != pasteId_) return;
    if (clip.status == Status::TimedOut)
      d_.logger.info("Dropped a paste into a terminal: the clipboard's owner did not answer in time");
    if (clip.status != Status::Ok || clip.cut || clip.bytes.empty()) {
      reading_ = false;
      return giveUp();
    }
    fetcher_->fetch(true, kMaxSelectionText, [this, paste, text = std::move(clip.bytes)](platform::SelectionRead::Data sel) {
      if (paste != pasteId_) return;
      reading_ = false;
      if (secure()) return giveUp();
      if (sel.status == Status::TimedOut)
        d_.logger.info("The mouse selection's owner did not answer in time: it is not put back after the paste");
      if (sel.status == Status::Ok && !sel.cut) selectionBefore_ = std::move(sel.bytes);
      else selectionBefore_.reset();
      if (!d_.clipboard->setSelectionText(text)) return giveUp();
      d_.input->postKeystroke(kKeyInsert, platform::carbon::kShift);
      restoreTimer_->start(kSelectionRestoreMs, false, lifetime_.guard([this] { restoreSelection(); }));
      typed();
    });
  });
}

void AutoPaster::restoreSelection() {
  // Only while our text is still the selection: one the user made since stays.
  if (d_.clipboard && d_.clipboard->ownsSelection()) d_.clipboard->setSelectionText(selectionBefore_);
  selectionBefore_.reset();
}

}  // namespace tessarin
