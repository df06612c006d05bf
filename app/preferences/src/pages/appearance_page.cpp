// Placeholder until the page is built.
#include <QVBoxLayout>

#include "tessarin/preferences/pages.h"

namespace tessarin {
namespace {

class AppearancePage final : public PreferencesPage {
 public:
  QWidget* build(PrefPageHost& host) override { return host.makePageDocument(new QVBoxLayout); }
  void reload(PrefPageHost&) override {}
};

}  // namespace

std::unique_ptr<PreferencesPage> makeAppearancePage() { return std::make_unique<AppearancePage>(); }

}  // namespace tessarin
