#pragma once
// Another program on the display that owns CLIPBOARD (or PRIMARY), for X11
// tests: one
// that never answers a request, or one that offers a long text and sends it
// in pieces (INCR), counting what it was asked to send. It runs on its own
// thread with its own connection.
#include <poll.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace tessarin::platform {

class TestSelectionOwner {
 public:
  enum class Mode { Silent, LongText };

  // `textBytes` of 'x' in pieces of `pieceBytes` (LongText).
  explicit TestSelectionOwner(Mode mode, std::size_t textBytes = 0, std::size_t pieceBytes = 16 * 1024,
                              const char* selection = "CLIPBOARD")
      : mode_(mode), total_(textBytes), piece_(pieceBytes), selection_(selection) {
    std::promise<bool> ready;
    auto owned = ready.get_future();
    thread_ = std::thread([this, r = std::move(ready)]() mutable { run(r); });
    owns_ = owned.get();
  }
  ~TestSelectionOwner() {
    stop_ = true;
    thread_.join();
  }
  TestSelectionOwner(const TestSelectionOwner&) = delete;
  TestSelectionOwner& operator=(const TestSelectionOwner&) = delete;

  bool owns() const { return owns_; }
  // Blocks until the first selection request arrived.
  void waitForRequest() { firstRequest_.wait(); }
  // Whether a selection request arrived (without waiting).
  bool wasAsked() const { return firstRequest_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  std::size_t bytesSent() const { return sent_; }

 private:
  static xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                    nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    std::free(r);
    return a;
  }

  void notify(xcb_connection_t* c, const xcb_selection_request_event_t* q, xcb_atom_t property) {
    xcb_selection_notify_event_t n{};
    n.response_type = XCB_SELECTION_NOTIFY;
    n.time = q->time;
    n.requestor = q->requestor;
    n.selection = q->selection;
    n.target = q->target;
    n.property = property;
    xcb_send_event(c, 0, q->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
  }

  void run(std::promise<bool>& ready) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
      if (c) xcb_disconnect(c);
      ready.set_value(false);
      return;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    const xcb_atom_t clipboard = atom(c, selection_), targets = atom(c, "TARGETS"), incr = atom(c, "INCR"),
                     utf8 = atom(c, "UTF8_STRING");
    xcb_set_selection_owner(c, w, clipboard, XCB_CURRENT_TIME);
    auto* o = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr);
    const bool owned = o && o->owner == w;
    std::free(o);
    ready.set_value(owned);

    xcb_window_t incrTo = 0;
    xcb_atom_t incrProperty = 0;
    std::size_t offset = 0;
    bool incrDone = false;
    bool requested = false;
    const std::string piece(piece_, 'x');
    while (!stop_ && !xcb_connection_has_error(c)) {
      xcb_generic_event_t* e = xcb_poll_for_event(c);
      if (!e) {
        // Wakes to see the stop flag.
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, 20);
        continue;
      }
      const int type = e->response_type & 0x7f;
      if (type == XCB_SELECTION_REQUEST) {
        auto* q = reinterpret_cast<xcb_selection_request_event_t*>(e);
        if (!requested) {
          requested = true;
          request_.set_value();
        }
        if (mode_ == Mode::LongText) {
          if (q->target == targets) {
            const xcb_atom_t offered[] = {targets, utf8};
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, q->requestor, q->property, XCB_ATOM_ATOM, 32, 2, offered);
            notify(c, q, q->property);
          } else if (q->target == utf8) {
            const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
            xcb_change_window_attributes(c, q->requestor, XCB_CW_EVENT_MASK, &events);
            const auto size = static_cast<std::uint32_t>(total_);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, q->requestor, q->property, incr, 32, 1, &size);
            incrTo = q->requestor;
            incrProperty = q->property;
            offset = 0;
            incrDone = false;
            notify(c, q, q->property);
          } else {
            notify(c, q, XCB_ATOM_NONE);
          }
          xcb_flush(c);
        }
      } else if (type == XCB_PROPERTY_NOTIFY && incrTo) {
        auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
        if (n->window == incrTo && n->atom == incrProperty && n->state == XCB_PROPERTY_DELETE && !incrDone) {
          // The requestor took the last piece: the next one, or the end.
          const std::size_t len = std::min(piece_, total_ - offset);
          xcb_change_property(c, XCB_PROP_MODE_REPLACE, incrTo, incrProperty, utf8, 8,
                              static_cast<std::uint32_t>(len), piece.data());
          offset += len;
          sent_ += len;
          incrDone = len == 0;
          xcb_flush(c);
        }
      }
      std::free(e);
    }
    xcb_disconnect(c);
  }

  const Mode mode_;
  const std::size_t total_;
  const std::size_t piece_;
  const char* const selection_;
  bool owns_ = false;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> sent_{0};
  std::promise<void> request_;
  std::shared_future<void> firstRequest_ = request_.get_future().share();
  std::thread thread_;
};

}  // namespace tessarin::platform
