#pragma once
// The split preview pane beside the result list: a preview card (the hit's
// title and a short kind word over the file previewer, a text body or a
// placeholder), a "Details" card of four key/value rows and up to three
// buttons (Open, Show in Folder, Copy). It follows the selection with an
// 80 ms debounce on a dispatcher timer, so rapid moves render only the last
// hit. What it shows for a hit is decided by pure functions; geometry is in
// the pane's own coordinates (points, origin bottom-left).
#include <QAbstractButton>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/values.h"
#include "tessarin/views/style.h"

class QLabel;
class QPlainTextEdit;

namespace tessarin {

namespace platform {
class MainDispatcher;
class Timer;
}  // namespace platform
class FilePreviewView;
class SeparatorView;
class SymbolView;
class TextLabel;

namespace splitpreview {

inline constexpr int kDebounceMs = 80;

struct Row {
  QString key;
  QString value;
  friend bool operator==(const Row&, const Row&) = default;
};

// What stat says of a previewed path (following links).
struct FileAttributes {
  bool exists = false;    // a file or folder is there
  bool readable = false;  // its attributes could be read
  bool isFolder = false;
  std::optional<std::int64_t> size;
  std::optional<QDateTime> modified;
};
FileAttributes readFileAttributes(const std::string& path);
using AttributeReader = std::function<FileAttributes(const std::string& path)>;

enum class Body { placeholder, file, text };

struct PaneContent {
  QString headerTitle;
  QString kindLabel;
  std::optional<bool> revealShown;  // none: the buttons stay as they are
  Body body = Body::placeholder;
  QString placeholderSymbol;
  QString placeholderText;
  QString text;
  std::vector<Row> rows;
  std::string filePath;  // Body::file
  std::string fileTitle;
};

// Everything the pane needs besides the hit: the interface language, where
// dates and sizes are formatted, the home folder ("~") and the file system.
struct Context {
  bool english = true;
  QLocale locale;
  std::string home;
  AttributeReader attributes;
};

PaneContent paneContent(const SearchHit* hit, const Context& ctx);
bool revealShown(const SearchHit& hit);
// User-perceived characters.
int graphemeCount(const QString& text);

struct CardLayout {
  Frame header;
  std::array<Frame, 4> dividers, keys, values;
};
struct PaneLayout {
  Frame primary, secondary, copy;
  Frame metaCard;
  CardLayout meta;
  Frame previewCard;
  Frame kindLabel, headerTitle, headerDivider, contentBox, placeholderIcon, placeholderLabel;
};
// W × H is the pane; kindWidth the fitting width of the kind label.
PaneLayout layoutPane(double W, double H, bool revealShown, double kindWidth);

// A rounded card with a hairline border.
class CardView : public QWidget {
 public:
  explicit CardView(QWidget* parent = nullptr);
  void setColors(const QColor& fill, const QColor& border);
  QColor fill, border;

 protected:
  void paintEvent(QPaintEvent*) override;
};

// A small push button with a rounded bezel; `tinted` fills it with the accent colour.
class BezelButton : public QAbstractButton {
 public:
  BezelButton(const QString& title, bool tinted, QWidget* parent = nullptr);
  bool tinted;

 protected:
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  bool hovered_ = false;
};

}  // namespace splitpreview

class SplitPreviewContainerView : public QWidget {
 public:
  // `english` gives the interface language at each render; the buttons and
  // the "Details" header keep the language they were created in. `home` is
  // the folder shown as "~".
  SplitPreviewContainerView(platform::MainDispatcher& dispatcher, std::function<bool()> english, std::string home,
                            QWidget* parent = nullptr);
  ~SplitPreviewContainerView() override;

  std::function<void()> onPrimaryAction;
  std::function<void()> onSecondaryAction;
  std::function<void()> onCopyAction;

  // Renders the hit 80 ms later, replacing any update still waiting.
  void scheduleUpdate(const SearchHit* hit);
  // Drops the waiting update and the file previewer.
  void cancelPreview();
  // Renders at once.
  void showPreview(const SearchHit* hit);
  void applyTheme();

  // Replaces how file attributes are read (tests).
  splitpreview::AttributeReader attributeReader;

  // ---- the views (children of the pane)
  splitpreview::CardView* previewCard;
  TextLabel* previewHeaderTitle;
  TextLabel* previewKindLabel;
  SeparatorView* previewHeaderDivider;
  FilePreviewView* qlView = nullptr;  // only while a file is shown
  QPlainTextEdit* richTextView;
  SymbolView* placeholderIcon;
  QLabel* placeholderLabel;
  splitpreview::CardView* metaCard;
  TextLabel* metaSectionHeader;
  std::array<SeparatorView*, 4> metaRowDividers;
  std::array<TextLabel*, 4> metaKeyLabels;
  std::array<TextLabel*, 4> metaValLabels;
  splitpreview::BezelButton* primaryBtn;
  splitpreview::BezelButton* secondaryBtn;
  splitpreview::BezelButton* copyBtn;

  bool hasPendingUpdate() const;
  const splitpreview::PaneContent& shown() const { return shown_; }
  QString placeholderText() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void layoutPane();
  void dropPreviewer();
  void setRows(const std::vector<splitpreview::Row>& rows);

  platform::MainDispatcher& dispatcher_;
  std::function<bool()> english_;
  std::string home_;
  std::unique_ptr<platform::Timer> debounce_;
  splitpreview::PaneContent shown_;
};

}  // namespace tessarin
