// The main window's module frames, status area, sensor polling and serial bridge.
#include "devices/site_controller/zt_module_panel.h"

#include <QEvent>
#include <QGroupBox>

#include "app/profile/profiles.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT86Frame.h"
#include "devices/site_controller/TZT87Frame.h"
#include "devices/site_controller/TZT89Frame.h"
#include "devices/site_controller/TZT91Frame.h"
#include "devices/site_controller/TZTfrmAData.h"
#include "devices/site_controller/zt_family.h"
#include "platform/qt_text.h"

namespace devices::zt {

namespace {
using platform::u;

// Keeps the expansion module frames in step with the device. rebuild() loads the table, the module
// files and the sensor images into arrays that share one index, the table entry, and the status,
// sensor and serial paths then read those arrays. Requests leave through the main window's
// statusChunk and send callbacks, and replies come back through the dispatcher handlers set in
// attachModulePanel. Presence and program bindings sit in the shared moduleRuntime(), so a
// presence reply can cause another rebuild. After reset() the status and serial polls stay silent
// until rebuild() has run.
const char* const kNoLink = "Нет связи с модулем";
const char* const kNoConfigFound = "Конфигурация модуля не найдена";
const char* const kNoConfig = "Нет конфигурации";

// Face has no colour here and falls through to 0, which is black, as does a value outside the
// enum.
std::uint32_t lampRgb(ZtLamp l) {
  switch (l) {
    case ZtLamp::Red: return 0xFF0000;
    case ZtLamp::Yellow: return 0xFFFF00;
    case ZtLamp::Green: return 0x008000;
    case ZtLamp::Face: break;
  }
  return 0;
}

// The folder is the parent of the device tree path: "/a/b/tree" gives "/a/b". A path without a
// slash has no parent part, so the profile's configuration folder is used.
std::string symlinkFolder() {
  const std::string& tree = app::profile().DevTreePath;
  const std::size_t slash = tree.find_last_of('/');
  if (slash != std::string::npos) return tree.substr(0, slash);
  return app::profile().ProfileDevCfgDir;
}

// The pointer is taken by reference so that the slot itself becomes null. The other methods test
// the slots to learn whether an entry has a frame and of which kind, so a slot must not keep a
// deleted address.
template <class T>
void drop(T*& p) {
  delete p;
  p = nullptr;
}

}  // namespace

// Created at the first call and shared by the whole process, so the presence and the bindings
// outlive a single frame or panel.
ZtModuleRuntime& moduleRuntime() {
  static ZtModuleRuntime r;
  return r;
}

// Hooks may be unset, so each use in this code tests the hook before calling it.
ZtModuleHooks& moduleHooks() {
  static ZtModuleHooks h;
  return h;
}

// The main window is the QObject parent and so deletes the panel. The object name must stay the
// same as the one that of() searches for.
ZtModulePanel::ZtModulePanel(TZT73_MainForm& main) : QObject(&main), m_main(main) {
  setObjectName("ZtModulePanel");
  main.installEventFilter(this);
  connect(main.Tmr_ZT91, &QTimer::timeout, this, &ZtModulePanel::Tmr_ZT91Timer);
  connect(main.timeout_virt_com, &QTimer::timeout, this, &ZtModulePanel::timeout_virt_comTimer);
}

// The ports are closed while the driver still exists: the members are destroyed only after this
// body, m_bridge before m_driver.
ZtModulePanel::~ZtModulePanel() { m_bridge.closeAll(); }

ZtModulePanel* ZtModulePanel::of(TZT73_MainForm& main) {
  return main.findChild<ZtModulePanel*>("ZtModulePanel", Qt::FindDirectChildrenOnly);
}

// The bridge holds a plain pointer to a driver that the panel owns. Its ports must therefore be
// closed before the assignment destroys the old driver, and the new pointer is handed over last.
void ZtModulePanel::setDriver(std::unique_ptr<platform::VirtualSerialDriver> d) {
  m_bridge.closeAll();
  m_driver = std::move(d);
  m_bridge.setDriver(m_driver.get());
}

bool ZtModulePanel::eventFilter(QObject* o, QEvent* e) {
  // The event is only observed: the base class returns false, so the window still handles its own
  // show event.
  if (o == &m_main && e->type() == QEvent::Show) reset();
  return QObject::eventFilter(o, e);
}

void ZtModulePanel::reset() {
  // A driver set before the window is first shown is kept; the pseudo-terminal one is only the
  // default.
  if (!m_driver) setDriver(std::make_unique<platform::PtyVirtualSerial>(symlinkFolder()));
  m_bridge.reset();
  m_area.reset(0);
  m_ready = {};
  moduleRuntime().presence = {};
  moduleRuntime().grace = {};
}

// ---- frames -----------------------------------------------------------------------------------------------

void ZtModulePanel::destroyFrames() {
  for (std::size_t i = 0; i < kModuleEntries; ++i) {
    drop(m_f86[i]);
    drop(m_f87[i]);
    drop(m_f89[i]);
    drop(m_f91[i]);
  }
  // The position and the ready flags go back with the frames, so a rebuild starts stacking at the
  // top and no status request goes out meanwhile.
  m_frameCount = 0;
  m_bottom = 15;
  m_ready = {};
}

// Only the position is set here. The height is not known yet, so buildFrame moves m_bottom on once
// the frame has its contents.
void ZtModulePanel::placeFrame(ZtModuleFrameBase* f, std::size_t i) {
  f->Tag = int(i);
  f->move(4, m_bottom);
  ++m_frameCount;
}

// Needs m_f91[i] to be set already. It runs when the frame is built and again at each status
// refresh with values, so the shown port state follows the bridge. Without a serial configuration
// the bridge gets no port number.
void ZtModulePanel::attachPort(std::size_t i) {
  TZT91Frame* f = m_f91[i];
  if (!f) return;
  const ZtModuleEntry e = familyData().moduleTable.entry(i);
  const auto* cfg = std::get_if<Zt91Config>(&m_configs[i]);
  const ZtPortRecord* r =
      m_bridge.attach(e.number, cfg ? std::optional<std::uint8_t>(cfg->port) : std::nullopt,
                      moduleRuntime().presentOrGrace(i));
  if (r) f->setPortState(r->handle >= 0, r->port);
}

// An absent module's frame says so in red; a present one without its file says that it has none.
bool ZtModulePanel::unavailable(ZtModuleFrameBase* f, bool present, bool hasFile) {
  // True tells the caller to leave the rows alone. Absence outranks a missing file: a module that
  // is both absent and without a file shows the link text.
  if (present && hasFile) return false;
  f->setFixedHeight(present ? 46 : 70);
  f->showStatus(QString::fromUtf8(present ? kNoConfig : kNoLink), !present);
  return true;
}

// Expects rebuild() to have filled m_configs[i] and m_sensors[i]. hasFile only rules out the empty
// alternative, so loadModuleConfig has to return the alternative that belongs to e.type, or
// std::get throws.
void ZtModulePanel::buildFrame(std::size_t i, const ZtModuleEntry& e) {
  QGroupBox* g = m_main.gbModules;
  const bool present = moduleRuntime().presentOrGrace(i);
  const bool hasFile = !std::holds_alternative<std::monostate>(m_configs[i]);
  ZtModuleFrameBase* built = nullptr;
  switch (e.type) {
    case kModuleAnalog: {
      auto* f = m_f86[i] = new TZT86Frame(g);
      built = f;
      placeFrame(f, i);
      f->calibrateCurrent = [this](int tag) {
        if (moduleHooks().showCalibration) moduleHooks().showCalibration(m_main, tag, false);
      };
      f->calibrateVoltage = [this](int tag) {
        if (moduleHooks().showCalibration) moduleHooks().showCalibration(m_main, tag, true);
      };
      if (!unavailable(f, present, hasFile)) {
        const Zt86Config& c = std::get<Zt86Config>(m_configs[i]);
        // Rows are packed: with meters 0 and 2 on, they take rows 0 and 1. showStatus puts channel
        // k into row k, so the channels must come in this same packed order.
        int n = 0;
        for (const Zt86Meter& m : c.meters)
          if (m.on()) {
            f->rows[std::size_t(n)].name->setText(u(common::cp1251ToUtf8(fieldText(m.name))));
            f->rows[std::size_t(n)].state->clear();
            ++n;
          }
        f->layoutRows(n, 46);
        std::vector<QString> names;
        for (std::size_t s = 0; s < moduleSensorsShown(m_sensors[i]); ++s)
          names.push_back(u(common::cp1251ToUtf8(fieldText(moduleSensor(m_sensors[i], s).name))));
        f->setSensors(names);
        // Whether the buttons appear is decided now, so a calibration hook set later shows them
        // only after the next rebuild.
        f->btnClbrI->setVisible(bool(moduleHooks().showCalibration));
        f->btnClbrU->setVisible(bool(moduleHooks().showCalibration));
      }
      break;
    }
    case kModuleDiscrete: {
      auto* f = m_f87[i] = new TZT87Frame(g);
      built = f;
      placeFrame(f, i);
      f->moduleNumber = e.number;
      f->send = [this](const Frame& fr) {
        if (m_main.send) m_main.send(fr);
      };
      // This type does not use unavailable(): a missing file and a missing module give the same
      // red text and the same height.
      if (!present || !hasFile) {
        f->setFixedHeight(70);
        f->showStatus(QString::fromUtf8(kNoLink), true);
      } else {
        const Zt87Config& c = std::get<Zt87Config>(m_configs[i]);
        int n = 0;
        for (std::size_t k = 0; k < kZt87Outputs; ++k) {
          const Zt87Output& o = c.outputs[k];
          if (!o.on()) continue;
          const QString name = u(common::cp1251ToUtf8(fieldText(o.name)));
          // Two indexes are in play: names go to the packed row n, codes and operator outputs to
          // the configured output k. With outputs 0 and 3 on, the names take rows 0 and 1 while
          // the codes go to 0 and 3.
          f->rows[std::size_t(n)].name->setText(name);
          f->codes[k] = o.code;
          if (o.sourceDevice == kZt87SourceOperator) f->setOperatorOutput(int(k), name, o.needsConfirmation());
          ++n;
        }
        f->layoutRows(n, 46);
      }
      break;
    }
    case kModuleDry: {
      auto* f = m_f89[i] = new TZT89Frame(g);
      built = f;
      placeFrame(f, i);
      if (!unavailable(f, present, hasFile)) {
        const Zt89Config& c = std::get<Zt89Config>(m_configs[i]);
        int n = 0;
        for (const Zt89Input& in : c.inputs)
          if (in.on()) f->rows[std::size_t(n++)].name->setText(u(common::cp1251ToUtf8(fieldText(in.name))));
        f->layoutRows(n, 46);
      }
      break;
    }
    case kModuleSerial: {
      auto* f = m_f91[i] = new TZT91Frame(g);
      built = f;
      placeFrame(f, i);
      f->moduleNumber = e.number;
      f->devCfg = m_main.devCfg;
      // The port is attached even for an absent module, since the bridge is told the presence
      // itself. The program binding comes from the shared runtime because a rebuild deletes the
      // frame that showed it.
      attachPort(i);
      f->loadPrograms(m_apps, moduleRuntime().binding);
      if (!present) {
        f->showStatus(QString::fromUtf8(kNoLink), true);
      } else if (!hasFile) {
        f->showStatus(QString::fromUtf8(kNoConfig), false);
      } else {
        f->showLinkItems(true);
      }
      break;
    }
    // An unknown type leaves before the title and the height are used, so it takes no space and is
    // not counted.
    default: return;
  }
  built->setTitle(u(moduleFrameCaption(e)));
  built->show();
  // The height is final only here. A first frame at 15 with height 46 puts the next one at 61.
  m_bottom += built->height();
}

void ZtModulePanel::rebuild() {
  ZtFamilyData& fam = familyData();
  // The table must be loaded before the area is reset, because the area's size is the sum taken
  // from the new table.
  loadModuleTable(fam.moduleTablePath, fam.moduleTable);
  m_area.reset(fam.moduleTable.totalStatusSize());
  destroyFrames();
  const std::string devCfg = m_main.devCfg ? m_main.devCfg() : std::string();
  m_apps = loadAppList(devCfg);
  for (std::size_t i = 0; i < kModuleEntries; ++i) {
    const ZtModuleEntry e = fam.moduleTable.entry(i);
    m_configs[i] = loadModuleConfig(devCfg, m_main.DeviceNumber, e);
    // Zeroed first, so an entry whose sensor file is not read does not keep the image of the
    // module that held this index before.
    m_sensors[i].fill(0);
    if (e.type == kModuleAnalog && !devCfg.empty())
      loadSensorModuleConfig(moduleSensorPath(devCfg, m_main.DeviceNumber, e.number), m_sensors[i]);
    if (e.type) buildFrame(i, e);
  }
  m_ready = {true, true, true, true};
  // With one frame of height 46, m_bottom is 61 and the group box becomes 65 high. Without frames
  // it is hidden.
  m_main.gbModules->setFixedHeight(m_bottom + 4);
  m_main.gbModules->setVisible(m_frameCount >= 1);
}

// ---- status -----------------------------------------------------------------------------------------------

std::optional<Frame> ZtModulePanel::statusChunk() {
  if (!(m_ready[0] || m_ready[1] || m_ready[2] || m_ready[3])) return std::nullopt;
  return m_area.nextRequest();
}

void ZtModulePanel::onStatusChunk(std::span<const std::uint8_t> r) {
  // A chunk for which store() returns false leaves the frames as they are.
  if (m_area.store(r)) showStatus();
}

void ZtModulePanel::showStatus() {
  const ZtModuleTable& t = familyData().moduleTable;
  // Presence is read anew at each refresh, and the inputs point into m_configs rather than copying
  // the configurations.
  for (std::size_t i = 0; i < kModuleEntries; ++i)
    m_inputs[i] = ZtStatusInput{t.entry(i), moduleRuntime().presentOrGrace(i), &m_configs[i]};
  walkStatus(m_area.bytes(), m_inputs, m_views);
  for (std::size_t i = 0; i < kModuleEntries; ++i) {
    const ZtModuleStatusView& v = m_views[i];
    // An entry has at most one frame, so the order of the tests does not matter. The casts give
    // the branches one common type.
    ZtModuleFrameBase* f = m_f86[i] ? static_cast<ZtModuleFrameBase*>(m_f86[i])
                           : m_f87[i] ? static_cast<ZtModuleFrameBase*>(m_f87[i])
                           : m_f89[i] ? static_cast<ZtModuleFrameBase*>(m_f89[i])
                                      : static_cast<ZtModuleFrameBase*>(m_f91[i]);
    if (!f) continue;
    switch (v.state) {
      case ZtModuleState::Empty: break;
      case ZtModuleState::NoData:
        if (m_f91[i]) m_f91[i]->showLinkItems(false);
        f->showStatus(QString::fromUtf8(v.present ? kNoConfigFound : kNoLink), !v.present);
        break;
      case ZtModuleState::Absent:
        if (m_f91[i]) m_f91[i]->showLinkItems(false);
        f->showStatus(QString::fromUtf8(kNoLink), true);
        break;
      case ZtModuleState::NoFile:
        if (m_f91[i]) m_f91[i]->showLinkItems(false);
        f->showStatus(QString::fromUtf8(kNoConfigFound), false);
        break;
      case ZtModuleState::Values:
        if (m_f91[i]) {
          // A serial module has no value rows, so its case ends before the row code below.
          attachPort(i);
          m_f91[i]->showLinkItems(true);
          break;
        }
        f->lblStatus->hide();
        // Bounded by both the channels and the rows, since the two counts come from different
        // sources. A frame type may have rows without a state label, hence the null test.
        for (std::size_t k = 0; k < v.count && k < f->rows.size(); ++k) {
          const ZtChannelView& c = v.channels[k];
          ZtModuleFrameBase::Row& row = f->rows[k];
          row.name->show();
          row.lamp->show();
          ZtModuleFrameBase::setLamp(row.lamp, c.lamp);
          if (row.state) {
            row.state->setText(u(c.text));
            row.state->show();
          }
        }
        break;
    }
  }
}

void ZtModulePanel::onPresence(std::span<const std::uint8_t> r) {
  const auto p = decodePresence(r);
  if (!p) return;
  ZtModuleRuntime& rt = moduleRuntime();
  // Must be taken before takePresence overwrites the runtime. The grace state is part of the
  // comparison, so a module still within its grace does not cause a rebuild.
  std::array<bool, kModuleEntries> before{};
  for (std::size_t i = 0; i < kModuleEntries; ++i) before[i] = rt.presentOrGrace(i);
  rt.takePresence(*p);
  // A module that comes or goes gets its frame built again, with its rows or its "no link" text.
  if (m_frameCount == 0) return;
  for (std::size_t i = 0; i < kModuleEntries; ++i)
    if (familyData().moduleTable.entry(i).type && before[i] != rt.presentOrGrace(i)) {
      // One rebuild covers all entries, so the search stops at the first change.
      rebuild();
      return;
    }
}

// ---- sensors ----------------------------------------------------------------------------------------------

void ZtModulePanel::onSensorValue(std::span<const std::uint8_t> r) {
  const auto v = decodeSensorValue(r);
  if (!v) return;
  // The reply names the module by number, and the table may have changed since the request, so a
  // number that is not found or has no analog frame is dropped.
  const int i = familyData().moduleTable.findByNumber(v->number);
  if (i < 0 || !m_f86[std::size_t(i)]) return;
  TZTfrmAData* f = m_f86[std::size_t(i)]->sensorFrames[v->index];
  if (!f) return;
  const ZtSensorValueView view = sensorValueView(v->value, moduleSensor(m_sensors[std::size_t(i)], v->index));
  f->lblValue->setText(u(view.text));
  f->shpState->setVisible(view.measured);
  f->lblState->setVisible(view.measured);
  f->setStateColor(lampRgb(view.lamp));
  f->setBroken(!view.measured);
}

void ZtModulePanel::timeout_virt_comTimer() {
  m_bridge.timeoutTick();
  // The bridge is served at every tick, the sensors at every eleventh.
  if (++m_sensorTicks < 11) return;
  m_sensorTicks = 0;
  // The index moves before it is used, so the first round asks for sensor 1, and sensor 0 comes
  // after the wrap. All modules share it, so each gets at most one request per round.
  m_sensorIndex = m_sensorIndex >= 20 ? 0 : std::uint8_t(m_sensorIndex + 1);
  const ZtModuleTable& t = familyData().moduleTable;
  for (std::size_t i = 0; i < kModuleEntries; ++i) {
    if (!m_f86[i]) continue;
    const ZtModuleEntry e = t.entry(i);
    // The low byte is the major version and the high byte the minor one: 0x0201, version 1.02, is
    // polled, and 0x0101, version 1.01, is not.
    if ((e.hardware & 0xFF) < 1 || (e.hardware >> 8) < 2) continue;
    if (moduleSensorsShown(m_sensors[i]) <= m_sensorIndex) continue;
    const ZtModuleSensor s = moduleSensor(m_sensors[i], m_sensorIndex);
    if (m_main.send) m_main.send(sensorValueRequest(e.number, s.kind, s.rom, m_sensorIndex));
  }
}

// ---- serial bridge ----------------------------------------------------------------------------------------

void ZtModulePanel::Tmr_ZT91Timer() {
  if (!m_ready[3]) return;
  const ZtModuleTable& t = familyData().moduleTable;
  // Frames are collected first and sent after the loop, so whatever send() sets off cannot change
  // the frames while they are being walked.
  std::vector<Frame> out;
  for (std::size_t i = 0; i < kModuleEntries; ++i) {
    TZT91Frame* f = m_f91[i];
    if (!f) continue;
    const bool ready = moduleRuntime().presentOrGrace(i) && std::holds_alternative<Zt91Config>(m_configs[i]);
    const ZtLink link = m_bridge.tick(i, t.entry(i).number, ready, out);
    // Other link results leave the lamp as it was.
    if (link == ZtLink::Green) f->setLinkState(ZtLamp::Green);
    if (link == ZtLink::Red) f->setLinkState(ZtLamp::Red);
  }
  for (const Frame& fr : out)
    if (m_main.send) m_main.send(fr);
}

void ZtModulePanel::onSerial(std::span<const std::uint8_t> r) { m_bridge.onReply(r); }

void ZtModulePanel::releaseSerial(std::uint16_t module) {
  // Both releases go by module number, not by table index, so they work after the entry has left
  // the table.
  m_bridge.release(module);
  moduleRuntime().binding.release(module);
}

void attachModulePanel(TZT73_MainForm& main) {
  if (ZtModulePanel::of(main)) return;
  auto* p = new ZtModulePanel(main);
  // The callbacks are stored outside the panel and may outlive it. The QPointer turns null when
  // the panel is deleted, and a late call then does nothing.
  QPointer<ZtModulePanel> panel(p);
  main.statusChunk = [panel]() -> std::optional<Frame> { return panel ? panel->statusChunk() : std::nullopt; };
  ZtDispatcher& d = main.dispatcher();
  d.set(ZtReceiver::MainStatusChunk, [panel](auto r) { if (panel) panel->onStatusChunk(r); });
  d.set(ZtReceiver::MainSerialBridge, [panel](auto r) { if (panel) panel->onSerial(r); });
  d.set(ZtReceiver::MainModuleSensorValue, [panel](auto r) { if (panel) panel->onSensorValue(r); });
  d.set(ZtReceiver::Modules, [panel](auto r) {
    // This receiver is not limited to presence replies, so the operation byte is checked here,
    // after the size that makes it readable.
    if (panel && r.size() >= 2 && r[1] == '&') panel->onPresence(r);
  });
  if (moduleHooks().attachWindows) moduleHooks().attachWindows(main);
}

}  // namespace devices::zt
