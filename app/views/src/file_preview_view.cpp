#include <QEvent>
#include <QIcon>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextOption>
#include <cmath>

#include "tessarin/views/controls.h"
#include "tessarin/views/file_preview.h"
#include "tessarin/views/style.h"

namespace tessarin {

using preview::ContentKind;
using preview::NodeType;

namespace {

constexpr int kCaptionHeight = 24;
constexpr int kIconSide = 64;

QString symbolFor(const preview::PreviewContent& c) {
  if (c.kind == ContentKind::missing || c.kind == ContentKind::unreadable) return QStringLiteral("exclamationmark.triangle");
  if (c.facts.type == NodeType::directory) return QStringLiteral("folder");
  return QStringLiteral("doc");
}

// The desktop's icon for a MIME type, when its icon theme has one.
QIcon themeIcon(const QString& mimeName) {
  if (mimeName.isEmpty()) return {};
  const QMimeType m = QMimeDatabase().mimeTypeForName(mimeName);
  if (!m.isValid()) return {};
  QIcon icon = QIcon::fromTheme(m.iconName());
  if (icon.isNull()) icon = QIcon::fromTheme(m.genericIconName());
  return icon;
}

QPixmap entrySymbol(const QString& name, const QColor& tint, qreal dpr) {
  QPixmap pm(QSize(16, 16) * dpr);
  pm.setDevicePixelRatio(dpr);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  paintSymbol(p, name, QRectF(0, 0, 16, 16), tint);
  return pm;
}

}  // namespace

QPlainTextEdit* makeTextBody(QWidget* parent) {
  auto* t = new QPlainTextEdit(parent);
  t->setReadOnly(true);
  t->setFrameShape(QFrame::NoFrame);
  t->setFont(monospacedFont(11.5));
  t->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  t->viewport()->setAutoFillBackground(false);
  t->document()->setDocumentMargin(8);
  t->setFocusPolicy(Qt::ClickFocus);
  t->hide();
  return t;
}

FilePreviewView::FilePreviewView(platform::MainDispatcher& dispatcher, QWidget* parent)
    : QWidget(parent), loader_(dispatcher) {
  setAttribute(Qt::WA_TranslucentBackground);
  textView_ = makeTextBody(this);
  folderView_ = new QListWidget(this);
  folderView_->setFrameShape(QFrame::NoFrame);
  folderView_->setFocusPolicy(Qt::NoFocus);
  folderView_->setSelectionMode(QAbstractItemView::NoSelection);
  folderView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  folderView_->setTextElideMode(Qt::ElideMiddle);
  folderView_->setUniformItemSizes(true);
  folderView_->setFont(systemFont(12));
  folderView_->viewport()->setAutoFillBackground(false);
  folderView_->hide();
  applyTheme();
}

FilePreviewView::~FilePreviewView() = default;

void FilePreviewView::applyTheme() {
  const bool dark = isDarkAppearance(this);
  const SystemColors c = SystemColors::forAppearance(dark);
  styleOverlayScrollBars(textView_, dark);
  styleOverlayScrollBars(folderView_, dark);
  for (QWidget* w : {static_cast<QWidget*>(textView_), static_cast<QWidget*>(folderView_)}) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Text, c.label);
    pal.setColor(QPalette::Base, Qt::transparent);
    pal.setColor(QPalette::Window, Qt::transparent);
    w->setPalette(pal);
  }
  if (content_.kind == ContentKind::folder) display(content_);
  update();
}

void FilePreviewView::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange || e->type() == QEvent::StyleChange) update();
}

preview::Limits FilePreviewView::limits() const {
  preview::Limits l;
  const qreal dpr = devicePixelRatioF();
  QSize box = size();
  box.setHeight(box.height() - kCaptionHeight);
  // Before the first layout the view has no real size yet.
  if (box.width() < 64 || box.height() < 64) box = QSize(800, 600);
  l.box = QSize(int(std::ceil(box.width() * dpr)), int(std::ceil(box.height() * dpr)));
  return l;
}

void FilePreviewView::setFile(const std::string& path) {
  const preview::FileFacts facts = preview::inspectFile(path);
  // The same unchanged file again (a new result list with the same selection)
  // keeps what is shown, or what is being read.
  if (path == path_ && facts.type == content_.facts.type && facts.size == content_.facts.size &&
      facts.modified == content_.facts.modified && facts.type != NodeType::missing)
    return;
  path_ = path;
  if (auto c = preview::immediateContent(facts)) {
    loader_.cancel();
    display(std::move(*c));
    return;
  }
  display(preview::loadingContent(facts));
  request();
}

void FilePreviewView::request() {
  const preview::Limits l = limits();
  requestedBox_ = l.box;
  loader_.load(content_.facts, l, [this](preview::PreviewContent c) { display(std::move(c)); });
}

void FilePreviewView::clear() {
  loader_.cancel();
  path_.clear();
  content_ = preview::PreviewContent{};
  content_.kind = ContentKind::info;
  textView_->clear();
  textView_->hide();
  folderView_->clear();
  folderView_->hide();
  update();
}

void FilePreviewView::display(preview::PreviewContent c) {
  const bool sameText = c.kind == ContentKind::text && content_.kind == ContentKind::text && c.text == content_.text;
  content_ = std::move(c);
  const SystemColors colors = SystemColors::forAppearance(isDarkAppearance(this));
  textView_->setVisible(content_.kind == ContentKind::text);
  folderView_->setVisible(content_.kind == ContentKind::folder);
  if (content_.kind == ContentKind::text) {
    if (!sameText) textView_->setPlainText(content_.text);
    textView_->verticalScrollBar()->setValue(0);
  } else {
    textView_->clear();
  }
  folderView_->clear();
  if (content_.kind == ContentKind::folder) {
    const qreal dpr = devicePixelRatioF();
    const QIcon folderIcon(entrySymbol(QStringLiteral("folder"), colors.accent, dpr));
    const QIcon fileIcon(entrySymbol(QStringLiteral("doc"), colors.secondaryLabel, dpr));
    for (const auto& e : content_.entries) {
      auto* item = new QListWidgetItem(e.type == NodeType::directory ? folderIcon : fileIcon,
                                       e.isSymlink ? e.name + QStringLiteral("  →") : e.name);
      folderView_->addItem(item);
    }
  }
  layoutChildren();
  update();
  if (content_.kind != ContentKind::loading && onContentShown) onContentShown();
}

QString FilePreviewView::captionText() const {
  const bool en = isEnglish();
  const QLocale loc = preview::previewLocale(en);
  switch (content_.kind) {
    case ContentKind::image:
      return QStringLiteral("%1 × %2").arg(content_.sourceSize.width()).arg(content_.sourceSize.height());
    case ContentKind::pdf:
      return en ? QStringLiteral("Page 1 of %1").arg(loc.toString(content_.pageCount))
                : QStringLiteral("第 1 页，共 %1 页").arg(loc.toString(content_.pageCount));
    case ContentKind::text: {
      if (!content_.textCut) return content_.latin1 ? QStringLiteral("Latin-1") : QString();
      const QString shown = preview::formatByteCount(preview::kTextBytes, loc);
      const QString total = content_.facts.size ? preview::formatByteCount(*content_.facts.size, loc) : QString();
      QString note = en ? QStringLiteral("Showing the first %1 of %2").arg(shown, total)
                        : QStringLiteral("仅显示前 %1（共 %2）").arg(shown, total);
      if (content_.latin1) note += QStringLiteral(" · Latin-1");
      return note;
    }
    case ContentKind::folder: {
      const QString count = loc.toString(qulonglong(content_.entryCount));
      if (content_.entries.size() < content_.entryCount) {
        const QString shown = loc.toString(qulonglong(content_.entries.size()));
        return en ? QStringLiteral("Showing the first %1 of %2 items").arg(shown, count)
                  : QStringLiteral("仅显示前 %1 项（共 %2 项）").arg(shown, count);
      }
      if (en) return content_.entryCount == 1 ? QStringLiteral("1 item") : QStringLiteral("%1 items").arg(count);
      return QStringLiteral("%1 项").arg(count);
    }
    default: return {};
  }
}

void FilePreviewView::resizeEvent(QResizeEvent*) {
  layoutChildren();
  // A picture decoded for a smaller box is decoded again for the larger one.
  if ((content_.kind == ContentKind::image || content_.kind == ContentKind::pdf) && !path_.empty()) {
    const preview::Limits l = limits();
    const QSize want = content_.kind == ContentKind::pdf
                           ? content_.sourceSize.scaled(l.box, Qt::KeepAspectRatio)
                           : preview::fittedSize(content_.sourceSize, l.box);
    if (want.width() > content_.image.width() * 5 / 4 || want.height() > content_.image.height() * 5 / 4)
      request();
  }
}

void FilePreviewView::layoutChildren() {
  const QRect body(0, 0, width(), std::max(0, height() - (captionText().isEmpty() ? 0 : kCaptionHeight)));
  textView_->setGeometry(body);
  folderView_->setGeometry(body.adjusted(6, 4, -6, 0));
}

QString FilePreviewView::noteText() const {
  const bool en = isEnglish();
  switch (content_.kind) {
    case ContentKind::missing: return en ? QStringLiteral("File not found") : QStringLiteral("文件不存在或已移动");
    case ContentKind::unreadable: return en ? QStringLiteral("This file cannot be read") : QStringLiteral("无法读取此文件");
    default: break;
  }
  if (content_.problem == preview::Problem::tooLarge) {
    const QString note = en ? QStringLiteral("Too large to preview") : QStringLiteral("文件过大，无法预览");
    if (!content_.sourceSize.isValid()) return note;
    const QString size = QStringLiteral("%1 × %2").arg(content_.sourceSize.width()).arg(content_.sourceSize.height());
    return en ? QStringLiteral("%1 (%2)").arg(note, size) : QStringLiteral("%1（%2）").arg(note, size);
  }
  if (content_.problem == preview::Problem::undecodable)
    return en ? QStringLiteral("This file cannot be previewed") : QStringLiteral("无法预览此文件");
  return {};
}

void FilePreviewView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const bool dark = isDarkAppearance(this);
  const SystemColors c = SystemColors::forAppearance(dark);
  const bool en = isEnglish();
  const QLocale loc = preview::previewLocale(en);
  const QString caption = captionText();
  const QRectF all(rect());
  const QRectF body(0, 0, width(), std::max(0, height() - (caption.isEmpty() ? 0 : kCaptionHeight)));
  if (!caption.isEmpty()) {
    const QRectF capRect(8, body.bottom(), width() - 16, kCaptionHeight);
    paintRuns(p, capRect, {{caption, systemFont(11), c.secondaryLabel}}, Qt::AlignHCenter, Truncation::middle);
  }
  switch (content_.kind) {
    case ContentKind::image:
    case ContentKind::pdf: {
      if (content_.image.isNull()) break;
      const qreal dpr = devicePixelRatioF();
      const QSizeF logical = QSizeF(content_.image.size()) / dpr;
      const QRectF area = body.adjusted(8, 8, -8, -4);
      QSizeF shown = logical;
      if (shown.width() > area.width() || shown.height() > area.height())
        shown = logical.scaled(area.size(), Qt::KeepAspectRatio);
      const QRectF target(area.center().x() - shown.width() / 2, area.center().y() - shown.height() / 2,
                          shown.width(), shown.height());
      if (content_.kind == ContentKind::pdf) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(Qt::black, dark ? 0.5 : 0.12));
        p.drawRoundedRect(target.adjusted(-1, -1, 1, 2), 2, 2);
      }
      p.drawImage(target, content_.image);
      return;
    }
    case ContentKind::text:
    case ContentKind::folder:
      return;
    default: break;
  }
  if (path_.empty() && content_.facts.path.empty()) return;
  // Facts: the type icon, the name, the kind and, for ordinary files, size and date.
  const auto& f = content_.facts;
  const bool special = content_.kind == ContentKind::special;
  const QString kind = special ? preview::nodeTypeText(f.type, en)
                               : preview::fileKindText(f.path, f.type == NodeType::directory, en);
  QString details;
  if (!special && content_.kind != ContentKind::missing && content_.kind != ContentKind::unreadable) {
    QStringList parts;
    if (f.size) parts << preview::formatByteCount(*f.size, loc);
    // A picture too large to show names its size in its note.
    if (content_.problem == preview::Problem::undecodable && content_.sourceSize.isValid())
      parts << QStringLiteral("%1 × %2").arg(content_.sourceSize.width()).arg(content_.sourceSize.height());
    if (f.modified) parts << preview::formatDateTime(*f.modified, loc);
    details = parts.join(QStringLiteral(" · "));
  }
  const QString note = noteText();

  const double blockH = kIconSide + 14 + 20 + 18 + (details.isEmpty() ? 0 : 18) + (note.isEmpty() ? 0 : 20);
  double y = std::max(8.0, body.center().y() - blockH / 2);
  const QRectF iconRect(all.center().x() - kIconSide / 2.0, y, kIconSide, kIconSide);
  const QIcon icon = special ? QIcon() : themeIcon(content_.mimeType);
  if (!icon.isNull() && content_.kind != ContentKind::missing && content_.kind != ContentKind::unreadable)
    icon.paint(&p, iconRect.toRect());
  else
    paintSymbol(p, symbolFor(content_), iconRect, content_.kind == ContentKind::missing ? c.orange : c.secondaryLabel);
  y += kIconSide + 14;
  const QRectF line(12, y, width() - 24, 20);
  paintRuns(p, line, {{f.name, systemFont(14, Weight::semibold), c.label}}, Qt::AlignHCenter, Truncation::middle);
  y += 20;
  paintRuns(p, QRectF(12, y, width() - 24, 18), {{kind, systemFont(12), c.secondaryLabel}}, Qt::AlignHCenter,
            Truncation::tail);
  y += 18;
  if (!details.isEmpty()) {
    paintRuns(p, QRectF(12, y, width() - 24, 18), {{details, systemFont(11), c.tertiaryLabel}}, Qt::AlignHCenter,
              Truncation::middle);
    y += 18;
  }
  if (!note.isEmpty())
    paintRuns(p, QRectF(12, y + 2, width() - 24, 18), {{note, systemFont(11.5, Weight::medium), c.secondaryLabel}},
              Qt::AlignHCenter, Truncation::tail);
}

}  // namespace tessarin
