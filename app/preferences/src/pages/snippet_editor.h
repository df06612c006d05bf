#pragma once
// The window-modal editor of one snippet: keyword, title and a multi-line
// content with a preview of its expansion. It lives while it is shown.
#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "tessarin/preferences/extensions_rules.h"
#include "tessarin/values.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tessarin {

class PrefPageHost;

// The text of a wrapping label cut to a number of lines, the last one ending in "…".
class LineLimitedLabel : public QWidget {
 public:
  LineLimitedLabel(int maxLines, QWidget* parent = nullptr);
  void setText(const QString& text);
  const QString& text() const { return text_; }
  // The lines as they show at a width.
  QStringList shownLines(int width) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QString text_;
  int maxLines_;
};

class SnippetEditorDialog : public QDialog {
 public:
  struct Hooks {
    // The expansion of a content with the clipboard's text (none: unknown),
    // for the preview.
    std::function<QString(const QString& content, const std::optional<std::string>& clipboardText)> expand;
    // Reads the clipboard's text; `done` runs on the main thread, perhaps
    // before the call returns.
    std::function<void(std::function<void(std::optional<std::string>)> done)> readClipboard;
    // Asked before a draft is stored: runs `store` now, later or never (the
    // dialog then stays open as typed). None: stored at once.
    std::function<void(QWidget* dialog, const extensions::SnippetDraft&, std::function<void()> store)> confirmStore;
    // A draft with a keyword and a content; the dialog closes after it.
    std::function<void(const extensions::SnippetDraft&)> save;
    std::function<void()> beep;
    // Input the engine would refuse, with the field that needs it.
    std::function<void(const extensions::InputProblem&)> refuse;
  };
  // A new snippet when `editing` is none.
  SnippetEditorDialog(PrefPageHost& host, const std::optional<SnippetRecord>& editing, Hooks hooks,
                      QWidget* parent);

  // Shows the preview and reads the clipboard again; the preview follows
  // its text when it comes.
  void refreshPreview();
  // Saves and closes with a keyword and a content; beeps and stays otherwise.
  void trySave();

  QLineEdit* keywordField() const { return keyword_; }
  QLineEdit* titleField() const { return title_; }
  QPlainTextEdit* contentView() const { return content_; }
  LineLimitedLabel* previewLabel() const { return preview_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* previewButton() const { return refresh_; }

 private:
  bool english_;
  void showPreview();

  Hooks hooks_;
  std::optional<std::string> clipboardText_;
  QLineEdit* keyword_;
  QLineEdit* title_;
  QPlainTextEdit* content_;
  LineLimitedLabel* preview_;
  QPushButton* refresh_;
  QPushButton* cancel_;
  QPushButton* save_;
};

}  // namespace tessarin
