// Selection text for the main thread, read on a worker of its own.
#include <utility>

#include "tessarin/platform/clipboard.h"

namespace tessarin::platform {
namespace {

SelectionRead::Data ownText(std::optional<std::string> text, std::size_t limit) {
  SelectionRead::Data d;
  if (!text) return d;
  d.status = SelectionRead::Status::Ok;
  d.bytes = std::move(*text);
  if (d.bytes.size() > limit) {
    d.bytes.resize(limit);
    d.cut = true;
  }
  return d;
}

}  // namespace

SelectionTextFetcher::SelectionTextFetcher(Clipboard& clipboard, MainDispatcher& main,
                                           std::unique_ptr<SelectionReader> reader)
    : clipboard_(clipboard), main_(main), reader_(reader ? std::move(reader) : clipboard.makeReader()) {}

SelectionTextFetcher::~SelectionTextFetcher() { lifetime_.end(); }

void SelectionTextFetcher::fetch(bool primary, std::size_t limit, Done done) {
  // What we hold ourselves is read where it is: nobody else is asked.
  if (primary ? clipboard_.ownsSelection() : clipboard_.ownsClipboard()) {
    done(ownText(primary ? clipboard_.selectionText() : clipboard_.text(), limit));
    return;
  }
  if (!reader_->mayWait()) {
    done(reader_->begin(primary)->text(limit));
    return;
  }
  ++pending_;
  auto back = lifetime_.onMain(main_, [this, done = std::move(done)](SelectionRead::Data data) {
    --pending_;
    done(std::move(data));
  });
  queue_.run([this, primary, limit, back] { back(reader_->begin(primary)->text(limit)); });
}

}  // namespace tessarin::platform
