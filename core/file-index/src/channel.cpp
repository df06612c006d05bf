#include "kv/file_index/channel.h"

namespace kv::file_index {

namespace detail {

struct ChannelState {
  std::shared_ptr<Clock> clock;
  std::shared_ptr<Waiter> waiter;
  std::mutex m;
  std::deque<IndexCommand> queue;
  bool closed = false;
  bool receiver_alive = true;
};

}  // namespace detail

void IndexSender::send(IndexCommand command) const {
  if (!st_) return;
  std::shared_ptr<Waiter> w;
  {
    std::lock_guard<std::mutex> lock(st_->m);
    if (st_->closed || !st_->receiver_alive) return;
    st_->queue.push_back(std::move(command));
    w = st_->waiter;
  }
  w->notify();
}

void IndexSender::close() const {
  if (!st_) return;
  std::shared_ptr<Waiter> w;
  {
    std::lock_guard<std::mutex> lock(st_->m);
    st_->closed = true;
    st_->queue.clear();
    w = st_->waiter;
  }
  if (w) w->notify();
}

IndexReceiver& IndexReceiver::operator=(IndexReceiver&& o) noexcept {
  if (this != &o) {
    detach();
    st_ = std::move(o.st_);
  }
  return *this;
}

IndexReceiver::~IndexReceiver() { detach(); }

void IndexReceiver::detach() {
  if (!st_) return;
  std::shared_ptr<Waiter> w;  // released outside the lock
  std::lock_guard<std::mutex> lock(st_->m);
  st_->receiver_alive = false;
  st_->queue.clear();
  w = std::move(st_->waiter);
}

IndexReceiver::Status IndexReceiver::recv(std::optional<Nanos> deadline, IndexCommand& out) {
  while (true) {
    {
      std::lock_guard<std::mutex> lock(st_->m);
      if (st_->closed) return Status::Closed;
      if (!st_->queue.empty()) {
        out = std::move(st_->queue.front());
        st_->queue.pop_front();
        return Status::Command;
      }
    }
    if (deadline && st_->clock->now() >= *deadline) return Status::TimedOut;
    // A send between the check above and this wait leaves the waiter notified.
    st_->waiter->wait(deadline);
  }
}

const std::shared_ptr<Clock>& IndexReceiver::clock() const { return st_->clock; }

std::pair<IndexSender, IndexReceiver> make_index_channel(std::shared_ptr<Clock> clock) {
  auto st = std::make_shared<detail::ChannelState>();
  st->clock = clock ? std::move(clock) : system_clock();
  st->waiter = st->clock->make_waiter();
  return {IndexSender(st), IndexReceiver(st)};
}

}  // namespace kv::file_index
