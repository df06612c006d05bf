// Message boxes are window-modal and never block: open() shows them and the
// answer runs the action later. File and application choices are asked
// while the caller waits.
#include "tessarin/preferences/pref_dialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "tessarin/platform/desktop_apps.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {

std::vector<DesktopAppChoice> installedApplications(const std::vector<std::string>& dirs) {
  platform::DesktopAppIndex index(dirs);
  // The picker lists every installed application at once: it waits for the
  // first (bounded) read of the folders.
  index.waitForReads();
  std::vector<DesktopAppChoice> out;
  for (const auto& [key, app] : index.table()->byId) out.push_back({app.id, app.name.empty() ? app.id : app.name, app.path});
  std::sort(out.begin(), out.end(), [](const DesktopAppChoice& a, const DesktopAppChoice& b) {
    const int c = QString::fromStdString(a.name).compare(QString::fromStdString(b.name), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a.desktopId < b.desktopId;
  });
  return out;
}

std::vector<DesktopAppChoice> filterApplications(const std::vector<DesktopAppChoice>& apps, const QString& filter) {
  const QString f = filter.trimmed();
  if (f.isEmpty()) return apps;
  std::vector<DesktopAppChoice> out;
  for (const auto& a : apps)
    if (QString::fromStdString(a.name).contains(f, Qt::CaseInsensitive) ||
        QString::fromStdString(a.desktopId).contains(f, Qt::CaseInsensitive))
      out.push_back(a);
  return out;
}

QtPrefDialogs::QtPrefDialogs(std::function<bool()> english, std::vector<std::string> applicationDirs)
    : english_(std::move(english)), applicationDirs_(std::move(applicationDirs)) {}

QString QtPrefDialogs::pick(const char* en, const char* zh) const {
  return QString::fromUtf8(!english_ || english_() ? en : zh);
}

namespace {
QMessageBox* messageBox(QWidget* parent, QMessageBox::Icon icon, const QString& title, const QString& message) {
  // Shown in the colours of the window it belongs to, light or dark.
  QMessageBox* box = makeAlertBox(icon, title, message, parent);
  if (!parent) box->setWindowModality(Qt::ApplicationModal);
  return box;
}
}  // namespace

void QtPrefDialogs::info(QWidget* parent, const QString& title, const QString& message) {
  QMessageBox* box = messageBox(parent, QMessageBox::Information, title, message);
  box->addButton(pick("OK", "好"), QMessageBox::AcceptRole);
  box->open();
}

void QtPrefDialogs::confirm(QWidget* parent, const QString& title, const QString& message,
                            std::function<void()> onContinue) {
  QMessageBox* box = messageBox(parent, QMessageBox::Warning, title, message);
  QPushButton* go = box->addButton(pick("Continue", "继续"), QMessageBox::AcceptRole);
  QPushButton* cancel = box->addButton(pick("Cancel", "取消"), QMessageBox::RejectRole);
  box->setDefaultButton(go);
  box->setEscapeButton(cancel);
  QObject::connect(box, &QMessageBox::finished, box, [box, go, fn = std::move(onContinue)](int) {
    if (box->clickedButton() == go && fn) fn();
  });
  box->open();
}

void QtPrefDialogs::ask(QWidget* parent, const QString& title, const QString& message, const QString& first,
                        const QString& second, std::function<void()> onFirst) {
  QMessageBox* box = messageBox(parent, QMessageBox::Question, title, message);
  QPushButton* go = box->addButton(first, QMessageBox::AcceptRole);
  QPushButton* later = box->addButton(second, QMessageBox::RejectRole);
  box->setDefaultButton(go);
  box->setEscapeButton(later);
  QObject::connect(box, &QMessageBox::finished, box, [box, go, fn = std::move(onFirst)](int) {
    if (box->clickedButton() == go && fn) fn();
  });
  box->open();
}

std::optional<std::string> QtPrefDialogs::chooseFolder(QWidget* parent, const QString& title,
                                                       const std::string& startDir) {
  const QString dir = QFileDialog::getExistingDirectory(
      parent, title, startDir.empty() ? QDir::homePath() : QString::fromStdString(startDir), QFileDialog::ShowDirsOnly);
  if (dir.isEmpty()) return std::nullopt;
  return dir.toStdString();
}

std::optional<std::string> QtPrefDialogs::chooseOpenFile(QWidget* parent, const QString& title,
                                                         const QString& filter) {
  const QString file = QFileDialog::getOpenFileName(parent, title, QDir::homePath(), filter);
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

std::optional<std::string> QtPrefDialogs::chooseSaveFile(QWidget* parent, const QString& title,
                                                         const QString& suggestedName, const QString& filter) {
  const QString file = QFileDialog::getSaveFileName(parent, title, QDir::home().filePath(suggestedName), filter);
  if (file.isEmpty()) return std::nullopt;
  return file.toStdString();
}

std::optional<DesktopAppChoice> QtPrefDialogs::chooseApplication(QWidget* parent, const QString& title) {
  const std::vector<DesktopAppChoice> apps = installedApplications(applicationDirs_);
  QDialog dialog(parent);
  dialog.setAttribute(Qt::WA_WindowPropagation);
  dialog.setWindowTitle(title);
  dialog.setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
  dialog.resize(420, 460);
  auto* v = new QVBoxLayout(&dialog);
  auto* heading = new QLabel(title);
  heading->setTextFormat(Qt::PlainText);
  v->addWidget(heading);
  auto* filter = new QLineEdit;
  filter->setPlaceholderText(pick("Filter applications", "筛选应用"));
  filter->setClearButtonEnabled(true);
  v->addWidget(filter);
  auto* list = new QListWidget;
  v->addWidget(list, 1);
  auto* buttons = new QDialogButtonBox;
  QPushButton* choose = buttons->addButton(pick("Choose", "选择"), QDialogButtonBox::AcceptRole);
  buttons->addButton(pick("Cancel", "取消"), QDialogButtonBox::RejectRole);
  v->addWidget(buttons);

  std::vector<DesktopAppChoice> shown;
  auto fill = [&] {
    shown = filterApplications(apps, filter->text());
    list->clear();
    for (const auto& a : shown)
      list->addItem(QString::fromStdString(a.name) + QStringLiteral("  (") + QString::fromStdString(a.desktopId) +
                    QStringLiteral(")"));
    if (!shown.empty()) list->setCurrentRow(0);
    choose->setEnabled(!shown.empty());
  };
  fill();
  QObject::connect(filter, &QLineEdit::textChanged, &dialog, fill);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QListWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  QObject::connect(filter, &QLineEdit::returnPressed, &dialog, [&] {
    if (!shown.empty()) dialog.accept();
  });
  filter->setFocus();
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const int row = list->currentRow();
  if (row < 0 || row >= static_cast<int>(shown.size())) return std::nullopt;
  return shown[static_cast<std::size_t>(row)];
}

}  // namespace tessarin
