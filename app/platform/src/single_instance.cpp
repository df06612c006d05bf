#include "tessarin/platform/single_instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <QLocalServer>
#include <QLocalSocket>
#include <QVariant>
#include <cerrno>
#include <chrono>
#include <cstring>

namespace tessarin::platform {
namespace {

constexpr std::size_t kMaxUrl = 4088;
// One line carries every link of a launch.
constexpr std::size_t kMaxLine = 256 * 1024;
constexpr std::size_t kMaxMessagesPerConnection = 16;

bool hasControlChars(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = s[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (a != prefix[i]) return false;
  }
  return true;
}

bool peerIsSameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof(cred);
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

using SteadyMs = std::chrono::milliseconds;
std::int64_t nowMs() {
  return std::chrono::duration_cast<SteadyMs>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool writeAll(int fd, const std::string& data) {
  std::size_t off = 0;
  while (off < data.size()) {
    ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool isOwnSchemeUrl(std::string_view text) {
  return startsWithNoCase(text, "tessarin:") && text.size() <= kMaxUrl && !hasControlChars(text);
}

std::string encodeInstanceMessage(const InstanceMessage& m) {
  if (m.kind == InstanceMessage::Kind::OpenUrls) {
    std::string line = "urls";
    for (const auto& u : m.urls) line += "\t" + u;
    return line + "\n";
  }
  return "reopen\n";
}

std::optional<InstanceMessage> decodeInstanceMessage(std::string_view line) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (line == "reopen") return InstanceMessage{InstanceMessage::Kind::Reopen, {}};
  if (line.substr(0, 5) != "urls\t") return std::nullopt;
  InstanceMessage m{InstanceMessage::Kind::OpenUrls, {}};
  std::string_view rest = line.substr(5);
  for (;;) {
    const auto tab = rest.find('\t');
    const std::string_view url = rest.substr(0, tab);
    if (!isOwnSchemeUrl(url)) return std::nullopt;
    m.urls.emplace_back(url);
    if (tab == std::string_view::npos) break;
    rest.remove_prefix(tab + 1);
  }
  return m;
}

SingleInstance::~SingleInstance() {
  if (server_) {
    server_->close();
    delete server_;
    server_ = nullptr;
  }
  if (lockFd_ >= 0) {
    // Remove the socket while still holding the lock, so a newcomer never
    // sees our stale socket as the running copy's.
    ::unlink(socketPath_.c_str());
    ::close(lockFd_);
  }
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const std::string& runtimeDir, std::string* error) {
  std::unique_ptr<SingleInstance> self(new SingleInstance());
  self->socketPath_ = runtimeDir + "/tessarin.sock";
  const std::string lockPath = runtimeDir + "/tessarin.lock";
  if (self->socketPath_.size() >= sizeof(sockaddr_un{}.sun_path)) {
    if (error) *error = "runtime folder path too long";
    return nullptr;
  }
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    if (error) *error = std::string("cannot open lock file: ") + std::strerror(errno);
    return nullptr;
  }
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) {
    self->lockFd_ = fd;
  } else {
    ::close(fd);
    if (errno != EWOULDBLOCK) {
      if (error) *error = std::string("cannot lock: ") + std::strerror(errno);
      return nullptr;
    }
  }
  return self;
}

bool SingleInstance::listen() {
  if (!isPrimary()) return false;
  if (server_) return server_->isListening();
  // Holding the lock means any socket file left here is stale.
  QLocalServer::removeServer(QString::fromStdString(socketPath_));
  server_ = new QLocalServer();
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  QObject::connect(server_, &QLocalServer::newConnection, this, [this] { onNewConnection(); });
  return server_->listen(QString::fromStdString(socketPath_));
}

void SingleInstance::onNewConnection() {
  while (QLocalSocket* socket = server_->nextPendingConnection()) {
    if (!peerIsSameUser(static_cast<int>(socket->socketDescriptor()))) {
      socket->abort();
      socket->deleteLater();
      continue;
    }
    QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (socket->bytesAvailable() > 0) onReadyRead(socket);
  }
}

void SingleInstance::onReadyRead(QLocalSocket* socket) {
  while (socket->canReadLine()) {
    QByteArray line = socket->readLine(kMaxLine + 1);
    if (line == "done\n") {
      // Answered before anything is carried out: opening what a link names
      // can take longer than the sender waits.
      const auto received = socket->property("kvMessages").value<QList<QByteArray>>();
      socket->write("ok\n");
      socket->flush();
      socket->disconnectFromServer();
      for (const QByteArray& l : received)
        if (auto m = decodeInstanceMessage(std::string_view(l.constData(), static_cast<std::size_t>(l.size()))))
          deliver(*m);
      return;
    }
    auto received = socket->property("kvMessages").value<QList<QByteArray>>();
    if (received.size() >= static_cast<qsizetype>(kMaxMessagesPerConnection)) continue;
    received.push_back(line);
    socket->setProperty("kvMessages", QVariant::fromValue(received));
  }
  if (socket->bytesAvailable() > static_cast<qint64>(kMaxLine)) socket->abort();
}

void SingleInstance::deliver(const InstanceMessage& m) {
  if (handler_) {
    auto h = handler_;
    h(m);
  } else if (pending_.size() < kMaxMessagesPerConnection) {
    pending_.push_back(m);
  }
}

void SingleInstance::setMessageHandler(std::function<void(const InstanceMessage&)> handler) {
  handler_ = std::move(handler);
  if (!handler_) return;
  auto pending = std::move(pending_);
  pending_.clear();
  for (const auto& m : pending) handler_(m);
}

bool SingleInstance::handOver(const std::string& runtimeDir, const std::vector<InstanceMessage>& messages,
                              int timeoutMs) {
  const std::string path = runtimeDir + "/tessarin.sock";
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof(addr.sun_path)) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);

  std::string payload;
  for (const auto& m : messages) payload += encodeInstanceMessage(m);
  payload += "done\n";

  const std::int64_t deadline = nowMs() + timeoutMs;
  int backoffMs = 5;
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
      bool ok = writeAll(fd, payload);
      std::string reply;
      while (ok) {
        int left = static_cast<int>(deadline - nowMs());
        if (left <= 0) { ok = false; break; }
        pollfd p{fd, POLLIN, 0};
        int pr = ::poll(&p, 1, left);
        if (pr < 0 && errno == EINTR) continue;
        if (pr <= 0) { ok = false; break; }
        char buf[64];
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) { ok = false; break; }
        reply.append(buf, static_cast<std::size_t>(n));
        if (reply.find('\n') != std::string::npos) break;
      }
      ::close(fd);
      return ok && reply.rfind("ok\n", 0) == 0;
    }
    ::close(fd);
    // The running copy holds the lock but may not listen yet: try again.
    if (nowMs() + backoffMs >= deadline) return false;
    timespec ts{0, backoffMs * 1000000L};
    ::nanosleep(&ts, nullptr);
    backoffMs = std::min(backoffMs * 2, 100);
  }
}

}  // namespace tessarin::platform
