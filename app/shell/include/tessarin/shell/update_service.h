#pragma once
// Checking for updates.
#include "tessarin/values.h"

namespace tessarin {

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // autoCheckUpdates.
  virtual void applyPreferences(const UserPreferences& prefs) = 0;
  virtual void checkForUpdatesInteractively() = 0;
};

class NullUpdateService final : public UpdateService {
 public:
  void applyPreferences(const UserPreferences&) override {}
  void checkForUpdatesInteractively() override {}
};

}  // namespace tessarin
