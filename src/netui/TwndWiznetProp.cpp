// The device Ethernet properties dialog.
#include "netui/TwndWiznetProp.h"

#include <QEventLoop>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMessageBox>
#include <QPointer>
#include <QVBoxLayout>

#include "app/main/Settings.h"
#include "app/main/startup_windows.h"
#include "app/session/packet_routing.h"
#include "net/send_to_node.h"
#include "app/session/device_binding.h"

namespace netui {

namespace {

// Drives one device's Ethernet settings through a WiznetExchange, which is made anew each time the
// window is shown. The show, the timer, incoming packets and the accept button each feed the
// exchange and get a Step back. apply() turns that Step into packets, status text, field contents
// and button states. The fields stay locked until a Step brings a settings block. Timer1 also
// serves as the sign that an exchange is running, so it has to be started before a Step is
// applied.
QLineEdit* wiznetEdit(QWidget* parent, const char* name, int maxLength) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setMaxLength(maxLength);
  return e;
}

}  // namespace

TwndWiznetProp::TwndWiznetProp(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName(QStringLiteral("TwndWiznetProp"));
  setWindowTitle(QStringLiteral("Настройки интерфейса Ethernet"));
  setWindowFlags(Qt::Dialog);
  setWindowModality(Qt::ApplicationModal);
  edMac = wiznetEdit(this, "edMac", 17);
  edIp = wiznetEdit(this, "edIp", 15);
  edGateway = wiznetEdit(this, "edGateway", 15);
  edMask = wiznetEdit(this, "edMask", 15);
  edArpWait = wiznetEdit(this, "edArpWait", 15);
  edArpRetries = wiznetEdit(this, "edArpRetries", 15);
  BitBtn1 = new QPushButton(QStringLiteral("Принять"), this);
  BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
  BitBtn2 = new QPushButton(QStringLiteral("Отменить"), this);
  BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Timer1Timer runs ten times a second while an exchange is on.
  Timer1->setInterval(100);

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("MAC адрес:"), edMac);
  form->addRow(QStringLiteral("IP адрес:"), edIp);
  form->addRow(QStringLiteral("Шлюз:"), edGateway);
  form->addRow(QStringLiteral("Маска подсети:"), edMask);
  form->addRow(QStringLiteral("Ожидание ARP-ответа, ms :"), edArpWait);
  form->addRow(QStringLiteral("Повторов ARP-запросов :"), edArpRetries);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(form);
  lay->addLayout(buttons);
  lay->addWidget(StatusBar1);

  writeGuard = [] { return app::settings().ethernetWriteGuard; };
  // The address is read at each send, so this one callback serves whichever device runModal set
  // last.
  send = [this](std::uint16_t port, std::span<const std::uint8_t> b) { app::bindings().sendFrom(this, DeviceAddress(), port, b); };
  noAnswerBox = [this](const QString& t) { QMessageBox::critical(this, QStringLiteral("Линкоскоп"), t); };
  errorBox = [](const QString& t) { QMessageBox::critical(nullptr, QString(), t); };
  connect(Timer1, &QTimer::timeout, this, &TwndWiznetProp::Timer1Timer);
  connect(BitBtn1, &QPushButton::clicked, this, &TwndWiznetProp::BitBtn1Click);
  connect(BitBtn2, &QPushButton::clicked, this, &QWidget::close);
  registerForPackets("TwndWiznetProp");
}

TwndWiznetProp::~TwndWiznetProp() {
  // Cleared here as well as in FormClose, because a hide that comes once this destructor has run
  // no longer reaches this class's hideEvent.
  app::packetRouter().EthernetPropsPort = 0;
  unregisterForPackets();
}

// The address and target are stored before show(), since FormShow builds the exchange from the
// target. The local loop then holds the caller until hideEvent quits it, while timer ticks and
// packets are still handled.
void TwndWiznetProp::runModal(const app::Addr4& device, const WiznetTarget& t) {
  setDeviceAddress(device);
  target = t;
  show();
  QEventLoop loop;
  m_loop = &loop;
  // If the window was hidden again during show(), hideEvent found m_loop null and had nothing to
  // quit. Entering the loop then would wait for a hide that has already happened.
  if (isVisible()) loop.exec();
  // The loop lives on this stack frame, so a later hide must not find a pointer to it.
  m_loop = nullptr;
}

void TwndWiznetProp::setEditsEnabled(bool on) {
  for (QLineEdit* e : {edMac, edIp, edGateway, edMask, edArpWait, edArpRetries}) e->setEnabled(on);
}

// Values left from the device shown before are wiped and the fields locked, so nothing can be
// accepted until this device's own block is shown.
void TwndWiznetProp::FormShow() {
  for (QLineEdit* e : {edMac, edIp, edGateway, edMask, edArpWait, edArpRetries}) e->clear();
  setEditsEnabled(false);
  BitBtn1->setEnabled(false);
  // While shown, the device's replies on the read port reach this window.
  app::packetRouter().EthernetPropsPort = target.readPort;
  m_exchange = std::make_unique<WiznetExchange>(target, writeGuard ? writeGuard() : std::nullopt);
  // Started before the first Step is applied, so that a Step asking for timerOff still wins.
  Timer1->start();
  apply(m_exchange->start());
}

void TwndWiznetProp::FormClose() {
  Timer1->stop();
  app::packetRouter().EthernetPropsPort = 0;
}

// The cancel button only closes the window; the cleanup happens here. FormClose runs before the
// loop is quit, so when runModal returns the timer is stopped and the port route is cleared.
void TwndWiznetProp::hideEvent(QHideEvent* e) {
  FormClose();
  app::TNetDevice::hideEvent(e);
  if (m_loop) m_loop->quit();
}

void TwndWiznetProp::Timer1Timer() {
  if (m_exchange && isVisible()) apply(m_exchange->tick());
}

// Replies are taken only from the device being edited and only while Timer1 runs; after a Step has
// stopped it, late packets are dropped until the next write or show. The packet's length is not a
// parameter but comes from LastPacketLength.
void TwndWiznetProp::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  if (!m_exchange || !source || !Timer1->isActive()) return;
  if (app::Addr4{source[0], source[1], source[2], source[3]} != DeviceAddress()) return;
  apply(m_exchange->reply(port, std::span<const std::uint8_t>(data, LastPacketLength)));
}

// Parses all six fields first and then asks the exchange to start a write. Either refusal returns
// with the button still enabled, so the user can correct the text and press again.
void TwndWiznetProp::BitBtn1Click() {
  if (!m_exchange) return;
  WiznetTexts t{edMac->text().toStdString(),     edIp->text().toStdString(),
                edGateway->text().toStdString(), edMask->text().toStdString(),
                edArpWait->text().toStdString(), edArpRetries->text().toStdString()};
  WiznetSettings s;
  if (FieldError e = WiznetParse(t, s); e != FieldError::None) {
    if (errorBox) errorBox(QString::fromUtf8(FieldErrorText(e)));
    return;
  }
  WiznetExchange::Step step;
  if (!m_exchange->write(s, step)) {
    if (errorBox) errorBox(QString::fromUtf8(kWiznetNoGuard));
    return;
  }
  // Stays off until a Step reports writeDone or shows a block, so a second write cannot be started
  // from the button midway.
  BitBtn1->setEnabled(false);
  // Cut midway by the end of the window's binding: said.
  QPointer<TwndWiznetProp> self(this);
  // The callback may be asked after the window is gone, hence the QPointer. It reports a write
  // only while the timer runs and the exchange is in one of its two writing states.
  binding().setExchange(QStringLiteral("Запись параметров Ethernet"), [self] {
    if (!self || !self->m_exchange || !self->Timer1->isActive()) return false;
    const auto st = self->m_exchange->state();
    return st == WiznetExchange::State::WriteToSend || st == WiznetExchange::State::Writing;
  });
  // An earlier Step may have stopped the timer, and HandlePacket ignores replies while it is
  // stopped.
  Timer1->start();
  apply(step);
}

// The box comes last because it blocks in its own event loop; by then the packets are out, the
// timer has been stopped if asked and the widgets are up to date.
void TwndWiznetProp::apply(const WiznetExchange::Step& s) {
  for (const auto& d : s.send)
    if (send) send(d.port, d.bytes);
  if (s.status) StatusBar1->showMessage(QString::fromUtf8(s.status->c_str()));
  if (s.timerOff) Timer1->stop();
  if (s.showBlock) {
    const WiznetTexts t = WiznetShow(DecodeWiznetBlock(m_exchange->block()));
    edMac->setText(QString::fromStdString(t.mac));
    edIp->setText(QString::fromStdString(t.ip));
    edGateway->setText(QString::fromStdString(t.gateway));
    edMask->setText(QString::fromStdString(t.mask));
    edArpWait->setText(QString::fromStdString(t.arpWaitMs));
    edArpRetries->setText(QString::fromStdString(t.arpRetries));
    setEditsEnabled(true);
    BitBtn1->setEnabled(true);
  }
  if (s.writeDone) BitBtn1->setEnabled(true);
  if (s.noAnswerBox && noAnswerBox) noAnswerBox(QStringLiteral("Устройство не отвечает"));
}

void OpenWiznetProp(const app::Addr4& device, const WiznetTarget& target) {
  // Nothing opens when the start-up windows hold none of this name and type.
  if (auto* w = dynamic_cast<TwndWiznetProp*>(app::startupWindows().window("TwndWiznetProp")))
    w->runModal(device, target);
}

}  // namespace netui
