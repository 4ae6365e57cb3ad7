// The ФНУ-83М window.
#include "devices/dts/TFNU83M_wndMain.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "devices/common/device_send.h"
#include "devices/dts/fnu83m_config.h"

namespace devices::dts {

namespace {

FnuConfigurationHook& fnuConfigurationSlot() {
  static FnuConfigurationHook h;
  return h;
}

const char* fnuLinkStateText(std::uint8_t s) {
  switch (s) {
    case kMonitoring: return "на связи";
    case kConfigMode: return "режим конфигурации";
    default: return "нет связи";
  }
}

const char* fnuBannerText(int b) {
  switch (b) {
    case kBannerConfig: return "КОНФИГУРАЦИЯ";
    case kBannerPreAlarm: return "ПРЕДАВАРИЯ";
    case kBannerAlarm: return "АВАРИЯ";
    default: return "РАБОТА";
  }
}

QLabel* fnuLabel(QWidget* owner, const char* name) {
  auto* l = new QLabel(owner);
  l->setObjectName(name);
  return l;
}

}  // namespace

void setFnuConfigurationHook(FnuConfigurationHook hook) { fnuConfigurationSlot() = std::move(hook); }

TFNU83M_wndMain::TFNU83M_wndMain(QWidget* parent) : TNetDevice(parent) {
  setObjectName("TFNU83M_wndMain");
  setWindowTitle("ФНУ-83М");
  setDefaultRecord(m_state.station);
  resetCopiesFromStation(m_state);
  auto* lay = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  lay->setMenuBar(menu);
  mniConfig = menu->addAction("Конфигурация");
  mniConfig->setObjectName("mniConfig");
  connect(mniConfig, &QAction::triggered, this, [this] {
    if (fnuConfigurationSlot()) fnuConfigurationSlot()(*this);
  });
  lbBanner = fnuLabel(this, "lbBanner");
  lay->addWidget(lbBanner);
  lbStation = fnuLabel(this, "lbStation");
  lbRemote = fnuLabel(this, "lbRemote");
  lay->addWidget(lbStation);
  lay->addWidget(lbRemote);
  auto* chans = new QGroupBox(" Каналы DSL ", this);
  auto* cg = new QGridLayout(chans);
  for (int i = 0; i < 16; ++i) {
    m_channels[std::size_t(i)] = fnuLabel(chans, ("lbChannel" + std::to_string(i + 1)).c_str());
    cg->addWidget(m_channels[std::size_t(i)], i / 8, i % 8);
  }
  lay->addWidget(chans);
  sgAgreed = new QTableWidget(3, 3, this);
  sgAgreed->setObjectName("sgAgreed");
  sgAgreed->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lay->addWidget(sgAgreed);
  lbCodes = fnuLabel(this, "lbCodes");
  lay->addWidget(lbCodes);
  lbMessage = fnuLabel(this, "lbMessage");
  lay->addWidget(lbMessage);
  lbDescription = new QListWidget(this);
  lbDescription->setObjectName("lbDescription");
  lay->addWidget(lbDescription, 1);
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TFNU83M_wndMain::Timer1Timer);
}

TFNU83M_wndMain::~TFNU83M_wndMain() = default;

void TFNU83M_wndMain::setUnitAddresses(const common::Addr4& station, const common::Addr4& remote) {
  m_station = station;
  m_remote = remote;
}

void TFNU83M_wndMain::FormShow() {
  if (m_station == common::Addr4{}) {
    m_station = m_remote = DeviceAddress();
    m_station[3] = 1;
    m_remote[3] = 2;
  }
  setWindowTitle(QString("ФНУ-83М [%1]").arg(DeviceName));
  mniConfig->setEnabled(bool(fnuConfigurationSlot()));
  m_link.connect();
  Timer1->start();
  RefreshView();
}

void TFNU83M_wndMain::closeEvent(QCloseEvent* e) {
  Timer1->stop();
  m_link.disconnect();
  TNetDevice::closeEvent(e);
}

void TFNU83M_wndMain::Timer1Timer() {
  for (const Outgoing& o : m_link.second())
    devices::sendToDevice(o.unit == Unit::Station ? m_station : m_remote, kDtsServicePort, o.bytes);
  RefreshView();
}

void TFNU83M_wndMain::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  if (port != kDtsServicePort) return;
  common::Addr4 from{};
  std::copy(source, source + 4, from.begin());
  const std::span<const std::uint8_t> r(data, LastPacketLength);
  if (from == m_station) m_link.handle(Unit::Station, r);
  else if (from == m_remote) m_link.handle(Unit::Remote, r);
  else return;
  RefreshView();
}

void TFNU83M_wndMain::RefreshView() {
  lbBanner->setText(fnuBannerText(m_link.banner()));
  lbStation->setText(QString("Станция: %1").arg(fnuLinkStateText(m_link.station().state)));
  lbRemote->setText(QString("Выносной блок: %1").arg(fnuLinkStateText(m_link.remote().state)));
  const ChannelPictures& p = m_link.pictures();
  for (std::size_t i = 0; i < 16; ++i)
    m_channels[i]->setText(p.number[i] ? QString("%1:%2").arg(p.number[i]).arg(p.picture[i])
                                       : QString::number(p.picture[i]));
  const AgreedGrid& g = m_link.grid();
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c)
      sgAgreed->setItem(r, c, new QTableWidgetItem(QString::fromStdString(g.cells[std::size_t(r)][std::size_t(c)])));
  lbCodes->setText(QString::fromStdString(g.stationCode + " / " + g.remoteCode));
  lbDescription->clear();
  for (const std::string& l : m_link.description()) lbDescription->addItem(QString::fromStdString(l));
  for (const std::string& m : m_link.takeMessages()) lbMessage->setText(QString::fromStdString(m));
}

}  // namespace devices::dts
