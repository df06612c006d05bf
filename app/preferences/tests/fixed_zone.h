#pragma once
// Dates shown in a fixed zone east of UTC (a POSIX rule, no zone database
// needed) and in American English, for as long as the guard lives.
#include <QLocale>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace tessarin::testing {

class FixedZoneAndLocale {
 public:
  FixedZoneAndLocale() {
    if (const char* tz = std::getenv("TZ")) savedTz_ = tz;
    ::setenv("TZ", "CST-8", 1);  // UTC+8
    ::tzset();
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  ~FixedZoneAndLocale() {
    if (savedTz_)
      ::setenv("TZ", savedTz_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
    QLocale::setDefault(savedLocale_);
  }
  FixedZoneAndLocale(const FixedZoneAndLocale&) = delete;
  FixedZoneAndLocale& operator=(const FixedZoneAndLocale&) = delete;

 private:
  std::optional<std::string> savedTz_;
  QLocale savedLocale_;
};

}  // namespace tessarin::testing
