#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "tessarin/platform/clipboard.h"

namespace tessarin::platform {
namespace {

class QtClipboard final : public Clipboard {
 public:
  QtClipboard(const char* displayName, std::function<std::int64_t()> nowMs, std::int64_t boundMs)
      : displayName_(displayName ? displayName : ""), nowMs_(std::move(nowMs)), boundMs_(boundMs) {
    if (QClipboard* cb = board())
      connection_ = QObject::connect(cb, &QClipboard::dataChanged, [this] { ++count_; });
  }
  ~QtClipboard() override { QObject::disconnect(connection_); }
  bool isAvailable() const override { return board() != nullptr; }
  std::uint64_t changeCount() const override { return count_; }
  std::optional<std::string> text() const override {
    QClipboard* cb = board();
    const QMimeData* d = cb ? cb->mimeData() : nullptr;
    if (!d || !d->hasText()) return std::nullopt;
    return d->text().toStdString();
  }
  std::vector<std::string> types() const override {
    std::vector<std::string> out;
    QClipboard* cb = board();
    if (const QMimeData* d = cb ? cb->mimeData() : nullptr)
      for (const QString& f : d->formats()) out.push_back(f.toStdString());
    return out;
  }
  std::uint64_t setText(const std::string& t) override {
    QClipboard* cb = board();
    if (!cb) return count_;
    auto* d = new QMimeData;
    d->setText(QString::fromStdString(t));
    d->setData(clipboard_types::kOwnWrite, "1");
    cb->setMimeData(d);  // takes ownership; dataChanged counts the write
    return count_;
  }
  std::optional<std::string> data(const std::string& mimeType) const override {
    QClipboard* cb = board();
    const QMimeData* d = cb ? cb->mimeData() : nullptr;
    const QString type = QString::fromStdString(mimeType);
    if (!d || !d->hasFormat(type)) return std::nullopt;
    const QByteArray bytes = d->data(type);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
  }
  bool ownsClipboard() const override {
    QClipboard* cb = board();
    return cb && cb->ownsClipboard();
  }
  std::uint64_t setTransientText(const std::string& t) override {
    QClipboard* cb = board();
    if (!cb) return count_;
    auto* d = new QMimeData;
    d->setText(QString::fromStdString(t));
    d->setData(clipboard_types::kOwnWrite, "1");
    d->setData(clipboard_types::kTransient, QByteArray());
    cb->setMimeData(d);
    return count_;
  }
  Snapshot snapshot(std::size_t maxBytes) const override {
    Snapshot s;
    QClipboard* cb = board();
    const QMimeData* d = cb ? cb->mimeData() : nullptr;
    if (!d) return s;
    std::size_t total = 0;
    for (const QString& f : d->formats()) {
      // Qt's own image type is a view of the others; it is not data.
      if (f.startsWith(QLatin1String("application/x-qt-"))) continue;
      const QByteArray bytes = d->data(f);
      if (total + static_cast<std::size_t>(bytes.size()) > maxBytes) continue;
      total += static_cast<std::size_t>(bytes.size());
      s.items.emplace_back(f.toStdString(), std::string(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    }
    return s;
  }
  std::uint64_t restore(const Snapshot& s) override {
    QClipboard* cb = board();
    if (!cb) return count_;
    auto* d = new QMimeData;
    for (const auto& [type, bytes] : s.items)
      d->setData(QString::fromStdString(type), QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
    d->setData(clipboard_types::kOwnWrite, "1");
    cb->setMimeData(d);
    return count_;
  }
  std::optional<std::string> selectionText() const override {
    QClipboard* cb = board();
    if (!cb || !cb->supportsSelection()) return std::nullopt;
    const QMimeData* d = cb->mimeData(QClipboard::Selection);
    if (!d || !d->hasText()) return std::nullopt;
    return d->text().toStdString();
  }
  bool setSelectionText(const std::optional<std::string>& t) override {
    QClipboard* cb = board();
    if (!cb || !cb->supportsSelection()) return false;
    if (!t) {
      cb->clear(QClipboard::Selection);
      return true;
    }
    auto* d = new QMimeData;
    d->setText(QString::fromStdString(*t));
    d->setData(clipboard_types::kOwnWrite, "1");
    d->setData(clipboard_types::kTransient, QByteArray());
    cb->setMimeData(d, QClipboard::Selection);
    return true;
  }
  bool ownsSelection() const override {
    QClipboard* cb = board();
    return cb && cb->ownsSelection();
  }
  std::unique_ptr<SelectionReader> makeReader() override {
    // Never Qt's own reads off the main thread: on X11 an own connection,
    // elsewhere (no X display, as in offscreen runs) there is nothing to read.
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
      return makeX11SelectionReader(displayName_.empty() ? nullptr : displayName_.c_str(), nowMs_, boundMs_);
    return makeUnavailableSelectionReader();
  }
  std::uint64_t setImage(const std::string& bytes) override {
    QClipboard* cb = board();
    if (!cb) return count_;
    auto* d = new QMimeData;
    const QByteArray raw(bytes.data(), static_cast<qsizetype>(bytes.size()));
    d->setData("image/png", raw);
    QImage decoded;
    if (decoded.loadFromData(raw)) d->setImageData(decoded);
    d->setData(clipboard_types::kOwnWrite, "1");
    cb->setMimeData(d);
    return count_;
  }

 private:
  static QClipboard* board() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr; }
  const std::string displayName_;
  const std::function<std::int64_t()> nowMs_;
  const std::int64_t boundMs_;
  std::uint64_t count_ = 0;
  QMetaObject::Connection connection_;
};

}  // namespace

std::unique_ptr<Clipboard> makeQtClipboard(const char* displayName, std::function<std::int64_t()> nowMs,
                                           std::int64_t boundMs) {
  return std::make_unique<QtClipboard>(displayName, std::move(nowMs), boundMs);
}

}  // namespace tessarin::platform
