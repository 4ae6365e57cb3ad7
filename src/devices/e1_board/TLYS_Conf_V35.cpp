/*
 * Edits the V.35 flags in place: each toggle goes straight into the bound settings, so there is no
 * separate step to accept or collect them. bind must come before loadBoxes, which otherwise does
 * nothing.
 */
#include "devices/e1_board/TLYS_Conf_V35.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QSignalBlocker>

namespace devices::lys {

TLYS_Conf_V35::TLYS_Conf_V35(QWidget* parent) : QWidget(parent, Qt::Dialog) {
  setObjectName("TLYS_Conf_V35");
  setWindowTitle("Настройка V.35");
  auto* g = new QGridLayout(this);
  g->addWidget(new QLabel("DATA1", this), 0, 1);
  m_port2 = new QLabel("DATA2", this);
  m_port2->setObjectName("Label2");
  g->addWidget(m_port2, 0, 2);
  struct Row {
    const char* caption;
    const char *n1, *n2;
    Flag f1, f2;
  } rows[] = {
      {"Инверсия данных", "inv_d1", "inv_d2", fInvD1, fInvD2},
      {"Инверсный RxC", "inv_rxc1", "inv_rxc2", fInvRxc1, fInvRxc2},
      {"Инверсный TxC", "inv_txc1", "inv_txc2", fInvTxc1, fInvTxc2},
      {"Инверсия CTS", "inv_cts1", "inv_cts2", fInvCts1, fInvCts2},
      {"Всегда включен CTS", "on_cts1", "on_cts2", fOnCts1, fOnCts2},
      {"Инверсия DSR", "inv_dsr1", "inv_dsr2", fInvDsr1, fInvDsr2},
      {"Всегда включен DSR", "on_dsr1", "on_dsr2", fOnDsr1, fOnDsr2},
      {"Инверсия DCD", "inv_dcd1", "inv_dcd2", fInvDcd1, fInvDcd2},
      {"Всегда включен DCD", "on_dcd1", "on_dcd2", fOnDcd1, fOnDcd2},
  };
  int r = 1;
  for (const Row& row : rows) {
    g->addWidget(new QLabel(row.caption, this), r, 0);
    for (int p = 0; p < 2; ++p) {
      auto* b = new QCheckBox(this);
      b->setObjectName(p ? row.n2 : row.n1);
      const Flag f = p ? row.f2 : row.f1;
      g->addWidget(b, r, p + 1, Qt::AlignCenter);
      // The flag is captured by value because rows is gone after the constructor. m_controls is
      // read at each toggle, so the settings can be bound later.
      connect(b, &QCheckBox::toggled, this, [this, f](bool on) {
        if (m_controls) m_controls->flag[f] = on;
      });
      m_boxes.push_back({b, f, p == 1});
    }
    ++r;
  }
}

void TLYS_Conf_V35::loadBoxes() {
  if (!m_controls) return;
  for (const Box& b : m_boxes) {
    // Without the blocker, loading would send each changed box back through the toggle handler.
    const QSignalBlocker block(b.box);
    b.box->setChecked(m_controls->flag[b.flag]);
  }
}

// Hides only the widgets of the second port; its flags in the settings keep their values.
void TLYS_Conf_V35::setPort2Shown(bool shown) {
  m_port2->setVisible(shown);
  for (const Box& b : m_boxes)
    if (b.port2) b.box->setVisible(shown);
}

}  // namespace devices::lys
