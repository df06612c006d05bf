#pragma once
// Our own file previewer: what a file looks like inside a box — a picture,
// the first page of a PDF, the start of a text, a folder's first entries, or
// the file's facts (type icon, name, size, date). Only regular files and
// folders are ever opened; named pipes, devices and sockets show their type
// and name at once, because reading one could block for ever. Every read and
// decode is bounded, and nothing a file contains is run or followed. Reading
// happens on a worker thread the previewer owns; a generation number drops
// every answer that is no longer wanted.
#include <QDateTime>
#include <QImage>
#include <QLocale>
#include <QString>
#include <QWidget>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tessarin/platform/dispatch.h"

class QPlainTextEdit;
class QListWidget;

namespace tessarin {

namespace preview {

inline constexpr std::int64_t kTextBytes = 256 * 1024;
inline constexpr int kFolderEntries = 200;
// The most a decoded picture may take, in MiB.
inline constexpr int kAllocationLimitMiB = 48;
// The most a picture may take while the worker decodes it whole to scale it
// down (decoders without a scaled read, 16-bit PNGs), in MiB: only the
// scaled copy is kept.
inline constexpr int kDecodeBudgetMiB = 256;

enum class NodeType { missing, regular, directory, fifo, characterDevice, blockDevice, socket, other };

// What stat says about a path; a symbolic link is described by its target.
struct FileFacts {
  std::string path;
  QString name;  // the last component of the path as given
  NodeType type = NodeType::missing;
  bool isSymlink = false;
  int error = 0;  // errno when the target could not be examined
  std::optional<std::int64_t> size;
  std::optional<QDateTime> modified;
};
FileFacts inspectFile(const std::string& path);
bool isSpecial(NodeType t);

enum class ContentKind { loading, image, pdf, text, folder, info, special, missing, unreadable };
// Why a picture or PDF is shown as facts only.
enum class Problem { none, tooLarge, undecodable };

struct FolderEntry {
  QString name;
  NodeType type = NodeType::other;
  bool isSymlink = false;
  friend bool operator==(const FolderEntry&, const FolderEntry&) = default;
};

struct PreviewContent {
  ContentKind kind = ContentKind::loading;
  FileFacts facts;
  QString mimeType;         // the file's MIME type name, for its type icon
  QImage image;             // image, pdf: already scaled into the box
  QSize sourceSize;         // image: pixels; pdf: the first page in points
  int pageCount = 0;        // pdf
  QString text;             // text
  bool textCut = false;     // the file goes on past the text shown
  bool latin1 = false;      // the text was not UTF-8
  std::vector<FolderEntry> entries;  // folder: the first entries in name order
  std::size_t entryCount = 0;        // folder: every entry
  Problem problem = Problem::none;
};

struct Limits {
  QSize box{800, 600};  // device pixels
  std::int64_t textBytes = kTextBytes;
  int folderEntries = kFolderEntries;
  int allocationLimitMiB = kAllocationLimitMiB;
  int decodeBudgetMiB = kDecodeBudgetMiB;
};

// The content that needs no reading (missing, unreadable, special files);
// none when the file must be read on the worker.
std::optional<PreviewContent> immediateContent(const FileFacts& facts);
// The placeholder shown while the worker reads: the file's facts.
PreviewContent loadingContent(const FileFacts& facts);
// Reads and decodes on the calling thread. `cancelled` is polled between and
// during reads; a cancelled load returns its facts only.
PreviewContent loadContent(const FileFacts& facts, const Limits& limits, const std::function<bool()>& cancelled);

// ---- pure helpers --------------------------------------------------------------

// The largest size of the source's shape inside the box, never enlarged, at least 1 × 1.
QSize fittedSize(QSize source, QSize box);
struct DecodedText {
  QString text;
  bool latin1 = false;
};
// UTF-8 when the bytes are valid UTF-8 (a sequence broken by the cut at the
// end is dropped), Latin-1 otherwise.
DecodedText decodeText(std::string_view bytes, bool cut);
// Kind of a file by its name: "Folder", the extension in upper case with
// " Document", or "Document" ("文件夹", "PDF 文件", "文件").
QString fileKindText(const std::string& path, bool isFolder, bool english);
QString nodeTypeText(NodeType t, bool english);
// The interface language's locale: the system's when it speaks that
// language, else the language's own.
QLocale previewLocale(bool english);
QString formatByteCount(std::int64_t bytes, const QLocale& locale);
QString formatDateTime(const QDateTime& t, const QLocale& locale);

}  // namespace preview

// Loads previews on one worker thread, started on first use and joined on
// destruction. Only the newest request is answered; completions run on the
// main thread through the dispatcher.
class PreviewLoader {
 public:
  using Done = std::function<void(preview::PreviewContent)>;
  explicit PreviewLoader(platform::MainDispatcher& dispatcher);
  ~PreviewLoader();
  PreviewLoader(const PreviewLoader&) = delete;
  PreviewLoader& operator=(const PreviewLoader&) = delete;

  // Supersedes any earlier request; returns the request's generation.
  std::uint64_t load(preview::FileFacts facts, preview::Limits limits, Done done);
  // Drops the pending or running request; its answer never arrives.
  void cancel();
  std::uint64_t generation() const { return generation_.load(); }
  bool hasWorker() const { return queue_ != nullptr; }

 private:
  platform::MainDispatcher& dispatcher_;
  std::atomic<std::uint64_t> generation_{0};
  std::unique_ptr<platform::WorkQueue> queue_;
  platform::Lifetime lifetime_;
};

// A read-only, selectable, monospaced text body that wraps at the view's
// width, without background or frame; hidden until shown.
QPlainTextEdit* makeTextBody(QWidget* parent);

// Shows one file inside its bounds. Setting a file shows its facts at once;
// the content replaces them when the worker has read it.
class FilePreviewView : public QWidget {
 public:
  explicit FilePreviewView(platform::MainDispatcher& dispatcher, QWidget* parent = nullptr);
  ~FilePreviewView() override;

  // The language of the view's own texts, asked at each display.
  std::function<bool()> english;
  // Runs after the content of the current file is shown (not for the placeholder).
  std::function<void()> onContentShown;

  void setFile(const std::string& path);
  void clear();
  const std::string& path() const { return path_; }
  const preview::PreviewContent& content() const { return content_; }
  bool isLoading() const { return content_.kind == preview::ContentKind::loading; }
  PreviewLoader& loader() { return loader_; }
  void applyTheme();

  // The texts the view draws under the content (tests read them).
  QString captionText() const;
  // The line under a file's facts that says why it shows no content.
  QString noteText() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void changeEvent(QEvent*) override;

 private:
  void display(preview::PreviewContent c);
  void request();
  void layoutChildren();
  preview::Limits limits() const;
  bool isEnglish() const { return !english || english(); }

  PreviewLoader loader_;
  std::string path_;
  preview::PreviewContent content_;
  QSize requestedBox_;
  QPlainTextEdit* textView_ = nullptr;
  QListWidget* folderView_ = nullptr;
};

}  // namespace tessarin
