// Shared between the bindings' sources; not part of the public interface.
#pragma once

#include <cstdint>

#include "kelvane_core_ffi.h"

namespace tessarin::detail {

enum class HandshakeState : std::uint8_t { passed = 0, versionMismatch = 1, checksumMismatch = 2 };

// Computes the handshake state once per process (later calls only read it).
HandshakeState handshakeState();

// The callback table in static storage that the handshake registers.
const SearchCallbackTable* searchCallbackVTable();

}  // namespace tessarin::detail
