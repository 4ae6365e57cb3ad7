// The interface board window.
#include "devices/interface_board/Tfrm_YH_25.h"

#include <QCloseEvent>
#include <QDateEdit>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QSpinBox>
#include <QTimer>
#include <QVBoxLayout>

#include <cstring>

#include "app/main/Settings.h"
#include "app/main/Tfrm_SetDateTime.h"
#include "app/users/access_level.h"
#include "devices/common/device_send.h"
#include "devices/interface_board/yh_dialogs.h"
#include "netui/TwndWiznetProp.h"

namespace devices::yh {

// Runs the interface board window: one request a second goes out, and the replies are shared out
// by port. Timer1Timer lets yhPollStep choose between the board's state and the statistics dialogs
// that are open; HandlePacket keeps the state in m_state for RefreshView and hands each statistics
// block to its dialog. FormShow must run for each board opened, as it clears what was held for the
// former one, sets the menu to the model and starts the timer that closeEvent stops. The dialogs
// are indexed by YhStat, the order the poll expects too.
bool yhIsYh25(std::uint16_t hardware) { return (hardware & 0xFF) <= 96; }

// The major number alone decides above 1: 0x0A01 is 1.10 and passes, 0x0901 is 1.9 and fails,
// 0x0002 is 2.0 and passes.
bool yhEthernetSoftware(std::uint16_t software) {
  const unsigned major = software & 0xFF, minor = software >> 8;
  return major > 1 || (major == 1 && minor >= 10);
}

Tfrm_YH_25::Tfrm_YH_25(QWidget* parent) : TNetDevice(parent) {
  setObjectName("Tfrm_YH_25");
  auto* root = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  root->setMenuBar(menu);
  QMenu* options = menu->addMenu("Опции");
  options->setObjectName("N1");
  mnSetTime = options->addAction("Установка времени/даты", this, &Tfrm_YH_25::N3Click);
  mnSetTime->setObjectName("N3");
  mniEthernet = options->addAction("Настройки интерфейса Ethernet", this, &Tfrm_YH_25::mniEthernetClick);
  mniEthernet->setObjectName("mniEthernet");
  Flash1 = options->addAction("Контрольная сумма Flash", this, &Tfrm_YH_25::Flash1Click);
  Flash1->setObjectName("Flash1");
  QMenu* stats = menu->addMenu("Статистика");
  stats->setObjectName("N2");
  mnPpp = stats->addAction("PPP на RS-232", this, [this] { statClick(YhStat::Ppp); });
  mnPpp->setObjectName("PPPRS2321");
  stats->addAction("Ethernet", this, [this] { statClick(YhStat::Eth); })->setObjectName("Ethernet1");
  stats->addAction("RS-485", this, [this] { statClick(YhStat::Rs485); })->setObjectName("RS4851");
  stats->addAction("Оперативная память", this, [this] { statClick(YhStat::Ram); })->setObjectName("N4");

  auto* g = new QGridLayout();
  // Returns the value label, so that the caller keeps the pointer; the caption label is left to
  // its parent.
  auto row = [&](int r, const char* caption, const char* name) {
    g->addWidget(new QLabel(caption, this), r, 0);
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    g->addWidget(l, r, 1);
    return l;
  };
  lbTime = row(0, "Время:", "lbTime");
  lbDate = row(1, "Дата:", "lbDate");
  lbTemp = row(2, "Температура:", "lbTemp");
  lbTempUnit = new QLabel("'С", this);
  lbTempUnit->setObjectName("lbTempUnit");
  g->addWidget(lbTempUnit, 2, 2);
  root->addLayout(g);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_YH_25::Timer1Timer);
  // The order must stay that of YhStat (Eth, Rs485, Ppp, Ram): statClick, statDialog, the poll and
  // HandlePacket all index by it. The menu lists the dialogs in another order.
  m_stats = {new Tfrm_YH_25_EthState(*this), new Tfrm_YH25_RS485_State(*this), new Tfrm_YH25_PPP_State(*this),
             new Tfrm_YH25_Kmem_State(*this)};
  m_flash = new Tfrm_FlashSum(this);
}

// Polls go out once; the clock setting and the checksum request are repeated three times with the
// same bytes.
void Tfrm_YH_25::send(std::uint16_t port, std::span<const std::uint8_t> bytes, int times) {
  for (int i = 0; i < times; ++i) devices::sendToDevice(this, DeviceAddress(), port, bytes);
}

void Tfrm_YH_25::hideValues() {
  for (QLabel* l : {lbTime, lbDate, lbTemp}) l->hide();
}

void Tfrm_YH_25::FormShow() {
  hideValues();
  const app::Addr4 a = DeviceAddress();
  const bool yh25 = yhIsYh25(HardwareWord);
  // asprintf reads %s as UTF-8, hence toUtf8; the temporary byte array lives until the call is
  // over.
  setWindowTitle(QString::asprintf(yh25 ? "Плата ЯХ-25 [%s], адрес: [%d.%d.%d.%d]" : "Плата ЯХ-32 [%s], адрес: [%d.%d.%d.%d]",
                                   DeviceName.toUtf8().constData(), a[0], a[1], a[2], a[3]));
  Flash1->setVisible(yh25);
  mnPpp->setVisible(yh25);
  // One check at each opening: an operator gets the refusal once, and the item stays away.
  const bool ethernet = yh25 && yhEthernetSoftware(SoftwareWord) && app::CheckAccessLevel(app::kAccessAdmin);
  // The conditions were tested from left to right, so the access check runs only for a board whose
  // model and software have these settings.
  mniEthernet->setVisible(ethernet);
  mniEthernet->setEnabled(ethernet);
  // Step 0 makes the state the first thing asked, before the block of a dialog.
  m_step = 0;
  m_noReply = 0;
  // Without a state RefreshView does nothing, so the labels hidden above stay hidden until this
  // board answers.
  m_state.reset();
  for (YhStatDialog* d : m_stats) d->setWindowTitle(windowTitle());
  // The checksum shown was the former board's: it goes with it (asked again, it comes for this one).
  m_flash->hide();
  Timer1->start();
  // The first tick is run directly, without waiting a second for the timer.
  Timer1Timer();
}

void Tfrm_YH_25::closeEvent(QCloseEvent* e) {
  Timer1->stop();
  m_flash->hide();
  for (YhStatDialog* d : m_stats) d->hide();
  TNetDevice::closeEvent(e);
}

void Tfrm_YH_25::Timer1Timer() {
  if (!isVisible()) return;
  ++m_noReply;
  // The count is raised first: with time2 at 3, the fourth tick in a row without a packet from the
  // board hides the values here and in the dialogs.
  if (m_noReply > app::settings().time2) {
    hideValues();
    for (YhStatDialog* d : m_stats) d->hideValues();
  }
  // Visibility is what counts as open, so a closed dialog costs no requests. With all four open
  // the state is asked on every fifth tick, with none open on every tick.
  const std::array<bool, 4> open{m_stats[0]->isVisible(), m_stats[1]->isVisible(), m_stats[2]->isVisible(),
                                 m_stats[3]->isVisible()};
  const YhPollStep s = yhPollStep(m_step, open);
  m_step = s.next;
  static const std::uint8_t one[] = {'1'};
  send(s.port, one);
}

void Tfrm_YH_25::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const app::Addr4 a = DeviceAddress();
  // Must precede the reset of the counter, or packets from other devices would hide the board's
  // silence.
  if (!source || std::memcmp(source, a.data(), 4) != 0) return;
  m_noReply = 0;
  const std::span<const std::uint8_t> d(data, LastPacketLength);
  switch (port) {
    case kYhStatePort:
      // A reply too short to decode leaves the last state on show.
      if (auto s = yhParseState(d)) {
        m_state = s;
        RefreshView();
      }
      break;
    case kYhEthPort: m_stats[0]->take(d); break;
    case kYhRs485Port: m_stats[1]->take(d); break;
    case kYhPppPort: m_stats[2]->take(d); break;
    case kYhRamPort: m_stats[3]->take(d); break;
    case kYhChecksumPort:
      if (auto t = yhChecksumText(d)) m_flash->showSum(windowTitle(), QString::fromStdString(*t));
      break;
    default:  // 0x2220 / 0x2221 reach the Ethernet settings window by the packet routing itself
      break;
  }
}

void Tfrm_YH_25::RefreshView() {
  if (!m_state) return;
  lbTime->setText(QString::fromStdString(yhTimeText(*m_state)));
  lbDate->setText(QString::fromStdString(yhDateText(*m_state)));
  lbTime->show();
  lbDate->show();
  // Without a sensor the label is hidden and its text left alone, since yhTemperatureText would
  // return an empty string.
  lbTemp->setVisible(m_state->sensor);
  if (m_state->sensor) lbTemp->setText(QString::fromStdString(yhTemperatureText(*m_state)));
}

void Tfrm_YH_25::N3Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // The dialog is a shared instance, so its title and date are set anew at each opening.
  auto& dlg = app::Tfrm_SetDateTime::instance();
  dlg.setWindowTitle(yhIsYh25(HardwareWord) ? "Установка времени и даты в плате ЯХ-25"
                                            : "Установка времени и даты в плате ЯХ-32");
  dlg.DateTimePicker1->setDate(QDate::currentDate());
  // With a result other than 1 nothing is sent and the board's clock keeps running as it was.
  if (dlg.run() != 1) return;
  const QDate d = dlg.date();
  const QTime t = dlg.time();
  // Date and time are read after the dialog has closed, so the block holds what was entered. All
  // three sends carry this same time.
  const auto block = yhClockBlock(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
  send(kYhClockPort, block, 3);
}

// No conditions are tested here; FormShow has settled them by showing or hiding the menu item.
void Tfrm_YH_25::mniEthernetClick() { netui::OpenWiznetProp(DeviceAddress(), netui::InterfaceBoardWiznetTarget()); }

void Tfrm_YH_25::Flash1Click() {
  // A checksum already on show is only brought to the front, without a new request. Otherwise its
  // window opens when the reply reaches HandlePacket.
  if (m_flash->isVisible()) {
    m_flash->raise();
    m_flash->activateWindow();
    return;
  }
  static const std::uint8_t one[] = {'1'};
  send(kYhChecksumPort, one, 3);
}

void Tfrm_YH_25::statClick(YhStat s) { m_stats[std::size_t(s)]->openFromMenu(); }

}  // namespace devices::yh
