// The request machines of the modem settings window (the 103-byte block read with '@' and written with 'A',
// repeated every tick up to a limit, read back after a write) and of the additional options window (the
// settings block 'b', the re-arm time 0x60 and the LED 'c', each asked at most four times, one second apart,
// with three bad-CRC replies in a row counted as a failure). The windows forward their timer ticks and
// replies and show what the machines answer.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "devices/site_controller/zt_command_frames.h"

namespace devices::zt {

// ---- modem ----------------------------------------------------------------------------------------------------

enum class ZtModemStep : std::uint8_t { Reading = 0, Received = 1, Shown = 2, Writing = 3, Written = 4 };

class ZtModemSession {
 public:
  struct Tick {
    std::optional<Frame> send;
    bool showBlock = false;    // step 1 → 2: the settings controls take the block
    bool failed = false;       // the limit was reached: " Устройство не отвечает ", the window closes
    bool clearStatus = false;  // step 4 → 0: the block is read back
  };
  // limit = TimerState × TIME2 / 500 (at least 1).
  void start(std::uint32_t limit);
  Tick tick();
  // A '@' reply is taken only while reading (a late one during a write is ignored); 'A' ends a write.
  void onReply(std::span<const std::uint8_t> reply);
  void write(const ZtModemBlock& b);
  ZtModemStep step() const { return m_step; }
  const ZtModemBlock& block() const { return m_block; }
  std::uint32_t counter() const { return m_counter; }

 private:
  ZtModemStep m_step = ZtModemStep::Shown;
  std::uint32_t m_counter = 0, m_limit = 60;
  ZtModemBlock m_block;
};

// The write checks of the modem window: nothing when the form is good, else the refusal text and which field
// (0 attempts, 1 idle time, 2 password) takes the focus.
struct ZtModemRefusal {
  std::string text;
  int field = 0;
};
std::optional<ZtModemRefusal> checkModemForm(const std::string& attempts, const std::string& idle,
                                             const std::string& password, const std::string& confirmation);
// The block written from the form: strings with CR LF appended, the password cut to 8 characters.
ZtModemBlock modemBlockFromForm(ZtModemBlock base, std::uint8_t flags, const std::string& init,
                                const std::string& dial, const std::string& password);
// A stored string as the edit shows it: without its last two characters (the CR LF) when not empty.
std::string modemEditText(const std::string& stored);

// ---- additional options -------------------------------------------------------------------------------------

enum class ZtAddOptOp : std::uint8_t { None = 0, Read = 1, WriteTime = 2, WriteLed = 3 };
enum class ZtAddOptResult : std::uint8_t { None, ReadOk, ReadFailed, WriteOk, WriteRefused, WriteFailed };

class ZtAddOptSession {
 public:
  struct Out {
    std::optional<Frame> send;
    bool timerRunning = false;
    ZtAddOptResult result = ZtAddOptResult::None;
    bool badCrcFailure = false;  // the failure came from three bad CRCs (a non-modal box)
  };
  // Starts an operation; the first request goes out with the returned tick.
  Out begin(ZtAddOptOp op, std::uint16_t seconds = 0, bool ledLit = true);
  Out tick(bool visible);
  Out onReply(std::span<const std::uint8_t> reply);
  ZtAddOptOp op() const { return m_op; }
  int tries() const { return m_tries; }
  const ZtAddOptBlock& block() const { return m_block; }

 private:
  Out request();
  ZtAddOptOp m_op = ZtAddOptOp::None;
  int m_tries = 0, m_badCrc = 0;
  std::uint16_t m_seconds = 0;
  bool m_led = true;
  ZtAddOptBlock m_block;
};

}  // namespace devices::zt
