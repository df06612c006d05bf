#include "tessarin/views/split_preview.h"

#include <sys/stat.h>

#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextBoundaryFinder>
#include <cmath>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/paths.h"
#include "tessarin/views/controls.h"
#include "tessarin/views/file_preview.h"
#include "tessarin/views/quick_look.h"

namespace tessarin {
namespace splitpreview {

namespace {

QString pick(bool en, const char* english, const char* chinese) {
  return QString::fromUtf8(en ? english : chinese);
}
QString q(const std::string& s) { return QString::fromStdString(s); }
const QString kDash = QStringLiteral("—");

}  // namespace

FileAttributes readFileAttributes(const std::string& path) {
  FileAttributes a;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return a;
  a.exists = true;
  a.readable = true;
  a.isFolder = S_ISDIR(st.st_mode);
  if (S_ISREG(st.st_mode)) a.size = st.st_size;
  a.modified = QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000);
  return a;
}

int graphemeCount(const QString& text) {
  QTextBoundaryFinder f(QTextBoundaryFinder::Grapheme, text);
  int n = 0;
  while (f.toNextBoundary() != -1) ++n;
  return n;
}

bool revealShown(const SearchHit& h) {
  switch (h.kind) {
    case HitKind::app:
    case HitKind::file:
    case HitKind::directory:
    case HitKind::contentMatch:
    case HitKind::ideProject: return true;
    case HitKind::clipboardItem: return h.primaryTarget.starts_with("img:");
    default: return false;
  }
}

namespace {

std::vector<Row> fileRowsFor(const std::string& path, bool cloudOnly, bool isFolder, const FileAttributes& a,
                             const Context& ctx) {
  const bool en = ctx.english;
  QString size = kDash, modified = kDash;
  if (a.readable) {
    if (cloudOnly) size = pick(en, "Cloud only", "仅在云端");
    else if (isFolder) size = pick(en, "Folder", "文件夹");
    else if (a.size) size = preview::formatByteCount(*a.size, ctx.locale);
    if (a.modified) modified = preview::formatDateTime(*a.modified, ctx.locale);
  }
  return {{pick(en, "Kind", "类型"), preview::fileKindText(path, isFolder, en)},
          {pick(en, "Size", "大小"), size},
          {pick(en, "Modified", "修改"), modified},
          {pick(en, "Path", "位置"), q(platform::tildePath(path, ctx.home))}};
}

}  // namespace

PaneContent paneContent(const SearchHit* hit, const Context& ctx) {
  const bool en = ctx.english;
  PaneContent c;
  if (!hit) {
    c.headerTitle = pick(en, "Preview", "预览");
    c.placeholderSymbol = QStringLiteral("doc.text.magnifyingglass");
    c.placeholderText = pick(en, "Select an item to preview", "选择条目以查看详情");
    c.rows = {{pick(en, "Kind", "类型"), kDash},
              {pick(en, "Size", "大小"), kDash},
              {pick(en, "Modified", "修改"), kDash},
              {pick(en, "Path", "位置"), kDash}};
    return c;
  }
  const SearchHit& h = *hit;
  c.headerTitle = q(h.title);
  c.revealShown = revealShown(h);
  if (const auto path = previewablePath(h)) {
    const FileAttributes a = ctx.attributes ? ctx.attributes(*path) : readFileAttributes(*path);
    const bool isFolder = h.kind == HitKind::directory;
    c.rows = fileRowsFor(*path, h.isDatalessIcloud, isFolder, a, ctx);
    if (h.isDatalessIcloud) {
      c.kindLabel = pick(en, "Cloud", "云端");
      c.placeholderSymbol = QStringLiteral("icloud.and.arrow.down");
      c.placeholderText = pick(en, "Stored in the cloud\nPress ↵ to download and open", "文件储存在云端\n按 ↵ 打开时下载");
    } else if (a.exists) {
      c.kindLabel = isFolder ? pick(en, "Folder", "文件夹") : pick(en, "Preview", "预览");
      c.body = Body::file;
      c.filePath = *path;
      c.fileTitle = h.title;
    } else {
      c.kindLabel = pick(en, "Missing", "缺失");
      c.placeholderSymbol = QStringLiteral("exclamationmark.triangle");
      c.placeholderText = pick(en, "File not found or moved", "文件不存在或已移动");
    }
    return c;
  }
  const QString T = q(h.title), S = q(h.subtitle), P = q(h.primaryTarget);
  const QString twoLines = QStringLiteral("\n\n");
  c.body = Body::text;
  switch (h.kind) {
    case HitKind::calculator:
      c.kindLabel = pick(en, "Calc", "计算");
      c.text = S + QStringLiteral("\n\n=  ") + T;
      c.rows = {{pick(en, "Kind", "类型"), pick(en, "Calculator", "计算与换算")},
                {pick(en, "Result", "结果"), P},
                {pick(en, "Continue", "继续"), pick(en, "Press Tab to insert", "按 Tab 填入结果")},
                {pick(en, "Formula", "表达式"), S}};
      break;
    case HitKind::clipboardItem:
      c.kindLabel = pick(en, "Clipboard", "剪贴板");
      c.text = P;
      c.rows = {{pick(en, "Kind", "类型"), pick(en, "Text", "文本")},
                {pick(en, "Length", "长度"), QString::number(graphemeCount(P)) + pick(en, " chars", " 字符")},
                {pick(en, "Status", "状态"), h.isRunning ? pick(en, "Pinned", "已置顶") : pick(en, "History", "历史记录")},
                {pick(en, "Source", "来源"), S}};
      break;
    case HitKind::contentMatch:
      c.kindLabel = pick(en, "Match", "全文");
      c.text = S;
      c.rows = {{pick(en, "Kind", "类型"), pick(en, "Content Match", "文件内容匹配")},
                {pick(en, "File", "文件"), T},
                {pick(en, "Action", "操作"), pick(en, "Press ↵ to jump to line", "按 ↵ 跳转到该行")},
                {pick(en, "Location", "位置"), P}};
      break;
    case HitKind::browserTab:
    case HitKind::browserBookmark: {
      const bool tab = h.kind == HitKind::browserTab;
      c.kindLabel = tab ? pick(en, "Tab", "标签页") : pick(en, "Bookmark", "书签");
      c.text = T + twoLines + P;
      c.rows = {{pick(en, "Kind", "类型"), tab ? pick(en, "Open Tab", "打开的标签页") : pick(en, "Bookmark", "浏览器书签")},
                {pick(en, "Source", "来源"), S},
                {pick(en, "Shortcut", "快捷"), pick(en, "Ctrl+Shift+C Copy URL", "Ctrl+Shift+C 复制链接")},
                {pick(en, "URL", "链接"), P}};
      break;
    }
    case HitKind::snippet:
      c.kindLabel = pick(en, "Snippet", "片段");
      c.text = P;
      c.rows = {{pick(en, "Kind", "类型"), pick(en, "Snippet", "文本片段")},
                {pick(en, "Variables", "占位符"), QStringLiteral("{date} / {time} / {uuid} / {clipboard}")},
                {pick(en, "Note", "说明"), S},
                {pick(en, "Action", "操作"), pick(en, "Press ↵ to expand", "按 ↵ 展开并粘贴")}};
      break;
    case HitKind::ideProject:
      c.kindLabel = pick(en, "Project", "项目");
      c.text = T + twoLines + S;
      c.rows = {{pick(en, "Kind", "类型"), pick(en, "Project", "开发项目")},
                {pick(en, "Open", "打开"), pick(en, "Press ↵ to open", "按 ↵ 打开工作区")},
                {pick(en, "Folder", "文件夹"), pick(en, "Ctrl+↵ Show in Folder", "Ctrl+↵ 显示目录")},
                {pick(en, "Path", "路径"), S}};
      break;
    default:
      c.kindLabel = pick(en, "Info", "详情");
      c.text = T + twoLines + S;
      c.rows = {{pick(en, "Kind", "类型"), pick(en, "Item", "项目")},
                {pick(en, "Status", "状态"), h.isRunning ? pick(en, "Running", "运行中") : pick(en, "Ready", "就绪")},
                {pick(en, "Info", "说明"), S},
                {pick(en, "Target", "目标"), P}};
      break;
  }
  return c;
}

PaneLayout layoutPane(double W, double H, bool reveal, double kindWidth) {
  PaneLayout L;
  const double w = std::max(W - 24, 120.0);
  if (!reveal) {
    const double b = std::floor((w - 6) / 2);
    L.primary = {12, 10, b, 24};
    L.copy = {b + 18, 10, w - b - 6, 24};
  } else {
    const double b = std::floor((w - 12) / 3);
    L.primary = {12, 10, b, 24};
    L.secondary = {b + 18, 10, b, 24};
    L.copy = {2 * (b + 6) + 12, 10, w - 2 * (b + 6), 24};
  }
  L.metaCard = {12, 44, w, 124};
  L.meta.header = {12, 102, w - 24, 14};
  for (int i = 0; i < 4; ++i) {
    const double y = 74 - 24.0 * i;
    L.meta.dividers[std::size_t(i)] = {12, y + 23, w - 24, 1};
    L.meta.keys[std::size_t(i)] = {12, y + 4, 56, 15};
    L.meta.values[std::size_t(i)] = {70, y + 4, std::max(w - 82, 40.0), 15};
  }
  const double c = std::max(H - 190, 80.0);
  L.previewCard = {12, 178, w, c};
  L.kindLabel = {w - kindWidth - 12, c - 24, kindWidth, 16};
  L.headerTitle = {12, c - 24, std::max(w - kindWidth - 28, 40.0), 17};
  L.headerDivider = {10, c - 32, w - 20, 1};
  L.contentBox = {6, 6, std::max(w - 12, 40.0), std::max(c - 44, 30.0)};
  const double middle = L.contentBox.y + L.contentBox.h / 2;
  L.placeholderIcon = {(w - 34) / 2, middle + 6, 34, 34};
  L.placeholderLabel = {16, std::max(middle - 46, 8.0), std::max(w - 32, 40.0), 46};
  return L;
}

// ---- controls ------------------------------------------------------------------------

CardView::CardView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TranslucentBackground); }

void CardView::setColors(const QColor& f, const QColor& b) {
  fill = f;
  border = b;
  update();
}

void CardView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(border, 0.75));
  p.setBrush(fill);
  p.drawPath(roundedPath(QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375), 11));
}

BezelButton::BezelButton(const QString& title, bool tint, QWidget* parent) : QAbstractButton(parent), tinted(tint) {
  setText(title);
  setFont(systemFont(11.5, Weight::medium));
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  setAttribute(Qt::WA_TranslucentBackground);
}

void BezelButton::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void BezelButton::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void BezelButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = isDarkAppearance(this);
  const SystemColors c = SystemColors::forAppearance(dark);
  QColor fill, border, ink;
  if (tinted) {
    fill = c.accent;
    border = c.accent.darker(115);
    ink = Qt::white;
  } else {
    fill = dark ? withAlpha(Qt::white, 0.10) : withAlpha(Qt::white, 0.9);
    border = dark ? withAlpha(Qt::white, 0.14) : withAlpha(Qt::black, 0.14);
    ink = c.label;
  }
  if (isDown()) fill = tinted ? fill.darker(120) : withAlpha(c.label, dark ? 0.22 : 0.12);
  else if (hovered_) fill = tinted ? fill.lighter(110) : (dark ? withAlpha(Qt::white, 0.16) : withAlpha(Qt::white, 1.0));
  p.setPen(QPen(border, 0.75));
  p.setBrush(fill);
  p.drawPath(roundedPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6));
  paintRuns(p, QRectF(rect()).adjusted(6, 0, -6, 0), {{text(), font(), ink}}, Qt::AlignCenter, Truncation::tail);
}

}  // namespace splitpreview

// ---- the pane --------------------------------------------------------------------------

using namespace splitpreview;

SplitPreviewContainerView::SplitPreviewContainerView(platform::MainDispatcher& dispatcher,
                                                     std::function<bool()> english, std::string home,
                                                     QWidget* parent)
    : QWidget(parent), dispatcher_(dispatcher), english_(std::move(english)), home_(std::move(home)) {
  setAttribute(Qt::WA_TranslucentBackground);
  const bool en = !english_ || english_();
  debounce_ = dispatcher_.createTimer();

  previewCard = new CardView(this);
  previewHeaderTitle = new TextLabel(previewCard);
  previewHeaderTitle->setLabelFont(systemFont(12.5, Weight::semibold));
  previewHeaderTitle->setTruncation(Truncation::tail);
  previewKindLabel = new TextLabel(previewCard);
  previewKindLabel->setLabelFont(systemFont(11));
  previewKindLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  previewKindLabel->setTruncation(Truncation::clip);
  previewHeaderDivider = new SeparatorView(previewCard);
  richTextView = makeTextBody(previewCard);
  placeholderIcon = new SymbolView(previewCard);
  placeholderLabel = new QLabel(previewCard);
  placeholderLabel->setWordWrap(true);
  placeholderLabel->setAlignment(Qt::AlignCenter);
  placeholderLabel->setFont(systemFont(12));
  placeholderLabel->setTextFormat(Qt::PlainText);

  metaCard = new CardView(this);
  metaSectionHeader = new TextLabel(metaCard);
  metaSectionHeader->setText(pick(en, "Details", "详细信息"));
  metaSectionHeader->setLabelFont(systemFont(11, Weight::semibold));
  const char* const keys[4][2] = {{"Kind", "类型"}, {"Size", "大小"}, {"Modified", "修改"}, {"Path", "位置"}};
  for (std::size_t i = 0; i < 4; ++i) {
    metaRowDividers[i] = new SeparatorView(metaCard);
    metaKeyLabels[i] = new TextLabel(metaCard);
    metaKeyLabels[i]->setLabelFont(systemFont(11));
    metaKeyLabels[i]->setText(pick(en, keys[i][0], keys[i][1]));
    metaValLabels[i] = new TextLabel(metaCard);
    metaValLabels[i]->setLabelFont(systemFont(11, Weight::medium));
    metaValLabels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    metaValLabels[i]->setTruncation(Truncation::middle);
    metaValLabels[i]->setText(kDash);
  }

  primaryBtn = new BezelButton(pick(en, "Open", "打开"), true, this);
  secondaryBtn = new BezelButton(pick(en, "Show in Folder", "在文件夹中显示"), false, this);
  copyBtn = new BezelButton(pick(en, "Copy", "复制"), false, this);
  QObject::connect(primaryBtn, &QAbstractButton::clicked, this, [this] {
    if (onPrimaryAction) onPrimaryAction();
  });
  QObject::connect(secondaryBtn, &QAbstractButton::clicked, this, [this] {
    if (onSecondaryAction) onSecondaryAction();
  });
  QObject::connect(copyBtn, &QAbstractButton::clicked, this, [this] {
    if (onCopyAction) onCopyAction();
  });
  applyTheme();
}

SplitPreviewContainerView::~SplitPreviewContainerView() {
  if (debounce_) debounce_->stop();
}

void SplitPreviewContainerView::applyTheme() {
  const bool dark = isDarkAppearance(this);
  const SystemColors c = SystemColors::forAppearance(dark);
  const QColor fill = dark ? withAlpha(Qt::white, 0.055) : withAlpha(Qt::white, 0.68);
  const QColor border = dark ? withAlpha(Qt::white, 0.09) : withAlpha(Qt::black, 0.075);
  previewCard->setColors(fill, border);
  metaCard->setColors(fill, border);
  previewHeaderTitle->setColor(c.label);
  previewKindLabel->setColor(c.tertiaryLabel);
  metaSectionHeader->setColor(c.tertiaryLabel);
  for (std::size_t i = 0; i < 4; ++i) {
    metaKeyLabels[i]->setColor(c.secondaryLabel);
    metaValLabels[i]->setColor(c.label);
  }
  placeholderIcon->setTint(c.tertiaryLabel);
  QPalette pal = placeholderLabel->palette();
  pal.setColor(QPalette::WindowText, c.secondaryLabel);
  placeholderLabel->setPalette(pal);
  styleOverlayScrollBars(richTextView, dark);
  QPalette text = richTextView->palette();
  text.setColor(QPalette::Text, c.label);
  text.setColor(QPalette::Base, Qt::transparent);
  richTextView->setPalette(text);
  if (qlView) qlView->applyTheme();
  for (QWidget* b : {static_cast<QWidget*>(primaryBtn), static_cast<QWidget*>(secondaryBtn),
                     static_cast<QWidget*>(copyBtn)})
    b->update();
}

void SplitPreviewContainerView::scheduleUpdate(const SearchHit* hit) {
  std::optional<SearchHit> copy;
  if (hit) copy = *hit;
  // The timer belongs to the pane, so a pane that is gone renders nothing.
  debounce_->start(kDebounceMs, false, [this, copy = std::move(copy)] { showPreview(copy ? &*copy : nullptr); });
}

bool SplitPreviewContainerView::hasPendingUpdate() const { return debounce_ && debounce_->isActive(); }

void SplitPreviewContainerView::cancelPreview() {
  debounce_->stop();
  dropPreviewer();
}

void SplitPreviewContainerView::dropPreviewer() {
  if (!qlView) return;
  qlView->hide();
  delete qlView;
  qlView = nullptr;
}

QString SplitPreviewContainerView::placeholderText() const { return placeholderLabel->text(); }

void SplitPreviewContainerView::showPreview(const SearchHit* hit) {
  Context ctx;
  ctx.english = !english_ || english_();
  ctx.locale = preview::previewLocale(ctx.english);
  ctx.home = home_;
  ctx.attributes = attributeReader;
  PaneContent c = paneContent(hit, ctx);
  previewHeaderTitle->setText(c.headerTitle);
  previewKindLabel->setText(c.kindLabel);
  if (c.revealShown) secondaryBtn->setVisible(*c.revealShown);
  switch (c.body) {
    case Body::placeholder:
      dropPreviewer();
      richTextView->hide();
      placeholderIcon->setSymbol(c.placeholderSymbol);
      placeholderLabel->setText(c.placeholderText);
      placeholderIcon->show();
      placeholderLabel->show();
      break;
    case Body::file:
      richTextView->hide();
      placeholderIcon->hide();
      placeholderLabel->hide();
      if (!qlView) {
        qlView = new FilePreviewView(dispatcher_, previewCard);
        qlView->english = english_;
        qlView->applyTheme();
      }
      qlView->show();
      layoutPane();
      qlView->setFile(c.filePath);
      break;
    case Body::text:
      dropPreviewer();
      placeholderIcon->hide();
      placeholderLabel->hide();
      richTextView->setPlainText(c.text);
      richTextView->show();
      break;
  }
  setRows(c.rows);
  shown_ = std::move(c);
  layoutPane();
}

void SplitPreviewContainerView::setRows(const std::vector<Row>& rows) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (i < rows.size()) {
      metaKeyLabels[i]->setText(rows[i].key);
      metaValLabels[i]->setText(rows[i].value);
      const bool last = i + 1 == rows.size();
      metaValLabels[i]->setLabelFont(last ? monospacedFont(10.5) : systemFont(11, Weight::medium));
    } else {
      metaKeyLabels[i]->setText({});
      metaValLabels[i]->setText({});
    }
  }
}

void SplitPreviewContainerView::resizeEvent(QResizeEvent*) { layoutPane(); }

void SplitPreviewContainerView::layoutPane() {
  const double W = width(), H = height();
  const PaneLayout L = splitpreview::layoutPane(W, H, !secondaryBtn->isHidden(), previewKindLabel->fittingWidth());
  setFrame(primaryBtn, L.primary);
  if (!secondaryBtn->isHidden()) setFrame(secondaryBtn, L.secondary);
  setFrame(copyBtn, L.copy);
  setFrame(metaCard, L.metaCard);
  setFrame(metaSectionHeader, L.meta.header);
  for (std::size_t i = 0; i < 4; ++i) {
    setFrame(metaRowDividers[i], L.meta.dividers[i]);
    setFrame(metaKeyLabels[i], L.meta.keys[i]);
    setFrame(metaValLabels[i], L.meta.values[i]);
  }
  setFrame(previewCard, L.previewCard);
  setFrame(previewKindLabel, L.kindLabel);
  setFrame(previewHeaderTitle, L.headerTitle);
  setFrame(previewHeaderDivider, L.headerDivider);
  setFrame(richTextView, L.contentBox);
  if (qlView) setFrame(qlView, L.contentBox);
  setFrame(placeholderIcon, L.placeholderIcon);
  setFrame(placeholderLabel, L.placeholderLabel);
}

}  // namespace tessarin
