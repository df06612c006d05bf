#include "tessarin/platform/desktop_geometry.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tessarin/platform/keys.h"
#include "x11_connection.h"

namespace tessarin::platform {

Strut Strut::wholeEdges(std::int32_t left, std::int32_t right, std::int32_t top, std::int32_t bottom, QSize root) {
  Strut s;
  s.left = left;
  s.right = right;
  s.top = top;
  s.bottom = bottom;
  s.leftStartY = s.rightStartY = 0;
  s.leftEndY = s.rightEndY = root.height() - 1;
  s.topStartX = s.bottomStartX = 0;
  s.topEndX = s.bottomEndX = root.width() - 1;
  return s;
}

namespace {

// Whether [start, end] (inclusive, as struts give them) meets [from, from + length).
bool spans(std::int32_t start, std::int32_t end, std::int32_t from, std::int32_t length) {
  return start <= from + length - 1 && end >= from;
}

QRect lessStruts(const QRect& m, QSize root, const std::vector<Strut>& struts) {
  std::int32_t left = m.x(), top = m.y(), right = m.x() + m.width(), bottom = m.y() + m.height();
  for (const Strut& s : struts) {
    if (s.left > 0 && m.x() < s.left && spans(s.leftStartY, s.leftEndY, m.y(), m.height()))
      left = std::max(left, s.left);
    if (s.right > 0 && m.x() + m.width() > root.width() - s.right &&
        spans(s.rightStartY, s.rightEndY, m.y(), m.height()))
      right = std::min(right, root.width() - s.right);
    if (s.top > 0 && m.y() < s.top && spans(s.topStartX, s.topEndX, m.x(), m.width())) top = std::max(top, s.top);
    if (s.bottom > 0 && m.y() + m.height() > root.height() - s.bottom &&
        spans(s.bottomStartX, s.bottomEndX, m.x(), m.width()))
      bottom = std::min(bottom, root.height() - s.bottom);
  }
  if (right <= left || bottom <= top) return m;  // a strut as large as the monitor: ignore it
  return QRect(left, top, right - left, bottom - top);
}

}  // namespace

std::vector<QRect> visibleFramesOf(const std::vector<QRect>& monitors, QSize root, const std::vector<Strut>& struts,
                                   const std::optional<QRect>& workArea) {
  std::vector<QRect> out;
  out.reserve(monitors.size());
  for (const QRect& m : monitors) {
    if (!struts.empty()) {
      out.push_back(lessStruts(m, root, struts));
    } else if (workArea && workArea->intersects(m)) {
      out.push_back(workArea->intersected(m));
    } else {
      out.push_back(m);
    }
  }
  return out;
}

bool xkbOptionsTerminateServer(const std::string& options) {
  std::stringstream in(options);
  std::string option;
  while (std::getline(in, option, ',')) {
    const auto begin = option.find_first_not_of(" \t");
    const auto end = option.find_last_not_of(" \t");
    if (begin != std::string::npos && option.substr(begin, end - begin + 1) == "terminate:ctrl_alt_bksp") return true;
  }
  return false;
}

bool isServerTerminateCombination(std::uint32_t keyCode, std::uint32_t carbonModifiers) {
  constexpr std::uint32_t kBackspace = 51;
  return keyCode == kBackspace && (carbonModifiers & carbon::kControl) && (carbonModifiers & carbon::kOption) &&
         !(carbonModifiers & carbon::kShift);
}

namespace {

template <class T>
struct Reply {
  T* p = nullptr;
  explicit Reply(T* r) : p(r) {}
  ~Reply() { std::free(p); }
  Reply(const Reply&) = delete;
  Reply& operator=(const Reply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

class X11DesktopGeometry final : public DesktopGeometry {
 public:
  explicit X11DesktopGeometry(const char* displayName) {
    display_ = x11::requestDisplay(displayName);
    c_ = display_->c;
    root_ = display_->root;
    if (!c_) return;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c_, &xcb_randr_id);
    if (randr && randr->present) {
      Reply v(xcb_randr_query_version_reply(c_, xcb_randr_query_version(c_, 1, 5), nullptr));
      randrMonitors_ = v && (v->major_version > 1 || (v->major_version == 1 && v->minor_version >= 5));
    }
    clientList_ = atom("_NET_CLIENT_LIST");
    strutPartial_ = atom("_NET_WM_STRUT_PARTIAL");
    strut_ = atom("_NET_WM_STRUT");
    workArea_ = atom("_NET_WORKAREA");
    currentDesktop_ = atom("_NET_CURRENT_DESKTOP");
    rulesNames_ = atom("_XKB_RULES_NAMES");
    ok_ = true;
  }


  bool isAvailable() const override { return ok_; }

  std::vector<Monitor> monitors() override {
    if (!ok_ || xcb_connection_has_error(c_)) return {};
    auto monitorCookie = randrMonitors_ ? xcb_randr_get_monitors(c_, root_, 1) : xcb_randr_get_monitors_cookie_t{};
    auto geometryCookie = xcb_get_geometry(c_, root_);
    auto listCookie = property(root_, clientList_, XCB_ATOM_WINDOW, 4096);
    auto workCookie = property(root_, workArea_, XCB_ATOM_CARDINAL, 4096);
    auto desktopCookie = property(root_, currentDesktop_, XCB_ATOM_CARDINAL, 1);

    QSize root;
    if (Reply g(xcb_get_geometry_reply(c_, geometryCookie, nullptr)); g) root = QSize(g->width, g->height);
    std::vector<Monitor> out;
    if (randrMonitors_) {
      if (Reply r(xcb_randr_get_monitors_reply(c_, monitorCookie, nullptr)); r) {
        std::vector<xcb_get_atom_name_cookie_t> names;
        for (auto it = xcb_randr_get_monitors_monitors_iterator(r.p); it.rem; xcb_randr_monitor_info_next(&it)) {
          Monitor m;
          m.frame = QRect(it.data->x, it.data->y, it.data->width, it.data->height);
          m.primary = it.data->primary;
          names.push_back(xcb_get_atom_name(c_, it.data->name));
          out.push_back(std::move(m));
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
          if (Reply n(xcb_get_atom_name_reply(c_, names[i], nullptr)); n)
            out[i].name.assign(xcb_get_atom_name_name(n.p), xcb_get_atom_name_name_length(n.p));
        }
      }
    }
    if (out.empty() && root.isValid()) out.push_back(Monitor{"", QRect(QPoint(0, 0), root), {}, true});

    // Struts of every managed window: the requests first, then the replies.
    std::vector<xcb_window_t> clients;
    if (Reply l(xcb_get_property_reply(c_, listCookie, nullptr)); l && l->format == 32) {
      const auto* w = static_cast<const xcb_window_t*>(xcb_get_property_value(l.p));
      clients.assign(w, w + xcb_get_property_value_length(l.p) / 4);
    }
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> strutCookies;
    for (xcb_window_t w : clients)
      strutCookies.push_back({property(w, strutPartial_, XCB_ATOM_CARDINAL, 12), property(w, strut_, XCB_ATOM_CARDINAL, 4)});
    std::vector<Strut> struts;
    for (auto& [partialCookie, wholeCookie] : strutCookies) {
      Reply partial(xcb_get_property_reply(c_, partialCookie, nullptr));
      Reply whole(xcb_get_property_reply(c_, wholeCookie, nullptr));
      if (auto v = cardinals(partial.p); v.size() >= 12) {
        Strut s;
        s.left = v[0], s.right = v[1], s.top = v[2], s.bottom = v[3];
        s.leftStartY = v[4], s.leftEndY = v[5], s.rightStartY = v[6], s.rightEndY = v[7];
        s.topStartX = v[8], s.topEndX = v[9], s.bottomStartX = v[10], s.bottomEndX = v[11];
        if (s.left || s.right || s.top || s.bottom) struts.push_back(s);
      } else if (auto w = cardinals(whole.p); w.size() >= 4 && (w[0] || w[1] || w[2] || w[3])) {
        struts.push_back(Strut::wholeEdges(w[0], w[1], w[2], w[3], root));
      }
    }

    std::optional<QRect> workArea;
    Reply work(xcb_get_property_reply(c_, workCookie, nullptr));
    Reply desktop(xcb_get_property_reply(c_, desktopCookie, nullptr));
    const auto areas = cardinals(work.p);
    const auto current = cardinals(desktop.p);
    const std::size_t index = current.empty() ? 0 : static_cast<std::size_t>(current[0]);
    if (areas.size() >= 4 * (index + 1))
      workArea = QRect(areas[4 * index], areas[4 * index + 1], areas[4 * index + 2], areas[4 * index + 3]);

    std::vector<QRect> frames;
    for (const auto& m : out) frames.push_back(m.frame);
    const auto visible = visibleFramesOf(frames, root, struts, workArea);
    for (std::size_t i = 0; i < out.size(); ++i) out[i].visibleFrame = visible[i];
    return out;
  }

  std::string xkbOptions() override {
    if (!ok_ || xcb_connection_has_error(c_)) return {};
    Reply r(xcb_get_property_reply(c_, property(root_, rulesNames_, XCB_ATOM_STRING, 1024), nullptr));
    if (!r || r->format != 8) return {};
    const char* data = static_cast<const char*>(xcb_get_property_value(r.p));
    const int length = xcb_get_property_value_length(r.p);
    // rules, model, layout, variant, options: NUL-separated.
    int field = 0, start = 0;
    for (int i = 0; i <= length; ++i) {
      if (i == length || data[i] == '\0') {
        if (field == 4) return std::string(data + start, data + i);
        ++field;
        start = i + 1;
      }
    }
    return {};
  }

 private:
  xcb_atom_t atom(const char* name) { return x11::internAtom(c_, name); }

  xcb_get_property_cookie_t property(xcb_window_t w, xcb_atom_t a, xcb_atom_t type, std::uint32_t longs) {
    return xcb_get_property(c_, 0, w, a, type, 0, longs);
  }

  static std::vector<std::int32_t> cardinals(xcb_get_property_reply_t* r) {
    if (!r || r->format != 32) return {};
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(r));
    const int n = xcb_get_property_value_length(r) / 4;
    std::vector<std::int32_t> out;
    for (int i = 0; i < n; ++i) out.push_back(static_cast<std::int32_t>(v[i]));
    return out;
  }

  std::shared_ptr<const x11::Display> display_;
  xcb_connection_t* c_ = nullptr;
  xcb_window_t root_ = 0;
  bool ok_ = false;
  bool randrMonitors_ = false;
  xcb_atom_t clientList_ = XCB_ATOM_NONE, strutPartial_ = XCB_ATOM_NONE, strut_ = XCB_ATOM_NONE;
  xcb_atom_t workArea_ = XCB_ATOM_NONE, currentDesktop_ = XCB_ATOM_NONE, rulesNames_ = XCB_ATOM_NONE;
};

class UnavailableDesktopGeometry final : public DesktopGeometry {
 public:
  bool isAvailable() const override { return false; }
  std::vector<Monitor> monitors() override { return {}; }
  std::string xkbOptions() override { return {}; }
};

}  // namespace

std::unique_ptr<DesktopGeometry> makeX11DesktopGeometry(const char* displayName) {
  return std::make_unique<X11DesktopGeometry>(displayName);
}

std::unique_ptr<DesktopGeometry> makeUnavailableDesktopGeometry() {
  return std::make_unique<UnavailableDesktopGeometry>();
}

}  // namespace tessarin::platform
