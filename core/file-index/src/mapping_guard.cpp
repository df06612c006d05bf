#include "mapping_guard.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

namespace kv::file_index::detail {

namespace {

constexpr int kSlots = 64;

struct Slot {
  std::atomic<std::uintptr_t> start{0};
  std::atomic<std::size_t> length{0};
  std::atomic<bool> faulted{false};
};

Slot g_slots[kSlots];
std::atomic<bool> g_slot_taken[kSlots];
struct sigaction g_previous {};
std::uintptr_t g_page = 4096;

void pass_on(int sig, siginfo_t* info, void* context) {
  if (g_previous.sa_flags & SA_SIGINFO) {
    if (g_previous.sa_sigaction != nullptr) {
      g_previous.sa_sigaction(sig, info, context);
      return;
    }
  } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN) {
    g_previous.sa_handler(sig);
    return;
  }
  // The default action: end the process with the signal.
  ::signal(sig, SIG_DFL);
  ::raise(sig);
}

void on_bus_error(int sig, siginfo_t* info, void* context) {
  const auto addr = reinterpret_cast<std::uintptr_t>(info->si_addr);
  for (Slot& s : g_slots) {
    const std::uintptr_t start = s.start.load(std::memory_order_acquire);
    const std::size_t length = s.length.load(std::memory_order_acquire);
    if (start == 0 || addr < start || addr - start >= length) continue;
    // The file no longer backs this page: put an empty page in its place.
    void* page = reinterpret_cast<void*>(addr & ~(g_page - 1));
    if (::mmap(page, g_page, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      s.faulted.store(true, std::memory_order_release);
      return;
    }
    break;
  }
  pass_on(sig, info, context);
}

void install_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    const long page = ::sysconf(_SC_PAGESIZE);
    if (page > 0) g_page = static_cast<std::uintptr_t>(page);
    struct sigaction sa {};
    sa.sa_sigaction = on_bus_error;
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGBUS, &sa, &g_previous);
  });
}

}  // namespace

MappingGuard::MappingGuard(const void* start, std::size_t length) {
  if (start == nullptr || length == 0) return;
  install_once();
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (!g_slot_taken[i].compare_exchange_strong(expected, true)) continue;
    g_slots[i].faulted.store(false, std::memory_order_relaxed);
    g_slots[i].length.store(length, std::memory_order_release);
    g_slots[i].start.store(reinterpret_cast<std::uintptr_t>(start), std::memory_order_release);
    slot_ = i;
    return;
  }
}

MappingGuard::~MappingGuard() { release(); }

void MappingGuard::release() {
  if (slot_ < 0) return;
  g_slots[slot_].start.store(0, std::memory_order_release);
  g_slots[slot_].length.store(0, std::memory_order_release);
  g_slot_taken[slot_].store(false, std::memory_order_release);
  slot_ = -1;
}

bool MappingGuard::faulted() const {
  return slot_ >= 0 && g_slots[slot_].faulted.load(std::memory_order_acquire);
}

}  // namespace kv::file_index::detail
