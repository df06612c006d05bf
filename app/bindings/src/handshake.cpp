// The once-per-process check that the core was built from the same interface
// definition: the contract version, then one checksum per function. Only a
// core that passes gets our callback table, and only such a core is called.
#include <cstdint>
#include <iterator>

#include "internal.h"
#include "kelvane_checksums.h"
#include "tessarin/ffi.h"

namespace tessarin::detail {
namespace {

constexpr std::uint32_t kExpectedContractVersion = KV_CONTRACT_VERSION;
static_assert(kExpectedContractVersion == 34);

struct Checksum {
  std::uint16_t (*read)();
  std::uint16_t expected;
};

#define TS_METHOD_CHECKSUM(core, client, R, throws) \
  {&kelvane_abi::kelvane_core_checksum_method_searchengine_##core, kelvane_abi::checksum::method_##core},
#define TS_CALLBACK_CHECKSUM(core, client, R, throws) \
  {&kelvane_abi::kelvane_core_checksum_method_searchcallback_##core, kelvane_abi::checksum::callback_##core},

// The engine methods (alphabetical), the constructor, the callback methods.
const Checksum kChecksums[] = {
    KV_METHODS(TS_METHOD_CHECKSUM)
    {&kelvane_abi::kelvane_core_checksum_constructor_searchengine_new, kelvane_abi::checksum::constructor_new},
    KV_CALLBACK_METHODS(TS_CALLBACK_CHECKSUM)};
static_assert(std::size(kChecksums) == 50);

#undef TS_METHOD_CHECKSUM
#undef TS_CALLBACK_CHECKSUM

HandshakeState coreInterfaceHandshake() {
  if (ffi_kelvane_core_contract_version() != kExpectedContractVersion) return HandshakeState::versionMismatch;
  for (const Checksum& c : kChecksums)
    if (c.read() != c.expected) return HandshakeState::checksumMismatch;
  kelvane_core_fn_init_callback_vtable_searchcallback(searchCallbackVTable());
  return HandshakeState::passed;
}

}  // namespace

HandshakeState handshakeState() {
  static const HandshakeState state = coreInterfaceHandshake();
  return state;
}

void ensureHandshake() {
  switch (handshakeState()) {
    case HandshakeState::passed:
      return;
    case HandshakeState::versionMismatch:
      fatalError(
          "The interface contract version of the engine core does not match the front end's; "
          "clean and rebuild the project");
    case HandshakeState::checksumMismatch:
      fatalError(
          "An interface checksum of the engine core does not match the front end's; "
          "clean and rebuild the project");
  }
  fatalError("unknown interface handshake state");
}

}  // namespace tessarin::detail
