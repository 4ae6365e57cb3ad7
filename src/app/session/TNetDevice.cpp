// The device window base: ring, shown flag, address, and the 10 ms drain into HandlePacket.
#include "app/session/TNetDevice.h"

#include <QShowEvent>

#include "app/session/packet_routing.h"
#include "app/session/window_placement.h"
#include "common/cp1251.h"

namespace app {

TNetDevice::TNetDevice(QWidget* parent) : QWidget(parent, Qt::Window) {
  TimerBufGet = new QTimer(this);
  TimerBufGet->setObjectName("TimerBufGet");
  TimerBufGet->setInterval(10);
  connect(TimerBufGet, &QTimer::timeout, this, &TNetDevice::TimerBufGetTimer);
}

TNetDevice::~TNetDevice() {
  m_shown.store(false, std::memory_order_release);
  unregisterForPackets();
}

void TNetDevice::registerForPackets(const std::string& className) {
  unregisterForPackets();
  m_registeredName = className;
  packetWindows().add(className, this);
}

void TNetDevice::unregisterForPackets() {
  if (m_registeredName.empty()) return;
  packetWindows().remove(m_registeredName, this);
  m_registeredName.clear();
}

void TNetDevice::HandlePacket(const std::uint8_t*, std::uint16_t, const std::uint8_t*) {}
void TNetDevice::RefreshView() {}
void TNetDevice::FormShow() {}

void TNetDevice::PutPacket(std::uint16_t port, const Addr4& source, std::uint16_t length, const std::uint8_t* data) {
  if (!isShownForPackets()) return;
  m_ring.put(port, source, length, data);
  // On demand, the first packet after a drain starts the timer on the window thread.
  if (m_drainOnDemand.load(std::memory_order_acquire) && !m_drainArmed.exchange(true, std::memory_order_acq_rel))
    QMetaObject::invokeMethod(this, [this] { armDrain(); }, Qt::QueuedConnection);
}

void TNetDevice::armDrain() {
  if (!m_draining && isShownForPackets() && !TimerBufGet->isActive()) TimerBufGet->start();
}

void TNetDevice::setDrainOnDemand(bool on) {
  m_drainOnDemand.store(on, std::memory_order_release);
  m_drainArmed.store(false, std::memory_order_release);
  if (!on) armDrain();
  else if (m_ring.fill() == 0) TimerBufGet->stop();
}

bool TNetDevice::GetPacket(std::uint16_t& port, Addr4& source, std::uint16_t& length, std::uint8_t* buffer) {
  return m_ring.get(port, source, length, buffer);
}

Addr4 TNetDevice::DeviceAddress() const {
  std::lock_guard<std::mutex> g(m_addrLock);
  return m_address;
}

void TNetDevice::setDeviceAddress(const Addr4& address) {
  bool changed;
  {
    std::lock_guard<std::mutex> g(m_addrLock);
    changed = m_address != address;
    m_address = address;
  }
  // Packets of the previous device must not reach the handler of the new one.
  if (changed) m_ring.clear();
  const DeviceBinding b = bindings().bind(this, {address});
  if (m_bindsUnits) b.coverUnits();
  // The profile's session closes: a window of its device closes with it (its close ends what it runs), whether
  // the registry knows the window or not.
  if (!(b == m_armed)) {
    m_armed = b;
    b.onEnded(this, [this](BindingEnd why) {
      if (why == BindingEnd::ProfileClosed && isVisible()) close();
    });
  }
}

bool TNetDevice::leaveDevice(const common::DeviceRecord&) { return true; }

QString TNetDevice::deviceCaption() const {
  const Addr4 a = DeviceAddress();
  return QString("[%1], адрес: [%2.%3.%4.%5]").arg(DeviceName).arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
}

void TNetDevice::openForDevice(const common::DeviceRecord& device) {
  if (DeviceAddress() != device.net_address && !leaveDevice(device)) {
    if (isVisible()) {
      raise();
      activateWindow();
    }
    return;
  }
  setDeviceAddress(device.net_address);
  DeviceName = QString::fromStdString(common::cp1251ToUtf8(device.nameText()));
  TypeWord = device.type_code;
  HardwareWord = device.hw_version;
  SoftwareWord = device.sw_version;
  if (isVisible()) {
    raise();
    activateWindow();
    FormShow();
  } else {
    show();
  }
}

void TNetDevice::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;
  // A window that neither its code nor its saved placement has put anywhere opens beside the main window.
  if (isWindow()) placeBesideMainWindow(*this);
  m_shown.store(true, std::memory_order_release);
  if (!m_draining && (!m_drainOnDemand.load(std::memory_order_acquire) || m_ring.fill() > 0)) TimerBufGet->start();
  FormShow();
}

void TNetDevice::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (event->spontaneous()) return;
  m_shown.store(false, std::memory_order_release);
  TimerBufGet->stop();
}

void TNetDevice::TimerBufGetTimer() {
  // A handler that pumps events must not re-enter the drain.
  TimerBufGet->stop();
  m_draining = true;
  // Cleared before the ring is read: a packet put from here on asks for another drain.
  m_drainArmed.store(false, std::memory_order_release);
  std::uint8_t buffer[PacketRing::kSize];
  std::uint16_t port = 0, length = 0;
  Addr4 source{};
  while (isShownForPackets() && m_ring.get(port, source, length, buffer)) {
    LastPacketLength = length;
    HandlePacket(buffer, port, source.data());
  }
  m_draining = false;
  if (isShownForPackets() && !m_drainOnDemand.load(std::memory_order_acquire)) TimerBufGet->start();
}

void PutPacket(TNetDevice* window, std::uint16_t port, const Addr4& source, std::uint16_t length,
               const std::uint8_t* data) {
  if (window) window->PutPacket(port, source, length, data);
}

bool GetPacket(TNetDevice* window, std::uint16_t& port, Addr4& source, std::uint16_t& length, std::uint8_t* buffer) {
  return window && window->GetPacket(port, source, length, buffer);
}

}  // namespace app
