// The update feed: where it may come from, reading it with libcurl, and
// what it says against the running version.
#include <curl/curl.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <vector>

#include "tessarin/base/data_folders.h"
#include "tessarin/base/l10n.h"
#include "tessarin/shell/update_service.h"

namespace tessarin {
namespace {

struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

std::string urlPart(CURLU* u, CURLUPart part) {
  char* value = nullptr;
  if (curl_url_get(u, part, &value, 0) != CURLUE_OK || !value) return {};
  std::string out(value);
  curl_free(value);
  return out;
}

bool isLoopbackHost(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 written as a dotted quad.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') ++dots;
    else if (c < '0' || c > '9') return false;
  }
  return dots == 3;
}

// The one parse of the address, shared by the check and the transfer, so
// both see the same scheme and host.
UrlHandle parseUrl(std::string_view url, std::string* scheme, std::string* host) {
  UrlHandle u(curl_url());
  if (!u || url.empty()) return nullptr;
  const std::string text(url);
  if (curl_url_set(u.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return nullptr;
  *scheme = urlPart(u.get(), CURLUPART_SCHEME);
  *host = urlPart(u.get(), CURLUPART_HOST);
  return u;
}

bool allowed(const std::string& scheme, const std::string& host) {
  if (host.empty()) return false;
  return scheme == "https" || (scheme == "http" && isLoopbackHost(host));
}

// Dotted digits, each part at most nine digits.
std::optional<std::vector<std::uint32_t>> versionParts(std::string_view v) {
  std::vector<std::uint32_t> parts;
  if (v.empty()) return std::nullopt;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = v.find('.', start);
    const std::string_view part = v.substr(start, dot == std::string_view::npos ? v.size() - start : dot - start);
    if (part.empty() || part.size() > 9) return std::nullopt;
    std::uint32_t n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    parts.push_back(n);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return parts;
}

bool isDigits(std::string_view s) {
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

struct Transfer {
  std::string body;
  std::size_t cap = 0;
  bool overCap = false;
  const std::atomic<bool>* cancelled = nullptr;
};

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (t->body.size() + n > t->cap) {
    t->overCap = true;
    return 0;  // ends the transfer with a write error
  }
  t->body.append(data, n);
  return n;
}

int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->cancelled && t->cancelled->load() ? 1 : 0;
}

class CurlFeedFetcher final : public UpdateFeedFetcher {
 public:
  explicit CurlFeedFetcher(FeedLimits limits) : limits_(limits) {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  }

  FeedFetch fetch(const std::string& url, const std::atomic<bool>& cancelled) override {
    FeedFetch out;
    std::string scheme, host;
    UrlHandle u = parseUrl(url, &scheme, &host);
    if (!u || !allowed(scheme, host)) {
      out.error = FeedError::notAllowed;
      return out;
    }
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) {
      out.error = FeedError::network;
      out.detail = "libcurl could not start";
      return out;
    }
    CURL* c = easy.get();
    Transfer t;
    t.cap = limits_.maxBodyBytes;
    t.cancelled = &cancelled;
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_CURLU, u.get());
    // Plain http only where it never leaves this machine (tests); a
    // redirect may only lead to https.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, scheme == "http" ? "http,https" : "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, limits_.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, limits_.totalTimeoutMs);
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits_.maxBodyBytes));
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Tessarin update check");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
      if (t.overCap || rc == CURLE_FILESIZE_EXCEEDED) out.error = FeedError::tooLarge;
      else if (rc == CURLE_UNSUPPORTED_PROTOCOL) out.error = FeedError::redirectRefused;
      else if (rc == CURLE_ABORTED_BY_CALLBACK) out.error = FeedError::cancelled;
      else out.error = FeedError::network;
      out.detail = errorText[0] ? errorText : curl_easy_strerror(rc);
      long osErrno = 0;
      curl_easy_getinfo(c, CURLINFO_OS_ERRNO, &osErrno);
      out.transportCode = static_cast<int>(rc);
      out.systemError = static_cast<int>(osErrno);
      return out;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
      out.error = FeedError::httpStatus;
      out.detail = std::to_string(status);
      return out;
    }
    out.body = std::move(t.body);
    return out;
  }

 private:
  FeedLimits limits_;
};

}  // namespace

bool isAllowedFeedUrl(std::string_view url) {
  std::string scheme, host;
  UrlHandle u = parseUrl(url, &scheme, &host);
  return u && allowed(scheme, host);
}

std::unique_ptr<UpdateFeedFetcher> makeCurlFeedFetcher(FeedLimits limits) {
  return std::make_unique<CurlFeedFetcher>(limits);
}

std::variant<UpdateFeed, FeedProblem> parseUpdateFeed(std::string_view body) {
  const nlohmann::json doc = nlohmann::json::parse(body.begin(), body.end(), nullptr, false);
  if (doc.is_discarded()) return FeedProblem::notJson;
  if (!doc.is_object()) return FeedProblem::notObject;
  UpdateFeed feed;
  const auto version = doc.find("version");
  if (version == doc.end() || !version->is_string() || !versionParts(version->get<std::string>()))
    return FeedProblem::noVersion;
  feed.version = version->get<std::string>();
  if (const auto build = doc.find("build"); build != doc.end() && !build->is_null()) {
    if (build->is_number_unsigned()) feed.build = std::to_string(build->get<std::uint64_t>());
    else if (build->is_string() && isDigits(build->get<std::string>())) feed.build = build->get<std::string>();
    else return FeedProblem::badBuild;
  }
  if (const auto page = doc.find("page"); page != doc.end() && !page->is_null()) {
    if (!page->is_string()) return FeedProblem::badPage;
    feed.page = page->get<std::string>();
  }
  return feed;
}

std::string feedProblemText(FeedProblem problem, bool english) {
  auto pick = [english](const char* en, const char* zh) { return std::string(english ? en : zh); };
  switch (problem) {
    case FeedProblem::notJson: return pick("not JSON", "不是 JSON");
    case FeedProblem::notObject: return pick("not a JSON object", "不是 JSON 对象");
    case FeedProblem::noVersion: return pick("no version of dotted numbers", "缺少由点分隔的数字版本号");
    case FeedProblem::badBuild: return pick("a build that is not a number", "构建号不是数字");
    case FeedProblem::badPage: return pick("a page that is not text", "发布页面不是文本");
    case FeedProblem::none: break;
  }
  return {};
}

std::optional<int> compareVersions(std::string_view a, std::string_view b) {
  auto pa = versionParts(a), pb = versionParts(b);
  if (!pa || !pb) return std::nullopt;
  const std::size_t n = std::max(pa->size(), pb->size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint32_t x = i < pa->size() ? (*pa)[i] : 0;
    const std::uint32_t y = i < pb->size() ? (*pb)[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool isNewerRelease(const UpdateFeed& feed, std::string_view version, std::string_view build) {
  const auto cmp = compareVersions(feed.version, version);
  if (!cmp) return false;
  if (*cmp != 0) return *cmp > 0;
  if (!isDigits(feed.build) || !isDigits(build)) return false;
  const auto fb = std::stoull(feed.build), ob = std::stoull(std::string(build));
  return fb > ob;
}

UpdateCheckOutcome evaluateFeedFetch(const FeedFetch& fetch, std::string_view version, std::string_view build) {
  UpdateCheckOutcome o;
  if (fetch.error != FeedError::none) {
    o.error = fetch.error;
    o.detail = fetch.detail;
    o.transportCode = fetch.transportCode;
    o.systemError = fetch.systemError;
    return o;
  }
  auto parsed = parseUpdateFeed(fetch.body);
  if (auto* why = std::get_if<FeedProblem>(&parsed)) {
    o.error = FeedError::malformed;
    o.problem = *why;
    return o;
  }
  o.feed = std::get<UpdateFeed>(parsed);
  o.kind = isNewerRelease(o.feed, version, build) ? UpdateCheckOutcome::Kind::newer : UpdateCheckOutcome::Kind::upToDate;
  return o;
}

namespace {

// Why the server could not be reached, as the user can act on it; empty
// when the transfer gave no code (nothing more is known).
std::string networkCauseText(int code, int systemError, bool english) {
  auto pick = [english](std::string en, std::string zh) { return english ? en : zh; };
  switch (static_cast<CURLcode>(code)) {
    case CURLE_OK: return {};
    case CURLE_COULDNT_RESOLVE_HOST: return pick("its name was not found", "找不到服务器的域名");
    case CURLE_COULDNT_RESOLVE_PROXY: return pick("the proxy's name was not found", "找不到代理服务器的域名");
    case CURLE_COULDNT_CONNECT:
      if (systemError == ECONNREFUSED) return pick("the connection was refused", "连接被拒绝");
      if (systemError == ENETUNREACH || systemError == EHOSTUNREACH)
        return pick("the network cannot reach it", "网络无法到达服务器");
      if (systemError == ETIMEDOUT) return pick("it did not answer in time", "服务器未及时响应");
      return pick("no connection could be made", "无法建立连接");
    case CURLE_OPERATION_TIMEDOUT: return pick("it did not answer in time", "服务器未及时响应");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return pick("its certificate could not be verified", "无法验证服务器的证书");
    case CURLE_SSL_CONNECT_ERROR: return pick("the secure connection failed", "安全连接失败");
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE: return pick("the connection was lost", "连接中断");
    case CURLE_TOO_MANY_REDIRECTS: return pick("it redirected too many times", "重定向次数过多");
    default: break;
  }
  return pick("network error " + std::to_string(code), "网络错误 " + std::to_string(code));
}

}  // namespace

std::string feedErrorText(const UpdateCheckOutcome& failed, bool english) {
  auto pick = [english](std::string en, std::string zh) { return english ? en : zh; };
  const std::string& detail = failed.detail;
  switch (failed.error) {
    case FeedError::notAllowed:
      return pick("The update feed address must use https", "更新源地址必须使用 https");
    case FeedError::tooLarge:
      return pick("The update feed is larger than 64 KiB", "更新源内容超过 64 KiB");
    case FeedError::redirectRefused:
      return pick("The update feed redirected away from https", "更新源被重定向到了非 https 地址");
    case FeedError::httpStatus:
      return pick("The update server answered with status " + detail, "更新服务器返回状态 " + detail);
    case FeedError::cancelled: return pick("The update check was stopped", "更新检查已停止");
    case FeedError::network: {
      const std::string cause = networkCauseText(failed.transportCode, failed.systemError, english);
      if (cause.empty()) return pick("Could not reach the update server", "无法连接更新服务器");
      return pick("Could not reach the update server: " + cause, "无法连接更新服务器：" + cause);
    }
    case FeedError::malformed: {
      const std::string why = feedProblemText(failed.problem, english);
      if (why.empty()) return pick("The update feed is not valid", "更新源内容无效");
      return pick("The update feed is not valid (" + why + ")", "更新源内容无效（" + why + "）");
    }
    case FeedError::none: break;
  }
  return {};
}

std::string userDefaultsFileForDisplay(const std::string& configHome, const std::string& home) {
  std::string path = configHome + "/" + kDataFolderName + "/defaults.conf";
  if (!home.empty() && home != "/" && path.rfind(home + "/", 0) == 0) path = "~" + path.substr(home.size());
  return path;
}

UpdateDialog updateDialogFor(const UpdateCheckOutcome& o, std::string_view version, std::string_view build,
                             const L10n& l10n, std::string_view defaultsFile) {
  using K = UpdateCheckOutcome::Kind;
  const bool en = l10n.isEnglish();
  const std::string v(version), b(build);
  UpdateDialog d;
  d.kind = o.kind;
  d.closeTitle = l10n.pick("OK", "好");
  switch (o.kind) {
    case K::upToDate:
      d.title = l10n.pick("You're up to date", "已是最新版本");
      d.text = en ? "Tessarin " + v + " (" + b + ") is the newest version."
                  : "Tessarin " + v + "（" + b + "）已是最新版本。";
      break;
    case K::newer: {
      const std::string fv = o.feed.build.empty() ? o.feed.version : o.feed.version + " (" + o.feed.build + ")";
      const std::string fvZh = o.feed.build.empty() ? o.feed.version : o.feed.version + "（" + o.feed.build + "）";
      d.title = l10n.pick("A new version of Tessarin is available", "Tessarin 有新版本可用");
      d.text = en ? "Tessarin " + fv + " is available; you have " + v + " (" + b +
                        "). Tessarin does not download or install updates itself."
                  : "Tessarin " + fvZh + " 已发布，当前版本为 " + v + "（" + b + "）。Tessarin 不会自行下载或安装更新。";
      std::string scheme, host;
      if (parseUrl(o.feed.page, &scheme, &host) && scheme == "https" && !host.empty()) {
        d.pageUrl = o.feed.page;
        d.buttonTitle = l10n.pick("Open Release Page", "打开发布页面");
      }
      break;
    }
    case K::notConfigured:
      d.title = l10n.pick("Update checks are not configured", "未配置更新检查");
      d.text = l10n.pick(std::string("No update feed is set. To check for updates, set ") + kUpdateFeedUrlKey + " in " +
                             std::string(defaultsFile) + " to the https address of a feed.",
                         "尚未设置更新源。如需检查更新，请在 " + std::string(defaultsFile) + " 中将 " +
                             kUpdateFeedUrlKey + " 设为更新源的 https 地址。");
      break;
    case K::failed:
      d.title = l10n.pick("Could not check for updates", "无法检查更新");
      d.text = feedErrorText(o, en);
      break;
  }
  return d;
}

}  // namespace tessarin
