// Checking for updates: automatic checks at start and once a day while the
// setting is on, and the check from the menu, which always answers.
#include <QMessageBox>
#include <QPushButton>

#include "tessarin/platform/defaults_file.h"
#include "tessarin/platform/workspace.h"
#include "tessarin/base/l10n.h"
#include "tessarin/base/open_outcome.h"
#include "tessarin/shell/update_service.h"
#include "tessarin/views/floating_toast.h"
#include "tessarin/views/theme_manager.h"

namespace tessarin {
namespace {

constexpr double kNewerToastSeconds = 4.0;
constexpr double kOpenFailureToastSeconds = 2.5;

// A message box of its own (the program has no main window); the release
// page opens from its button.
void showUpdateDialog(const UpdateDialog& d, const ThemeManager* theme) {
  // In the program's appearance: it has no window to take it from.
  QMessageBox* box =
      makeAlertBox(d.kind == UpdateCheckOutcome::Kind::failed ? QMessageBox::Warning : QMessageBox::Information,
                   QString::fromStdString(d.title), QString::fromStdString(d.text), nullptr, theme);
  // Qt's own button texts are not translated here.
  box->addButton(QString::fromStdString(d.closeTitle), QMessageBox::AcceptRole);
  if (!d.pageUrl.empty() && d.openPage) {
    QPushButton* open = box->addButton(QString::fromStdString(d.buttonTitle), QMessageBox::ActionRole);
    QObject::connect(open, &QPushButton::clicked, [openPage = d.openPage] { openPage(); });
  }
  box->show();
  box->raise();
  box->activateWindow();
}

class FeedUpdateService final : public UpdateService {
 public:
  explicit FeedUpdateService(UpdateServiceDeps deps)
      : d_(std::move(deps)), timer_(d_.dispatcher.createTimer()), queue_("com.tessarin.updates") {
    if (!d_.showDialog)
      d_.showDialog = [theme = d_.theme](const UpdateDialog& dialog) { showUpdateDialog(dialog, theme); };
  }
  ~FeedUpdateService() override {
    lifetime_.end();
    timer_->stop();
    // A check under way stops at its next progress report.
    cancelled_ = true;
    queue_.waitForDone();
  }

  void applyPreferences(const UserPreferences& prefs) override {
    autoCheck_ = prefs.autoCheckUpdates;
    const bool configured = !feedUrl().empty();
    d_.logger.info(std::string("Update checks configured (automatic=") + (autoCheck_ ? "true" : "false") +
                   ", feed=" + (configured ? "true" : "false") + ")");
    if (!autoCheck_) {
      timer_->stop();
      return;
    }
    if (timer_->isActive()) return;
    checkAutomatically();
    timer_->start(kAutomaticUpdateCheckIntervalMs, true, lifetime_.guard([this] { checkAutomatically(); }));
  }

  void checkForUpdatesInteractively() override {
    // A check under way answers this request too: clicks never queue checks.
    if (checking_) {
      answerWhenDone_ = true;
      return;
    }
    const std::string url = feedUrl();
    if (url.empty()) {
      UpdateCheckOutcome none;
      none.kind = UpdateCheckOutcome::Kind::notConfigured;
      d_.showDialog(updateDialogFor(none, d_.version, d_.build, d_.l10n, d_.defaultsFile));
      return;
    }
    answerWhenDone_ = true;
    check(url);
  }

  bool isChecking() const override { return checking_; }
  void observeChecking(std::function<void()> changed) override { checkingChanged_ = std::move(changed); }

 private:
  // The box is gone once its button is pressed: the toast tells what became
  // of the opening, and only once the opener has ended.
  void openPage(const std::string& url) {
    auto tell = [this](const std::string& text) {
      d_.toast.show(text, "exclamationmark.triangle.fill", kOpenFailureToastSeconds);
    };
    auto done = tellOpenFailure(d_.dispatcher.clock(), true, [this] { return d_.l10n.isEnglish(); }, tell, d_.logger);
    if (!d_.workspace->openUrl(url, lifetime_.guard(std::move(done))))
      tell(*openFailureText(platform::OpenOutcome::failed, true, d_.l10n.isEnglish()));
  }

  std::string feedUrl() const { return d_.feedUrl ? d_.feedUrl() : std::string(); }

  void checkAutomatically() {
    if (checking_) return;
    const std::string url = feedUrl();
    if (url.empty()) {
      if (!saidNotConfigured_) d_.logger.info("Automatic update check skipped: no update feed is configured");
      saidNotConfigured_ = true;
      return;
    }
    check(url);
  }

  // The answer of a check: a dialog when the user asked for one meanwhile,
  // else what an automatic check says.
  void answer(const UpdateCheckOutcome& o) {
    setChecking(false);
    using K = UpdateCheckOutcome::Kind;
    if (answerWhenDone_) {
      answerWhenDone_ = false;
      UpdateDialog dialog = updateDialogFor(o, d_.version, d_.build, d_.l10n, d_.defaultsFile);
      if (!dialog.pageUrl.empty() && d_.workspace)
        dialog.openPage = lifetime_.guard([this, url = dialog.pageUrl] { openPage(url); });
      d_.showDialog(dialog);
    } else if (o.kind == K::newer) {
      d_.toast.show(d_.l10n.pick("Tessarin " + o.feed.version + " is available — choose Check for Updates…",
                                 "Tessarin " + o.feed.version + " 已发布 — 请选择「检查更新…」查看"),
                    "arrow.down.circle", kNewerToastSeconds);
    } else if (o.kind == K::failed) {
      // The log keeps the transport's own words beside the cause.
      d_.logger.error("Automatic update check failed: " +
                      feedErrorText(o, true) +
                      (o.error == FeedError::network && !o.detail.empty() ? " (" + o.detail + ")" : std::string()));
    } else {
      d_.logger.info("Automatic update check: up to date");
    }
  }

  void setChecking(bool on) {
    checking_ = on;
    if (checkingChanged_) checkingChanged_();
  }

  // Reads the feed on the worker; the outcome is answered on the main thread.
  void check(const std::string& url) {
    if (!d_.fetcher) {
      answerWhenDone_ = false;  // nothing will answer
      return;
    }
    setChecking(true);
    auto deliver = lifetime_.onMain(d_.dispatcher, [this](UpdateCheckOutcome o) { answer(o); });
    queue_.run([this, url, deliver, version = d_.version, build = d_.build] {
      // The fetcher and the flag live until the queue is joined.
      const FeedFetch fetched = d_.fetcher->fetch(url, cancelled_);
      deliver(evaluateFeedFetch(fetched, version, build));
    });
  }

  UpdateServiceDeps d_;
  std::unique_ptr<platform::Timer> timer_;
  bool autoCheck_ = true;
  bool saidNotConfigured_ = false;
  bool checking_ = false;        // one check at a time
  bool answerWhenDone_ = false;  // the user asked while it ran: a dialog answers
  std::function<void()> checkingChanged_;
  std::atomic<bool> cancelled_{false};
  platform::WorkQueue queue_;
  platform::Lifetime lifetime_;
};

}  // namespace

std::function<std::string()> feedUrlFromDefaults(platform::DefaultsFile* defaults) {
  return [defaults] {
    if (!defaults) return std::string();
    // The store keeps what it read at start; syncing reads the file again
    // when someone changed it.
    defaults->sync();
    if (!defaults->contains(kUpdateFeedUrlKey)) return std::string();
    return defaults->value(kUpdateFeedUrlKey).toString().trimmed().toStdString();
  };
}

std::unique_ptr<UpdateService> makeFeedUpdateService(UpdateServiceDeps deps) {
  return std::make_unique<FeedUpdateService>(std::move(deps));
}

}  // namespace tessarin
