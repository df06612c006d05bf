#include "tessarin/preferences/testing/fake_dialogs.h"

namespace tessarin::testing {

void FakePrefDialogs::info(QWidget* parent, const QString& title, const QString& message) {
  asked.push_back({"info", title, message});
  parents.push_back(parent);
}

void FakePrefDialogs::confirm(QWidget* parent, const QString& title, const QString& message,
                              std::function<void()> onContinue) {
  asked.push_back({"confirm", title, message});
  parents.push_back(parent);
  if (confirmContinues && onContinue) onContinue();
}

void FakePrefDialogs::ask(QWidget* parent, const QString& title, const QString& message, const QString& first,
                          const QString& second, std::function<void()> onFirst) {
  asked.push_back({"ask", title, message, first, second});
  parents.push_back(parent);
  if (confirmContinues && onFirst) onFirst();
}

std::optional<std::string> FakePrefDialogs::chooseFolder(QWidget* parent, const QString& title,
                                                         const std::string& startDir) {
  asked.push_back({"folder", title, QString::fromStdString(startDir)});
  parents.push_back(parent);
  return folder;
}

std::optional<DesktopAppChoice> FakePrefDialogs::chooseApplication(QWidget* parent, const QString& title) {
  asked.push_back({"app", title, {}});
  parents.push_back(parent);
  return application;
}

std::optional<std::string> FakePrefDialogs::chooseOpenFile(QWidget* parent, const QString& title,
                                                           const QString& filter) {
  asked.push_back({"open", title, filter});
  parents.push_back(parent);
  return openFile;
}

std::optional<std::string> FakePrefDialogs::chooseSaveFile(QWidget* parent, const QString& title,
                                                           const QString& suggestedName, const QString&) {
  asked.push_back({"save", title, suggestedName});
  parents.push_back(parent);
  return saveFile;
}

int FakePrefDialogs::count(const std::string& kind) const {
  int n = 0;
  for (const auto& a : asked) n += a.kind == kind;
  return n;
}

const FakePrefDialogs::Asked* FakePrefDialogs::last(const std::string& kind) const {
  for (auto it = asked.rbegin(); it != asked.rend(); ++it)
    if (it->kind == kind) return &*it;
  return nullptr;
}

}  // namespace tessarin::testing
