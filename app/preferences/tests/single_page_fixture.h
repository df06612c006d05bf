#pragma once
// One settings page alone in a window over the harness's fakes, with its
// controls found by name.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "tessarin/preferences/testing/prefs_harness.h"

namespace tessarin::testing {

struct SinglePageFixture {
  SinglePageFixture(const std::string& language, std::function<std::unique_ptr<PreferencesPage>()> makePage)
      : h(language), makePage_(std::move(makePage)) {}
  // Makes the window with the page and fills it from the engine.
  void open() {
    std::vector<std::unique_ptr<PreferencesPage>> pages;
    pages.push_back(makePage_());
    h.make(std::move(pages)).reloadAll();
  }
  template <class W>
  W* find(const QString& name) {
    auto* w = h.window->page(0)->findChild<W*>(name);
    EXPECT_NE(w, nullptr) << name.toStdString();
    return w;
  }

  PrefsHarness h;

 private:
  std::function<std::unique_ptr<PreferencesPage>()> makePage_;
};

}  // namespace tessarin::testing
