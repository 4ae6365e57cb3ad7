// The interface board's statistics dialogs and flash checksum window.
#include "devices/interface_board/yh_dialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/interface_board/Tfrm_YH_25.h"

namespace devices::yh {

namespace {

struct YhStatSpec {
  const char *heading;
  std::uint16_t port;
};
const YhStatSpec kYhStatSpecs[] = {{"Статистика работы Ethernet:", kYhEthPort},
                                   {"Статистика работы RS-485", kYhRs485Port},
                                   {"Статистика работы RS-232 (PPP)", kYhPppPort},
                                   {"Статистика использования ОЗУ:", kYhRamPort}};

}  // namespace

YhStatDialog::YhStatDialog(Tfrm_YH_25& window, YhStat kind) : QDialog(&window), m_window(window), m_kind(kind) {
  auto* root = new QVBoxLayout(this);
  auto* heading = new QLabel(kYhStatSpecs[int(kind)].heading, this);
  heading->setObjectName("Label1");
  QFont f = heading->font();
  f.setBold(true);
  heading->setFont(f);
  root->addWidget(heading);
  auto* grid = new QGridLayout();
  int row = 0;
  auto value = [&](const char* name, const char* caption) {
    grid->addWidget(new QLabel(caption, this), row, 0);
    auto* l = new QLabel(this);
    l->setObjectName(name);
    grid->addWidget(l, row++, 1);
    m_values.push_back(l);
  };
  if (kind != YhStat::Ram) {
    value("lb_SendCnt", "Отправлено пакетов: ");
    value("lb_RecvCnt", "Принято пакетов: ");
    value("lb_BadCnt", "Плохие пакеты: ");
  }
  if (kind == YhStat::Rs485) {
    value("lb_ID", "Текущий номер станции: ");
    value("lb_LOG", "Заданный номер станции: ");
    value("lb_State", "Статус станции :");
    value("lb_Stations", "Количество активных станций: ");
  }
  if (kind == YhStat::Ppp) value("lb_State", "Статус подключения: ");
  if (kind == YhStat::Ram) {
    value("lb_KmemTotal", "Общий объем ОЗУ (байт): ");
    value("lb_KmemFree", "Свободно  (байт): ");
    value("lb_KmemUsed", "Занято  (байт): ");
    value("lb_KmemUsedMax", "Максимум занято (байт): ");
    const char* names[2][2] = {{"lb_Used_p", "bar_Used"}, {"lb_UsedMax_p", "bar_UsedMax"}};
    const char* captions[2] = {"Занято: ", "Максимум: "};
    for (int k = 0; k < 2; ++k) {
      grid->addWidget(new QLabel(captions[k], this), row, 0);
      auto* bar = new QProgressBar(this);
      bar->setObjectName(names[k][1]);
      bar->setTextVisible(false);
      bar->setRange(0, 100);
      bar->setValue(0);
      grid->addWidget(bar, row, 1);
      auto* l = new QLabel(this);
      l->setObjectName(names[k][0]);
      grid->addWidget(l, row, 2);
      grid->addWidget(new QLabel("%", this), row++, 3);
      m_values.push_back(l);
      (k == 0 ? bar_Used : bar_UsedMax) = bar;
    }
  }
  root->addLayout(grid);
  Button1 = new QPushButton("Сброс", this);
  Button1->setObjectName("Button1");
  root->addWidget(Button1);
  connect(Button1, &QPushButton::clicked, this, &YhStatDialog::Button1Click);
}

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
      t = {QString::number(v.total), QString::number(v.free), QString::number(v.used), QString::number(v.peakUsed),
           QString::number(v.usedPercent), QString::number(v.keepPeak ? bar_UsedMax->value() : v.peakPercent)};
      bar_Used->setValue(v.usedPercent);
      if (!v.keepPeak) bar_UsedMax->setValue(v.peakPercent);
      break;
    }
  }
  for (std::size_t i = 0; i < m_values.size() && i < t.size(); ++i) {
    m_values[i]->setText(t[i]);
    m_values[i]->show();
  }
}

void YhStatDialog::Button1Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  static const std::uint8_t one[] = {'1'};
  const std::uint16_t reset = std::uint16_t(kYhStatSpecs[int(m_kind)].port + 1);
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

void Tfrm_FlashSum::showSum(const QString& caption, const QString& hex) {
  setWindowTitle(caption);
  lbSum->setText(hex);
  show();
  raise();
  activateWindow();
}

}  // namespace devices::yh
