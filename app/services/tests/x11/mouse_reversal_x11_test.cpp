// Under an X server: wheel-mouse reversal through a device property. Xvfb's
// mouse has no driver properties, so the test gives it the one a libinput
// mouse has; the controller then reverses it, records the original in the
// data folder and puts it back when stopped.
#include <gtest/gtest.h>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>

#include "tessarin/platform/testing/event_loop.h"
#include "tessarin/platform/testing/fakes.h"
#include "tessarin/services/mouse_scroll_controller.h"
#include "x11_support.h"

using namespace tessarin;

namespace {

QCoreApplication& app() { return tessarin::services::testing::x11App(); }

// Sets or reads an 8-bit property of a device, as a driver would offer it.
class DeviceProps {
 public:
  DeviceProps() : c_(xcb_connect(nullptr, nullptr)) {
    std::free(xcb_input_xi_query_version_reply(c_, xcb_input_xi_query_version(c_, 2, 2), nullptr));
  }
  ~DeviceProps() { xcb_disconnect(c_); }
  int mouseId() {
    int id = 0;
    auto* r = xcb_input_xi_query_device_reply(c_, xcb_input_xi_query_device(c_, XCB_INPUT_DEVICE_ALL), nullptr);
    for (auto it = xcb_input_xi_query_device_infos_iterator(r); it.rem; xcb_input_xi_device_info_next(&it)) {
      const std::string name(xcb_input_xi_device_info_name(it.data), xcb_input_xi_device_info_name_length(it.data));
      if (it.data->type == XCB_INPUT_DEVICE_TYPE_SLAVE_POINTER && name.find("XTEST") == std::string::npos)
        id = it.data->deviceid;
    }
    std::free(r);
    return id;
  }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                    nullptr);
    const xcb_atom_t a = r->atom;
    std::free(r);
    return a;
  }
  void set8(int id, const char* name, std::uint8_t value) {
    std::free(xcb_request_check(c_, xcb_input_xi_change_property_checked(c_, static_cast<xcb_input_device_id_t>(id),
                                                                         XCB_PROP_MODE_REPLACE, 8, atom(name),
                                                                         XCB_ATOM_INTEGER, 1, &value)));
  }
  int get8(int id, const char* name) {
    auto* r = xcb_input_xi_get_property_reply(
        c_, xcb_input_xi_get_property(c_, static_cast<xcb_input_device_id_t>(id), 0, atom(name), XCB_ATOM_ANY, 0, 1),
        nullptr);
    const int v = r && r->num_items ? static_cast<const std::uint8_t*>(xcb_input_xi_get_property_items(r))[0] : -1;
    std::free(r);
    return v;
  }
  void remove(int id, const char* name) {
    xcb_input_xi_delete_property(c_, static_cast<xcb_input_device_id_t>(id), atom(name));
    xcb_flush(c_);
  }

 private:
  xcb_connection_t* c_;
};

class NoActiveApp final : public ActiveAppWatch {
 public:
  std::string activeAppId() override { return {}; }
  void setOnChanged(std::function<void()>) override {}
};

constexpr const char* kNatural = "libinput Natural Scrolling Enabled";

}  // namespace

TEST(X11MouseReversal, ALibinputMouseIsReversedRecordedAndPutBack) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  app();
  DeviceProps props;
  const int mouse = props.mouseId();
  if (!mouse) GTEST_SKIP() << "no pointing device besides XTest's";
  props.set8(mouse, kNatural, 0);

  QTemporaryDir data;
  const std::string record = QDir(data.path()).filePath("mouse_scroll_devices.json").toStdString();
  auto devices = platform::makeX11PointerDevices();
  ASSERT_TRUE(devices->isAvailable());
  bool seen = false;
  for (const auto& d : devices->devices())
    if (d.id == mouse) {
      seen = true;
      EXPECT_EQ(d.naturalScrolling, false);
      EXPECT_FALSE(d.touchpad);
    }
  ASSERT_TRUE(seen);

  FileDeviceRecordStore store(record);
  NoActiveApp active;
  platform::FakeCapabilities caps;
  caps.value = {true, true, true, false};
  {
    DeviceMouseScrollController c(MouseScrollDeps{*devices, active, store, caps, platform::Logger("com.tessarin.app", "ui")});
    EXPECT_TRUE(c.configure(true, false, false, "balanced", {}));
    EXPECT_EQ(props.get8(mouse, kNatural), 1);
    EXPECT_TRUE(QFile::exists(QString::fromStdString(record)));
    EXPECT_EQ(QFile(QString::fromStdString(record)).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions());
    c.stop(false);
    EXPECT_EQ(props.get8(mouse, kNatural), 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(record)));

    // Left reversed by a run that ended without stopping: the next start puts it back.
    EXPECT_TRUE(c.configure(true, false, false, "balanced", {}));
  }
  // (the destructor stops too; make the crash case by hand)
  props.set8(mouse, kNatural, 1);
  ASSERT_TRUE(store.write(scroll::encodeOriginals({{mouse, "Xvfb mouse", false, {}}})));
  DeviceMouseScrollController next(MouseScrollDeps{*devices, active, store, caps, platform::Logger("com.tessarin.app", "ui")});
  EXPECT_EQ(props.get8(mouse, kNatural), 0);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(record)));
  props.remove(mouse, kNatural);
}
