// The default selection reader: it reads through the clipboard's own calls,
// for clipboards that hold their contents themselves (no other program to
// wait on).
#include "tessarin/platform/clipboard.h"

namespace tessarin::platform {
namespace {

SelectionRead::Data limited(std::optional<std::string> bytes, std::size_t limit, bool cutAtLimit) {
  SelectionRead::Data d;
  if (!bytes) return d;
  if (bytes->size() > limit) {
    if (!cutAtLimit) {
      d.status = SelectionRead::Status::TooLarge;
      return d;
    }
    bytes->resize(limit);
    d.cut = true;
  }
  d.status = SelectionRead::Status::Ok;
  d.bytes = std::move(*bytes);
  return d;
}

class DirectRead final : public SelectionRead {
 public:
  DirectRead(Clipboard& clipboard, bool primary) : clipboard_(clipboard), primary_(primary) {}
  std::optional<std::vector<std::string>> types() override {
    if (primary_) {
      if (!clipboard_.selectionText()) return std::vector<std::string>{};
      return std::vector<std::string>{"text/plain"};
    }
    return clipboard_.types();
  }
  Data data(const std::string& type, std::size_t limit, bool cutAtLimit) override {
    if (primary_) return {};
    return limited(clipboard_.data(type), limit, cutAtLimit);
  }
  Data text(std::size_t limit) override {
    return limited(primary_ ? clipboard_.selectionText() : clipboard_.text(), limit, true);
  }
  ClipboardSnapshot snapshot(std::size_t maxBytes) override {
    return primary_ ? ClipboardSnapshot{} : clipboard_.snapshot(maxBytes);
  }

 private:
  Clipboard& clipboard_;
  const bool primary_;
};

class DirectReader final : public SelectionReader {
 public:
  explicit DirectReader(Clipboard& clipboard) : clipboard_(clipboard) {}
  std::unique_ptr<SelectionRead> begin(bool primary) override {
    return std::make_unique<DirectRead>(clipboard_, primary);
  }
  bool mayWait() const override { return false; }

 private:
  Clipboard& clipboard_;
};

class NoRead final : public SelectionRead {
 public:
  std::optional<std::vector<std::string>> types() override { return std::vector<std::string>{}; }
  Data data(const std::string&, std::size_t, bool) override { return {}; }
  Data text(std::size_t) override { return {}; }
  ClipboardSnapshot snapshot(std::size_t) override { return {}; }
};

class NoReader final : public SelectionReader {
 public:
  std::unique_ptr<SelectionRead> begin(bool) override { return std::make_unique<NoRead>(); }
  bool mayWait() const override { return false; }
};

}  // namespace

std::unique_ptr<SelectionReader> makeUnavailableSelectionReader() { return std::make_unique<NoReader>(); }

std::unique_ptr<SelectionReader> Clipboard::makeReader() { return std::make_unique<DirectReader>(*this); }

}  // namespace tessarin::platform
