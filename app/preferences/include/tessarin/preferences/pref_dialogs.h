#pragma once
// The settings window's dialogs on the desktop: window-modal message boxes
// that return at once (the answer arrives later), file dialogs, and a small
// chooser of installed applications (desktop entries).
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "tessarin/preferences/page_host.h"

namespace tessarin {

// The installed applications of the folders, sorted by name (case ignored).
std::vector<DesktopAppChoice> installedApplications(const std::vector<std::string>& applicationDirs);
// Those whose name or id holds the filter (case ignored); all for an empty filter.
std::vector<DesktopAppChoice> filterApplications(const std::vector<DesktopAppChoice>& apps, const QString& filter);

class QtPrefDialogs final : public PrefDialogs {
 public:
  // `english` is asked when a dialog is made.
  QtPrefDialogs(std::function<bool()> english, std::vector<std::string> applicationDirs);

  void info(QWidget* parent, const QString& title, const QString& message) override;
  void confirm(QWidget* parent, const QString& title, const QString& message,
               std::function<void()> onContinue) override;
  void ask(QWidget* parent, const QString& title, const QString& message, const QString& first, const QString& second,
           std::function<void()> onFirst) override;
  std::optional<std::string> chooseFolder(QWidget* parent, const QString& title, const std::string& startDir) override;
  std::optional<DesktopAppChoice> chooseApplication(QWidget* parent, const QString& title) override;
  std::optional<std::string> chooseOpenFile(QWidget* parent, const QString& title, const QString& filter) override;
  std::optional<std::string> chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                            const QString& filter) override;

 private:
  QString pick(const char* en, const char* zh) const;
  std::function<bool()> english_;
  std::vector<std::string> applicationDirs_;
};

}  // namespace tessarin
