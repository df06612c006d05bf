#pragma once
// The six pages, in page order; each lives in its own source file.
#include <memory>

#include "tessarin/preferences/page_host.h"

namespace tessarin {

std::unique_ptr<PreferencesPage> makeGeneralPage();      // 0
std::unique_ptr<PreferencesPage> makeAppearancePage();   // 1
std::unique_ptr<PreferencesPage> makeWindowsMousePage(); // 2
std::unique_ptr<PreferencesPage> makeFileSearchPage();   // 3
std::unique_ptr<PreferencesPage> makeExtensionsPage();   // 4
std::unique_ptr<PreferencesPage> makeAboutPage();        // 5

}  // namespace tessarin
