// The ЧЮ-51 configuration transfer: the read machine (requests "0" to "9") and the write machine ("@" to "I",
// then the apply command "P"), each driven by a 100 ms tick and the block's replies, sending through an
// injected function. A request is resent after 11 ticks (21 for telephone records, 51 for the apply) up to 60
// times (30, 12); then the transfer ends with result 3. Replies are checked against their layout and the
// echoed fields; anything else is ignored.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <vector>

#include "devices/e1_block/qy51_image.h"

namespace devices::qy51 {

using SendFn = std::function<void(std::span<const std::uint8_t>)>;

// Results: 1 done, 2 cancelled (write) or not applied, 3 no answer; a read cancelled by the operator ends with
// kReadCancelled, which the editor tells apart from silence.
inline constexpr int kResultDone = 1, kResultDeclined = 2, kResultNoAnswer = 3, kResultReadCancelled = 4;

class Qy51Reader {
 public:
  Qy51Reader(Qy51ConfigImage& img, SendFn send) : m_img(img), m_send(std::move(send)) {}
  // FormShow: clears the general block, the working map and options and the transit table, and asks "0" at
  // once.
  void start(std::uint16_t software, bool fast);
  void tick();
  void handleReply(std::span<const std::uint8_t> p);
  void cancel();
  bool running() const { return m_running; }
  int result() const { return m_result; }
  int gauge() const { return m_gauge; }

 private:
  void ask();
  void next();        // after a reply: the next asking step
  void nextNibble(int from);
  void nextMap();
  void afterPhones();
  void afterTs0();
  void afterStreamLabels();
  void finish(int result);
  bool takeMap(std::span<const std::uint8_t> p);
  bool takePhones(std::span<const std::uint8_t> p);

  Qy51ConfigImage& m_img;
  SendFn m_send;
  std::uint16_t m_soft = 0;
  bool m_fast = false, m_running = false, m_waiting = false;
  int m_step = 0, m_result = 0, m_gauge = 0;
  std::uint32_t m_ticks = 0;
  int m_retries = 0;
  int m_part = 0, m_stream = 0, m_first = 0;
  std::uint16_t m_phoneIndex = 0, m_phoneTotal = 0;
  std::uint8_t m_phoneAsk = 2;
  int m_chunk = 0;
  std::uint16_t m_offset = 0;
  std::uint8_t m_length = 100;
};

class Qy51Writer {
 public:
  struct Hooks {
    SendFn send;
    std::function<bool()> askApply;          // the apply dialog: true = "Применить"
    std::function<void()> refused;           // the block answered "Q"
    std::function<std::tm()> now;            // the PC's local time (empty: the system clock)
  };
  Qy51Writer(Hooks hooks) : m_hooks(std::move(hooks)) {}
  void start(const Qy51WriteImage& image, std::uint16_t software);
  void tick();
  void handleReply(std::span<const std::uint8_t> p);
  void cancel();
  bool running() const { return m_running; }
  int result() const { return m_result; }
  int gauge() const { return m_gauge; }
  bool cancelEnabled() const { return m_cancelEnabled; }

 private:
  void sendCurrent();
  void next();
  void nextNibble(int from);
  void nextMap(int fromStream);
  void afterPhones();
  void afterTs0();
  void afterStreamLabels();
  void applyStep();
  void finish(int result);
  std::vector<std::uint8_t> buildMapRequest();

  Hooks m_hooks;
  Qy51WriteImage m_img;
  std::uint16_t m_soft = 0;
  bool m_running = false, m_waiting = false, m_cancelEnabled = true;
  int m_step = 0, m_result = 0, m_gauge = 0;
  std::uint32_t m_ticks = 0;
  int m_retries = 0;
  int m_part = 0, m_stream = 0, m_first = 0, m_cells = 0;
  std::uint16_t m_phoneIndex = 0;
  std::uint8_t m_phoneSend = 0;
  int m_chunk = 0;
  std::uint16_t m_offset = 0;
  std::uint8_t m_length = 100;
  std::vector<std::uint8_t> m_request;
};

// The wire form of the write requests, for the simulator and the tests.
std::vector<std::uint8_t> applyRequest(const std::tm& t);

}  // namespace devices::qy51
