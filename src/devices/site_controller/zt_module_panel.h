// The main window's part for the expansion modules: it builds one frame per registered module in gbModules
// from the module table and the module files, reads the status area chunk by chunk through the poll cycle
// and refreshes the frames from it, polls the analog-input modules' temperature sensors, takes the presence
// replies, and runs the serial bridge between the serial modules and their virtual ports. The module files,
// the sensor images and the application list are read when the frames are rebuilt, not at every tick.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <memory>
#include <optional>

#include "devices/site_controller/zt_module_runtime.h"
#include "devices/site_controller/zt_sensor_images.h"
#include "devices/site_controller/zt_serial_bridge.h"
#include "devices/site_controller/zt_status_area.h"

namespace devices::zt {

class TZT73_MainForm;
class TZT86Frame;
class TZT87Frame;
class TZT89Frame;
class TZT91Frame;
class ZtModuleFrameBase;

class ZtModulePanel : public QObject {
  Q_OBJECT
 public:
  explicit ZtModulePanel(TZT73_MainForm& main);
  ~ZtModulePanel() override;

  // ZtRebuildModuleFrames: the table and the module files are loaded again.
  void rebuild();
  void destroyFrames();
  // The next chunk request of the status area while any frame is ready.
  std::optional<Frame> statusChunk();
  void onStatusChunk(std::span<const std::uint8_t> reply);
  void onPresence(std::span<const std::uint8_t> reply);
  void onSensorValue(std::span<const std::uint8_t> reply);
  void onSerial(std::span<const std::uint8_t> reply);
  void Tmr_ZT91Timer();
  void timeout_virt_comTimer();
  // A serial module left the table: its port record and its application slot are freed.
  void releaseSerial(std::uint16_t module);

  TZT86Frame* frame86(std::size_t i) const { return m_f86[i]; }
  TZT87Frame* frame87(std::size_t i) const { return m_f87[i]; }
  TZT89Frame* frame89(std::size_t i) const { return m_f89[i]; }
  TZT91Frame* frame91(std::size_t i) const { return m_f91[i]; }
  int frameCount() const { return m_frameCount; }
  ZtStatusArea& area() { return m_area; }
  ZtSerialBridge& bridge() { return m_bridge; }
  // The driver the bridge uses (default: pseudo-terminals with their links in the profile's folder).
  void setDriver(std::unique_ptr<platform::VirtualSerialDriver> d);
  platform::VirtualSerialDriver* driver() const { return m_driver.get(); }

  static ZtModulePanel* of(TZT73_MainForm& main);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  void reset();
  void showStatus();
  void placeFrame(ZtModuleFrameBase* f, std::size_t i);
  void attachPort(std::size_t i);
  void buildFrame(std::size_t i, const ZtModuleEntry& e);
  static bool unavailable(ZtModuleFrameBase* f, bool present, bool hasFile);
  TZT73_MainForm& m_main;
  std::array<TZT86Frame*, kModuleEntries> m_f86{};
  std::array<TZT87Frame*, kModuleEntries> m_f87{};
  std::array<TZT89Frame*, kModuleEntries> m_f89{};
  std::array<TZT91Frame*, kModuleEntries> m_f91{};
  std::array<ZtModuleConfig, kModuleEntries> m_configs{};
  std::array<ZtModuleSensorImage, kModuleEntries> m_sensors{};
  std::array<ZtModuleStatusView, kModuleEntries> m_views{};
  std::array<ZtStatusInput, kModuleEntries> m_inputs{};
  ZtAppList m_apps;
  ZtStatusArea m_area;
  std::array<bool, 4> m_ready{};
  int m_frameCount = 0, m_bottom = 15;
  std::unique_ptr<platform::VirtualSerialDriver> m_driver;
  ZtSerialBridge m_bridge;
  std::uint32_t m_sensorTicks = 0;
  std::uint8_t m_sensorIndex = 0;
};

// Makes the main window's module panel and gives the dispatcher its module replies.
void attachModulePanel(TZT73_MainForm& main);

}  // namespace devices::zt
