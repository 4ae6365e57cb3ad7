#include "devices/v5_unit/W305WindowBase.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/v5_unit/v5_exchange.h"
#include "devices/v5_unit/v5_view_apply.h"

namespace devices::v5 {

namespace {
std::function<void()>& w305ClosedHook() {
  static std::function<void()> h;
  return h;
}
}  // namespace

void W305WindowBase::setClosedHook(std::function<void()> hook) { w305ClosedHook() = std::move(hook); }

W305WindowBase::W305WindowBase(const char* className, const QString& caption, QWidget* parent)
    : app::TNetDevice(parent) {
  setObjectName(className);
  setWindowTitle(caption);
  TimerReq = new QTimer(this);
  TimerReq->setObjectName("TimerReq");
  TimerReq->setInterval(100);
  connect(TimerReq, &QTimer::timeout, this, &W305WindowBase::TimerReqTimer);
  Timer_1sec = new QTimer(this);
  Timer_1sec->setObjectName("Timer_1sec");
  Timer_1sec->setInterval(1000);
  connect(Timer_1sec, &QTimer::timeout, this, &W305WindowBase::Timer_1secTimer);
  Timer_1sec->start();
}

void W305WindowBase::addStatusPanels(QVBoxLayout* layout) {
  auto* bar = new QHBoxLayout;
  for (int i = 0; i < 3; ++i) {
    panels[i] = new QLabel(this);
    panels[i]->setObjectName(QString("StatusBar_%1").arg(i));
    panels[i]->setFrameShape(QFrame::Panel);
    panels[i]->setFrameShadow(QFrame::Sunken);
    bar->addWidget(panels[i], i == 2 ? 1 : 0);
  }
  layout->addLayout(bar);
}

void W305WindowBase::TimerReqTimer() {
  if (!isShownForPackets()) return;
  w305Exchange().step(DeviceAddress());
  afterStep();
}

void W305WindowBase::Timer_1secTimer() {
  if (!isShownForPackets()) return;
  v5ShowTrafficLine(panels);
}

void W305WindowBase::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  if (port != kW305Port) return;
  W305Exchange& ex = w305Exchange();
  const common::Addr4 me = DeviceAddress();
  if (!ex.accept(me, source, data, LastPacketLength)) return;
  decodeReply(std::span<const std::uint8_t>(data, LastPacketLength));
  ex.replyDone(me);
  afterStep();
}

void W305WindowBase::FormClose() {
  w305Exchange().release();
  TimerReq->stop();
  if (w305ClosedHook()) w305ClosedHook()();
}

void W305WindowBase::closeEvent(QCloseEvent* e) {
  FormClose();
  app::TNetDevice::closeEvent(e);
}

}  // namespace devices::v5
