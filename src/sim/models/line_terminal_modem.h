// The simulated line terminal modem's configuration and tools on 0x2C02: the 67-byte configuration record
// and the 256-byte timeslot map (read 00 20..24, write 00 40..44, apply 00 50), the statistics (01 18, reset
// 01 19), two log files read over 01 60, and a ring of 600 E1 pointer records (01 70 information, selector 1
// takes a new snapshot; 01 71 reads).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace net::sim {

class Simulator;
struct SimDevice;

struct SimModemTools {
  bool ready = false;
  std::array<std::uint8_t, 67> record{};
  std::array<std::uint8_t, 256> map{};
  int applied = 0;                 // apply commands taken
  std::uint16_t restarts = 3, softRestarts = 1;
  std::uint32_t statsSince = 0;    // the clock at the last statistics reset
  std::vector<std::uint8_t> shdslLog, systemLog;
  const std::vector<std::uint8_t>* openFile = nullptr;
  std::array<std::uint8_t, 600 * 8> ring{};
  std::uint32_t snapStart = 0, snapFirst = 0, snapCount = 0, snapshots = 0;
};

// The reply of the unit in slot `headSlot` (1 the head modem, 2 and 3 its regenerators, 4 the far end) of the
// line whose head is `head` to the rack envelope request `q` [00 80 slot command ...], as the head answers it;
// the reply's slot byte is the head's numbering. False when the unit gives no reply. The far end of the line
// shows the same units through its own block this way.
bool SimLineUnitReply(Simulator& s, SimDevice& head, int headSlot, const std::uint8_t* q, std::size_t len,
                      std::vector<std::uint8_t>& out);

// The configuration flags byte (offset 20) of E1 stream `stream` (0..3) in the modem's E1 state records, from
// the configuration the modem holds (the record that 00 20 reads): bit 0 the error count counts code
// violations (no CRC-4 on reception), bit 1 CRC-4 on reception, bit 2 CRC-4 on transmission, bit 3 HDB3.
std::uint8_t modemE1Flags(Simulator& s, SimModemTools& t, int stream);

// The head modem's interface mask (state byte 20) from the configuration it holds: bit 0 LT (line A or B the
// station end), bits 1 and 2 pairs A and B unless blocked, bit 3 Ethernet carried by either line, bits 4 to 7
// the E1 streams 1 to 4 either line carries.
std::uint8_t modemInterfaceMask(Simulator& s, SimModemTools& t);

// Handles one modem request [b0, code, ...]; false when it is not one of these.
bool modemToolRequest(Simulator& s, SimDevice& d, SimModemTools& t, const std::uint8_t* q, std::size_t len);

}  // namespace net::sim
