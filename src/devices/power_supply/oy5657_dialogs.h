// The ЮД-56/57 window's dialogs: the statistics dialogs (PPP on RS-232, RS-485, RAM), which show the records
// the window's rotation brings and reset them, and the charge-current dialog (1.5 A or 5 A). None receives
// packets: they read and write the window's poll.
#pragma once

#include <array>

#include <QImage>

#include "devices/power_feed/feed_chart.h"
#include "devices/power_feed/power_dialog.h"
#include "devices/power_supply/oy5657_poll.h"
#include "devices/power_supply/supply_dialogs.h"
#include "app/session/device_binding.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace devices::supply {

class Tfrm_OY_56_57_main;

class Oy5657StatDialog : public feed::PowerDialog {
  Q_OBJECT
 public:
  Oy5657StatDialog(Tfrm_OY_56_57_main& window, Oy5657Stat kind);
  void FormShow() override;
  void Timer1Timer();
  void Button1Click();
  Oy5657Stat kind() const { return m_kind; }

 private:
  void fill();
  Tfrm_OY_56_57_main& m_window;
  Oy5657Stat m_kind;
  std::vector<QLabel*> m_values;  // every value label, hidden without data
  QProgressBar *bar_Used = nullptr, *bar_UsedMax = nullptr;
  QPushButton* Button1 = nullptr;
  QTimer* Timer1 = nullptr;
};

class Tfrm_OY_56_57_ppp_stat : public Oy5657StatDialog {
  Q_OBJECT
 public:
  explicit Tfrm_OY_56_57_ppp_stat(Tfrm_OY_56_57_main& w) : Oy5657StatDialog(w, Oy5657Stat::Ppp) {}
};
class Tfrm_OY_56_57_rs485_stat : public Oy5657StatDialog {
  Q_OBJECT
 public:
  explicit Tfrm_OY_56_57_rs485_stat(Tfrm_OY_56_57_main& w) : Oy5657StatDialog(w, Oy5657Stat::Rs485) {}
};
class Tfrm_OY_56_57_kmem_stat : public Oy5657StatDialog {
  Q_OBJECT
 public:
  explicit Tfrm_OY_56_57_kmem_stat(Tfrm_OY_56_57_main& w) : Oy5657StatDialog(w, Oy5657Stat::Ram) {}
};

// The calibration dialog: the ЮД-55's, over the window's table (changed in place) and its record's raw counts;
// values shown once the table has been read, the pending word cleared at close too.
class Tfrm_OY_56_57_tune : public SupplyTuneDialog {
  Q_OBJECT
 public:
  explicit Tfrm_OY_56_57_tune(Tfrm_OY_56_57_main& window);
  void FormShow() override;
  Oy5657Tune& tune() { return m_tune; }

 protected:
  void FormClose() override { m_poll.pending = 0; }
  std::optional<Shown> shown() const override;
  std::uint16_t& pending() override { return m_poll.pending; }
  void clearTune() override { m_tune.show(m_poll.pending); }
  SupplyCorrection correct(Oy55Row row, const std::string& reading) override;
  Oy55Tune::TickResult tickTune() override { return m_tune.tick(m_poll.pending); }
  void sendThrice(const SupplyBytes& b) override { m_poll.send(b, 3); }

 private:
  Oy5657Poll& m_poll;
  Oy5657Tune m_tune;
  Tfrm_OY_56_57_main& m_window;
  app::DeviceBinding m_bound;  // the unit the steps so far (the correction mask) belong to
};

// The regulator dialog: a live chart of the battery voltage, the charge and total currents and the table
// offset (a fast status asked each 200 ms tick), and the six PI regulator values, each written with Enter.
class Tfrm_OY_56_57_graph : public feed::PowerDialog {
  Q_OBJECT
 public:
  explicit Tfrm_OY_56_57_graph(Tfrm_OY_56_57_main& window);
  void FormShow() override;
  void Timer1Timer();
  // Enter in the regulator edit `slot` (0 ed_Kp_U_acc .. 5 ed_Ti_I_sum).
  void editEnter(int slot);
  const QImage& image() const { return m_image; }
  feed::Oy5657Chart& chart() { return m_chart; }
  std::array<QLineEdit*, 6> edits{};

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  Oy5657Poll& m_poll;
  feed::Oy5657Chart m_chart;
  QImage m_image;
  QLabel* imgGraph = nullptr;
  QTimer* Timer1 = nullptr;
};

// "Установка тока заряда аккумулятора": opened modally over the window once its calibration table is held.
class Tfrm_OY_56_57_current_set : public feed::PowerDialog {
  Q_OBJECT
 public:
  explicit Tfrm_OY_56_57_current_set(Tfrm_OY_56_57_main& window);
  void FormShow() override;
  void Button1Click();

  QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr;

 private:
  Oy5657Poll& m_poll;
};

}  // namespace devices::supply
