// The power supplies' dialogs: the ЮД-55 calibration dialog (Tfrm_OY55_TUNE) and chart (Tfrm_OY55_graph),
// and the УШ-36 calibration dialog (Tfrm_UW36_TUNE). None receives packets: they read the window's poll,
// whose acknowledgements move their pending word, and send through it.
#pragma once

#include <QImage>

#include <array>
#include <optional>

#include "devices/power_feed/feed_chart.h"
#include "devices/power_feed/power_dialog.h"
#include "devices/power_supply/supply_poll.h"
#include "devices/power_supply/supply_tune.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace devices::supply {

class Tfrm_OY55;
class Tfrm_UW36;

// The calibration dialog of the ЮД-55 and the ЮД-56/57: four channel groups (battery and mains voltage, load
// and charge current in two steps), the log and the once-a-second tick that turns acknowledgements into log
// lines and group states. Each supply supplies its values, its engine and its way to the unit.
class SupplyTuneDialog : public feed::PowerDialog {
  Q_OBJECT
 public:
  explicit SupplyTuneDialog(QWidget* window);
  void FormShow() override;
  void Timer1Timer();
  void correctClick(Oy55Row row);

 protected:
  // The four values ("%8.1f" voltages, "%8.3f" currents) and the calibration flags, nothing while hidden.
  struct Shown {
    std::array<QString, 4> values;  // vU_acc, vU_pwr, vI_nag, vI_nag_acc
    std::uint8_t flags = 0;
  };
  virtual std::optional<Shown> shown() const = 0;
  virtual std::uint16_t& pending() = 0;
  virtual void clearTune() = 0;
  virtual SupplyCorrection correct(Oy55Row row, const std::string& reading) = 0;
  virtual Oy55Tune::TickResult tickTune() = 0;
  virtual void sendThrice(const SupplyBytes& b) = 0;

 private:
  std::array<QLabel*, 4> m_values{};       // vU_acc, vU_pwr, vI_nag, vI_nag_acc
  std::array<QLineEdit*, 4> m_edits{};     // ed_U_acc, ed_U_pwr, ed_I_nag, ed_I_nag_acc
  std::array<QFrame*, 4> m_indicators{};   // ind_U_acc ... ind_I_nag_acc
  std::array<QPushButton*, 6> m_buttons{};  // by Oy55Row
  QLabel *lbl_I_nag = nullptr, *lbl_I_nag_acc = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QTimer* Timer1 = nullptr;
};

class Tfrm_OY55_TUNE : public SupplyTuneDialog {
  Q_OBJECT
 public:
  explicit Tfrm_OY55_TUNE(Tfrm_OY55& window);
  Oy55Tune& tune() { return m_tune; }

 protected:
  std::optional<Shown> shown() const override;
  std::uint16_t& pending() override { return m_poll.pending; }
  void clearTune() override { m_tune.show(m_poll.pending); }
  SupplyCorrection correct(Oy55Row row, const std::string& reading) override;
  Oy55Tune::TickResult tickTune() override { return m_tune.tick(m_poll.pending); }
  void sendThrice(const SupplyBytes& b) override { m_poll.send(b, 3); }

 private:
  Oy55Poll& m_poll;
  Oy55Tune m_tune;
};

class Tfrm_OY55_graph : public feed::PowerDialog {
  Q_OBJECT
 public:
  explicit Tfrm_OY55_graph(Tfrm_OY55& window);
  void FormShow() override;
  void Timer1Timer();
  void Button1Click();
  const QImage& image() const { return m_image; }
  feed::Oy55Chart& chart() { return m_chart; }

 private:
  Oy55Poll& m_poll;
  feed::Oy55Chart m_chart;
  QImage m_image;
  QLabel *imgGraph = nullptr, *Label1 = nullptr, *Label2 = nullptr;
  QPushButton* Button1 = nullptr;
  QTimer* Timer1 = nullptr;
};

class Tfrm_UW36_TUNE : public feed::PowerDialog {
  Q_OBJECT
 public:
  explicit Tfrm_UW36_TUNE(Tfrm_UW36& window);
  void FormShow() override;
  void Timer1Timer();
  void Button1Click();
  void Button2Click();
  void Button3Click();
  Uw36Tune& tune() { return m_tune; }

 private:
  void click(Uw36Button b, QLineEdit* edit);
  Uw36Poll& m_poll;
  Uw36Tune m_tune;
  QLabel *U_bat = nullptr, *I_bat = nullptr, *Label5 = nullptr;
  QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
  QPushButton *Button1 = nullptr, *Button2 = nullptr, *Button3 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace devices::supply
