// Twnd_ZT86UClbr "Калибровка измерителей напряжения": calibrates one voltage meter of an analog-input module,
// or all four at once, at the lower and then the upper bound; a step ends when the module echoes the command.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <array>
#include <functional>

#include "devices/site_controller/zt_module_protocol.h"

namespace devices::zt {

class Twnd_ZT86UClbr : public QDialog {
  Q_OBJECT
 public:
  explicit Twnd_ZT86UClbr(QWidget* parent = nullptr);
  QLabel* lblCurOp = nullptr;
  QLineEdit* edtValue = nullptr;
  QPushButton *btnClbrStart = nullptr, *btnClbrCancel = nullptr;
  std::array<QRadioButton*, 5> rg1{};  // "№1".."№4", "Все сразу"
  QTimer* tmrClbr = nullptr;
  int Tag = 0;
  ZtModuleEntry entry;
  std::function<void(const Frame&)> send;
  int step = 0;
  int elapsed = 0;

  void prepareFor(const ZtModuleEntry& e, int tag);
  void ZtVoltageCalibrOnReply(std::span<const std::uint8_t> r);
  const Frame& lastCommand() const { return m_last; }

 public slots:
  void btnClbrStartClick();
  void btnClbrCancelClick();
  void tmrClbrTimer();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void idle();
  void showStep();
  Frame m_last;
};

}  // namespace devices::zt
