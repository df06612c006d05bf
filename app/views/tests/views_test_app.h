// The one application object of the views test program.
#pragma once

#include <QApplication>

namespace tessarin::testing {

inline QApplication& viewsApp() {
  static int argc = 1;
  static char name[] = "kv_app_views_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  return *a;
}

}  // namespace tessarin::testing
