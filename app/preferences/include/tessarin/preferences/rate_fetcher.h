#pragma once
// The exchange-rate request of the Extensions page, behind an interface so
// that tests answer it themselves and never reach the network.
#include <QString>
#include <functional>
#include <memory>

#include "tessarin/preferences/extensions_rules.h"

namespace tessarin {

class RateFetcher {
 public:
  virtual ~RateFetcher() = default;
  // GET `url`, bypassing every cache; `done` runs on the main thread with
  // the answer or the failure (at once or later), never after the fetcher
  // is destroyed.
  // Only HTTPS is asked (a plain address, or a redirect to one, fails as insecure).
  virtual void get(const QString& url, int timeoutMs, std::function<void(extensions::RateReply)> done) = 0;
};

// Answers every request at once with a transport failure: no network here.
class NullRateFetcher final : public RateFetcher {
 public:
  void get(const QString&, int, std::function<void(extensions::RateReply)> done) override;
};

// Through QNetworkAccessManager (needs a QCoreApplication; main thread).
std::unique_ptr<RateFetcher> makeNetworkRateFetcher();

}  // namespace tessarin
