#pragma once
// The fixture of the copy paste tests, shared by the launcher's own
// tests and those with the shell: it is written against the LauncherHarness
// of the file that includes it (launcher_fixture.h or launcher_shell_fixture.h).

namespace {

constexpr std::uint32_t kPrevious = 0x4200001;
using Keys = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
const Keys kCtrlV{{9, platform::carbon::kControl}};

struct Fixture {
  LauncherHarness h;
  LauncherController* c = nullptr;

  explicit Fixture(bool autoPaste = true, bool trusted = true) {
    h.engine->prefs.autoPasteEnabled = autoPaste;
    c = &h.make();
    h.fp.capabilities->value = {trusted, trusted, trusted, false};
    // The user was typing in another program's window.
    h.fp.focus->managed = {kPrevious};
    h.fp.focus->active = kPrevious;
  }
  void choose(const SearchHit& hit, Kind k = Kind::enterPressed) {
    c->showPanel();
    h.answer({hit});
    c->handleKeyAction(SearchTextView::KeyAction::of(k));
  }
  // The image is read on the executor's queue and written on the main thread.
  bool waitForImage() {
    for (int i = 0; i < 2000 && !h.fp.clipboard->image; ++i) {
      h.fp.dispatcher->runPending();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return h.fp.clipboard->image.has_value();
  }
};

}  // namespace
