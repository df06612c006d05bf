#include "tessarin/services/mouse_scroll_controller.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <cerrno>

#include "tessarin/platform/files.h"

namespace tessarin {
namespace scroll {

std::string encodeOriginals(const std::vector<DeviceOriginal>& originals) {
  QJsonArray list;
  for (const auto& o : originals) {
    QJsonObject e;
    e["id"] = o.id;
    e["name"] = QString::fromStdString(o.name);
    if (o.naturalScrolling) e["natural_scrolling"] = *o.naturalScrolling;
    if (o.scrollDistance) e["scroll_distance"] = QJsonArray{(*o.scrollDistance)[0], (*o.scrollDistance)[1], (*o.scrollDistance)[2]};
    list.append(e);
  }
  QJsonObject root;
  root["devices"] = list;
  return QJsonDocument(root).toJson(QJsonDocument::Indented).toStdString();
}

std::optional<std::vector<DeviceOriginal>> decodeOriginals(std::string_view text) {
  const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  if (!doc.isObject() || !doc.object().value("devices").isArray()) return std::nullopt;
  std::vector<DeviceOriginal> out;
  for (const auto& v : doc.object().value("devices").toArray()) {
    if (!v.isObject()) return std::nullopt;
    const QJsonObject e = v.toObject();
    if (!e.value("id").isDouble() || !e.value("name").isString()) return std::nullopt;
    DeviceOriginal o;
    o.id = e.value("id").toInt();
    o.name = e.value("name").toString().toStdString();
    if (e.contains("natural_scrolling")) {
      if (!e.value("natural_scrolling").isBool()) return std::nullopt;
      o.naturalScrolling = e.value("natural_scrolling").toBool();
    }
    if (e.contains("scroll_distance")) {
      const QJsonArray a = e.value("scroll_distance").toArray();
      if (a.size() != 3) return std::nullopt;
      platform::ScrollDistance d{};
      for (int i = 0; i < 3; ++i) {
        if (!a[i].isDouble()) return std::nullopt;
        d[static_cast<std::size_t>(i)] = a[i].toInt();
      }
      o.scrollDistance = d;
    }
    out.push_back(std::move(o));
  }
  return out;
}

namespace {

const DeviceOriginal* findRecorded(const std::vector<DeviceOriginal>& recorded, const platform::PointerDevice& d) {
  for (const auto& o : recorded)
    if (o.id == d.id && o.name == d.name) return &o;
  for (const auto& o : recorded)
    if (o.name == d.name) return &o;
  return nullptr;
}

}  // namespace

ReversalPlan planReversal(const std::vector<platform::PointerDevice>& devices,
                          const std::vector<DeviceOriginal>& recorded, bool vertical, bool horizontal) {
  ReversalPlan plan;
  for (const auto& d : devices) {
    if (d.touchpad || (!d.naturalScrolling && !d.scrollDistance)) continue;
    plan.anyWheelDevice = true;
    DeviceOriginal original{d.id, d.name, d.naturalScrolling, d.scrollDistance};
    if (const DeviceOriginal* r = findRecorded(recorded, d)) {
      if (d.naturalScrolling && r->naturalScrolling) original.naturalScrolling = r->naturalScrolling;
      if (d.scrollDistance && r->scrollDistance) original.scrollDistance = r->scrollDistance;
    }
    DeviceChange change{d.id, {}, {}};
    DeviceOriginal target = original;
    if (original.naturalScrolling) {
      // One switch for both axes: horizontal alone cannot be had.
      if (horizontal && !vertical) plan.horizontalOnlyUnavailable = true;
      target.naturalScrolling = vertical ? !*original.naturalScrolling : *original.naturalScrolling;
      if (target.naturalScrolling != d.naturalScrolling) change.naturalScrolling = target.naturalScrolling;
    } else if (original.scrollDistance) {
      auto t = *original.scrollDistance;
      if (vertical) t[0] = -t[0];
      if (horizontal) t[1] = -t[1];
      target.scrollDistance = t;
      if (target.scrollDistance != d.scrollDistance) change.scrollDistance = t;
    }
    if (change.naturalScrolling || change.scrollDistance) plan.changes.push_back(change);
    if (target != original) plan.record.push_back(original);
  }
  return plan;
}

std::set<std::string> normalizedExclusions(const std::vector<std::string>& ids) {
  std::set<std::string> out;
  for (const auto& id : ids) {
    const std::string s = QString::fromStdString(id).trimmed().toLower().toStdString();
    if (!s.empty()) out.insert(s);
  }
  return out;
}

}  // namespace scroll

// ---- the record file ---------------------------------------------------------

std::optional<std::string> FileDeviceRecordStore::read() {
  constexpr std::size_t kMaxBytes = 1 << 20;
  auto text = platform::readWholeFile(path_, kMaxBytes);
  if (!text) platform::reportSetAsideFile(platform::Logger("com.tessarin.app", "scroll"), path_, errno, kMaxBytes);
  return text;
}

bool FileDeviceRecordStore::write(const std::string& text) {
  return platform::writeFileAtomic(path_, text, 0600);
}

void FileDeviceRecordStore::remove() { QFile::remove(QString::fromStdString(path_)); }

// ---- the active application ----------------------------------------------------

ForegroundAppWatch::~ForegroundAppWatch() { setOnChanged({}); }

std::string ForegroundAppWatch::activeAppId() {
  const auto app = apps_.activeApplication();
  return app ? app->appId : std::string();
}

void ForegroundAppWatch::setOnChanged(std::function<void()> fn) {
  if (observer_) events_.removeObserver(observer_);
  observer_ = 0;
  if (!fn) return;
  observer_ = events_.observe([fn = std::move(fn)](const platform::WindowServerEvent& e) {
    if (e.kind == platform::WindowServerEvent::Kind::activeWindowChanged) fn();
  });
}

// ---- the controller ------------------------------------------------------------

DeviceMouseScrollController::DeviceMouseScrollController(MouseScrollDeps deps) : deps_(std::move(deps)) {
  // A run that ended without stopping left devices changed.
  if (deps_.records.read()) restoreAll();
}

DeviceMouseScrollController::~DeviceMouseScrollController() { stop(false); }

void DeviceMouseScrollController::applyPreferences(const UserPreferences& p) {
  configure(p.mouseReverseScrollEnabled, p.mouseReverseHorizontalEnabled, p.mouseSmoothScrollEnabled,
            p.mouseSmoothPreset, p.mouseScrollExcludedApps);
}

bool DeviceMouseScrollController::configure(bool reverseVertical, bool reverseHorizontal, bool smooth,
                                            std::string_view preset, const std::vector<std::string>& excluded) {
  excluded_ = scroll::normalizedExclusions(excluded);
  settings_.reverseVertical = reverseVertical;
  settings_.reverseHorizontal = reverseHorizontal;
  settings_.smoothEnabled = smooth;
  settings_.tuning = scroll::tuningForPreset(preset);
  const std::string active = QString::fromStdString(deps_.activeApp.activeAppId()).toLower().toStdString();
  settings_.frontmostExcluded = !active.empty() && excluded_.count(active) > 0;

  status_ = {};
  status_.smoothingUnavailable = smooth && !smoothingAvailable();
  if (!reverseVertical && !reverseHorizontal && !smooth) {
    stop(false);
    return true;
  }
  if (!deps_.capabilities.trustedForInput() || !deps_.devices.isAvailable()) {
    stop(false);
    return false;
  }
  if (!running_) {
    running_ = true;
    deps_.activeApp.setOnChanged([this] { activeAppChanged(); });
    deps_.devices.setOnDevicesChanged([this] { applyReversal(); });
    deps_.log.info("MouseScrollController reverses wheel mice through their driver properties");
  }
  bool ok = applyReversal();
  if (smooth && !smoothingAvailable()) ok = false;
  return ok;
}

void DeviceMouseScrollController::activeAppChanged() {
  const std::string active = QString::fromStdString(deps_.activeApp.activeAppId()).toLower().toStdString();
  const bool excluded = !active.empty() && excluded_.count(active) > 0;
  if (excluded == settings_.frontmostExcluded) return;
  settings_.frontmostExcluded = excluded;
  applyReversal();
}

std::vector<scroll::DeviceOriginal> DeviceMouseScrollController::recorded() {
  const auto text = deps_.records.read();
  if (!text) return {};
  return scroll::decodeOriginals(*text).value_or(std::vector<scroll::DeviceOriginal>{});
}

bool DeviceMouseScrollController::applyReversal() {
  if (!running_) return true;
  const bool excluded = settings_.frontmostExcluded;
  const auto plan = scroll::planReversal(deps_.devices.devices(), recorded(), settings_.reverseVertical && !excluded,
                                         settings_.reverseHorizontal && !excluded);
  if (!excluded) horizontalOnlyUnavailable_ = plan.horizontalOnlyUnavailable;
  // The originals are on disk before any device changes.
  if (!plan.record.empty() && !deps_.records.write(scroll::encodeOriginals(plan.record))) {
    deps_.log.error("MouseScrollController could not record the mice's settings; they stay unchanged");
    return false;
  }
  bool ok = true;
  for (const auto& c : plan.changes) {
    if (c.naturalScrolling) ok = deps_.devices.setNaturalScrolling(c.id, *c.naturalScrolling) && ok;
    if (c.scrollDistance) ok = deps_.devices.setScrollDistance(c.id, *c.scrollDistance) && ok;
  }
  if (plan.record.empty()) deps_.records.remove();
  if (!ok) deps_.log.error("MouseScrollController: a mouse refused its scrolling setting");
  const bool reversal = settings_.reverseVertical || settings_.reverseHorizontal;
  status_.reversalUnavailable = reversal && (!plan.anyWheelDevice || !ok);
  status_.horizontalOnlyUnavailable =
      settings_.reverseHorizontal && !settings_.reverseVertical && horizontalOnlyUnavailable_;
  if (settings_.reverseHorizontal && !settings_.reverseVertical && horizontalOnlyUnavailable_)
    deps_.log.info("MouseScrollController: horizontal reversal alone is unavailable with libinput mice");
  return ok;
}

bool DeviceMouseScrollController::restoreAll() {
  const auto plan = scroll::planReversal(deps_.devices.devices(), recorded(), false, false);
  bool ok = true;
  for (const auto& c : plan.changes) {
    if (c.naturalScrolling) ok = deps_.devices.setNaturalScrolling(c.id, *c.naturalScrolling) && ok;
    if (c.scrollDistance) ok = deps_.devices.setScrollDistance(c.id, *c.scrollDistance) && ok;
  }
  // A device that refused keeps its record for the next try.
  if (ok) deps_.records.remove();
  return ok;
}

void DeviceMouseScrollController::stop(bool) {
  if (running_) {
    deps_.activeApp.setOnChanged({});
    deps_.devices.setOnDevicesChanged({});
    running_ = false;
  }
  if (deps_.records.read()) restoreAll();
}

namespace {

class OwningMouseScrollController final : public MouseScrollController {
 public:
  OwningMouseScrollController(MouseScrollBackends b, const platform::Capabilities& capabilities, platform::Logger log)
      : backends_(std::move(b)),
        controller_(MouseScrollDeps{backends_.sharedDevices ? *backends_.sharedDevices : *backends_.devices,
                                    *backends_.activeApp, *backends_.records, capabilities,
                                    std::move(log)}) {}
  void applyPreferences(const UserPreferences& prefs) override { controller_.applyPreferences(prefs); }
  MouseScrollStatus status() const override { return controller_.status(); }
  void stop(bool wait) override { controller_.stop(wait); }
  bool tapInstalled() const override { return controller_.tapInstalled(); }

 private:
  MouseScrollBackends backends_;  // outlives the controller, which restores the mice when it goes
  DeviceMouseScrollController controller_;
};

}  // namespace

std::unique_ptr<MouseScrollController> makeDeviceMouseScrollController(MouseScrollBackends backends,
                                                                       const platform::Capabilities& capabilities,
                                                                       platform::Logger log) {
  return std::make_unique<OwningMouseScrollController>(std::move(backends), capabilities, std::move(log));
}

}  // namespace tessarin
