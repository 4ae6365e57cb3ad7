// Twnd_ZT86UClbr "Калибровка измерителей напряжения": calibrates one voltage meter of an analog-input module,
// or all four at once, at the lower and then the upper bound; a step ends when the module echoes the command.
#pragma once

#include <QRadioButton>
#include <array>

#include "devices/site_controller/ZtCalibrationBase.h"

namespace devices::zt {

class Twnd_ZT86UClbr : public ZtCalibrationBase {
  Q_OBJECT
 public:
  explicit Twnd_ZT86UClbr(QWidget* parent = nullptr);
  std::array<QRadioButton*, 5> rg1{};  // "№1".."№4", "Все сразу"
  void ZtVoltageCalibrOnReply(std::span<const std::uint8_t> r);
  const Frame& lastCommand() const { return m_last; }

 public slots:
  void btnClbrStartClick();
  void btnClbrCancelClick();
  void tmrClbrTimer();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void showStep();
  Frame m_last;
};

}  // namespace devices::zt
