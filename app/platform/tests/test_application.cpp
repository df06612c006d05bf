// The one application object of this test program, made before any test: a
// widget application, so that the menu tests get the kind they need whatever
// runs first. Tests that need only an event loop find it through
// QCoreApplication::instance(). No test here needs a real display.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

class WidgetApplication : public ::testing::Environment {
 public:
  void SetUp() override {
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    new QApplication(argc_, argv_);
  }

 private:
  int argc_ = 1;
  char name_[22] = "kv_app_platform_tests";
  char* argv_[2] = {name_, nullptr};
};

[[maybe_unused]] ::testing::Environment* const widgetApplication =
    ::testing::AddGlobalTestEnvironment(new WidgetApplication);

}  // namespace
