// The interface board's statistics dialogs and flash checksum window.
#include "devices/interface_board/yh_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/common/stat_rows.h"
#include "devices/interface_board/Tfrm_YH_25.h"

namespace devices::yh {

namespace {

// Builds the statistics dialogs and fills them from blocks the board sends. The kind given to the
// constructor settles everything afterwards: the heading and port in the table below, the rows
// added, the parser take() uses and the port a reset goes to. Labels are filled by position from
// m_values, so the rows and the text lists in take() must keep the same order. Opening a dialog
// hides its values, and the next block that parses shows them again. The flash checksum window is
// separate and only displays the text handed to it.
struct YhStatLayout {
  const char *heading;
  std::uint16_t port;
};
// Indexed by int(YhStat), so the rows must stand in the order of the enumerator values. A new kind
// needs its row here, its rows in the constructor and its case in take().
const YhStatLayout kYhStatLayouts[] = {{"Статистика работы Ethernet:", kYhEthPort},
                                   {"Статистика работы RS-485", kYhRs485Port},
                                   {"Статистика работы RS-232 (PPP)", kYhPppPort},
                                   {"Статистика использования ОЗУ:", kYhRamPort}};

}  // namespace

YhStatDialog::YhStatDialog(Tfrm_YH_25& window, YhStat kind) : QDialog(&window), m_window(window), m_kind(kind) {
  StatRows rows(this, kYhStatLayouts[int(kind)].heading, m_values);
  if (kind != YhStat::Ram) rows.addCounters();
  if (kind == YhStat::Rs485) rows.addStations();
  if (kind == YhStat::Ppp) rows.add("lb_State", "Статус подключения: ");
  if (kind == YhStat::Ram) {
    rows.addMemory();
    const char* names[2][2] = {{"lb_Used_p", "bar_Used"}, {"lb_UsedMax_p", "bar_UsedMax"}};
    const char* captions[2] = {"Занято: ", "Максимум: "};
    for (int k = 0; k < 2; ++k) {
      rows.grid->addWidget(new QLabel(captions[k], this), rows.row, 0);
      auto* bar = new QProgressBar(this);
      bar->setObjectName(names[k][1]);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      rows.grid->addWidget(bar, rows.row, 1);
      auto* l = new QLabel(this);
      l->setObjectName(names[k][0]);
      rows.grid->addWidget(l, rows.row, 2);
      rows.grid->addWidget(new QLabel("%", this), rows.row++, 3);
      // Only the number goes into m_values. The bar stays out, so hideValues() leaves it on screen
      // at its last position while the number is hidden.
      m_values.push_back(l);
      (k == 0 ? bar_Used : bar_UsedMax) = bar;
    }
  }
  Button1 = new QPushButton("Сброс", this);
  Button1->setObjectName("Button1");
  rows.root->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, &YhStatDialog::Button1Click);
}

// The title is copied at each opening, so it follows the board window's current caption. Values
// are hidden before show() so that figures left from an earlier opening are not taken for fresh
// ones.
void YhStatDialog::openFromMenu() {
  setWindowTitle(m_window.windowTitle());
  hideValues();
  show();
  raise();
  activateWindow();
}

void YhStatDialog::hideValues() {
  for (QLabel* l : m_values) l->hide();
}

void YhStatDialog::take(std::span<const std::uint8_t> b) {
  std::vector<QString> t;
  switch (m_kind) {
    case YhStat::Eth: {
      const auto s = yhParseEth(b);
      // A block the parser rejects leaves labels and bars exactly as they were; the other kinds do
      // the same.
      if (!s) return;
      t = {QString::number(s->sent), QString::number(s->received), QString::number(s->bad)};
      break;
    }
    case YhStat::Rs485: {
      const auto s = yhParseRs485(b);
      if (!s) return;
      t = {QString::number(s->sent), QString::number(s->received), QString::number(s->bad),
           QString::number(int(s->current)), QString::number(int(s->configured)),
           QString::fromStdString(yhStationStatusText(s->status)), QString::fromStdString(yhActiveStationsText(*s))};
      break;
    }
    case YhStat::Ppp: {
      const auto s = yhParsePpp(b);
      if (!s) return;
      t = {QString::number(s->sent), QString::number(s->received), QString::number(s->bad),
           QString::fromStdString(yhPppStateText(s->state))};
      break;
    }
    case YhStat::Ram: {
      const auto s = yhParseRam(b);
      if (!s) return;
      const YhRamView v = yhRamView(*s, true);
      // With keepPeak set, the peak percentage is read back from the bar, which is then left
      // alone: a bar at 40 gives the text "40" and stays at 40. Otherwise text and bar both take
      // peakPercent.
      t = {QString::number(v.total), QString::number(v.free), QString::number(v.used), QString::number(v.peakUsed),
           QString::number(v.usedPercent), QString::number(v.keepPeak ? bar_UsedMax->value() : v.peakPercent)};
      bar_Used->setValue(v.usedPercent);
      if (!v.keepPeak) bar_UsedMax->setValue(v.peakPercent);
      break;
    }
  }
  // Stops at the shorter of the two lists, so a label without a text stays as it was and a surplus
  // text is dropped.
  for (std::size_t i = 0; i < m_values.size() && i < t.size(); ++i) {
    m_values[i]->setText(t[i]);
    m_values[i]->show();
  }
}

void YhStatDialog::Button1Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  static const std::uint8_t one[] = {'1'};
  // The reset port is the statistics port plus one. The payload is the character '1', byte 0x31,
  // not the number 1.
  const std::uint16_t reset = std::uint16_t(kYhStatLayouts[int(m_kind)].port + 1);
  m_window.sendThrice(reset, one);
}

Tfrm_YH_25_EthState::Tfrm_YH_25_EthState(Tfrm_YH_25& w) : YhStatDialog(w, YhStat::Eth) {
  setObjectName("Tfrm_YH_25_EthState");
}
Tfrm_YH25_RS485_State::Tfrm_YH25_RS485_State(Tfrm_YH_25& w) : YhStatDialog(w, YhStat::Rs485) {
  setObjectName("Tfrm_YH25_RS485_State");
}
Tfrm_YH25_PPP_State::Tfrm_YH25_PPP_State(Tfrm_YH_25& w) : YhStatDialog(w, YhStat::Ppp) {
  setObjectName("Tfrm_YH25_PPP_State");
}
Tfrm_YH25_Kmem_State::Tfrm_YH25_Kmem_State(Tfrm_YH_25& w) : YhStatDialog(w, YhStat::Ram) {
  setObjectName("Tfrm_YH25_Kmem_State");
}

Tfrm_FlashSum::Tfrm_FlashSum(QWidget* parent) : QDialog(parent) {
  setObjectName("Tfrm_FlashSum");
  auto* l = new QHBoxLayout(this);
  l->addWidget(new QLabel("Контрольная сумма Flash: ", this));
  lbSum = new QLabel(this);
  lbSum->setObjectName("lbSum");
  l->addWidget(lbSum);
}

// The caller supplies the digits already formatted. One window serves repeated requests, since
// title and sum are both replaced before it is brought to the front.
void Tfrm_FlashSum::showSum(const QString& caption, const QString& hex) {
  setWindowTitle(caption);
  lbSum->setText(hex);
  show();
  raise();
  activateWindow();
}

}  // namespace devices::yh
