// The firmware upgrade procedures without their windows: the generic one (prepare, parts in four slots, block
// checks, start; 200 ms ticks) and the site controller board's (three parts a block, finish, activate; 500 ms
// ticks). The windows call tick() from their timers and onReply() with the replies, and bind the state to
// their controls; sending, questions and messages go through the hooks.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "net/firmware_image.h"

namespace netui {

// Phases of the generic procedure.
enum : std::uint8_t {
  kFwIdle = 0,
  kFwPrepareSent = 1,
  kFwParts = 2,
  kFwCheckDue = 3,
  kFwCheckSent = 4,
  kFwWritten = 15,
  kFwStartSent = 31,
  kFwFailed = 239,
};

// How many times in a row a device may refuse one block's check before the upgrade fails.
constexpr int kFwMaxBlockRefusals = 10;

// What the procedure tells the operator.
enum class FwNotice {
  NoAnswer,          // "Нет ответа от устройства"
  AlreadyRunning,    // "Процедура обновления ПО уже запущена"
  TooLarge,          // "Слишком большой размер обновления"
  BadChecksum,       // start status 236: "Неверная КС прошивки"
  DeviceTimedOut,    // start status 237: "Истекло время ожидания"
  PreparedForGroup,  // "ПО подготовлено к обновлению. Начать обновление можно в окне блока"
  Started,           // "Начато обновление ПО"
  BlockRefused,      // a block's check refused kFwMaxBlockRefusals times (block number given)
};

// The device the generic procedure writes into and how its requests travel.
struct FwTarget {
  std::array<std::uint8_t, 4> address{};
  std::uint16_t deviceType = 0;
  std::uint16_t hardVersion = 0;
  std::uint16_t softVersion = 0;
  std::uint8_t unit = 0;  // the slot of a rack unit (type 22)
  std::uint16_t port = net::kFwPortGeneric;
};

// One request as it leaves: a rack unit's frame goes to the rack's send, everything else to SendToNode.
struct FwWire {
  bool viaRack = false;
  std::vector<std::uint8_t> bytes;
};
FwWire FwSendForm(const FwTarget& t, bool group, std::span<const std::uint8_t> request);

// Whether "Групповое программирование" may be chosen.
bool FwGroupOptionEnabled(const FwTarget& t, bool autoProg, std::uint8_t phase);

// "m:ss" texts of the time labels: elapsed, left and total ("?" while nothing has moved).
struct FwTimeTexts {
  std::string elapsed, left, total;
};
FwTimeTexts FwTimes(std::int64_t now, std::int64_t start, std::uint32_t position, std::uint32_t maximum);

struct FwPartSlot {
  bool busy = false;
  std::vector<std::uint8_t> request;  // 71 bytes
  std::uint16_t interval = 10;
  std::uint16_t ticks = 0;
  std::uint8_t sends = 0;
};

class FwUpgrade {
 public:
  struct Hooks {
    std::function<void(const FwWire&)> send;
    std::function<bool()> askStart;                     // "Запись ПО завершена. Начать процедуру обновления?"
    std::function<void(FwNotice, std::uint16_t block)> notice;
    std::function<void()> closeWindow;
    std::function<std::int64_t()> now;                  // seconds
  };

  FwTarget target;
  Hooks hooks;

  // Starts writing `image` (phase 0, block 0 loaded, the timer on). `group` is kept for this upgrade.
  void start(net::FwImage image, bool group, bool autoProg);
  // One 200 ms tick.
  void tick();
  // One reply from the device (already unwrapped from a rack frame).
  void onReply(std::span<const std::uint8_t> reply);
  // "Прервать": the timer off, the progress at 0.
  void cancel();
  // Closing: as cancel, and the image freed, phase 0, the indicator reset.
  void reset();

  std::uint8_t phase() const { return m_phase; }
  bool timerOn() const { return m_timerOn; }
  std::uint32_t position() const { return m_position; }
  std::uint32_t maximum() const { return std::uint32_t(m_image.blockCount) * net::kFwBlockSize; }
  std::uint16_t block() const { return m_block; }
  std::uint32_t indicator() const { return m_indicator; }  // moves by one at each step forward
  bool group() const { return m_group; }
  const FwTimeTexts& times() const { return m_times; }
  const std::array<FwPartSlot, 4>& partSlots() const { return m_slots; }
  const net::FwImage& image() const { return m_image; }

 private:
  void prepareBlock(std::uint16_t block);
  void send(std::span<const std::uint8_t> request);
  void fail();
  void stop(FwNotice n);
  std::uint32_t spaceFor(std::uint8_t kind) const;

  net::FwImage m_image;
  std::uint8_t m_phase = kFwIdle;
  bool m_timerOn = false;
  bool m_group = false;
  bool m_autoProg = false;
  std::uint16_t m_block = 0;
  std::uint16_t m_offset = 0;
  std::uint8_t m_mask = 0;
  std::uint16_t m_crc = 0;
  std::array<FwPartSlot, 4> m_slots{};
  std::uint16_t m_ticks = 0, m_resends = 0;
  std::array<std::uint8_t, 18> m_info{};
  std::uint32_t m_tag = 0;
  std::int64_t m_startTime = 0;
  std::uint32_t m_position = 0;
  std::uint32_t m_indicator = 0;
  std::uint32_t m_timeTick = 0;
  FwTimeTexts m_times{"0", "0", "0"};
  int m_refusals = 0;  // refusals of the current block in a row
};

// --- the site controller board ---------------------------------------------------------------------------------

enum : std::uint8_t { kZtFwFinishSent = 31, kZtFwFinished = 32 };
constexpr int kZtFwTickLimit = 100;

enum class ZtFwNotice {
  AlreadyRunning,  // "Процедура обновления ПО уже запущена"
  TooLarge,        // "Слишком большой размер обновления"
  Done,            // "Обновление ПО успешно завершено"
  NoAnswer,        // "Устройство не отвечает"
};

class ZtFwUpgrade {
 public:
  struct Hooks {
    std::function<void(const std::vector<std::uint8_t>&)> send;  // SendToNode on port 11269
    std::function<void(std::uint32_t guard)> activate;            // the activate burst (five sends, 200 ms apart)
    std::function<void(ZtFwNotice)> notice;
    std::function<std::int64_t()> now;
  };

  std::array<std::uint8_t, 4> address{};
  std::uint32_t guard = 0;
  Hooks hooks;

  void start(net::FwImage image);
  void tick();
  // A reply on port 11269 from the controller (the caller checks address and port).
  void onReply(std::span<const std::uint8_t> reply);
  void cancel();  // idle

  std::uint8_t phase() const { return m_phase; }
  bool running() const { return m_running; }
  bool timerOn() const { return m_timerOn; }
  std::uint32_t position() const { return m_position; }
  std::uint32_t maximum() const { return std::uint32_t(m_image.blockCount) * net::kFwBlockSize; }
  std::uint16_t block() const { return m_block; }
  std::uint8_t mask() const { return m_mask; }
  std::uint32_t indicator() const { return m_indicator; }

 private:
  void idle();
  std::uint16_t blockCrc(std::uint16_t block) const;

  net::FwImage m_image;
  std::uint8_t m_phase = 0;
  bool m_running = false;
  bool m_timerOn = false;
  std::uint16_t m_block = 0;
  std::uint8_t m_mask = 0;
  int m_counter = 0;
  std::uint32_t m_tag = 0;
  std::uint32_t m_position = 0;
  std::uint32_t m_indicator = 0;
};

}  // namespace netui
