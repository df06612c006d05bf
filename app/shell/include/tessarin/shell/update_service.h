#pragma once
// Checking for updates, and nothing more: the program reads a small feed,
// compares versions and tells the user where the newer release is. Nothing
// is ever downloaded, installed or run.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "tessarin/platform/dispatch.h"
#include "tessarin/platform/logging.h"
#include "tessarin/values.h"

namespace tessarin {

class L10n;
class ThemeManager;
class Toast;
namespace platform {
class DefaultsFile;
class Workspace;
}

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // autoCheckUpdates.
  virtual void applyPreferences(const UserPreferences& prefs) = 0;
  // One check at a time: asked while one runs, that check answers.
  virtual void checkForUpdatesInteractively() = 0;
  // Whether a check is under way; `changed` hears each start and end (main thread).
  virtual bool isChecking() const { return false; }
  virtual void observeChecking(std::function<void()> changed) { (void)changed; }
};

// ---- the feed -------------------------------------------------------------------

// The user-defaults key holding the feed's address; empty: not configured.
inline constexpr const char* kUpdateFeedUrlKey = "com.tessarin.updateFeedURL";

// {"version": "1.4.0", "build": "140", "page": "https://…"}; build and page
// may be missing.
struct UpdateFeed {
  std::string version;
  std::string build;
  std::string page;
  bool operator==(const UpdateFeed&) const = default;
};
// Why a text is not a feed.
enum class FeedProblem { none, notJson, notObject, noVersion, badBuild, badPage };
// The feed, or why the text is not one.
std::variant<UpdateFeed, FeedProblem> parseUpdateFeed(std::string_view body);
// The reason as a dialog or the log says it: "not JSON" / "不是 JSON".
std::string feedProblemText(FeedProblem problem, bool english);

// Dotted numbers compared part by part, missing parts counting as 0:
// negative, zero or positive; none when either is not dotted digits.
std::optional<int> compareVersions(std::string_view a, std::string_view b);
// A later version, or the same version with a later build.
bool isNewerRelease(const UpdateFeed& feed, std::string_view version, std::string_view build);

// Where a feed may be read from: https, or http to this machine only.
bool isAllowedFeedUrl(std::string_view url);

enum class FeedError { none, notAllowed, network, tooLarge, redirectRefused, httpStatus, cancelled, malformed };
struct FeedFetch {
  FeedError error = FeedError::none;
  std::string body;    // when there was no error
  std::string detail;  // the transport's message, or the HTTP status
  int transportCode = 0;  // network errors: libcurl's result code
  int systemError = 0;    // and the errno behind it, when one is known
};

struct FeedLimits {
  long connectTimeoutMs = 10'000;
  long totalTimeoutMs = 30'000;
  std::size_t maxBodyBytes = 64 * 1024;
};

// Reads a feed; blocking, on a worker. TLS is verified, redirects may only
// lead to https, and the body is cut off past the limit (an error).
class UpdateFeedFetcher {
 public:
  virtual ~UpdateFeedFetcher() = default;
  virtual FeedFetch fetch(const std::string& url, const std::atomic<bool>& cancelled) = 0;
};
std::unique_ptr<UpdateFeedFetcher> makeCurlFeedFetcher(FeedLimits limits = {});

// ---- what the user sees ------------------------------------------------------------

struct UpdateCheckOutcome {
  enum class Kind { upToDate, newer, failed, notConfigured };
  Kind kind = Kind::failed;
  UpdateFeed feed;
  FeedError error = FeedError::none;
  std::string detail;  // of the error
  int transportCode = 0;
  int systemError = 0;
  FeedProblem problem = FeedProblem::none;  // what is wrong with a malformed feed
};
// What a fetch means against the running version.
UpdateCheckOutcome evaluateFeedFetch(const FeedFetch& fetch, std::string_view version, std::string_view build);

struct UpdateDialog {
  UpdateCheckOutcome::Kind kind = UpdateCheckOutcome::Kind::failed;
  std::string title;
  std::string text;
  std::string closeTitle;   // the button that closes it
  std::string pageUrl;      // a newer release's https page; empty: no button
  std::string buttonTitle;  // of the button that opens it
  // Opens the page; how the opening went reaches the user in a toast.
  std::function<void()> openPage;
};
// `defaultsFile`: the defaults file as the "not configured" answer names it.
UpdateDialog updateDialogFor(const UpdateCheckOutcome& outcome, std::string_view version, std::string_view build,
                             const L10n& l10n, std::string_view defaultsFile);
// The defaults file of the program under configHome, as the user would
// write it: "~/" for the home folder.
std::string userDefaultsFileForDisplay(const std::string& configHome, const std::string& home);
// The feed address from the user defaults, read again from the file at
// each call so that an edit counts at the next check.
std::function<std::string()> feedUrlFromDefaults(platform::DefaultsFile* defaults);
// The error of a failed check in the user's language, every part of it. A
// network error is named by its cause (refused, timed out, name not found,
// certificate…) from libcurl's result code and the errno behind it;
// libcurl's own English stays in the log.
std::string feedErrorText(const UpdateCheckOutcome& failed, bool english);

inline constexpr platform::Millis kAutomaticUpdateCheckIntervalMs = 24ll * 60 * 60 * 1000;

struct UpdateServiceDeps {
  platform::MainDispatcher& dispatcher;
  std::function<std::string()> feedUrl;  // read at every check
  std::unique_ptr<UpdateFeedFetcher> fetcher;
  const L10n& l10n;
  Toast& toast;                     // a newer version found by an automatic check; a page that did not open
  platform::Workspace* workspace;   // opens the release page
  platform::Logger logger;          // "updates"
  std::string version;
  std::string build;
  std::function<void(const UpdateDialog&)> showDialog{};  // empty: a message box
  std::string defaultsFile;                              // for the "not configured" answer
  const ThemeManager* theme = nullptr;                   // the message box's look; none: the shared theme
};
// Checks at start and once a day while automatic checks are on (a toast
// only for a newer version; errors go to the log); a check from the menu
// always answers with a dialog. Never two checks at once.
std::unique_ptr<UpdateService> makeFeedUpdateService(UpdateServiceDeps deps);

}  // namespace tessarin
