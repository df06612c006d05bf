#include "snippet_editor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include "extensions_widgets.h"
#include "tessarin/preferences/page_host.h"
#include "tessarin/preferences/surfaces.h"
#include "tessarin/views/style.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {

// ---- LineLimitedLabel ----

LineLimitedLabel::LineLimitedLabel(int maxLines, QWidget* parent) : QWidget(parent), maxLines_(maxLines) {
  setFont(monospacedFont(11));
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

void LineLimitedLabel::setText(const QString& text) {
  text_ = text;
  updateGeometry();
  update();
}

QStringList LineLimitedLabel::shownLines(int width) const {
  QStringList out;
  if (width <= 0 || text_.isEmpty()) return out;
  const QFontMetricsF fm(font());
  QString text = text_;
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  int lines = 0;
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    ++lines;
    QString part = text.mid(line.textStart(), line.textLength());
    while (part.endsWith(QChar::LineSeparator)) part.chop(1);
    if (lines == maxLines_) {
      const bool more = line.textStart() + line.textLength() < text.size();
      if (more) part = fm.elidedText(part + QStringLiteral("…"), Qt::ElideRight, width);
      if (more && !part.endsWith(QStringLiteral("…"))) part += QStringLiteral("…");
      out << part;
      break;
    }
    out << part;
  }
  layout.endLayout();
  return out;
}

int LineLimitedLabel::heightForWidth(int width) const {
  const int lines = std::max<int>(1, int(shownLines(width).size()));
  return int(std::ceil(QFontMetricsF(font()).lineSpacing() * lines));
}

QSize LineLimitedLabel::sizeHint() const { return {200, heightForWidth(200)}; }
QSize LineLimitedLabel::minimumSizeHint() const { return {40, int(std::ceil(QFontMetricsF(font()).lineSpacing()))}; }

void LineLimitedLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setFont(font());
  p.setPen(SystemColors::forAppearance(isDarkAppearance(this)).secondaryLabel);
  const QFontMetricsF fm(font());
  double y = fm.ascent();
  for (const QString& line : shownLines(width())) {
    p.drawText(QPointF(0, y), line);
    y += fm.lineSpacing();
  }
}

// ---- SnippetEditorDialog ----

SnippetEditorDialog::SnippetEditorDialog(PrefPageHost& host, const std::optional<SnippetRecord>& editing,
                                         Hooks hooks, QWidget* parent)
    : QDialog(parent), english_(host.english()), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("snippetEditor"));
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowModality(Qt::WindowModal);
  setSizeGripEnabled(true);
  setWindowTitle(extensions::snippetEditorTitle(
      editing ? std::optional<std::string>(editing->keyword) : std::nullopt, english_));
  resize(520, 390);
  setMinimumSize(460, 340);
  // A window of its own: it takes the settings window's appearance.
  host.deps().theme.applyAppearance(this);

  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(16, 16, 16, 16);
  stack->setSpacing(10);

  auto* fieldsRow = new QHBoxLayout;
  fieldsRow->setSpacing(8);
  keyword_ = host.makeInputField(host.pick("Keyword (e.g. meeting)", "触发词 (如 meeting)"), 140);
  title_ = host.makeInputField(host.pick("Title (e.g. Meeting Notes)", "名称 (如 会议纪要)"), std::nullopt);
  keyword_->setObjectName(QStringLiteral("snippetEditorKeyword"));
  title_->setObjectName(QStringLiteral("snippetEditorTitle"));
  if (editing) {
    keyword_->setText(QString::fromStdString(editing->keyword));
    title_->setText(QString::fromStdString(editing->title));
  }
  fieldsRow->addWidget(keyword_);
  fieldsRow->addWidget(title_, 1);
  stack->addLayout(fieldsRow);

  QLabel* contentTitle = host.makeSectionTitle(
      host.pick("Content (supports {date}, {time}, {datetime}, {uuid}, {clipboard}, {cursor})",
                "内容（支持 {date} / {time} / {datetime} / {uuid} / {clipboard} / {cursor}）"));
  contentTitle->setWordWrap(true);  // longer than the narrowest editor is wide
  stack->addWidget(contentTitle);

  auto* well = new PrefInsetWellView;
  well->setObjectName(QStringLiteral("snippetEditorWell"));
  well->setMinimumHeight(140);
  auto* wellLayout = new QVBoxLayout(well);
  wellLayout->setContentsMargins(0, 0, 0, 0);
  content_ = new QPlainTextEdit;
  content_->setObjectName(QStringLiteral("snippetEditorContent"));
  content_->setFrameShape(QFrame::NoFrame);
  content_->setFont(monospacedFont(12));
  content_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  content_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  content_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  content_->document()->setDocumentMargin(10);
  // The well shows through. Only the background is set: a style sheet here
  // would fix the text to the colours of the moment it was made.
  content_->viewport()->setAutoFillBackground(false);
  QPalette clear;
  clear.setColor(QPalette::Base, Qt::transparent);
  content_->setPalette(clear);
  if (editing) content_->setPlainText(QString::fromStdString(editing->content));
  wellLayout->addWidget(content_);
  stack->addWidget(well, 1);

  preview_ = new LineLimitedLabel(3);
  preview_->setObjectName(QStringLiteral("snippetEditorPreview"));
  stack->addWidget(preview_);

  auto* buttons = new QHBoxLayout;
  buttons->setSpacing(8);
  refresh_ = host.makeButton(host.pick("Refresh Preview", "刷新预览"), [this] { refreshPreview(); }, true);
  cancel_ = host.makeButton(host.pick("Cancel", "取消"), [this] { reject(); }, true);
  save_ = host.makeButton(host.pick("Save", "保存"), [this] { trySave(); }, true);
  // Return saves (the content keeps its own line breaks); Escape cancels.
  refresh_->setAutoDefault(false);
  cancel_->setAutoDefault(false);
  save_->setAutoDefault(false);
  save_->setDefault(true);
  tintWithAccent(save_);
  buttons->addWidget(refresh_);
  buttons->addStretch(1);
  buttons->addWidget(cancel_);
  buttons->addWidget(save_);
  stack->addLayout(buttons);

  refreshPreview();
}

void SnippetEditorDialog::refreshPreview() {
  showPreview();
  if (!hooks_.readClipboard) return;
  hooks_.readClipboard([dialog = QPointer<SnippetEditorDialog>(this)](std::optional<std::string> text) {
    if (!dialog) return;
    dialog->clipboardText_ = std::move(text);
    dialog->showPreview();
  });
}

void SnippetEditorDialog::showPreview() {
  const QString content = content_->toPlainText();
  const QString expanded = hooks_.expand ? hooks_.expand(content, clipboardText_) : content;
  preview_->setText(extensions::snippetPreviewText(expanded, english_));
}

void SnippetEditorDialog::trySave() {
  if (auto problem =
          extensions::snippetInputProblem(keyword_->text(), title_->text(), content_->toPlainText(), english_)) {
    if (hooks_.refuse) hooks_.refuse(*problem);
    else if (hooks_.beep) hooks_.beep();
    return;
  }
  auto draft = extensions::snippetDraft(keyword_->text(), title_->text(), content_->toPlainText());
  if (!draft) {
    if (hooks_.beep) hooks_.beep();
    return;
  }
  auto store = [dialog = QPointer<SnippetEditorDialog>(this), d = *draft] {
    if (!dialog) return;
    if (dialog->hooks_.save) dialog->hooks_.save(d);
    dialog->accept();
  };
  if (hooks_.confirmStore) hooks_.confirmStore(this, *draft, std::move(store));
  else store();
}

}  // namespace tessarin
