/*
 * Builds, sends and reads the console's datagram. Sending builds the frame, hands it to the net
 * layer for the fixed port and returns without waiting. Parsing checks the same layout and returns
 * a view whose payload points into the caller's buffer, so that buffer must outlive the view.
 */
#include "dispatch/engine/ds_console_frame.h"

#include "common/ByteReader.h"
#include "net/send_to_node.h"

namespace dispatch::engine {

std::vector<std::uint8_t> buildDsConsoleFrame(const phone_number_t& number, std::uint8_t type,
                                              std::span<const std::uint8_t> payload) {
  // A longer payload is cut to 255 bytes without an error, and the length field states the cut
  // size.
  const std::size_t n = std::min<std::size_t>(payload.size(), 255);
  std::vector<std::uint8_t> out(kDsConsoleHeaderSize + n);
  out[0] = 0x28;
  out[1] = 0xFF;
  out[2] = 0;
  std::copy(number.begin(), number.end(), out.begin() + 3);
  out[9] = type;
  common::storeU16Be(out.data() + 10, std::uint16_t(n));
  std::copy_n(payload.begin(), n, out.begin() + kDsConsoleHeaderSize);
  return out;
}

std::optional<DsConsoleFrameView> parseDsConsoleFrame(std::span<const std::uint8_t> data) {
  if (data.size() < kDsConsoleHeaderSize || data[0] != 0x28 || data[1] != 0xFF || (data[2] & 0x0F) != 0)
    return std::nullopt;
  const std::size_t n = common::loadU16Be(data.data() + 10);
  // Must come before subspan, which may not reach past the data; bytes after the stated length are
  // ignored.
  if (data.size() < kDsConsoleHeaderSize + n) return std::nullopt;
  DsConsoleFrameView v;
  std::copy_n(data.begin() + 3, 6, v.number.begin());
  v.type = data[9];
  v.payload = data.subspan(kDsConsoleHeaderSize, n);
  return v;
}

int SendDsConsoleFrame(const common::Addr4& node, const phone_number_t& number, std::uint8_t type,
                       std::span<const std::uint8_t> payload) {
  const auto frame = buildDsConsoleFrame(number, type, payload);
  net::SendToNode(node, kDsConsolePort, frame.data(), std::uint16_t(frame.size()));
  return 0;
}

}  // namespace dispatch::engine
