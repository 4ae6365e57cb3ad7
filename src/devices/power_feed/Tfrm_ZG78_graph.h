// Tfrm_ZG78_graph: the ЗГ-78 / ЗГ-80 regulator dialog: the live chart of the feed voltage, load current and
// PWM at the chosen interval, the present values, and the Kp / Ti of the three PI regulators read from and
// written to the board. It reads the ЗГ-78 window's poll and sends through it.
#pragma once

#include "devices/power_feed/power_dialog.h"
#include <QImage>

#include <array>

#include "devices/power_feed/feed_chart.h"
#include "devices/power_feed/feed_poll.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;

namespace devices::feed {

class Tfrm_ZG78_main;

class Tfrm_ZG78_graph : public PowerDialog {
  Q_OBJECT
 public:
  explicit Tfrm_ZG78_graph(Tfrm_ZG78_main& main);
  void FormShow() override;
  void Timer1Timer();
  void Timer2Timer();
  void CheckBox1Click();
  void ComboBox1Change();
  // Enter in a bound edit (series, upper) and in a regulator edit (0..5, the record's f32 order).
  void boundEnter(Zg78Chart::Series s, bool upper);
  void regulatorEnter(int index);
  const QImage& image() const { return m_image; }
  Zg78Chart& chart() { return m_chart; }

 private:
  Zg78Poll& m_poll;
  Zg78Chart m_chart;
  QImage m_image;
  QLabel* imgGraph = nullptr;
  std::array<QLineEdit*, 3> m_hi{}, m_lo{};  // edU_sum_hi, edI_nag_hi, edPWMA_hi / ..._lo
  std::array<QLineEdit*, 6> m_regulator{};   // ed_Kp_I_nag ... ed_Ki_U_sum_minus
  QLabel *U_sum = nullptr, *I_nag = nullptr, *PWMA = nullptr, *U_sum_max = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QTimer *Timer1 = nullptr, *Timer2 = nullptr;
};

}  // namespace devices::feed
