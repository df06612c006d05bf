// Naming and priority of the core's own threads.
#pragma once

#include <string_view>
#include <thread>

namespace kv::threads {

// Names the calling thread. Linux keeps at most 15 bytes, so a longer name is
// cut; a failure only leaves the inherited name.
void name_this_thread(std::string_view name) noexcept;

// Names `thread` from another thread, so the name is in place before the
// thread has run at all.
void name_thread(std::thread& thread, std::string_view name) noexcept;

// Background work for the calling thread: nice 10 and the idle I/O class, so
// it never competes with the query threads. Failures (a sandbox, a kernel
// without the call) leave the normal priority.
void enter_background_priority() noexcept;

}  // namespace kv::threads
