// TNetDevice: the base form of every device window. It keeps the device's address and name and a receive
// ring that the session receive thread fills (only while the window is shown) and a 10 ms timer drains into
// the virtual HandlePacket on the window thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <QString>
#include <QTimer>
#include <QWidget>

#include "app/session/device_binding.h"
#include "app/session/packet_ring.h"
#include "common/DeviceRecord.h"

namespace app {

// Anything the packet routing delivers to. Every member is callable from any thread and never touches a
// widget: the shown flag and the address are plain fields kept by the window's own show and hide events.
class PacketSink {
 public:
  virtual ~PacketSink() = default;
  virtual bool sinkShown() const = 0;
  virtual Addr4 sinkAddress() const = 0;
  // Delivers one packet; a hidden sink drops it.
  virtual void sinkPut(std::uint16_t port, const Addr4& source, std::uint16_t length, const std::uint8_t* data) = 0;
};

class TNetDevice : public QWidget, public PacketSink {
  Q_OBJECT
 public:
  explicit TNetDevice(QWidget* parent = nullptr);
  ~TNetDevice() override;

  // One received packet (window thread); its length is in LastPacketLength. Empty in the base.
  virtual void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source);
  // Redraws the window from its decoded state. Empty in the base.
  virtual void RefreshView();

  // Session receive thread (any thread): appends the record while the window is shown and it fits.
  void PutPacket(std::uint16_t port, const Addr4& source, std::uint16_t length, const std::uint8_t* data);
  // Window thread: the oldest record into `buffer` (4096 bytes).
  bool GetPacket(std::uint16_t& port, Addr4& source, std::uint16_t& length, std::uint8_t* buffer);

  // The device shown; any thread may read it. Setting another address empties the ring, so a window
  // reopened for another device never hands on a packet of the previous one.
  Addr4 DeviceAddress() const;
  // Binds the window to the device (app::bindings()): a binding to another device, or one the session's close
  // ended, is replaced.
  void setDeviceAddress(const Addr4& address);
  // The window's binding to the device it holds; its dialogs take theirs from it (bindChild).
  DeviceBinding binding() const { return bindings().heldBy(this); }
  // The window sends to units of the device at addresses of their own (DeviceBinding::coverUnits).
  void setBindingCoversUnits(bool on) { m_bindsUnits = on; }
  // The window's leaveDevice completes a write to the device it holds before it turns to the next one: the
  // registry keeps its own binding (not its dialogs') until the turn.
  void setBindingOutlivesLeave(bool on) { m_bindingOutlivesLeave = on; }
  bool bindingOutlivesLeave() const { return m_bindingOutlivesLeave; }
  // True between the window's show and hide events (any thread).
  bool isShownForPackets() const { return m_shown.load(std::memory_order_acquire); }

  // The tree's opener: copies the address, name, type and versions, then shows the window when hidden, or
  // brings it to the front and runs FormShow again when shown. For another device than the one the window
  // holds, leaveDevice runs first; when it refuses, the window stays on its device and comes to the front.
  void openForDevice(const common::DeviceRecord& device);
  // The window is asked to hold another device (`next`): an exchange still running with the device it holds
  // is finished or cancelled here, and the operator told, so that none of it reaches the next device. False
  // keeps the window on its device. The base has no exchange and agrees.
  virtual bool leaveDevice(const common::DeviceRecord& next);
  // "[name], адрес: [a.b.c.d]" of the device held, for the operator's messages.
  QString deviceCaption() const;

  // PacketSink: the ring.
  bool sinkShown() const override { return isShownForPackets(); }
  Addr4 sinkAddress() const override { return DeviceAddress(); }
  void sinkPut(std::uint16_t port, const Addr4& source, std::uint16_t length, const std::uint8_t* data) override {
    PutPacket(port, source, length, data);
  }

  std::size_t ringFill() const { return m_ring.fill(); }

  // A window kept shown only so that it receives (one nobody sees) drains on demand: its 10 ms drain then
  // runs from a packet's arrival until the ring is empty instead of all the time. Window thread.
  void setDrainOnDemand(bool on);

  // Makes the window reachable by the packet routing under its class name ("TYW_wndMain"); the destructor
  // undoes it. A family that overrides sinkPut must call unregisterForPackets() in its own destructor, so
  // that no packet reaches the override once the family part is gone.
  void registerForPackets(const std::string& className);
  void unregisterForPackets();

  QTimer* TimerBufGet = nullptr;     // 10 ms, runs only while the window is shown (and, drained on demand,
                                     // has packets waiting)
  std::uint32_t LastPacketLength = 0;
  std::uint16_t TypeWord = 0;
  std::uint16_t HardwareWord = 0;
  std::uint16_t SoftwareWord = 0;
  std::uint32_t WorkField = 0;
  std::uint32_t WorkField1 = 0;
  std::uint32_t WorkField2 = 0;
  QString DeviceName;                // the device record's name

 public slots:
  void TimerBufGetTimer();

 protected:
  // Runs from showEvent (and again when the opener re-opens a shown window). Empty in the base.
  virtual void FormShow();
  // A subclass that overrides these must call the base.
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  PacketRing m_ring;
  mutable std::mutex m_addrLock;
  Addr4 m_address{};
  std::atomic<bool> m_shown{false};
  void armDrain();

  bool m_draining = false;
  std::atomic<bool> m_drainOnDemand{false};
  std::atomic<bool> m_drainArmed{false};  // on demand: a packet has asked for the next drain
  std::string m_registeredName;
  bool m_bindsUnits = false;
  bool m_bindingOutlivesLeave = false;
  DeviceBinding m_armed;  // the binding whose end (the profile's close) closes the window
};

// The free-function forms of the ring operations.
void PutPacket(TNetDevice* window, std::uint16_t port, const Addr4& source, std::uint16_t length,
               const std::uint8_t* data);
bool GetPacket(TNetDevice* window, std::uint16_t& port, Addr4& source, std::uint16_t& length, std::uint8_t* buffer);

}  // namespace app
