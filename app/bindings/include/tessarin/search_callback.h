// The object through which the core answers queries and reports the index
// state. Calls arrive on the core's threads (several at once for results);
// an implementation hands its work to its own thread and must not throw.
#pragma once

#include <memory>

#include "tessarin/handle_map.h"
#include "tessarin/values.h"

namespace tessarin {

#include "tessarin/detail/def_types_begin.inc"

#define TS_CALLBACK_PARAM(T, core, client) , T client
#define TS_CALLBACK_METHOD(core, client, R, throws) \
  virtual void client(TS_LIST(KV_ARGS_##core(TS_CALLBACK_PARAM))) = 0;

class SearchCallback {
 public:
  virtual ~SearchCallback() = default;
  KV_CALLBACK_METHODS(TS_CALLBACK_METHOD)
};

#undef TS_CALLBACK_METHOD
#undef TS_CALLBACK_PARAM

#include "tessarin/detail/def_types_end.inc"

// The registry of callback objects, created on first use and kept for the
// life of the process.
HandleMap<SearchCallback>& searchCallbackHandleMap();

}  // namespace tessarin
