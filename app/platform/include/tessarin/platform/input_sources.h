#pragma once
// Keyboard input sources: the XKB layout groups of the X server. A source id
// is "xkb:" + layout, plus ":" + variant when the group has one ("xkb:us",
// "xkb:us:intl", "xkb:cn"). Selecting a source locks its group; where an
// input-method framework (fcitx) runs, it is also told to stop composing so
// that typed keys reach the field as plain letters.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tessarin::platform {

class InputSources {
 public:
  virtual ~InputSources() = default;
  virtual bool isAvailable() const = 0;
  // The enabled sources in group order; empty when unavailable.
  virtual std::vector<std::string> enabledSourceIds() = 0;
  // The id of the locked group; empty when unknown.
  virtual std::string currentSourceId() = 0;
  // Makes an enabled source current; false when it is not enabled or the
  // server refused.
  virtual bool select(const std::string& id) = 0;
};

// Source ids from the value of the root property _XKB_RULES_NAMES (rules,
// model, layouts, variants and options, each ended by a NUL byte).
std::vector<std::string> xkbSourceIdsFromRulesNames(const std::string& rulesNames);

// Over its own connection to the display (nullptr: $DISPLAY); unavailable
// without a display or the XKB extension.
std::unique_ptr<InputSources> makeX11InputSources(const char* displayName = nullptr);
std::unique_ptr<InputSources> makeUnavailableInputSources();


}  // namespace tessarin::platform
