// TZTwndTR "Плата ЦТ-73": the modal progress window that writes the edited configuration into the
// controller and applies it, or reads the controller's 31 records. The machine (zt_transfer) does the work;
// this window shows the progress, asks the apply question, updates the copies, the identifiers and the cache,
// and closes. Its replies come through its own ring ([0,6], [0,8], [1,1], [1,2], [1,3] on 11269).
#pragma once

#include <QEventLoop>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>

#include "app/session/TNetDevice.h"
#include "devices/site_controller/zt_transfer.h"

namespace devices::zt {

class TZTwndTR : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit TZTwndTR(QWidget* parent = nullptr);
  ~TZTwndTR() override;

  int Tag = 0;  // 1 write, 2 read, 0 idle
  std::uint16_t FirmwareWord = 0, ModelWord = 0;
  QLabel* lblCurOp = nullptr;
  QProgressBar* Progress = nullptr;
  QPushButton* BitBtn1 = nullptr;  // "Отмена"
  QTimer* SendTimer = nullptr;

  // What the window changes outside itself; set by the main window.
  struct Peer {
    std::function<std::uint16_t()> mainConfigId;
    std::function<void(std::uint16_t)> setMainConfigId;
    std::function<void()> rebuildPanels;
    std::function<void(const std::string& file)> cacheFileError;
    std::function<void()> listsChanged;  // the settings window rebuilds its lists
  } peer;
  // Sends one request to the device (default: SendToNode on 11269).
  std::function<void(const Frame&)> send;
  // Timing inputs (default: the settings' TIME2 and TimerState).
  std::function<std::uint32_t()> time2, timerStateMs;
  // The DevCfg folder of the profile (default: the active profile's).
  std::function<std::string()> devCfg;

  // Shows the window modally for `mode` and returns when it closes.
  void runModal(int mode);
  // Starts the transfer without a modal loop (runModal uses it; tests drive the timer themselves).
  void begin(int mode);
  const ZtTransferMachine& machine() const { return m_machine; }

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;

 public slots:
  void SendTimerTimer();
  void BitBtn1Click();

 protected:
  void hideEvent(QHideEvent* e) override;

 private:
  void apply(const ZtTransferStep& s);
  void finish();
  void rewriteCache(const ZtConfigImage& img);
  ZtTransferMachine m_machine;
  QEventLoop* m_loop = nullptr;
  bool m_read = false;
};

}  // namespace devices::zt
