#include "tessarin/views/file_preview.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCollator>
#include <QFile>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPdfDocument>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/unique_fd.h"

namespace tessarin {
namespace preview {

namespace {

NodeType typeOfMode(mode_t m) {
  if (S_ISREG(m)) return NodeType::regular;
  if (S_ISDIR(m)) return NodeType::directory;
  if (S_ISFIFO(m)) return NodeType::fifo;
  if (S_ISCHR(m)) return NodeType::characterDevice;
  if (S_ISBLK(m)) return NodeType::blockDevice;
  if (S_ISSOCK(m)) return NodeType::socket;
  return NodeType::other;
}

QDateTime modifiedOf(const struct stat& st) {
  return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1'000'000);
}

void takeStat(FileFacts& f, const struct stat& st) {
  f.type = typeOfMode(st.st_mode);
  f.size = f.type == NodeType::regular ? std::optional<std::int64_t>(st.st_size) : std::nullopt;
  f.modified = modifiedOf(st);
}

// A file descriptor as a read-only device for the picture and PDF readers.
// Reads go through pread, so the readers may seek freely; a cancelled load
// makes every further read fail, which ends any decode early.
class FdDevice final : public QIODevice {
 public:
  FdDevice(int fd, std::int64_t size, const std::function<bool()>& cancelled)
      : fd_(fd), size_(size), cancelled_(cancelled) {
    QIODevice::open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return false; }
  qint64 size() const override { return size_; }

 protected:
  qint64 readData(char* data, qint64 max) override {
    if (cancelled_ && cancelled_()) return -1;
    const qint64 at = pos();
    if (at >= size_) return 0;
    for (;;) {
      const ssize_t n = ::pread(fd_, data, std::size_t(std::min(max, size_ - at)), at);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  int fd_;
  std::int64_t size_;
  const std::function<bool()>& cancelled_;
};

using Fd = platform::UniqueFd;

std::int64_t readAt(int fd, char* out, std::int64_t want, std::int64_t at, const std::function<bool()>& cancelled) {
  std::int64_t got = 0;
  while (got < want) {
    if (cancelled && cancelled()) return -1;
    const std::size_t chunk = std::size_t(std::min<std::int64_t>(want - got, 64 * 1024));
    const ssize_t n = ::pread(fd, out + got, chunk, at + got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  return got;
}

bool hasAncestor(const QMimeType& m, const char* prefix) {
  if (m.name().startsWith(QLatin1String(prefix))) return true;
  const QStringList all = m.allAncestors();
  return std::any_of(all.begin(), all.end(), [&](const QString& a) { return a.startsWith(QLatin1String(prefix)); });
}

// No NUL byte and hardly any control characters other than white space and escape.
bool looksLikeText(std::string_view sample) {
  std::size_t controls = 0;
  for (unsigned char ch : sample) {
    if (ch == 0) return false;
    if (ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r' && ch != '\f' && ch != 0x1b) ++controls;
  }
  return controls * 100 <= sample.size();
}

NodeType direntType(unsigned char t) {
  switch (t) {
    case DT_REG: return NodeType::regular;
    case DT_DIR: return NodeType::directory;
    case DT_FIFO: return NodeType::fifo;
    case DT_CHR: return NodeType::characterDevice;
    case DT_BLK: return NodeType::blockDevice;
    case DT_SOCK: return NodeType::socket;
    default: return NodeType::other;
  }
}

PreviewContent loadFolder(PreviewContent c, const Limits& limits, const std::function<bool()>& cancelled) {
  const int dfd = ::open(c.facts.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) {
    c.facts.error = errno;
    c.kind = ContentKind::unreadable;
    return c;
  }
  DIR* dir = ::fdopendir(dfd);
  if (!dir) {
    c.facts.error = errno;
    ::close(dfd);
    c.kind = ContentKind::unreadable;
    return c;
  }
  // The C locale compares code points only; names still sort as people read them.
  QLocale locale;
  if (locale.language() == QLocale::C) locale = QLocale(QLocale::English, QLocale::UnitedStates);
  QCollator collator(locale);
  collator.setNumericMode(true);
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  const auto less = [&](const FolderEntry& a, const FolderEntry& b) {
    const int r = collator.compare(a.name, b.name);
    return r < 0 || (r == 0 && a.name < b.name);
  };
  // The first entries in name order without holding every name: a heap whose
  // top is the greatest name kept so far.
  std::vector<FolderEntry> kept;
  const std::size_t keep = std::size_t(std::max(limits.folderEntries, 0));
  std::size_t count = 0;
  bool stopped = false;
  while (const dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if ((++count & 255) == 0 && cancelled && cancelled()) {
      stopped = true;
      break;
    }
    if (keep == 0) continue;
    FolderEntry entry{QFile::decodeName(e->d_name), direntType(e->d_type), e->d_type == DT_LNK};
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        entry.isSymlink = S_ISLNK(st.st_mode);
        entry.type = typeOfMode(st.st_mode);
      }
    }
    if (kept.size() < keep) {
      kept.push_back(std::move(entry));
      std::push_heap(kept.begin(), kept.end(), less);
    } else if (less(entry, kept.front())) {
      std::pop_heap(kept.begin(), kept.end(), less);
      kept.back() = std::move(entry);
      std::push_heap(kept.begin(), kept.end(), less);
    }
  }
  ::closedir(dir);
  if (stopped) return c;
  std::sort_heap(kept.begin(), kept.end(), less);
  c.entries = std::move(kept);
  c.entryCount = count;
  c.kind = ContentKind::folder;
  return c;
}

constexpr qint64 kMiB = 1024 * 1024;

// What the decoder allocates per pixel of the whole picture.
qint64 bytesPerPixel(QImage::Format f) {
  const int bits = QImage::toPixelFormat(f).bitsPerPixel();
  return bits > 32 ? (bits + 7) / 8 : 4;
}

void configure(QImageReader& reader, int allocationLimitMiB) {
  reader.setDecideFormatFromContent(true);
  reader.setAllocationLimit(allocationLimitMiB);
  reader.setAutoTransform(true);
}

void loadImage(PreviewContent& c, FdDevice& dev, const Limits& limits) {
  QImageReader reader(&dev);
  configure(reader, limits.allocationLimitMiB);
  if (!reader.canRead()) return;  // a picture format we cannot read: facts only
  const QSize source = reader.size();
  const bool turned = reader.transformation() & QImageIOHandler::TransformationRotate90;
  QSize box = limits.box;
  if (turned) box.transpose();
  // The whole picture as the decoder holds it before any scaling.
  const qint64 whole = source.isValid() ? qint64(source.width()) * source.height() * bytesPerPixel(reader.imageFormat()) : 0;
  const qint64 limit = qint64(limits.allocationLimitMiB) * kMiB;
  const qint64 budget = qint64(std::max(limits.decodeBudgetMiB, limits.allocationLimitMiB)) * kMiB;
  QSize scaledTo;
  if (source.isValid()) {
    c.sourceSize = turned ? source.transposed() : source;
    const QSize target = fittedSize(source, box);
    if (target != source && reader.supportsOption(QImageIOHandler::ScaledSize)) {
      scaledTo = target;
      reader.setScaledSize(target);
    } else if (whole > budget) {
      c.problem = Problem::tooLarge;
      return;
    } else if (whole > limit) {
      reader.setAllocationLimit(int((whole + kMiB - 1) / kMiB));
    }
  }
  QImage image = reader.read();
  if (image.isNull() && whole > limit && scaledTo.isValid()) {
    // Some decoders read the whole picture before scaling it (16-bit PNGs):
    // once more with room for it, within the budget.
    if (whole > budget) {
      c.problem = Problem::tooLarge;
      return;
    }
    if (!dev.seek(0)) {
      c.problem = Problem::undecodable;
      return;
    }
    QImageReader again(&dev);
    configure(again, int((whole + kMiB - 1) / kMiB) + 1);
    again.setScaledSize(scaledTo);
    image = again.read();
  }
  if (image.isNull()) {
    c.problem = Problem::undecodable;
    return;
  }
  if (image.width() > limits.box.width() || image.height() > limits.box.height())
    image = image.scaled(fittedSize(image.size(), limits.box), Qt::KeepAspectRatio, Qt::SmoothTransformation);
  // Deep pictures are kept at 8 bits per channel, like every other preview.
  if (image.depth() > 32) image = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                                 : QImage::Format_RGB32);
  if (!c.sourceSize.isValid()) c.sourceSize = image.size();
  c.image = std::move(image);
  c.kind = ContentKind::image;
}

void loadPdf(PreviewContent& c, FdDevice& dev, const Limits& limits) {
  QPdfDocument doc;
  doc.load(&dev);
  if (doc.status() != QPdfDocument::Status::Ready || doc.pageCount() < 1) {
    c.problem = Problem::undecodable;
    return;
  }
  const QSizeF points = doc.pagePointSize(0);
  if (points.isEmpty()) {
    c.problem = Problem::undecodable;
    return;
  }
  // A page is drawn to fill the box, larger or smaller than its points.
  const QSize target = points.toSize().scaled(limits.box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
  QImage page = doc.render(0, target);
  if (page.isNull()) {
    c.problem = Problem::undecodable;
    return;
  }
  // Pages are transparent where nothing is printed.
  QImage paper(page.size(), QImage::Format_RGB32);
  paper.fill(Qt::white);
  {
    QPainter p(&paper);
    p.drawImage(0, 0, page);
  }
  c.image = std::move(paper);
  c.sourceSize = points.toSize();
  c.pageCount = doc.pageCount();
  c.kind = ContentKind::pdf;
}

bool isPdf(const QMimeType& m, std::string_view sample) {
  return m.name() == QLatin1String("application/pdf") || m.inherits(QStringLiteral("application/pdf")) ||
         sample.starts_with("%PDF-");
}

}  // namespace

bool isSpecial(NodeType t) {
  return t == NodeType::fifo || t == NodeType::characterDevice || t == NodeType::blockDevice ||
         t == NodeType::socket || t == NodeType::other;
}

FileFacts inspectFile(const std::string& path) {
  FileFacts f;
  f.path = path;
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? p : p.substr(slash + 1);
  f.name = QFile::decodeName(QByteArray(last.data(), qsizetype(last.size())));
  if (f.name.isEmpty()) f.name = QFile::decodeName(QByteArray::fromStdString(path));
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) {
    f.error = errno;
    return f;
  }
  if (!S_ISLNK(st.st_mode)) {
    takeStat(f, st);
    return f;
  }
  // A link previews its target; a dangling one is missing.
  f.isSymlink = true;
  if (::stat(path.c_str(), &st) != 0) {
    f.error = errno;
    return f;
  }
  takeStat(f, st);
  return f;
}

std::optional<PreviewContent> immediateContent(const FileFacts& facts) {
  if (facts.type == NodeType::missing) {
    PreviewContent c;
    c.facts = facts;
    c.kind = facts.error == ENOENT || facts.error == ENOTDIR || facts.error == 0 ? ContentKind::missing
                                                                                  : ContentKind::unreadable;
    return c;
  }
  if (isSpecial(facts.type)) {
    PreviewContent c;
    c.facts = facts;
    c.kind = ContentKind::special;
    return c;
  }
  return std::nullopt;
}

PreviewContent loadingContent(const FileFacts& facts) {
  PreviewContent c;
  c.facts = facts;
  c.kind = ContentKind::loading;
  if (facts.type == NodeType::directory) c.mimeType = QStringLiteral("inode/directory");
  else c.mimeType = QMimeDatabase().mimeTypeForFile(facts.name, QMimeDatabase::MatchExtension).name();
  return c;
}

PreviewContent loadContent(const FileFacts& facts, const Limits& limits, const std::function<bool()>& cancelled) {
  if (auto c = immediateContent(facts)) return *c;
  PreviewContent c = loadingContent(facts);
  if (facts.type == NodeType::directory) return loadFolder(std::move(c), limits, cancelled);
  c.kind = ContentKind::info;
  // Opened without blocking and checked again on the descriptor: the path may
  // have been replaced by a pipe or device since it was examined.
  Fd fd(::open(facts.path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    c.facts.error = errno;
    c.kind = errno == ENOENT ? ContentKind::missing : ContentKind::unreadable;
    return c;
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) {
    c.facts.error = errno;
    c.kind = ContentKind::unreadable;
    return c;
  }
  takeStat(c.facts, st);
  if (c.facts.type != NodeType::regular) {
    c.kind = c.facts.type == NodeType::directory ? ContentKind::unreadable : ContentKind::special;
    return c;
  }
  const std::int64_t size = st.st_size;
  if (size == 0) return c;
  std::string sample(std::size_t(std::min<std::int64_t>(size, 4096)), '\0');
  const std::int64_t got = readAt(fd.get(), sample.data(), std::int64_t(sample.size()), 0, cancelled);
  if (got < 0) return c;
  sample.resize(std::size_t(got));
  const QMimeDatabase db;
  const QByteArray head(sample.data(), qsizetype(sample.size()));
  const QMimeType mime = db.mimeTypeForFileNameAndData(facts.name, head);
  // The content decides against a misleading name for pictures and PDFs.
  const QMimeType byContent = db.mimeTypeForData(head);
  c.mimeType = mime.name();
  if (isPdf(mime, sample) || isPdf(byContent, sample)) {
    c.mimeType = QStringLiteral("application/pdf");
    FdDevice dev(fd.get(), size, cancelled);
    loadPdf(c, dev, limits);
    return c;
  }
  if (hasAncestor(mime, "image/") || hasAncestor(byContent, "image/")) {
    if (!hasAncestor(mime, "image/")) c.mimeType = byContent.name();
    FdDevice dev(fd.get(), size, cancelled);
    loadImage(c, dev, limits);
    return c;
  }
  if (looksLikeText(sample)) {
    std::string bytes(std::size_t(std::min<std::int64_t>(size, limits.textBytes + 1)), '\0');
    const std::int64_t n = readAt(fd.get(), bytes.data(), std::int64_t(bytes.size()), 0, cancelled);
    if (n < 0) return c;
    bytes.resize(std::size_t(n));
    const bool cut = std::int64_t(bytes.size()) > limits.textBytes;
    if (cut) bytes.resize(std::size_t(limits.textBytes));
    DecodedText d = decodeText(bytes, cut);
    c.text = std::move(d.text);
    c.latin1 = d.latin1;
    c.textCut = cut;
    c.kind = ContentKind::text;
  }
  return c;
}

// ---- pure helpers -------------------------------------------------------------------

QSize fittedSize(QSize source, QSize box) {
  if (source.isEmpty() || box.isEmpty()) return QSize(1, 1);
  if (source.width() <= box.width() && source.height() <= box.height()) return source;
  return source.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

namespace {

// Length of the valid UTF-8 prefix; `complete` is false when the bytes end
// inside a sequence that is valid so far.
std::size_t validUtf8Prefix(std::string_view b, bool& complete) {
  complete = true;
  std::size_t i = 0;
  const std::size_t n = b.size();
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(b[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) len = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return i;
    }
    for (int k = 1; k < len; ++k) {
      if (i + std::size_t(k) >= n) {
        complete = false;
        return i;
      }
      const unsigned char d = static_cast<unsigned char>(b[i + std::size_t(k)]);
      if (d < (k == 1 ? lo : 0x80) || d > (k == 1 ? hi : 0xBF)) return i;
    }
    i += std::size_t(len);
  }
  return i;
}

}  // namespace

DecodedText decodeText(std::string_view bytes, bool cut) {
  bool complete = true;
  const std::size_t valid = validUtf8Prefix(bytes, complete);
  if (valid == bytes.size() || (cut && !complete && valid + 4 > bytes.size())) {
    std::string_view t = bytes.substr(0, valid);
    if (t.starts_with("\xEF\xBB\xBF")) t.remove_prefix(3);
    return {QString::fromUtf8(t.data(), qsizetype(t.size())), false};
  }
  return {QString::fromLatin1(bytes.data(), qsizetype(bytes.size())), true};
}

QString fileKindText(const std::string& path, bool isFolder, bool english) {
  if (isFolder) return english ? QStringLiteral("Folder") : QStringLiteral("文件夹");
  std::string_view p = path;
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  const auto slash = p.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? p : p.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0 && dot + 1 < name.size()) {
    const QString ext = QString::fromUtf8(name.data() + dot + 1, qsizetype(name.size() - dot - 1)).toUpper();
    return ext + (english ? QStringLiteral(" Document") : QStringLiteral(" 文件"));
  }
  return english ? QStringLiteral("Document") : QStringLiteral("文件");
}

QString nodeTypeText(NodeType t, bool english) {
  switch (t) {
    case NodeType::missing: return english ? QStringLiteral("Missing") : QStringLiteral("缺失");
    case NodeType::regular: return english ? QStringLiteral("Document") : QStringLiteral("文件");
    case NodeType::directory: return english ? QStringLiteral("Folder") : QStringLiteral("文件夹");
    case NodeType::fifo: return english ? QStringLiteral("Named Pipe") : QStringLiteral("命名管道");
    case NodeType::characterDevice: return english ? QStringLiteral("Character Device") : QStringLiteral("字符设备");
    case NodeType::blockDevice: return english ? QStringLiteral("Block Device") : QStringLiteral("块设备");
    case NodeType::socket: return english ? QStringLiteral("Socket") : QStringLiteral("套接字");
    case NodeType::other: break;
  }
  return english ? QStringLiteral("Special File") : QStringLiteral("特殊文件");
}

QLocale previewLocale(bool english) {
  const QLocale system;
  if (english) return system.language() == QLocale::English ? system : QLocale(QLocale::English, QLocale::UnitedStates);
  return system.language() == QLocale::Chinese ? system : QLocale(QLocale::Chinese, QLocale::China);
}

QString formatByteCount(std::int64_t bytes, const QLocale& locale) {
  const bool chinese = locale.language() == QLocale::Chinese;
  if (bytes < 1000) {
    const QString n = locale.toString(qlonglong(std::max<std::int64_t>(bytes, 0)));
    if (chinese) return n + QStringLiteral(" 字节");
    return n + (bytes == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
  }
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  double v = double(bytes);
  int unit = -1;
  while (v >= 999.5 && unit < 5) {
    v /= 1000;
    ++unit;
  }
  // Kilobytes whole, megabytes with one decimal, larger units with two.
  const int decimals = unit == 0 ? 0 : unit == 1 ? 1 : 2;
  return locale.toString(v, 'f', decimals) + QLatin1Char(' ') + QLatin1String(kUnits[unit]);
}

QString formatDateTime(const QDateTime& t, const QLocale& locale) {
  QString date = locale.dateFormat(QLocale::ShortFormat);
  // Short date formats often carry a two-digit year; a file's date reads better whole.
  if (!date.contains(QLatin1String("yyyy"))) date.replace(QLatin1String("yy"), QLatin1String("yyyy"));
  return locale.toString(t.date(), date) + QLatin1Char(' ') + locale.toString(t.time(), QLocale::ShortFormat);
}

}  // namespace preview

// ---- worker ----------------------------------------------------------------------------

PreviewLoader::PreviewLoader(platform::MainDispatcher& dispatcher) : dispatcher_(dispatcher) {}

PreviewLoader::~PreviewLoader() {
  lifetime_.end();
  generation_.fetch_add(1);  // a running load stops at its next read
  queue_.reset();            // and is joined here
}

void PreviewLoader::cancel() { generation_.fetch_add(1); }

std::uint64_t PreviewLoader::load(preview::FileFacts facts, preview::Limits limits, Done done) {
  const std::uint64_t gen = generation_.fetch_add(1) + 1;
  if (!queue_) queue_ = std::make_unique<platform::WorkQueue>("com.tessarin.preview", 1);
  // Handed over only while the loader lives and still wants this answer.
  auto deliver = lifetime_.onMain(dispatcher_, [this, gen, done = std::move(done)](preview::PreviewContent c) {
    if (generation_.load() == gen && done) done(std::move(c));
  });
  // The queue is joined before the loader's members go, so the job may use them.
  queue_->run([this, gen, facts = std::move(facts), limits, deliver = std::move(deliver)] {
    const std::function<bool()> cancelled = [this, gen] { return generation_.load() != gen; };
    if (cancelled()) return;  // superseded before it started
    preview::PreviewContent content = preview::loadContent(facts, limits, cancelled);
    if (!cancelled()) deliver(std::move(content));
  });
  return gen;
}

}  // namespace tessarin
