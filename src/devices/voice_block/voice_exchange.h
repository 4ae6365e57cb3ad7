// The voice block's configuration read and write: each part has a bit in a flag set, a pass sends the requests
// or commands of the parts still pending (at most three), each accepted reply clears its bit and a pass whose
// replies all came runs the next one at once. The three-second retry timer repeats a pass, the one-second
// time-out timer ends an exchange that makes no progress. Sending, timers and what a window shows are given
// from outside, so the engine runs without a screen.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "devices/voice_block/voice_image.h"

namespace devices::voice {

// Read part bits.
enum : std::uint16_t {
  kRdIdent = 0x0001, kRdMapper0 = 0x0002, kRdConf = 0x0020, kRdSubIds = 0x0040, kRdKisw = 0x0080,
  kRdSubState = 0x0100, kRdPool = 0x0200, kRdPhones = 0x0400, kRdJy08 = 0x0800, kRdMz06 = 0x1000,
};
// Write part bits.
enum : std::uint16_t {
  kWrMapper0 = 0x0001, kWrKisw = 0x0010, kWrIdko = 0x0020, kWrConf = 0x0040, kWrPool = 0x0100, kWrPhones = 0x0200,
  kWrDsInit = 0x0400, kWrJy08 = 0x0800, kWrMz06 = 0x1000, kWrApply = 0x8000,
};

inline constexpr std::uint8_t kAsk = 0x61;    // 'a'
inline constexpr std::uint8_t kAskC = 0x63;   // 'c'

inline constexpr const char* kReadDoneText = "Конфигурация прочитана из платы";
inline constexpr const char* kWriteDoneText = "Конфигурация записана в плату";
inline constexpr const char* kWriteFailedText = "Ошибка записи конфигурации";
inline constexpr const char* kWriteFailedBox = "Ошибка записи конфигурации!";
inline constexpr const char* kReadFailedBox = "Ошибка чтения конфигурации!";
inline constexpr const char* kReadTimeoutText = "Невозожно прочитать конфигурацию из платы";
inline constexpr const char* kWriteTimeoutText = "Невозможно записать конфигурацию в плату";
inline constexpr const char* kWriteCancelledText = "Запись конфигурации прервана";
inline constexpr const char* kReadCancelledText = "Чтение конфигурации прервано";
inline constexpr const char* kReadingText = "Идет чтение конфигурации устройства ...";

struct VoiceExchangeHooks {
  std::function<void(std::uint16_t port, const std::vector<std::uint8_t>& payload)> send;
  std::function<void(const std::string& line)> log;  // the block's log (VoiceLog)
  std::function<void()> changed;                     // status, progress, menus or the image changed
  std::function<void(const std::string& text, const std::string& caption)> errorBox;
  std::function<void()> readDone;                    // the image was decoded
  std::function<void()> writeDone;                   // written or refused (see writeResult)
};

class VoiceExchange {
 public:
  VoiceExchange(VoiceImage& image, VoiceExchangeHooks hooks);

  // Set by the opener.
  std::uint16_t firmware = 1039;
  bool dsEnabled = false;
  // The sets' wire form: a given editor, or (null) the one installed when the sets are read or written, so
  // that an editor installed after this object was made is the one used.
  const PhoneSetEditor* phoneWire = nullptr;
  const PhoneSetEditor& phoneWireInUse() const { return phoneWire ? *phoneWire : phoneSetEditor(); }

  void QueryConnection();
  void StartConfigRead();
  void StartConfigWrite();
  // One pass (Timer1Timer).
  void Timer1Timer();
  // tmr1Timer: the read, then the write time-out.
  void Tmr1Timer();
  // Timer2Timer: the silence watch of the error reception.
  void Timer2Timer();
  // A reply of the block on its port; `len` is the received length. True when it belonged to the engine.
  bool HandleReply(std::uint16_t port, const std::uint8_t* data, std::size_t len);

  // E1 error reception.
  void OpenErrorReception();
  void StopErrorReception();
  void RequestErrorReset();
  // The counters arrived (ShowE1Errors): the start is answered; byte 63 = 1 starts again.
  void OnErrorCounters(bool restart);

  // The window leaves the block for another one: the read, the write and the error reset end where they
  // stand (nothing of them is sent again), a running error reception gets one stop command. What ran is
  // returned; a cancelled write leaves writeResult -1 and kWriteCancelledText.
  struct Ended {
    bool read = false, write = false;
  };
  Ended EndForOtherDevice();

  bool busy() const { return rdFlags || wrFlags; }
  // Both menu items: the board has an EEPROM and no exchange runs.
  bool menusEnabled() const { return eepState != 0 && !busy(); }

  // Visible state.
  bool isConnection = false;
  std::uint8_t eepState = 2;
  bool eepKnown = false;
  std::uint16_t rdFlags = 0, rdWack = 0, wrFlags = 0, wrWack = 0;
  std::uint32_t waitAckCnt = 0;
  std::uint16_t readTicks = 0, writeTicks = 0, silenceLimit = 5;
  std::int32_t writeResult = 0;
  bool timer1On = false, tmr1On = false, timer2On = false;
  bool progressShown = false;
  int progressPos = 0, progressMax = 0;
  std::string statusText;
  std::string errorStatusText;  // the error window's status bar
  bool errorResetPending = false, errorStopPending = false, errorStartPending = false, errorWindowActive = false;
  std::uint16_t errorSilenceTicks = 0;
  std::array<std::uint16_t, 4> boardIdentity{};  // board type, version parts 1..3
  bool identified = false;
  int passes = 0;  // passes that sent anything (the benchmark counts them)

 private:
  void log(const std::string& s) const;
  void notify() const;
  void send(std::uint16_t port, std::vector<std::uint8_t> payload);
  bool queueRead(std::uint16_t bit, std::uint16_t port);
  bool queueWrite(std::uint16_t bit, std::uint16_t port, std::vector<std::uint8_t> payload);
  void acceptRead(std::uint16_t bit);
  void checkReadComplete();
  void acceptWrite(std::uint16_t bit);
  void checkWriteComplete();
  void scheduleWriteParts();
  bool phonesInUse() const;
  void startErrorReception();
  bool writeAckGate(std::uint16_t bit, const std::uint8_t* d, std::size_t len, bool anyStatus);

  VoiceImage& m_img;
  VoiceExchangeHooks m_h;
};

}  // namespace devices::voice
