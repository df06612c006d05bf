#include "tessarin/launcher/hit_activation.h"

#include <QGuiApplication>
#include <QWindow>
#include <set>

#include "tessarin/base/l10n.h"
#include "tessarin/base/launcher_part.h"
#include "tessarin/base/shell_requests.h"
#include "tessarin/platform/desktop_entry.h"
#include "tessarin/platform/paths.h"
#include "tessarin/platform/platform.h"

namespace tessarin {

namespace {

// The engine's command for folder access; its id is stored with learned choices.
constexpr std::string_view kFolderAccessCommandId = "settings:fda";

bool startsWith(const std::string& s, std::string_view p) { return s.compare(0, p.size(), p) == 0; }

// Our own windows are never the target of a paste.
bool isOwnWindow(std::uint32_t window) {
  if (!window) return false;
  for (QWindow* w : QGuiApplication::topLevelWindows())
    if (w->handle() && static_cast<std::uint32_t>(w->winId()) == window) return true;
  return false;
}

}  // namespace

std::string destructiveConfirmationText(const std::string& title, bool english) {
  if (english) return "Press Enter again to confirm \"" + title + "\" (Esc to cancel)";
  return "再次按 Enter 确认「" + title + "」，Esc 取消";
}

bool isDestructiveCommand(const std::string& target) {
  static const std::set<std::string> kDestructive{"cmd:empty_trash", "cmd:restart", "cmd:shutdown",
                                                  "cmd:reset_frecency", "cmd:clear_clipboard"};
  return kDestructive.count(target) != 0;
}

bool keepsPanelOpen(const std::string& target) {
  static const std::set<std::string> kStay{"cmd:reload_apps",   "cmd:reindex_files",        "cmd:reset_frecency",
                                           "cmd:clear_clipboard", "cmd:toggle_mouse_reverse", "cmd:toggle_mouse_smooth"};
  return startsWith(target, "win:") || kStay.count(target) != 0;
}

std::string folderPathQuery(const std::string& folder, const std::string& home) {
  std::string text = platform::tildePath(folder, home);
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

HitActivation::HitActivation(Deps deps) : d_(std::move(deps)) {
  platform::Platform& plat = d_.platform;
  ActionExecutor::Environment env;
  env.workspace = plat.workspace.get();
  env.clipboard = plat.clipboard.get();
  env.session = plat.session.get();
  env.switches = plat.switches.get();
  env.dispatcher = plat.dispatcher.get();
  env.applicationDirs = platform::applicationDirs(plat.paths);
  env.english = [l10n = &d_.l10n] { return l10n->isEnglish(); };
  env.requests = &d_.requests;
  // What starts and ends in the launcher stays in it.
  env.tell = [this](const std::string& text, bool warning) { d_.host.tell(text, warning); };
  env.fillQuery = [this](const std::string& text) {
    d_.host.switchScope(d_.host.query().scope(), false, text);
  };
  env.pastePlainText = [this](const std::string&) { pastePlainText(); };
  env.copySnippet = [this](const std::string& snippetTemplate) { copySnippetAction(snippetTemplate); };
  // The clipboard scope, if it still shows, lists the history as changed.
  env.clipboardChanged = [this] { d_.host.requeryScope(SearchScope::clipboard); };
  // The window requests' panel, keyboard and window list are ours too.
  env.hidePanel = [this] { d_.host.hidePanel(); };
  env.skipFocusHandBack = [this] { d_.host.skipFocusHandBack(); };
  env.windowsChanged = [this] { d_.host.requeryScope(SearchScope::window); };
  env.tabOwner = [&host = d_.launcherHost](const std::string& url) { return host.browserTabOwner(url); };
  env.logger = d_.logger;
  executor_ = std::make_unique<ActionExecutor>(env);
  if (plat.dispatcher) {
    paster_ = std::make_unique<AutoPaster>(
        AutoPaster::Deps{*plat.dispatcher, plat.input.get(), plat.focus.get(), plat.capabilities.get(),
                         [secure = plat.secureInput.get()] { return secure && secure->isSecureInputActive(); },
                         plat.clipboard.get(), d_.logger});
    if (plat.clipboard) clipboardText_ = std::make_unique<platform::SelectionTextFetcher>(*plat.clipboard, *plat.dispatcher);
  }
}

HitActivation::~HitActivation() {
  lifetime_.end();
  clipboardText_.reset();
}

void HitActivation::panelWillShow() {
  ++shows_;
  // A paste still on its way would go into the panel now in front.
  if (paster_) paster_->cancel();
}

bool HitActivation::english() const { return d_.l10n.isEnglish(); }

void HitActivation::record(const SearchHit& hit) {
  auto engine = d_.engine.get();
  if (!engine) return;
  try {
    engine->recordSelection(d_.host.searchText(), hit.id, d_.host.query().scope());
  } catch (const std::exception& e) {
    d_.logger.error(std::string("Recording a selection failed: ") + e.what());
  }
}

bool HitActivation::execute(const std::string& actionId, const SearchHit& hit) {
  const bool onDisk = hit.kind == HitKind::file || hit.kind == HitKind::directory;
  return executor_->execute(actionId, onDisk ? diskPath(hit) : hit.primaryTarget);
}

void HitActivation::activate(int i) {
  HitActivationHost& host = d_.host;
  const SearchHit* found = host.query().hit(i);
  if (!found) return;
  const SearchHit h = *found;
  switch (h.kind) {
    // An action that failed leaves the panel up, so the footer can say why.
    case HitKind::app:
    case HitKind::file:
    case HitKind::directory:
      record(h);
      if (execute("act:open", h)) host.hidePanel();
      break;
    case HitKind::settingsPane:
      // Folder access is Tessarin's own page of indexed folders.
      if (h.id == kFolderAccessCommandId) {
        record(h);
        host.hidePanel();
        d_.launcherHost.openFileSearchPreferences();
        break;
      }
      [[fallthrough]];
    case HitKind::browserBookmark:
    case HitKind::webBang:
      record(h);
      if (execute("act:open_url", h)) host.hidePanel();
      break;
    case HitKind::browserTab:
      record(h);
      if (execute("act:activate_browser_tab", h)) host.hidePanel();
      break;
    case HitKind::shortcut:
      record(h);
      if (execute("act:run_shortcut", h)) host.hidePanel();
      break;
    case HitKind::ideProject:
      record(h);
      if (execute("act:open_workspace", h)) host.hidePanel();
      break;
    case HitKind::calculator:
      if (execute("act:copy_text", h)) host.hidePanel();
      break;
    case HitKind::contentMatch:
      if (execute("act:open_content_line", h)) host.hidePanel();
      break;
    case HitKind::openWindow:
      host.hidePanel(), execute("act:focus_window", h);
      break;
    case HitKind::fallbackToFile:
      if (host.query().scope() == SearchScope::default_) host.switchScope(SearchScope::file, true, std::nullopt);
      break;
    case HitKind::clipboardItem:
      copyHit(h);
      break;
    case HitKind::snippet:
      record(h), copyHit(h);
      break;
    case HitKind::systemCommand: {
      if (isDestructiveCommand(h.primaryTarget) && !host.query().awaitsConfirmationOf(h.id)) {
        host.awaitConfirmation(h.id, destructiveConfirmationText(h.title, english()));
        return;
      }
      host.dropConfirmation();
      record(h);
      if (execute("act:run_command", h) && !keepsPanelOpen(h.primaryTarget)) host.hidePanel();
      break;
    }
  }
}

void HitActivation::copyHit(const SearchHit& h, bool invertAutoPaste) {
  const UserPreferences* prefs = d_.launcherHost.preferences();
  const bool autoPaste = (prefs && prefs->autoPasteEnabled) != invertAutoPaste;
  const bool en = english();
  const std::string pressToPaste =
      en ? "Copied to Clipboard (Press Ctrl+V to paste)" : "已复制到剪贴板（按 Ctrl+V 粘贴）";
  if (launcher::isClipboardImage(h)) {
    // The image reaches the clipboard after its file is read: the paste
    // waits for that write, or it would paste what was there before.
    const bool pasteNow = autoPaste && paster_ && paster_->canPaste();
    d_.host.hidePanel();
    if (!autoPaste) showFloatingToast(en ? "Copied to Clipboard" : "已复制到剪贴板");
    else if (!pasteNow) showFloatingToast(pressToPaste);
    executor_->copyImage(*launcher::hitFile(h), lifetime_.guard([this, pasteNow, pressToPaste](bool written) {
      if (written && pasteNow && !performAutoPaste(0, pressToPaste)) showFloatingToast(pressToPaste);
    }));
    return;
  }
  if (h.kind == HitKind::snippet) {
    copySnippet(h, autoPaste, pressToPaste);
    return;
  }
  executor_->execute("act:copy_text", h.primaryTarget);
  d_.host.hidePanel();
  if (!autoPaste) showFloatingToast(en ? "Copied to Clipboard" : "已复制到剪贴板");
  else if (!performAutoPaste(0, pressToPaste))
    showFloatingToast(pressToPaste);
}

void HitActivation::copySnippet(const SearchHit& h, bool autoPaste, const std::string& pressToPaste) {
  auto waited = std::make_shared<bool>(false);
  // Once written: pasted or told. The panel shown again while the owner
  // answered is never pasted into.
  *waited = expandSnippet(h.primaryTarget, [this, autoPaste, pressToPaste, shows = shows_, waited](int caretSteps,
                                                                                                    bool dropped) {
    if (!*waited) d_.host.hidePanel();
    const bool en = english();
    // Left without the clipboard's text, the user hears why, and whether
    // the snippet was pasted or only copied.
    const std::string copied = dropped ? clipboardDroppedText() : en ? "Copied to Clipboard" : "已复制到剪贴板";
    const std::string toPaste = dropped ? clipboardDroppedText() + (en ? " (Press Ctrl+V to paste)" : "（按 Ctrl+V 粘贴）")
                                        : pressToPaste;
    if (!autoPaste) showFloatingToast(copied);
    else if (shows != shows_ || !performAutoPaste(caretSteps, toPaste))
      showFloatingToast(toPaste);
    else if (dropped)
      d_.host.tell(clipboardDroppedText(true), true);
  });
  // The choice is made: the panel goes at once while the owner answers.
  if (*waited) d_.host.hidePanel();
}

void HitActivation::copySnippetAction(const std::string& snippetTemplate) {
  expandSnippet(snippetTemplate, [this](int, bool dropped) {
    if (dropped) d_.host.tell(clipboardDroppedText(), true);
    else d_.host.tell(english() ? "Expanded snippet copied to clipboard" : "已展开片段并复制到剪贴板", false);
  });
}

std::string HitActivation::clipboardDroppedText(bool pasted) const {
  if (pasted)
    return english() ? "The clipboard did not answer in time: the snippet was pasted without the clipboard's text"
                     : "剪贴板未及时响应：片段已粘贴，不含剪贴板内容";
  return english() ? "The clipboard did not answer in time: the snippet was copied without the clipboard's text"
                   : "剪贴板未及时响应：片段已复制，不含剪贴板内容";
}

bool HitActivation::expandSnippet(const std::string& templ,
                                  std::function<void(int caretSteps, bool clipboardDropped)> written) {
  auto finish = [this, templ, written = std::move(written)](const std::string& clip, bool dropped = false) {
    // Unexpanded when the engine cannot expand it: the user still gets the text.
    ExpandedSnippet expanded(templ, 0);
    if (auto engine = d_.engine.get()) {
      try {
        expanded = engine->expandSnippetWithCursor(templ, clip);
      } catch (const FfiEngineError& e) {
        // Refused (too large to expand): nothing is copied, the user reads why.
        d_.host.tell(e.msg(), true);
        return;
      } catch (const std::exception& e) {
        d_.logger.error(std::string("Expanding a snippet failed: ") + e.what());
      }
    } else {
      d_.logger.error("No engine for expanding a snippet");
    }
    if (auto& clipboard = d_.platform.clipboard) clipboard->setText(expanded.text);
    d_.requests.pasteboardWrittenBySelf();
    written(static_cast<int>(expanded.cursorBackSteps), dropped);
  };
  // Reading the clipboard waits on its owner: only for a snippet that uses
  // it, and off the main thread, within the reader's bound.
  if (templ.find("{clipboard}") == std::string::npos || !clipboardText_) {
    finish("");
    return false;
  }
  auto answered = std::make_shared<bool>(false);
  clipboardText_->fetch(false, kMaxSnippetClipboardText,
                        lifetime_.guard([this, finish, answered](platform::SelectionRead::Data text) {
                          *answered = true;
                          using Status = platform::SelectionRead::Status;
                          if (text.status == Status::TimedOut)
                            d_.logger.info("Dropped the clipboard read for a snippet: its owner did not answer in time");
                          finish(text.status == Status::Ok && !text.cut ? text.bytes : std::string(),
                                 text.status == Status::TimedOut);
                        }));
  return !*answered;
}

void HitActivation::pastePlainText() {
  d_.host.hidePanel();
  const std::string text = english() ? "Plain text copied (Press Ctrl+V to paste)" : "已复制纯文本（按 Ctrl+V 粘贴）";
  if (!performAutoPaste(0, text)) showFloatingToast(text);
}

bool HitActivation::performAutoPaste(int caretSteps, const std::string& fallbackText) {
  if (!paster_) return false;
  const std::uint32_t target = d_.host.previousWindow();
  return paster_->paste(target, isOwnWindow(target), AutoPaster::kRequestedDelayMs, caretSteps,
                        lifetime_.guard([this, fallbackText] { showFloatingToast(fallbackText); }));
}

// The panel is hidden by now, so this goes to the floating toast, in place
// of a message the copy itself left waiting for its turn's end.
void HitActivation::showFloatingToast(const std::string& text) { d_.host.tell(text, false); }

void HitActivation::alternateActivate(int i) {
  const SearchHit* found = d_.host.query().hit(i);
  if (!found) return;
  const SearchHit h = *found;
  if (h.kind == HitKind::clipboardItem) {
    copyHit(h, true);
  } else if (h.kind == HitKind::snippet) {
    record(h);
    copyHit(h, true);
  } else {
    activate(i);
  }
}

void HitActivation::tabComplete(int i) {
  const SearchHit* found = d_.host.query().hit(i);
  if (!found) return;
  const SearchHit h = *found;
  switch (h.kind) {
    case HitKind::directory:
      d_.host.switchScope(SearchScope::path, false, folderPathQuery(h.primaryTarget, d_.platform.paths.home));
      break;
    case HitKind::fallbackToFile:
      if (d_.host.query().scope() == SearchScope::default_) d_.host.switchScope(SearchScope::file, true, std::nullopt);
      break;
    case HitKind::calculator:
      executor_->execute("act:fill_query", h.primaryTarget);
      break;
    default:
      break;
  }
}

void HitActivation::reveal(int i) {
  const SearchHit* h = d_.host.query().hit(i);
  if (!h) return;
  auto file = launcher::hitFile(*h);
  if (!file) return;
  if (executor_->execute("act:reveal_finder", *file)) d_.host.hidePanel();
}

bool HitActivation::handleKeyAction(const SearchTextView::KeyAction& a) {
  using Kind = SearchTextView::KeyAction::Kind;
  const launcher::QueryState& q = d_.host.query();
  const SearchHit* sel = q.selectedHit();
  const int selected = q.selected();
  switch (a.kind) {
    case Kind::secondaryEnterPressed:
      reveal(selected);
      return true;
    case Kind::plainTextEnterPressed:
      if (!sel) return true;
      if (sel->kind == HitKind::clipboardItem && !launcher::isClipboardImage(*sel))
        executor_->execute("act:paste_plain_text", sel->primaryTarget);
      else
        activate(selected);
      return true;
    case Kind::copyPrimary:
      if (sel) {
        const launcher::CopyRequest copy = launcher::copyRequest(*sel);
        executor_->execute(copy.actionId, copy.target);
      }
      return true;
    case Kind::alternateEnterPressed:
      alternateActivate(selected);
      return true;
    case Kind::tabPressed:
      tabComplete(selected);
      return true;
    case Kind::resetPanelLayout:
      d_.host.resetPanelLayout();
      return true;
    case Kind::cycleWindowLayout:
      d_.host.toggleWindowLayout();
      return true;
    case Kind::minimizeSelectedWindow:
      // The window hits' action list shows Ctrl+M for this.
      if (sel && sel->kind == HitKind::openWindow) executor_->execute("act:minimize_window", sel->primaryTarget);
      return true;
    case Kind::openPreferences:
      d_.host.hidePanel();
      d_.launcherHost.openPreferences();
      return true;
    default:
      return false;
  }
}

}  // namespace tessarin
