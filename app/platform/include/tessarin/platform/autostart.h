#pragma once
// Starting with the session: the program's XDG autostart entry,
// $XDG_CONFIG_HOME/autostart/<desktop id>.desktop. The program starts at
// login exactly when that entry exists and is not hidden.
#include <string>
#include <string_view>
#include <vector>

namespace tessarin::platform {

// The desktop-file id of the program (the name of its installed entry).
inline constexpr const char* kProgramDesktopId = "com.tessarin.app";
// The argument that tells a start at login from one by the user.
inline constexpr const char* kLoginItemArgument = "--login-item";

class LoginItem {
 public:
  virtual ~LoginItem() = default;
  virtual bool isEnabled() const = 0;
  // False (with `error` set when given) when the change could not be made.
  virtual bool setEnabled(bool on, std::string* error) = 0;
};

// One argument as an Exec value holds it: quoted when it needs to be, with
// the quoting and the string escapes of the desktop entry rules, and "%"
// doubled; expandExec gives the argument back.
std::string desktopExecArgument(std::string_view arg);

// The text of the autostart entry that runs `executable` with the login-item
// argument. GLib and systemd look for the Exec program before they undo
// "%%", so a path holding "%" is started through env(1), which they find.
std::string autostartEntryText(const std::string& executable);
// Whether an Exec line's arguments (after expandExec) run `executable` with
// the login-item argument, directly or through env.
bool runsAsLoginItem(const std::vector<std::string>& argv, const std::string& executable);

// The entry under `configHome` (XDG_CONFIG_HOME), written atomically.
class AutostartLoginItem final : public LoginItem {
 public:
  AutostartLoginItem(std::string configHome, std::string executable, std::string desktopId = kProgramDesktopId);
  bool isEnabled() const override;
  bool setEnabled(bool on, std::string* error) override;
  std::string entryPath() const;

 private:
  std::string configHome_;
  std::string executable_;
  std::string desktopId_;
};

}  // namespace tessarin::platform
