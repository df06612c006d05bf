#include "tessarin/views/search_text_view.h"

#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QPointer>
#include <QTimer>

#include "tessarin/views/style.h"

namespace tessarin {

using Kind = SearchTextView::KeyAction::Kind;

const std::string SearchTextView::kSentinel = "\xEF\xBF\xBF";  // U+FFFF

const char* SearchTextView::kindName(Kind k) {
  switch (k) {
    case Kind::enterPathScope: return "enterPathScope";
    case Kind::quickSelect: return "quickSelect";
    case Kind::enterFileScopeEmptySpace: return "enterFileScopeEmptySpace";
    case Kind::enterCommandScopePrefix: return "enterCommandScopePrefix";
    case Kind::enterClipboardScope: return "enterClipboardScope";
    case Kind::enterContentScope: return "enterContentScope";
    case Kind::enterBrowserScope: return "enterBrowserScope";
    case Kind::enterSnippetScope: return "enterSnippetScope";
    case Kind::enterWindowScope: return "enterWindowScope";
    case Kind::enterWorkspaceScope: return "enterWorkspaceScope";
    case Kind::promoteToFileScope: return "promoteToFileScope";
    case Kind::exitScopeBackspace: return "exitScopeBackspace";
    case Kind::escapePressed: return "escapePressed";
    case Kind::enterPressed: return "enterPressed";
    case Kind::secondaryEnterPressed: return "secondaryEnterPressed";
    case Kind::alternateEnterPressed: return "alternateEnterPressed";
    case Kind::plainTextEnterPressed: return "plainTextEnterPressed";
    case Kind::tabPressed: return "tabPressed";
    case Kind::copyPrimary: return "copyPrimary";
    case Kind::toggleActionPanel: return "toggleActionPanel";
    case Kind::toggleFloatingQuickLook: return "toggleFloatingQuickLook";
    case Kind::toggleSplitPreview: return "toggleSplitPreview";
    case Kind::cycleWindowLayout: return "cycleWindowLayout";
    case Kind::minimizeSelectedWindow: return "minimizeSelectedWindow";
    case Kind::toggleDiagnostics: return "toggleDiagnostics";
    case Kind::toggleScoreBreakdown: return "toggleScoreBreakdown";
    case Kind::resetPanelLayout: return "resetPanelLayout";
    case Kind::openPreferences: return "openPreferences";
    case Kind::moveUp: return "moveUp";
    case Kind::moveDown: return "moveDown";
    case Kind::shortShiftPreview: return "shortShiftPreview";
  }
  return "?";
}

namespace {

struct PrefixRow {
  const char* prefix;
  Kind action;
};
constexpr PrefixRow kPrefixes[] = {
    {"f ", Kind::enterFileScopeEmptySpace}, {"cb ", Kind::enterClipboardScope}, {"rg ", Kind::enterContentScope},
    {"? ", Kind::enterContentScope},        {"b ", Kind::enterBrowserScope},    {"sn ", Kind::enterSnippetScope},
    {"w ", Kind::enterWindowScope},         {"p ", Kind::enterWorkspaceScope},
};

bool isReturn(int key) { return key == Qt::Key_Return || key == Qt::Key_Enter; }

// The key's character without modifiers, lower-cased; empty for keys without one.
QString keyCharacter(const QKeyEvent* e) {
  const int k = e->key();
  if (k >= 0x20 && k <= 0x7e) return QString(QChar(k)).toLower();
  return e->text().toLower();
}

}  // namespace

std::optional<PrefixMatch> matchScopePrefix(std::string_view text) {
  const QString original = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  const QString lower = original.toLower();
  for (const auto& row : kPrefixes) {
    const QString p = QString::fromLatin1(row.prefix);
    if (lower.startsWith(p)) return PrefixMatch{row.action, original.mid(p.size()).toStdString()};
  }
  return std::nullopt;
}

bool looksLikePath(std::string_view t) {
  return t == "/" || t == "~" || t.starts_with("/") || t.starts_with("~/");
}

std::string reportedQuery(std::string_view text, bool composing) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 3, "\xE2\x80\x8B") == 0) {  // U+200B
      i += 2;
      continue;
    }
    if (composing && text[i] == '\'') continue;
    out.push_back(text[i]);
  }
  return out;
}

SearchTextView::SearchTextView(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  setAttribute(Qt::WA_InputMethodEnabled, true);
  setTextMargins(0, 0, 0, 0);
  setFont(systemFont(19));
  setStyleSheet("QLineEdit { background: transparent; border: none; padding: 0px; }");
  currentInputSourceId = []() -> std::optional<std::string> {
    const QInputMethod* im = QGuiApplication::inputMethod();
    if (!im) return std::nullopt;
    const QString name = im->locale().name();
    if (name.isEmpty()) return std::nullopt;
    return name.toStdString();
  };
  scheduleAfter = [this](int ms, std::function<void()> fn) { QTimer::singleShot(ms, this, std::move(fn)); };
  connect(this, &QLineEdit::textEdited, this, [this] { handleTextChange(); });
  refreshPlaceholder();
}

void SearchTextView::setEnglish(bool english) {
  english_ = english;
  refreshPlaceholder();
}

QString SearchTextView::placeholderFor(SearchScope scope, bool en) {
  auto pick = [en](const char* e, const char* z) { return QString::fromUtf8(en ? e : z); };
  switch (scope) {
    case SearchScope::default_: return pick("Search apps, files, or commands…", "搜索应用、文件或命令…");
    case SearchScope::file: return pick("Search local files…", "搜索本地文件…");
    case SearchScope::path: return pick("Enter folder path, e.g. ~/Documents/", "输入文件夹路径，如 ~/Documents/");
    case SearchScope::command:
      return pick("Search commands or window tiling…", "搜索系统命令或窗口分屏…");
    case SearchScope::clipboard: return pick("Search clipboard history…", "搜索剪贴板历史…");
    case SearchScope::content: return pick("Search inside local files…", "搜索本地文件内容…");
    case SearchScope::browser: return pick("Search bookmarks and open tabs…", "搜索书签与打开的标签页…");
    case SearchScope::snippet: return pick("Search snippets…", "搜索文本片段…");
    case SearchScope::window: return pick("Search open windows…", "搜索已打开的窗口…");
    case SearchScope::workspace: return pick("Search recent projects…", "搜索最近的项目工作区…");
  }
  return {};
}

void SearchTextView::refreshPlaceholder() {
  setPlaceholderText(placeholderFor(currentScope, english_));
  QPalette p = palette();
  p.setColor(QPalette::PlaceholderText, SystemColors::forAppearance(isDarkAppearance(this)).placeholder);
  p.setColor(QPalette::Text, SystemColors::forAppearance(isDarkAppearance(this)).label);
  setPalette(p);
  update();
}

QString SearchTextView::fullText() const {
  if (preedit_.isEmpty()) return text();
  QString t = text();
  t.insert(cursorPosition(), preedit_);
  return t;
}

void SearchTextView::setTextSilently(const QString& t) {
  const bool was = inTextChange_;
  inTextChange_ = true;
  setText(t);
  inTextChange_ = was;
}

unsigned SearchTextView::modifierSet(Qt::KeyboardModifiers m) {
  unsigned s = 0;
  if (m & Qt::ShiftModifier) s |= shift;
  if (m & Qt::ControlModifier) s |= command;  // Command shortcuts are Ctrl shortcuts here
  if (m & Qt::AltModifier) s |= option;
  if (m & Qt::MetaModifier) s |= control;    // the rules' Control bit stands for Super here
  return s;
}

void SearchTextView::report(const KeyAction& a) {
  if (onKeyAction) onKeyAction(a);
}

std::optional<SearchTextView::KeyAction> SearchTextView::actionForKey(QKeyEvent* e) const {
  const int key = e->key();
  const unsigned mods = modifierSet(e->modifiers());
  const QString ch = keyCharacter(e);
  const bool empty = text().isEmpty();
  switch (mods) {
    case shift:
      if (isReturn(key)) return KeyAction::of(Kind::plainTextEnterPressed);
      break;
    case option:
      if (isReturn(key)) return KeyAction::of(Kind::alternateEnterPressed);
      break;
    case command: {
      if (ch == ",") return KeyAction::of(Kind::openPreferences);
      if (ch == "k") return KeyAction::of(Kind::toggleActionPanel);
      if (ch == "f") return KeyAction::of(Kind::promoteToFileScope);
      if (ch == "y") return KeyAction::of(Kind::toggleFloatingQuickLook);
      if (ch == "p") return KeyAction::of(Kind::toggleSplitPreview);
      if (ch == "l") return KeyAction::of(Kind::cycleWindowLayout);
      if (ch == "m") return KeyAction::of(Kind::minimizeSelectedWindow);
      if (ch.size() == 1 && ch[0] >= QChar('1') && ch[0] <= QChar('9')) return KeyAction::select(ch[0].digitValue() - 1);
      if (isReturn(key)) return KeyAction::of(Kind::secondaryEnterPressed);
      // Ctrl+N has no Command meaning, so the Control binding keeps it.
      if (ch == "n") return KeyAction::of(Kind::moveDown);
      break;
    }
    case command | shift:
      if (ch == "c") return KeyAction::of(Kind::copyPrimary);
      if (ch == "v") return KeyAction::of(Kind::enterClipboardScope);
      break;
    case command | option:
      if (ch == "d") return KeyAction::of(Kind::toggleDiagnostics);
      if (ch == "s") return KeyAction::of(Kind::toggleScoreBreakdown);
      if (ch == "0" || key == Qt::Key_0) return KeyAction::of(Kind::resetPanelLayout);
      break;
    case 0:
      if (isReturn(key)) return KeyAction::of(Kind::enterPressed);
      if (key == Qt::Key_Tab) return KeyAction::of(Kind::tabPressed);
      break;
    default: break;
  }
  if (key == Qt::Key_Escape) return KeyAction::of(Kind::escapePressed);
  if (key == Qt::Key_Space && mods == 0 && empty && currentScope == SearchScope::default_)
    return KeyAction::of(Kind::enterFileScopeEmptySpace);
  if (ch == ">" && (mods == 0 || mods == shift) && empty && currentScope == SearchScope::default_)
    return KeyAction::of(Kind::enterCommandScopePrefix);
  if (key == Qt::Key_Backspace && mods == 0 && empty && currentScope != SearchScope::default_)
    return KeyAction::of(Kind::exitScopeBackspace);
  if (currentScope == SearchScope::window && mods == 0 && empty) {
    if (key == Qt::Key_Left) return KeyAction::of(Kind::moveUp);
    if (key == Qt::Key_Right) return KeyAction::of(Kind::moveDown);
  }
  if (key == Qt::Key_Up) return KeyAction::of(Kind::moveUp);
  if (mods == control) {
    if (ch == "p") return KeyAction::of(Kind::moveUp);
    if (key == Qt::Key_Down || ch == "n") return KeyAction::of(Kind::moveDown);
    return std::nullopt;
  }
  if (key == Qt::Key_Down) return KeyAction::of(Kind::moveDown);
  return std::nullopt;
}

bool SearchTextView::event(QEvent* e) {
  // Tab is a launcher command here, not focus navigation.
  if (e->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
      keyPressEvent(k);
      return true;
    }
  }
  return QLineEdit::event(e);
}

void SearchTextView::keyPressEvent(QKeyEvent* e) {
  lastKeyTime_ = std::uint32_t(e->timestamp());
  const int key = e->key();
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
      key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr) {
    handleModifierKey(e, true);
    QLineEdit::keyPressEvent(e);
    return;
  }
  shiftPressedAlone = false;
  if (hasMarkedText()) {
    QLineEdit::keyPressEvent(e);
    emitQuery();
    return;
  }
  if (auto action = actionForKey(e)) {
    report(*action);
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
  emitQuery();
}

void SearchTextView::keyReleaseEvent(QKeyEvent* e) {
  lastKeyTime_ = std::uint32_t(e->timestamp());
  const int key = e->key();
  if (key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta ||
      key == Qt::Key_Super_L || key == Qt::Key_Super_R || key == Qt::Key_AltGr)
    handleModifierKey(e, false);
  QLineEdit::keyReleaseEvent(e);
}

void SearchTextView::handleModifierKey(QKeyEvent* e, bool pressed) {
  if (e->key() != Qt::Key_Shift) {
    shiftPressedAlone = false;
    shiftDownInputSourceId.reset();
    return;
  }
  // Platforms differ on whether the Shift key's own event carries the Shift
  // flag; only the other modifiers decide.
  const unsigned others = modifierSet(e->modifiers()) & ~unsigned(shift);
  if (pressed && others == 0) {
    shiftPressedAlone = true;
    shiftDownInputSourceId = currentInputSourceId ? currentInputSourceId() : std::nullopt;
    return;
  }
  if (!pressed && others == 0 && shiftPressedAlone) {
    shiftPressedAlone = false;
    std::optional<std::string> stored = std::move(shiftDownInputSourceId);
    shiftDownInputSourceId.reset();
    QPointer<SearchTextView> self(this);
    scheduleAfter(30, [self, stored] {
      if (!self || self->hasMarkedText()) return;
      const auto now = self->currentInputSourceId ? self->currentInputSourceId() : std::nullopt;
      if (now == stored) self->report(KeyAction::of(Kind::shortShiftPreview));
    });
    return;
  }
  shiftPressedAlone = false;
  shiftDownInputSourceId.reset();
}

void SearchTextView::inputMethodEvent(QInputMethodEvent* e) {
  preedit_ = e->preeditString();
  QLineEdit::inputMethodEvent(e);
  emitQuery();
}

void SearchTextView::handleTextChange() {
  if (inTextChange_) return;
  if (hasMarkedText()) {
    emitQuery();
    return;
  }
  const std::string t = text().toStdString();
  if (currentScope == SearchScope::default_) {
    if (auto m = matchScopePrefix(t)) {
      inTextChange_ = true;
      setText(QString());
      inTextChange_ = false;
      report(KeyAction::of(m->action));
      if (!m->rest.empty()) {
        inTextChange_ = true;
        setText(QString::fromStdString(m->rest));
        inTextChange_ = false;
        emitQuery();
      }
      return;
    }
    if (looksLikePath(t)) {
      report(KeyAction::path(t));
      return;
    }
    emitQuery();
    return;
  }
  if (currentScope == SearchScope::path && t.empty()) {
    report(KeyAction::of(Kind::exitScopeBackspace));
    return;
  }
  emitQuery();
}

void SearchTextView::emitQuery() {
  const bool composing = hasMarkedText();
  const std::string q = reportedQuery(fullText().toStdString(), composing);
  if (q == lastEmittedText && composing == lastEmittedComposing) return;
  lastEmittedText = q;
  lastEmittedComposing = composing;
  if (onQueryChanged) onQueryChanged(q, composing);
}

}  // namespace tessarin
