#include "tessarin/views/quick_look.h"

#include <sys/stat.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "tessarin/views/controls.h"
#include "tessarin/views/file_preview.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {

std::optional<std::string> previewablePath(const SearchHit& hit) {
  std::string path;
  if (hit.kind == HitKind::file || hit.kind == HitKind::directory) path = diskPath(hit);
  else if (hit.kind == HitKind::clipboardItem && hit.primaryTarget.starts_with("img:")) path = hit.primaryTarget.substr(4);
  if (path.empty()) return std::nullopt;
  return path;
}

Frame quickLookFrame(const Frame& panel, const std::optional<Frame>& visible) {
  Frame f{0, 0, QuickLookWindow::kWidth, QuickLookWindow::kHeight};
  if (visible) {
    f.w = std::min(f.w, visible->w);
    f.h = std::min(f.h, visible->h);
  }
  f.x = std::floor(panel.x + (panel.w - f.w) / 2);
  f.y = std::floor(panel.y + (panel.h - f.h) / 2);
  if (visible) {
    f.x = std::clamp(f.x, visible->x, visible->maxX() - f.w);
    f.y = std::clamp(f.y, visible->y, visible->maxY() - f.h);
  }
  return f;
}

// ---- window -------------------------------------------------------------------------

QuickLookWindow::QuickLookWindow(platform::MainDispatcher& dispatcher, ThemeManager* theme)
    : QWidget(nullptr), theme_(theme ? theme : &ThemeManager::shared()) {
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QStringLiteral("Tessarin Preview"));
  setFocusPolicy(Qt::StrongFocus);
  resize(int(kWidth), int(kHeight));
  title_ = new TextLabel(this);
  title_->setLabelFont(systemFont(13, Weight::semibold));
  title_->setAlignment(Qt::AlignCenter);
  title_->setTruncation(Truncation::middle);
  title_->setAttribute(Qt::WA_TransparentForMouseEvents);
  previewer_ = new FilePreviewView(dispatcher, this);
  previewer_->setFocusPolicy(Qt::NoFocus);
  applyTheme();
}

QuickLookWindow::~QuickLookWindow() {
  onHidden = nullptr;
  onDeactivated = nullptr;
}

void QuickLookWindow::applyTheme() {
  theme_->applyAppearance(this);
  const SystemColors c = SystemColors::forAppearance(isDarkAppearance(this));
  title_->setColor(c.label);
  previewer_->applyTheme();
  update();
}

void QuickLookWindow::setItem(const std::optional<FilePreviewItem>& item, bool english) {
  previewer_->english = [english] { return english; };
  if (item) {
    title_->setText(QString::fromStdString(item->title));
    previewer_->setFile(item->path);
  } else {
    title_->setText(english ? QStringLiteral("Nothing to preview") : QStringLiteral("没有可预览的内容"));
    previewer_->clear();
  }
}

void QuickLookWindow::resizeEvent(QResizeEvent*) {
  closeRect_ = QRectF(12, (kTitleHeight - 14) / 2, 14, 14);
  title_->setGeometry(40, 0, std::max(0, width() - 80), int(kTitleHeight));
  previewer_->setGeometry(8, int(kTitleHeight) + 4, std::max(0, width() - 16), std::max(0, height() - int(kTitleHeight) - 12));
}

void QuickLookWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = isDarkAppearance(this);
  const SystemColors c = SystemColors::forAppearance(dark);
  // Opaque: without a compositor there is nothing behind the window to show through.
  p.fillRect(rect(), dark ? QColor(0x23, 0x24, 0x28) : QColor(0xf6, 0xf6, 0xf8));
  p.setPen(QPen(dark ? withAlpha(Qt::white, 0.14) : withAlpha(Qt::black, 0.16), 1));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  p.setPen(QPen(c.separator, 1));
  p.drawLine(QPointF(0, kTitleHeight - 0.5), QPointF(width(), kTitleHeight - 0.5));
  // The close button.
  p.setPen(Qt::NoPen);
  p.setBrush(withAlpha(c.label, 0.14));
  p.drawEllipse(closeRect_);
  p.setPen(QPen(c.secondaryLabel, 1.4, Qt::SolidLine, Qt::RoundCap));
  const QRectF x = closeRect_.adjusted(4.5, 4.5, -4.5, -4.5);
  p.drawLine(x.topLeft(), x.bottomRight());
  p.drawLine(x.topRight(), x.bottomLeft());
}

void QuickLookWindow::mousePressEvent(QMouseEvent* e) {
  if (closeRect_.adjusted(-4, -4, 4, 4).contains(e->position())) {
    hide();
    return;
  }
  // The title strip moves the window.
  if (e->position().y() < kTitleHeight && windowHandle()) windowHandle()->startSystemMove();
}

void QuickLookWindow::keyPressEvent(QKeyEvent* e) {
  const auto mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if ((e->key() == Qt::Key_Escape || e->key() == Qt::Key_Space) && mods == Qt::NoModifier) {
    hide();
    return;
  }
  // The key that opened the window closes it as well.
  if (e->key() == Qt::Key_Y && mods == Qt::ControlModifier) {
    hide();
    return;
  }
  QWidget::keyPressEvent(e);
}

bool QuickLookWindow::event(QEvent* e) {
  if (e->type() == QEvent::WindowDeactivate && isVisible() && onDeactivated) onDeactivated();
  return QWidget::event(e);
}

void QuickLookWindow::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  if (e->spontaneous()) return;  // minimised by the window manager: still ours
  previewer_->clear();
  if (onHidden) onHidden();
}

// ---- host -------------------------------------------------------------------------------

QuickLookHost::QuickLookHost(platform::MainDispatcher& dispatcher, std::function<bool()> english, ThemeManager* theme)
    : dispatcher_(dispatcher), english_(std::move(english)), theme_(theme) {}

QuickLookHost::~QuickLookHost() {
  if (window_) {
    window_->onHidden = nullptr;
    window_->onDeactivated = nullptr;
    delete window_.data();
  }
}

bool QuickLookHost::isShown() const { return window_ && window_->isVisible(); }

void QuickLookHost::toggleFloating(const SearchHit& hit, QWidget* launcherPanel) {
  if (isShown()) {
    close();
    return;
  }
  const auto path = previewablePath(hit);
  if (!path) return;
  const bool en = isEnglish();
  auto toast = [&](const char* english, const char* chinese) {
    if (onToast) onToast(en ? english : chinese);
  };
  if (hit.isDatalessIcloud) {
    toast("File is stored in the cloud; press ↵ to download and open", "文件尚未从云端下载，按 ↵ 打开时下载");
    return;
  }
  struct stat st;
  if (::stat(path->c_str(), &st) != 0) {
    toast("File not found", "文件不存在或已移动");
    return;
  }
  currentItem_ = FilePreviewItem{*path, hit.title};
  if (!window_) {
    window_ = new QuickLookWindow(dispatcher_, theme_);
    window_->onHidden = [this] { controlDidEnd(); };
    window_->onDeactivated = [this] {
      if (onWindowDeactivated) onWindowDeactivated();
    };
  }
  if (launcherPanel) {
    // Kept above the panel by the window manager, and placed over it.
    window_->winId();
    if (QWindow* parent = launcherPanel->window()->windowHandle())
      window_->windowHandle()->setTransientParent(parent);
    const QScreen* screen = launcherPanel->screen();
    const double primaryHeight = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry().height() : 0;
    auto toFrame = [&](const QRect& r) {
      return Frame{double(r.x()), primaryHeight - r.y() - r.height(), double(r.width()), double(r.height())};
    };
    std::optional<Frame> visible;
    if (screen) visible = toFrame(screen->availableGeometry());
    const Frame f = quickLookFrame(toFrame(launcherPanel->window()->geometry()), visible);
    window_->setGeometry(flippedRect(f, primaryHeight));
  }
  reload();
  controlling_ = true;
  window_->show();
  window_->raise();
  if (activateWindow) activateWindow(window_.data());
  else window_->activateWindow();
}

void QuickLookHost::refresh(const SearchHit* hit) {
  if (!isShown()) return;
  const auto path = hit ? previewablePath(*hit) : std::nullopt;
  if (!path) {
    currentItem_.reset();
    reload();
    return;
  }
  if (hit->isDatalessIcloud) {
    currentItem_.reset();
    reload();
    if (onToast)
      onToast(isEnglish() ? "Skipped preview for cloud-only file" : "云端文件未下载，已跳过预览");
    return;
  }
  // No existence check: the previewer shows what it can of a missing file.
  currentItem_ = FilePreviewItem{*path, hit->title};
  reload();
}

void QuickLookHost::close() {
  if (isShown()) window_->hide();
  currentItem_.reset();
}

void QuickLookHost::reload() {
  if (window_) window_->setItem(currentItem_, isEnglish());
}

void QuickLookHost::controlDidEnd() {
  if (!controlling_) return;
  controlling_ = false;
  if (onFloatingClosed) onFloatingClosed();
}

}  // namespace tessarin
