// Twnd_ZT86IClbr "Калибровка измерителя тока": calibrates the current meter of an analog-input module
// against a typed reference in three steps (zero, upper bound, lower bound); modules that support it check
// the raw current reading first and ask when it is implausible. 240 s without a reply ends a step.
#pragma once

#include "devices/site_controller/ZtCalibrationBase.h"

namespace devices::zt {

// The step: 0..2, and 3..5 while the check of step 0..2 waits.
class Twnd_ZT86IClbr : public ZtCalibrationBase {
  Q_OBJECT
 public:
  explicit Twnd_ZT86IClbr(QWidget* parent = nullptr);
  void ZtCurrentCalibrOnReply(std::span<const std::uint8_t> r);
  // Whether the module checks the current first (hardware 1.01 with software newer than 2.03, or 1.02 with
  // software newer than 2.04).
  static bool supportsCheck(const ZtModuleEntry& e);
  // The raw reading of the check is plausible for the step (strictly between its bounds).
  static bool plausible(int step, std::uint16_t reading);

 public slots:
  void btnClbrStartClick();
  void btnClbrCancelClick();
  void tmrClbrTimer();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void showStep();
  void sendStep();
  float m_value = 0;
};

}  // namespace devices::zt
