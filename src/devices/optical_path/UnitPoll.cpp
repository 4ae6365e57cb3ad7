// A unit window's poll.
#include "devices/optical_path/UnitPoll.h"

namespace devices::jupath {

// Runs one unit's state polling: tick hands out the requests one by one, and take decodes a
// matching reply into the stored blocks and sets its flag. restart clears the flags but keeps the
// blocks, so receivedFlags must be checked before a block is used.
void UnitPoll::restart() {
  m_step = 0;
  m_blocks.receivedFlags = 0;
}

std::optional<std::vector<std::uint8_t>> UnitPoll::tick() {
  static constexpr std::uint8_t kSteps[] = {kOpLineState, kOpE1Ports12, kOpE1Ports34, kOpEthernet};
  const int s = m_step;
  if (s >= 4) {
    // The idle fifth tick: at 250 ms a tick, a whole cycle takes 1.25 s.
    m_step = 0;
    return std::nullopt;
  }
  m_step = s + 1;
  return unitStateRequest(kSteps[s]);
}

bool UnitPoll::take(std::span<const std::uint8_t> data, const Addr4& source, const Addr4& unit) {
  if (source != unit) return false;
  const auto code = pathReplyCode(data);
  if (!code) return false;
  // pathReplyCode has already checked the length for this code, so the decoders stay inside the
  // data.
  const std::uint8_t* p = data.data() + 2;
  switch (*code) {
    case kOpLineState:
      m_blocks.line = decodeLineStatus(p);
      m_blocks.receivedFlags |= 0x01;
      return true;
    case kOpE1Ports12:
    case kOpE1Ports34: {
      const std::size_t first = *code == kOpE1Ports12 ? 0 : 2;
      m_blocks.e1[first] = decodeE1Port(p);
      m_blocks.e1[first + 1] = decodeE1Port(p + kE1PortSize);
      m_blocks.receivedFlags |= *code == kOpE1Ports12 ? 0x02 : 0x04;
      return true;
    }
    case kOpEthernet:
      m_blocks.eth = decodeEthStatus(p);
      m_blocks.receivedFlags |= 0x08;
      return true;
    default: return false;
  }
}

}  // namespace devices::jupath
