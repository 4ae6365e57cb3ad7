// The simulated voice block's main board ЖХ-44 as a plain object: it keeps the configuration parts as written
// (mappers, CONF, KISW, IDKO, DS pool, phones, ЯЮ-08 and МЦ-06 records), answers reads from them, checks the
// apply checksums against what it holds, sends E1 error counters while their reception runs and keeps growing
// statistics. The device model (voice_block.cpp) and the tests drive it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace net::sim {

struct SimVoiceReply {
  std::uint16_t port = 0;
  std::vector<std::uint8_t> payload;
};

class SimVoiceBoard {
 public:
  // The sample: ЯЮ-05, ЧТ-38, ЯЮ-08 and МЦ-06 in slots 1 to 4, a few timeslots joined.
  explicit SimVoiceBoard(std::uint16_t firmware = 1039);

  // One request; the replies it gets (none for an unknown port, 5170 and 5175).
  std::vector<SimVoiceReply> request(std::uint16_t port, std::span<const std::uint8_t> payload);
  // Once a second: counters grow; while the error reception runs, the counters reply on 0x140A.
  std::vector<SimVoiceReply> second();

  std::uint16_t firmware;
  std::uint8_t eepState = 2;
  bool refuseApply = false;
  bool receivingErrors = false;
  std::array<std::array<std::uint8_t, 64>, 4> mappers{};
  std::array<std::uint8_t, 15> conf{};
  std::array<std::uint8_t, 32> kisw{};
  std::array<std::uint8_t, 18> types{}, ids{}, states{};
  std::array<std::uint8_t, 16> pool{};
  std::vector<std::uint8_t> phones{0, 1};  // the phones payload as written
  std::array<std::array<std::uint8_t, 16>, 16> levels{};  // per slot: 8 input, 8 output codes
  std::array<std::array<std::uint8_t, 17>, 16> jyWritten{};  // since the last IDKO: flag, input, output
  std::array<std::array<std::uint8_t, 13>, 16> mz06{};
  // The diagnostic trace records (code, value 1, value 2); cleared by 0x1429.
  std::vector<std::array<std::uint8_t, 3>> trace{{1, 0, 0}, {4, 2, 17}, {10, 5, 0x41}, {15, 5, 0x42},
                                                 {22, 3, 0}, {23, 3, 1}, {2, 0, 0}};
  int applies = 0, appliesAccepted = 0;
  std::uint32_t seconds = 0, errorSeconds = 0;

 private:
  std::vector<std::uint8_t> errorCounters() const;
  bool applyMatches(std::span<const std::uint8_t> payload) const;
};

}  // namespace net::sim
