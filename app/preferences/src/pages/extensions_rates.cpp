// The exchange-rate request over the network.
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

#include "tessarin/preferences/rate_fetcher.h"

namespace tessarin {

using extensions::RateReply;

void NullRateFetcher::get(const QString&, int, std::function<void(RateReply)> done) {
  RateReply r;
  r.failure = RateReply::Failure::transport;
  done(std::move(r));
}

namespace {

class NetworkRateFetcher final : public RateFetcher {
 public:
  ~NetworkRateFetcher() override {
    // Pending answers are dropped, not delivered to an owner that is going away.
    for (QNetworkReply* reply : manager_.findChildren<QNetworkReply*>()) {
      reply->disconnect();
      reply->abort();
    }
  }

  void get(const QString& url, int timeoutMs, std::function<void(RateReply)> done) override {
    if (!extensions::rateUrlAllowed(url)) {
      RateReply r;
      r.failure = RateReply::Failure::insecure;
      done(std::move(r));
      return;
    }
    QNetworkRequest request{QUrl(url)};
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    QNetworkReply* reply = manager_.get(request);
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply](const QUrl& to) {
      // A redirect stays on HTTPS or ends the request.
      if (extensions::rateUrlAllowed(to.toString())) {
        Q_EMIT reply->redirectAllowed();
      } else {
        reply->setProperty("insecureRedirect", true);
        reply->abort();
      }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
      reply->deleteLater();
      done(replyOf(*reply));
    });
  }

 private:
  static RateReply replyOf(QNetworkReply& reply) {
    RateReply r;
    // An HTTP answer is parsed whatever its status; only a missing answer fails.
    const bool answered = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (reply.property("insecureRedirect").toBool()) {
      r.failure = RateReply::Failure::insecure;
    } else if (reply.error() == QNetworkReply::TimeoutError || reply.error() == QNetworkReply::OperationCanceledError) {
      r.failure = RateReply::Failure::timedOut;
    } else if (reply.error() != QNetworkReply::NoError && !answered) {
      r.failure = RateReply::Failure::transport;
      r.detail = reply.errorString();
    }
    if (r.failure == RateReply::Failure::none) r.body = reply.readAll();
    return r;
  }

  QNetworkAccessManager manager_;
};

}  // namespace

std::unique_ptr<RateFetcher> makeNetworkRateFetcher() { return std::make_unique<NetworkRateFetcher>(); }

}  // namespace tessarin
