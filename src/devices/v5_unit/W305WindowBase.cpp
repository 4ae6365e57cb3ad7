#include "devices/v5_unit/W305WindowBase.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <vector>

#include "devices/common/device_dialogs.h"
#include "devices/v5_unit/v5_exchange.h"
#include "devices/v5_unit/v5_view_apply.h"
#include "platform/shown_timer.h"

namespace devices::v5 {

namespace {
std::function<void()>& w305ClosedHook() {
  static std::function<void()> h;
  return h;
}
// The test and configuration windows alive (main thread).
std::vector<W305WindowBase*>& w305Windows() {
  static std::vector<W305WindowBase*> w;
  return w;
}
// True while one window closes the other to take the exchange over: the main window is not told (the window
// taking over is open).
bool w305HandingOver = false;
// The operator's notice that the requests for `w`'s unit were dropped, and why.
void w305TellDropped(W305WindowBase& w, const char* why) {
  showMessage(&w, QMessageBox::Warning, "Ш-305",
              "Обмен с блоком Ш-305 " + w.deviceCaption() + " прерван: " + why +
                  ". Запросы и записи, ещё не выполненные блоком, отменены.");
}
}  // namespace

void W305WindowBase::setClosedHook(std::function<void()> hook) { w305ClosedHook() = std::move(hook); }

void W305WindowBase::leaveProfile() {
  W305Exchange& ex = w305Exchange();
  for (W305WindowBase* w : std::vector<W305WindowBase*>(w305Windows())) {
    if (!w->isVisible()) continue;
    if (ex.hasRing() && ex.serves(w->DeviceAddress()) && ex.busy() && w->dropIsSaid())
      w305TellDropped(*w, "профиль закрыт");
    w->close();
  }
}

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
  // The traffic line is written only while the window is shown.
  platform::RunWhileShown(this, Timer_1sec);
  w305Windows().push_back(this);
}

W305WindowBase::~W305WindowBase() { std::erase(w305Windows(), this); }

bool W305WindowBase::leaveDevice(const common::DeviceRecord&) {
  W305Exchange& ex = w305Exchange();
  if (isVisible() && ex.hasRing() && ex.serves(DeviceAddress()) && ex.busy() && dropIsSaid())
    w305TellDropped(*this, "окно открыто для другого блока");
  return true;
}

void W305WindowBase::claimExchange() {
  W305Exchange& ex = w305Exchange();
  // The two windows share the one exchange and exclude each other (the main window's menu offers one of them at
  // a time, the tree opens the test window whatever is open): the other one closes first.
  for (W305WindowBase* other : std::vector<W305WindowBase*>(w305Windows())) {
    if (other == this || !other->isVisible()) continue;
    const bool said = ex.hasRing() && ex.serves(other->DeviceAddress()) && ex.busy() && other->dropIsSaid();
    w305HandingOver = true;
    other->close();
    w305HandingOver = false;
    if (said) w305TellDropped(*other, "открыто другое окно блока");
  }
  ex.reset(DeviceAddress());
  bindW305Exchange(binding());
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
  if (w305ClosedHook() && !w305HandingOver) w305ClosedHook()();
}

void W305WindowBase::closeEvent(QCloseEvent* e) {
  FormClose();
  app::TNetDevice::closeEvent(e);
}

}  // namespace devices::v5
