// Simulated HV-04 serial-to-Ethernet converter (type 28, port 0x2C0E): it keeps its settings block (the 85
// bytes after the two command bytes), answers a read (1, 2) with it and takes a write (1, 1, the block,
// five zeros), confirming it with 1, 1. A write shorter than the block is not taken and not confirmed.
#include <array>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kConverterPort = 0x2C0E;
constexpr std::size_t kConverterBlock = 85;  // offsets 2 to 86 of the packet

struct ConverterState : SimModelState {
  bool started = false;
  std::array<std::uint8_t, kConverterBlock> block{};
};

// The factory settings: 9600 bit/s, 8 data bits, one stop bit, no parity; the server 192.168.77.1:5000; the
// converter 192.168.77.28/24 behind 192.168.77.254 on port 4001, no DHCP; its MAC ends in the node's last byte.
void converterStartUp(const SimDevice& d, ConverterState& m) {
  m.started = true;
  auto* b = m.block.data() - 2;  // so that the packet's offsets read as they stand
  common::storeU32Be(&b[2], 9600);
  b[6] = 8;
  b[7] = 0;
  b[8] = 4;
  const std::uint8_t server[] = {192, 168, 77, 1}, ip[] = {192, 168, 77, 28}, mask[] = {255, 255, 255, 0},
                     gw[] = {192, 168, 77, 254};
  std::memcpy(&b[9], server, 4);
  common::storeU16Be(&b[13], 5000);
  const std::uint8_t mac[] = {0x02, 0x00, 0x00, 0x00, 0x28, d.nodeAddr[3]};
  std::memcpy(&b[15], mac, 6);
  std::memcpy(&b[21], ip, 4);
  std::memcpy(&b[25], mask, 4);
  std::memcpy(&b[29], gw, 4);
  common::storeU16Be(&b[33], 4001);
  b[35] = 0;
  const std::string label = common::utf8ToCp1251("Преобразователь HV-04");
  std::memcpy(&b[36], label.data(), label.size());
}

void converterRequest(Simulator& s, SimDevice& d) {
  auto& m = modelState<ConverterState>(d);
  if (!m.started) converterStartUp(d, m);
  if (reqPort(d) != kConverterPort) return;
  const std::uint8_t* p = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (n < 2 || p[0] != 1) return;
  if (p[1] == 2) {
    std::array<std::uint8_t, 2 + kConverterBlock> r{1, 2};
    std::memcpy(&r[2], m.block.data(), kConverterBlock);
    reply(s, d, r);
  } else if (p[1] == 1 && n >= 2 + kConverterBlock) {
    std::memcpy(m.block.data(), p + 2, kConverterBlock);
    const std::array<std::uint8_t, 2> ack{1, 1};
    reply(s, d, ack);
  }
}

}  // namespace

void RegisterConverterModel(Simulator& s) {
  s.registerModel(polledModel(s, 28, converterRequest, {}, setupState<ConverterState>(s)));
}

}  // namespace net::sim
