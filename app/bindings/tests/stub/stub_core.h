// A stand-in for libkelvane_core: implements the exports the bindings call,
// records what it receives and answers as the test scripts it. Buffers are
// tracked so that leaks, double frees and frees of foreign buffers show.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kelvane_core_ffi.h"

namespace stub {

using Bytes = std::vector<std::uint8_t>;

// How the next engine calls end (sticky until reset()).
struct Script {
  std::int8_t code = 0;
  // The error buffer for a non-zero code: these bytes, or a buffer whose data
  // is null with the given length.
  Bytes errorBytes;
  bool errorDataNull = false;
  std::uint64_t errorNullLen = 0;
  // The result of a successful call: a buffer of these bytes, or a scalar.
  Bytes result;
  bool resultDataNull = false;
  std::int64_t scalar = 0;
};

struct CallRecord {
  std::string method;
  std::vector<Bytes> buffers;       // every buffer argument, in order
  std::vector<std::uint64_t> scalars;  // every scalar argument, in order
};

struct State {
  // Handshake.
  std::uint32_t contractVersion = 34;
  int corruptChecksum = -1;  // index 0..46 in handshake order, or -1
  int checksumReads = 0;
  int registrations = 0;
  const SearchCallbackTable* table = nullptr;

  // Engine calls (methods and the constructor).
  Script script;
  std::vector<CallRecord> calls;
  FfiBuffer lastErrorBuffer{0, 0, nullptr};  // the last error buffer a script made
  // Runs inside every engine method, after its arguments were taken and
  // before its reference is released (called without the stub's lock).
  std::function<void(const std::string& method)> duringCall;

  // Handles and buffers.
  std::int8_t cloneCode = 0;
  std::int8_t fromBytesCode = 0;
  std::int8_t freeCode = 0;
  int clones = 0;
  int releases = 0;
  long engineRefs = 0;
  std::uint64_t callbackHandle = 0;
  int freeCalls = 0;
  int invalidFrees = 0;
  long liveBuffers = 0;
};

// Every access goes through lock(); reset() clears the script and the
// records but keeps the handshake's results, the registered table, live
// buffers and the engine's reference count.
std::unique_lock<std::recursive_mutex> lock();
State& state();
void reset();

// Calls the registered callback table as the core does; returns the status
// code and, for code 2, the message the front end put into error_buf.
struct CallbackOutcome {
  std::int8_t code;
  std::string message;
};
CallbackOutcome invokeOnResults(std::uint64_t callbackHandle, const Bytes& bytes);
CallbackOutcome invokeOnIndexStatus(std::uint64_t callbackHandle, const Bytes& bytes);
CallbackOutcome invokeOnStoreFailure(std::uint64_t callbackHandle, const Bytes& bytes);
CallbackOutcome invokeOnLog(std::uint64_t callbackHandle, const Bytes& bytes);
void invokeFree(std::uint64_t callbackHandle);

// The expected checksums in handshake order (47).
std::vector<std::uint16_t> expectedChecksums();

}  // namespace stub
