#pragma once
// One running copy per user. The first launch takes an exclusive lock in the
// user's private runtime folder and listens on a local socket beside it; a
// later launch finds the lock taken, hands its message ("reopen", or all its
// tessarin: links at once) to the running copy over the socket and exits.
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QLocalServer;
class QLocalSocket;

namespace tessarin::platform {

struct InstanceMessage {
  enum class Kind { Reopen, OpenUrls };
  Kind kind = Kind::Reopen;
  std::vector<std::string> urls;  // OpenUrls only, in the order given; the last decides what shows
  bool operator==(const InstanceMessage&) const = default;
};

// One line each: "reopen" or "urls" followed by each <tessarin:...> link
// after a tab. Decoding refuses anything else, links of other schemes and
// texts with control characters.
std::string encodeInstanceMessage(const InstanceMessage& m);
std::optional<InstanceMessage> decodeInstanceMessage(std::string_view line);
bool isOwnSchemeUrl(std::string_view text);

// The receiving side as the shell sees it.
class InstanceChannel {
 public:
  virtual ~InstanceChannel() = default;
  // Messages that arrived before a handler was set are delivered to it at once.
  virtual void setMessageHandler(std::function<void(const InstanceMessage&)> handler) = 0;
};

class SingleInstance final : public QObject, public InstanceChannel {
 public:
  ~SingleInstance() override;

  // Takes the lock in runtimeDir. Returns nullptr (with *error set) when the
  // lock file cannot be opened; otherwise an object whose isPrimary() tells
  // whether this process holds the lock. Runs before any application object.
  static std::unique_ptr<SingleInstance> claim(const std::string& runtimeDir, std::string* error);

  bool isPrimary() const { return lockFd_ >= 0; }

  // Primary only, with a QCoreApplication: starts accepting hand-overs.
  bool listen();

  void setMessageHandler(std::function<void(const InstanceMessage&)> handler) override;

  // Secondary: sends the messages to the running copy and waits for its
  // acknowledgement, retrying the connection while the running copy is still
  // starting. Plain sockets: usable before any application object exists.
  static bool handOver(const std::string& runtimeDir, const std::vector<InstanceMessage>& messages,
                       int timeoutMs);

 private:
  SingleInstance() = default;
  void onNewConnection();
  void onReadyRead(QLocalSocket* socket);
  void deliver(const InstanceMessage& m);

  int lockFd_ = -1;
  std::string socketPath_;
  QLocalServer* server_ = nullptr;
  std::function<void(const InstanceMessage&)> handler_;
  std::vector<InstanceMessage> pending_;
};


}  // namespace tessarin::platform
