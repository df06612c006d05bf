#pragma once
// Dialogs that answer at once, as the test sets them, and remember what
// was asked.
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "tessarin/preferences/page_host.h"

namespace tessarin::testing {

class FakePrefDialogs final : public PrefDialogs {
 public:
  struct Asked {
    std::string kind;  // "info", "confirm", "ask", "folder", "app", "open", "save"
    QString title, message;
    QString first{}, second{};  // the buttons of "ask"
  };

  void info(QWidget* parent, const QString& title, const QString& message) override;
  void confirm(QWidget* parent, const QString& title, const QString& message,
               std::function<void()> onContinue) override;
  // Answered like confirm: the first button when confirmContinues.
  void ask(QWidget* parent, const QString& title, const QString& message, const QString& first, const QString& second,
           std::function<void()> onFirst) override;
  std::optional<std::string> chooseFolder(QWidget* parent, const QString& title, const std::string& startDir) override;
  std::optional<DesktopAppChoice> chooseApplication(QWidget* parent, const QString& title) override;
  std::optional<std::string> chooseOpenFile(QWidget* parent, const QString& title, const QString& filter) override;
  std::optional<std::string> chooseSaveFile(QWidget* parent, const QString& title, const QString& suggestedName,
                                            const QString& filter) override;

  // How many dialogs of the kind were asked.
  int count(const std::string& kind) const;
  const Asked* last(const std::string& kind) const;

  // The answers.
  bool confirmContinues = true;
  std::optional<std::string> folder;
  std::optional<DesktopAppChoice> application;
  std::optional<std::string> openFile;
  std::optional<std::string> saveFile;

  std::vector<Asked> asked;
  std::vector<QWidget*> parents;
};

}  // namespace tessarin::testing
