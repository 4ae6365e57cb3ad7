// TZTwndCalibration: two-point calibration of one analog input (lower point, then upper point; for the first
// input of a meter group optionally all of the group at once). The window sends the reference value and waits
// up to 241 one-second ticks for the controller's [1, 5, x, r] answer.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/profile/device_table.h"
#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

class TZTwndCalibration : public QDialog {
  Q_OBJECT
 public:
  enum State : std::uint8_t { Start = 0, Waiting = 1, Finished = 2, StartAll = 170, NoAnswer = 239, Idle = 254, Cancelled = 255 };
  explicit TZTwndCalibration(QWidget* parent = nullptr);

  void prepare(const app::Addr4& address, int input, const QString& parameterName);
  void onReply(std::span<const std::uint8_t> data);

  int Tag = 0;
  QLabel* lblCurOp = nullptr;
  QLineEdit* edtValue = nullptr;
  QPushButton *btnClbrStart = nullptr, *btnClbrCancel = nullptr;
  QCheckBox* AllCalibr = nullptr;
  QTimer* tmrClbr = nullptr;
  std::function<void(const Frame&)> send;
  std::uint8_t step() const { return m_step; }
  std::uint8_t state() const { return m_state; }

 public slots:
  void btnClbrStartClick();
  void btnClbrCancelClick();
  void tmrClbrTimer();

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  app::Addr4 m_address{};
  std::uint8_t m_step = 0, m_state = Idle;
  std::uint32_t m_elapsed = 0;
  float m_value = 0;  // the reference value read when the step was started
};

}  // namespace devices::zt
