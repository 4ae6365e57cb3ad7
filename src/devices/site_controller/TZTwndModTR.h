// TZTwndModTR "План модулей ЦТ-73": reads the controller's registered table, its unregistered list and the
// configuration of every registered module whose local file is missing or out of date (ZtPlanTransfer), and
// stores them: the table file, the modules window's lists and one module file per module. Shown without
// waiting when the controller reports another table identifier; its replies (' ', '!', ')') come from the
// main window's dispatcher.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "devices/site_controller/zt_module_protocol.h"

namespace devices::zt {

class TZT73_MainForm;

class TZTwndModTR : public QDialog {
  Q_OBJECT
 public:
  explicit TZTwndModTR(QWidget* parent = nullptr);
  QProgressBar* ProgresBar = nullptr;
  QLabel* Label = nullptr;
  QPushButton* CancelBtn = nullptr;
  QTimer* ModulTimer = nullptr;

  std::function<void(const Frame&)> send;
  std::function<std::string()> devCfg;
  std::function<std::uint32_t()> time2, timerStateMs;
  std::uint16_t deviceNumber = 0;
  std::uint16_t reportedId = 0;
  // The main window's part: the table could not be saved; the transfer ended (frames rebuilt).
  std::function<void(const std::string& file)> fileError;
  std::function<void()> finished;

  // Starts the read (the window is shown by the caller).
  void begin(TZT73_MainForm* main);
  void ZtModTransferOnReply(std::span<const std::uint8_t> r);
  const ZtPlanTransfer& transfer() const { return m_tr; }

 public slots:
  void ModulTimerTimer();

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  void after(std::optional<Frame> next);
  void end();
  ZtPlanTransfer m_tr;
  bool m_running = false;
};

}  // namespace devices::zt
