// The COM link's outside input: serial bytes of a call cut into frames and decoded (link-channel packets,
// datagrams), the modem machine in a call taking what the line brings, and comm_hosts.sav / comm_con.sav
// through their loaders; what loads is written back and must read back the same.
// Input: a selector byte (0 serial bytes, 1 comm_hosts.sav, 2 comm_con.sav, 3 a call), then the bytes; for a
// call a flag (access granted first) and the line's bytes as parts led by a 16-bit length, one part a tick.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/comm_codec.h"
#include "net/comm_link.h"
#include "support/comm_fuzz_env.h"
#include "support/fake_modem_port.h"
#include "support/fuzz_support.h"

namespace {

void call(fuzz::Input& in) {
  const bool grant = in.flag();
  // A modem that answers the machine's commands and then carries whatever the input brings.
  test::FakeModemPort port;
  port.answers["ATE0\r\n"] = "\r\nOK\r\n";
  port.answers["ATDP1\r\n"] = "\r\nCONNECT 9600\r\n";
  net::CommBlock block;
  block.password = net::CommEncryptPassword("pw");
  net::CommEvents events;
  events.reset();
  net::CommSendQueue queue;
  net::ManualCommClock clock;
  std::vector<net::RxPacketPtr> delivered;
  net::CommModemMachine m(port, block, "COMLINK", fuzz::commMachineEnv(delivered), events, queue, clock);
  auto until = [&](int state) {
    for (int i = 0; i < 1000 && m.state() != state; ++i) m.tick();
    if (m.state() != state) std::abort();  // a modem that answers always gets the call up
  };
  until(7);
  events.connectRequest = true;
  until(10);
  m.tick();
  if (grant) {
    net::LchPacket l;
    l.type = net::kLchAnswerLevel;
    l.value = 0x1234;
    port.feed(net::EncodeCommFrame(net::EncodeLch(l)));
    m.tick();
    l.type = net::kLchAccessResult;
    l.value = 0;
    port.feed(net::EncodeCommFrame(net::EncodeLch(l)));
    m.tick();
    if (!m.authorised()) std::abort();
  }
  // The line as the machine's buffer holds it: the last frame's closing flag opens the next.
  std::vector<std::uint8_t> line{net::kCommFlag};
  for (int i = 0; i < 64 && in.left(); ++i) {
    const auto part = in.part();
    port.feed(part);
    line.insert(line.end(), part.begin(), part.end());
    if (!m.tick()) break;
  }
  // Only datagrams reach queue A (a frame holds at most 250 bytes of packet).
  for (const auto& p : delivered)
    if (p->data.size() > 250 - 28 || p->innerDstPort != 5121 || p->linkName != "COMLINK") std::abort();
  // While the call stays up with access granted (and the receive buffer never overflowed), queue A has the
  // datagram of every good frame, each with the payload its lengths give.
  if (!grant || !m.authorised() || m.state() != 10 || line.size() > 8192) return;
  std::vector<std::vector<std::uint8_t>> expected;
  std::vector<std::uint8_t> between;
  while (net::TakeCommFrame(line, between))
    if (const auto f = net::UnescapeCommFrame(between))
      if (const auto d = net::ParseCommDatagram(std::span<const std::uint8_t>(f->data() + 2, f->size() - 4)))
        expected.emplace_back(d->payload.begin(), d->payload.end());
  if (expected.size() != delivered.size()) std::abort();
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (delivered[i]->data != expected[i]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t which = std::uint8_t(in.u8() % 4);
  if (which == 3) {
    call(in);
    return 0;
  }
  const auto bytes = in.rest();
  if (which == 0) {
    std::vector<std::uint8_t> buf(bytes.begin(), bytes.end()), between;
    while (net::TakeCommFrame(buf, between)) {
      const auto f = net::UnescapeCommFrame(between);
      if (!f) continue;
      if (f->size() < net::kCommFrameMin || f->size() > net::kCommFrameMax) std::abort();
      const std::span<const std::uint8_t> packet(f->data() + 2, f->size() - 4);
      if (auto l = net::DecodeLch(packet)) {
        if (net::DecodeLch(net::EncodeLch(*l))->value != l->value) std::abort();
      }
      // A datagram's payload lies inside its IPv4 total length, and that inside the packet.
      if (auto d = net::ParseCommDatagram(packet)) {
        const std::size_t total = std::size_t(packet[2]) << 8 | packet[3];
        if (total > packet.size() || d->payload.size() + 28 > total || d->payload.data() != packet.data() + 28)
          std::abort();
      }
      // Framing what was taken gives it back: the packet always, the whole frame when it began with the
      // address and control bytes FF 03 the sender writes (a receiver does not ask for them).
      std::vector<std::uint8_t> w = net::EncodeCommFrame(packet), again;
      if (!net::TakeCommFrame(w, again)) std::abort();
      const auto back = net::UnescapeCommFrame(again);
      if (!back || back->size() != f->size() || !std::equal(packet.begin(), packet.end(), back->begin() + 2))
        std::abort();
      if ((*f)[0] == 0xFF && (*f)[1] == 0x03 && *back != *f) std::abort();
    }
    return 0;
  }
  const std::string folder = fuzz::freshFolder("comm");
  net::CommSetProfileFolder(folder);
  if (which == 1) {
    fuzz::writeBytes(folder + "/comm_hosts.sav", bytes);
    net::CommLoadHosts();
    const auto hosts = net::CommUsedHosts();
    if (!net::CommSaveHosts()) std::abort();
    if (!net::CommLoadHosts() || net::CommUsedHosts() != hosts) std::abort();
    net::CommClearHosts();
    return 0;
  }
  fuzz::writeBytes(folder + "/comm_con.sav", bytes);
  net::ConnectionRecord r;
  r.kind = net::kLinkCom;
  r.linkName = net::CommLinkName();
  r.text = "Modem";
  const std::vector<net::ConnectionRecord> table{r};
  net::CommLoadConnections(table);
  net::CommRemoveBlock(r.linkName);
  return 0;
}
