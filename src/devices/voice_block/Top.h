// The voice block's protocol object: an invisible device window (kept shown with zero size so that its ring
// always fills) that owns the configuration image, runs the read and write exchanges and the E1 error
// reception, decodes every reply of the block and tells the block's windows what changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <QTimer>

#include "app/session/TNetDevice.h"
#include "devices/voice_block/voice_exchange.h"
#include "devices/voice_block/voice_stats.h"

namespace devices::voice {

class Top : public app::TNetDevice {
  Q_OBJECT
 public:
  explicit Top(QWidget* parent = nullptr);
  ~Top() override;

  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;
  // Opened for another block (or this one opened afresh): the exchanges with this one end first (a cancelled
  // write is said in a box).
  bool leaveDevice(const common::DeviceRecord& next) override;
  // The profile's session closes: the exchanges with the block end as above, and its dialogs close.
  void leaveForProfile();
  // Declares the configuration write on the block's binding (after each setDeviceAddress): a binding that
  // ends under it says its cut.
  void declareWrite();

  // Requests of the windows.
  void QueryConnection() { exchange.QueryConnection(); }
  void RequestChecksum();
  void RequestRadioPath();
  void RequestDtmf(bool clear);
  void RequestStatistics(int page, bool clear);
  void RequestRs485StatReset();
  void RequestPppStatReset();
  void RequestEthStatReset();
  void RequestMz06State(std::uint8_t slot);
  void StopTimeoutTimer();
  void StartConfigRead();
  void StartConfigWrite();
  void OpenErrorReception();
  void StopErrorReception();
  void RequestErrorReset();
  // Opens the block (sub-type = hardware word, version word as the tree holds it).
  void OpenVoiceBlockWindow(std::uint16_t subType, std::uint16_t versionWord);

  // The block's log jx44.log in the profile folder while VoiceLogEnabled is set.
  void VoiceLog(const std::string& line) const;
  static bool VoiceLogEnabled;

  VoiceImage image;
  VoiceExchange exchange;
  std::array<std::uint32_t, 4096> RxBytes{};
  std::uint16_t BoardSubType = 0;
  std::uint16_t FirmwareVersion = 1039;
  bool DsControlsEnabled = false;
  std::array<std::uint8_t, 64> StatsPageCopy{};
  std::array<std::uint16_t, 4> RamStatCopy{};
  std::array<std::uint8_t, 20> Rs485Copy{};
  std::array<std::uint8_t, 14> PppCopy{};
  std::uint32_t StatDialogsOpen = 0;
  std::string caption;  // "Конфигурирование платы ЖХ-44 ..." after an identification
  std::string lastChecksum;

  QTimer* Timer1 = nullptr;    // 3000 ms: passes
  QTimer* Timer2 = nullptr;    // 2500 ms: error reception silence
  QTimer* statTimer = nullptr; // 2000 ms: statistics dialogs
  QTimer* tmr1 = nullptr;      // 1000 ms: time-outs

  // What the windows listen to.
  struct Listeners {
    std::function<void()> changed;           // status, progress, menus, connection label
    std::function<void()> readDone;          // the image was read and decoded
    std::function<void()> writeDone;
    std::function<void(const E1Errors&)> errors;
    std::function<void(const std::string&)> checksum;
    std::function<void(std::uint16_t port, const std::uint8_t* data, std::size_t len)> dialogReply;
    std::function<void(const std::string& text, const std::string& caption)> errorBox;
    std::function<void()> statPoll;          // statTimer: each visible statistics dialog asks
    std::function<void()> left;              // another block (or none) is taken: the block's dialogs close
    std::function<void(std::uint8_t slot, const std::uint8_t* status, std::size_t n)> mz06State;  // 0x143F, 2
  } on;

  // statTimer: the visible interface dialogs ask (the timer stops itself when none is open).
  void statTimerTimer();

 private:
  void syncTimers();
  void endExchanges(const char* why);
  // "Запись конфигурации в блок [..], адрес: [..] прервана: <why>. Конфигурация блока могла быть записана не
  // полностью" (without the closing period).
  std::string writeCutText(const char* why) const;
  void sendAsk(std::uint16_t port, std::uint8_t b = kAsk);
};

// The object made at start-up (null before).
Top* voiceTop();
void setVoiceTop(Top* top);

}  // namespace devices::voice
